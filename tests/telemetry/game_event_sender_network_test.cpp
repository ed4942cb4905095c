// The sender against a collector on loopback: the debounced batch, stored events leaving after the
// pending ones, delivery once the collector is up again (the development collector, run as a
// subprocess), and what each answer does to a batch (a scripted server in the test).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/app_info.h"
#include "platform/log.h"
#include "support/collector_process.h"
#include "support/raw_http_server.h"
#include "support/run_until.h"
#include "telemetry/game_event_sender.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;
using testsupport::CollectorProcess;
using testsupport::RawHttpServer;
using testsupport::ReadLines;
using testsupport::RunUntil;
using Json = nlohmann::ordered_json;

std::vector<std::string> Types(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(Field(e, "event_type"));
    return out;
}

class SenderNetworkTest : public TelemetryTest {
  protected:
    std::unique_ptr<CollectorProcess> StartCollector(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--out", Out().string(), "--requests", Requests().string()});
        auto c = std::make_unique<CollectorProcess>(args);
        EXPECT_TRUE(c->ok()) << c->error();
        return c;
    }
    std::filesystem::path Out() const { return folder() / "events.jsonl"; }
    std::filesystem::path Requests() const { return folder() / "requests.jsonl"; }
    std::vector<Json> Received() const {
        std::vector<Json> out;
        for (const auto& line : ReadLines(Out())) out.push_back(Json::parse(line));
        return out;
    }
    size_t RequestCount() const { return ReadLines(Requests()).size(); }
    // Frames of game time, with a little real time each so that transfers move on.
    void Play(float seconds) {
        const int frames = static_cast<int>(seconds * 60.f + 0.5f);
        for (int i = 0; i < frames; ++i) {
            engine->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Until(const std::function<bool()>& done) { return RunUntil(*engine, done, 20.0); }

    // An online sender whose identification batch has been answered.
    GameEventSender& OnlineSenderAfterItsFirstBatch(const std::function<bool()>& answered) {
        SetOnline(true);
        GameEventSender& sender = AddSender();
        EXPECT_TRUE(Until(answered));
        return sender;
    }
};

TEST_F(SenderNetworkTest, ThreeEventsHalfASecondApartLeaveAsOnePostAfterTheQuiet) {
    auto collector = StartCollector();
    SetEndpoint(collector->Url());
    // The collector stores the events before it logs the request, and answers after both.
    GameEventSender& sender = OnlineSenderAfterItsFirstBatch([&] {
        return Received().size() == 2 && GameEventSender::Instance().EventsInFlight() == 0;
    });
    ASSERT_EQ(RequestCount(), 1u);

    LogCapture log;
    for (int i = 1; i <= 3; ++i) {
        sender.SendEvent("tap", std::to_string(i));
        if (i < 3) Play(0.5f);
    }
    const float third = platform::Time::time();
    while (!sender.PendingEvents().empty()) {
        engine->Step();
        if (platform::Time::time() - third < 1.45f) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(RequestCount(), 1u) << "nothing leaves before 1.5 s of quiet";
        }
        ASSERT_LT(platform::Time::time() - third, 2.f);
    }
    EXPECT_NEAR(platform::Time::time() - third, 1.5f, 2.f / 60.f);
    ASSERT_TRUE(Until([&] { return Received().size() == 5 && sender.EventsInFlight() == 0; }));
    Play(0.2f);
    EXPECT_EQ(RequestCount(), 2u) << "one POST for the three";

    const auto events = Received();
    for (int i = 0; i < 3; ++i) {
        const Json& e = events[2 + i];
        std::vector<std::string> keys;
        for (const auto& [k, v] : e.items()) keys.push_back(k);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"event_type", "value", "installation_id", "vendor_id",
                                            "apps_flyer_id", "online", "local_ts_millis"}));
        EXPECT_EQ(e["event_type"], "tap");
        EXPECT_EQ(e["value"], std::to_string(i + 1));
        EXPECT_EQ(e["installation_id"], sender.InstallationId());
        EXPECT_EQ(e["vendor_id"], "android-vendor-id");
        EXPECT_EQ(e["online"], true);
    }
    EXPECT_LT(events[2]["local_ts_millis"].get<int64_t>(),
              events[4]["local_ts_millis"].get<int64_t>());
    const Json request = Json::parse(ReadLines(Requests()).back());
    EXPECT_EQ(request["headers"]["X-App-Key"], std::string(64, 'k'));
    EXPECT_EQ(request["status"], 200);
    if (engine->Service<platform::AppInfo>().isDevelopmentBuild)
        EXPECT_TRUE(log.Has(LogType::Info, "[GameEventSender] send batch of: 3 events."));
    else
        EXPECT_FALSE(log.Contains(LogType::Info, "send batch of"));
}

TEST_F(SenderNetworkTest, StoredEventsLeaveAfterThePendingOnesInTheFirstOnlineBatch) {
    auto collector = StartCollector();
    SetEndpoint(collector->Url());
    // An earlier run left 498 events stored.
    std::vector<Event> earlier;
    for (int i = 0; i < 498; ++i)
        earlier.push_back(Event::Builder("offline", "o" + std::to_string(i))
                              .Put("online", false)
                              .Put("local_ts_millis", int64_t{1700000000000} + i)
                              .Build());
    ASSERT_TRUE(GameEventStorage().SaveEvents(earlier));
    GameEventSender& sender = AddSender();  // offline: app_ids makes 499
    engine->Step();                         // advertising_id: 500
    sender.SendEvent("offline", "last");    // 501: the oldest goes
    engine->Step();                         // the file is written at the end of the frame
    const auto stored = GameEventStorage().GetSavedEvents();
    ASSERT_EQ(stored.size(), 500u);
    EXPECT_EQ(Field(stored.front(), "value"), "o1");
    EXPECT_EQ(Types(std::vector<Event>(stored.end() - 3, stored.end())),
              (std::vector<std::string>{"app_ids", "advertising_id", "offline"}));
    Play(2.f);
    EXPECT_EQ(RequestCount(), 0u);

    SetOnline(true);
    sender.SendEvent("online", "p");
    ASSERT_TRUE(Until([&] { return Received().size() == 501 && sender.EventsInFlight() == 0; }));
    const auto events = Received();
    EXPECT_EQ(events[0]["value"], "p");
    EXPECT_EQ(events[0]["online"], true);
    for (int i = 0; i < 497; ++i)
        ASSERT_EQ(events[1 + i]["value"], "o" + std::to_string(i + 1)) << i;
    EXPECT_EQ(events[500]["value"], "last");
    EXPECT_EQ(events[500]["online"], false);
    EXPECT_EQ(RequestCount(), 1u);
    // The events file now holds an empty list.
    EXPECT_TRUE(std::filesystem::exists(GameEventStorage::EventStorageFilePath()));
    EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
    EXPECT_TRUE(sender.PersistedEvents().empty());
}

TEST_F(SenderNetworkTest, WithTheCollectorDownEventsComeBackToTheFileAndLeaveOnceItIsUp) {
    int port = 0;
    {
        auto probe = StartCollector();
        port = probe->port();
    }  // nothing listens there any more
    std::filesystem::remove(Requests());
    SetEndpoint("http://127.0.0.1:" + std::to_string(port) + "/ev");
    GameEventSender& sender = OnlineSenderAfterItsFirstBatch([&] {
        return GameEventSender::Instance().PersistedEvents().size() == 2 &&
               GameEventSender::Instance().EventsInFlight() == 0;
    });
    EXPECT_EQ(Types(GameEventStorage().GetSavedEvents()),
              (std::vector<std::string>{"app_ids", "advertising_id"}));

    auto collector = StartCollector({"--port", std::to_string(port)});
    // No loop of its own: the batch waits for the next send job.
    Play(4.f);
    EXPECT_EQ(RequestCount(), 0u);
    sender.SendEvent("after", "x");
    ASSERT_TRUE(Until([&] { return Received().size() == 3 && sender.EventsInFlight() == 0; }));
    const auto events = Received();
    EXPECT_EQ(events[0]["event_type"], "after");
    EXPECT_EQ(events[1]["event_type"], "app_ids");
    EXPECT_EQ(events[2]["event_type"], "advertising_id");
    EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
}

// What the collector answers to the first batch, and what becomes of the batch.
enum class Fate { Delivered, Kept, Dropped };
struct Answer {
    const char* name;
    RawHttpServer::Reply reply;
    bool answers;  // false: holds the connection until the sender gives up
    Fate fate;
    const char* warning;  // the one warning logged, or null for none
};

Answer Status(const char* name, int status, const char* reason, Fate fate,
              const char* warning = nullptr) {
    RawHttpServer::Reply reply{status, reason, status == 204 ? "" : "{}"};
    if (status >= 300 && status < 400) reply.headers = {{"Location", "https://moved.example/ev"}};
    return {name, reply, true, fate, warning};
}

RawHttpServer::Reply ResetReply() {
    RawHttpServer::Reply reply;
    reply.reset = true;
    return reply;
}

class SenderAnswerTest : public SenderNetworkTest, public ::testing::WithParamInterface<Answer> {};

// Two events stored by an earlier run and this run's two identification events leave as one batch.
// Until the collector has answered, all four stay in the events file; a 2xx answer takes them
// out, a refusal (a 4xx other than 429) drops them, and every other outcome keeps them for the next
// batch, which the collector then accepts.
TEST_P(SenderAnswerTest, TheEventsOfABatchStayOnDiskUntilTheCollectorAcceptsIt) {
    const Answer& answer = GetParam();
    std::atomic<bool> release{false};
    std::atomic<int> seen{0};
    RawHttpServer collector([&](const RawHttpServer::Request&) {
        if (seen++ > 0) return RawHttpServer::Reply{};  // later batches: 200 OK
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return answer.reply;
    });
    // The sender's patience with a collector that never answers; a collector that does answer
    // gets the usual patience, since a loaded machine may take a while to hand the answer over.
    auto& http = engine->Service<platform::HttpClient>();
    const platform::HttpOptions usual = http.options();
    platform::HttpOptions impatient = usual;
    impatient.totalTimeoutMs = 1000;
    if (!answer.answers) http.SetOptions(impatient);
    ASSERT_TRUE(GameEventStorage().SaveEvents(
        std::vector<Event>{Event::Builder("earlier", "s0").Put("online", false).Build(),
                           Event::Builder("earlier", "s1").Put("online", false).Build()}));
    SetEndpoint(collector.Url());
    SetOnline(true);
    LogCapture log;
    GameEventSender& sender = AddSender();
    ASSERT_TRUE(Until([&] { return collector.Count() == 1; }));

    const std::vector<std::string> queueOrder = {"s0", "s1", "app_ids", "advertising_id"};
    auto valuesOrTypes = [](const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const Event& e : events)
            out.push_back(Field(e, "event_type") == "earlier" ? Field(e, "value")
                                                              : Field(e, "event_type"));
        return out;
    };
    EXPECT_EQ(valuesOrTypes(GameEventStorage().GetSavedEvents()), queueOrder)
        << "on disk while the batch is on its way";
    const Json first = Json::parse(collector.Requests()[0].body);
    ASSERT_EQ(first["events"].size(), 4u);
    EXPECT_EQ(first["events"][0]["event_type"], "app_ids");
    EXPECT_EQ(first["events"][2]["value"], "s0");

    if (answer.answers) release = true;
    ASSERT_TRUE(Until([&] { return sender.EventsInFlight() == 0; }));
    engine->Step();
    const std::vector<std::string> stays =
        answer.fate == Fate::Kept ? queueOrder : std::vector<std::string>{};
    EXPECT_EQ(valuesOrTypes(GameEventStorage().GetSavedEvents()), stays);
    EXPECT_EQ(valuesOrTypes(sender.PersistedEvents()), stays);
    if (answer.warning) {
        EXPECT_EQ(log.Count(LogType::Warning), 1u);
        EXPECT_TRUE(log.Contains(LogType::Warning, answer.warning));
    } else {
        EXPECT_EQ(log.Count(LogType::Warning), 0u);
    }

    // The next batch carries what was kept, and nothing twice.
    http.SetOptions(usual);
    release = true;
    sender.SendEvent("next", "x");
    ASSERT_TRUE(Until([&] { return collector.Count() == 2 && sender.EventsInFlight() == 0; }));
    const Json second = Json::parse(collector.Requests()[1].body);
    EXPECT_EQ(second["events"].size(), answer.fate == Fate::Kept ? 5u : 1u);
    engine->Step();
    EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
}

constexpr const char* kRedirect =
    " (Location: https://moved.example/ev); redirects are not followed, the batch of 4 events "
    "stays stored";
const std::string kMoved301 = std::string("answered HTTP/1.1 301 Moved Permanently") + kRedirect;
const std::string kFound302 = std::string("answered HTTP/1.1 302 Found") + kRedirect;
const std::string kTemp307 = std::string("answered HTTP/1.1 307 Temporary Redirect") + kRedirect;
const std::string kPerm308 = std::string("answered HTTP/1.1 308 Permanent Redirect") + kRedirect;

INSTANTIATE_TEST_SUITE_P(
    Answers, SenderAnswerTest,
    ::testing::Values(
        Status("Ok200", 200, "OK", Fate::Delivered),
        Status("NoContent204", 204, "No Content", Fate::Delivered),
        Status("Moved301", 301, "Moved Permanently", Fate::Kept, kMoved301.c_str()),
        Status("Found302", 302, "Found", Fate::Kept, kFound302.c_str()),
        Status("Temporary307", 307, "Temporary Redirect", Fate::Kept, kTemp307.c_str()),
        Status("Permanent308", 308, "Permanent Redirect", Fate::Kept, kPerm308.c_str()),
        Status("TooMany429", 429, "Too Many Requests", Fate::Kept),
        Status("ServerError500", 500, "Internal Server Error", Fate::Kept),
        Status("Unavailable503", 503, "Service Unavailable", Fate::Kept),
        Status("NotFound404", 404, "Not Found", Fate::Dropped,
               "[GameEventSender] the collector refused a batch of 4 events"),
        Answer{"ConnectionReset", ResetReply(), true, Fate::Kept, nullptr},
        Answer{"NoAnswer", {}, false, Fate::Kept, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
