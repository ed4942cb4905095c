// The sender against a collector on loopback: the debounced batch, stored events leaving after the
// pending ones, delivery once the collector is up again (the development collector, run as a
// subprocess), what each answer does to a batch (a scripted server in the test), the backoff
// after failed batches on a clock the test holds, and the "online" field of events kept back by
// an endpoint that may not be used.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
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

    // The backoff's clocks and dice in the test's hands: frames run as usual, the backoff's time
    // moves only when the test moves it, and every draw is `random`.
    struct HeldClock {
        double now = 0.0;
        // 1994-11-06 08:49:37 UTC.
        SendBackoff::WallClock::time_point wall{std::chrono::seconds(784111777)};
        double random = 0.5;
        void Install(GameEventSender& sender) {
            sender.Backoff().SetSources(
                {[this] { return now; }, [this] { return wall; }, [this] { return random; }});
        }
    };
    HeldClock held;
    // Moves the held clock on by `step` up to `until`, a frame at each step, waiting for every
    // answer before the next step; `eachStep` runs before the frame. `requests` counts what the
    // collector has seen; the held time of each new request is appended to `attempts`.
    void Advance(GameEventSender& sender, double until, double step,
                 const std::function<size_t()>& requests, std::vector<double>& attempts,
                 const std::function<void()>& eachStep = {}) {
        while (held.now + step <= until + 1e-9) {
            held.now += step;
            if (eachStep) eachStep();
            const int failures = sender.Backoff().Failures();
            engine->Step();
            ASSERT_TRUE(Until([&] { return sender.EventsInFlight() == 0; })) << held.now;
            // An attempt answered in this step is counted in it, even if the collector logs it
            // a moment after the sender has seen the answer (a refused connection).
            if (sender.Backoff().Failures() != failures)
                ASSERT_TRUE(Until([&] { return requests() > attempts.size(); })) << held.now;
            for (size_t n = requests(); attempts.size() < n;) attempts.push_back(held.now);
        }
    }
    // The wait after `failures` failures with the held dice.
    double Wait(int failures) const { return SendBackoff::ExponentialWait(failures, held.random); }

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
    // The backoff's first wait is not over yet: the batch waits, and so does an event made now.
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

    // A batch kept starts the backoff, and what is made meanwhile waits in the events file.
    EXPECT_EQ(sender.Backoff().IsBackingOff(), answer.fate == Fate::Kept);
    http.SetOptions(usual);
    release = true;
    sender.SendEvent("next", "x");
    if (answer.fate == Fate::Kept) {
        engine->Step();
        EXPECT_EQ(Types(GameEventStorage().GetSavedEvents()).back(), "next");
        EXPECT_EQ(collector.Count(), 1u);
    }

    // The next batch carries what was kept, the new event first, and nothing twice.
    ASSERT_TRUE(Until([&] { return collector.Count() == 2 && sender.EventsInFlight() == 0; }));
    const Json second = Json::parse(collector.Requests()[1].body);
    EXPECT_EQ(second["events"].size(), answer.fate == Fate::Kept ? 5u : 1u);
    EXPECT_EQ(second["events"][0]["event_type"], "next");
    EXPECT_FALSE(sender.Backoff().IsBackingOff());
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

// After each answer the next batch waits as long as the backoff says, on the held clock: the
// collector's Retry-After (seconds, then an HTTP date) where it gives one, else the doubling wait;
// a 2xx ends it, and the next event leaves after the usual quiet.
TEST_F(SenderNetworkTest, EachFailedBatchDelaysTheNextByTheBackoffsWait) {
    struct Row {
        const char* answer;
        RawHttpServer::Reply reply;
        double wait;  // before the next attempt
    };
    auto reply = [](int status, const char* reason,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
        RawHttpServer::Reply r{status, reason, "{}"};
        r.headers = std::move(headers);
        return r;
    };
    const std::vector<Row> rows = {
        {"429 Retry-After: 30", reply(429, "Too Many Requests", {{"Retry-After", "30"}}), 30.0},
        {"503 Retry-After: two minutes on",
         reply(503, "Service Unavailable", {{"Retry-After", "Sun, 06 Nov 1994 08:51:37 GMT"}}),
         120.0},
        {"500, third failure", reply(500, "Internal Server Error"), Wait(3)},
        {"network error, fourth", ResetReply(), Wait(4)},
        {"302, fifth", reply(302, "Found", {{"Location", "https://moved.example/ev"}}), Wait(5)},
        {"200", RawHttpServer::Reply{}, 0.0},
    };
    std::atomic<size_t> answered{0};
    RawHttpServer collector([&](const RawHttpServer::Request&) {
        const size_t n = answered++;
        return n < rows.size() ? rows[n].reply : RawHttpServer::Reply{};
    });
    SetEndpoint(collector.Url());
    SetOnline(true);
    GameEventSender& sender = AddSender();
    held.Install(sender);
    ASSERT_TRUE(Until([&] { return collector.Count() == 1 && sender.EventsInFlight() == 0; }));

    std::vector<double> attempts = {0.0};
    Advance(
        sender, 400.0, 1.25, [&] { return collector.Count(); }, attempts);
    ASSERT_EQ(attempts.size(), rows.size()) << "one attempt per answer, then nothing";
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        EXPECT_DOUBLE_EQ(attempts[i + 1] - attempts[i], rows[i].wait) << rows[i].answer;
    EXPECT_FALSE(sender.Backoff().IsBackingOff());
    for (const auto& r : collector.Requests())
        EXPECT_EQ(Json::parse(r.body)["events"].size(), 2u) << "the same two events every time";

    sender.SendEvent("after", "x");
    ASSERT_TRUE(Until([&] { return collector.Count() == rows.size() + 1; }));
    EXPECT_EQ(held.now, 400.0) << "no backoff wait: the debounce only";
}

// A collector down for minutes (answering 503, then cutting every connection), then up again,
// while the game makes an event every few seconds: it sees exactly the attempts the backoff
// schedules, the events wait in the events file meanwhile, and each arrives once.
TEST_F(SenderNetworkTest, ACollectorDownForMinutesGetsOnlyTheScheduledAttemptsThenEveryEventOnce) {
    auto collector = StartCollector({"--status", "503"});
    const std::string port = std::to_string(collector->port());
    SetEndpoint(collector->Url());
    SetOnline(true);
    GameEventSender& sender = AddSender();
    held.Install(sender);
    ASSERT_TRUE(Until([&] { return RequestCount() == 1 && sender.EventsInFlight() == 0; }));
    ASSERT_TRUE(sender.Backoff().IsBackingOff());

    std::vector<std::string> made = {"app_ids", "advertising_id"};
    int step = 0;
    auto makeEvents = [&] {
        if (++step % 2) return;
        made.push_back("drill-" + std::to_string(step));
        sender.SendEvent("drill", made.back());
    };
    std::vector<double> attempts = {0.0};
    const double kStep = 1.25;
    Advance(
        sender, 200.0, kStep, [&] { return RequestCount(); }, attempts, makeEvents);
    collector.reset();
    collector = StartCollector({"--port", port, "--fail-rate", "1", "--fail-mode", "refuse"});
    Advance(
        sender, 400.0, kStep, [&] { return RequestCount(); }, attempts, makeEvents);
    engine->Step();
    ASSERT_EQ(made.size(), 162u);
    const auto stored = GameEventStorage().GetSavedEvents();
    EXPECT_EQ(stored.size(), made.size()) << "every event made during the outage is on disk";
    for (const Event& e : stored) EXPECT_TRUE(e.GetBooleanFields().at(0).second) << "online";
    EXPECT_TRUE(Received().empty());

    // Up again: the sender does not know until its next attempt.
    collector.reset();
    collector = StartCollector({"--port", port});
    Advance(
        sender, 1000.0, kStep, [&] { return RequestCount(); }, attempts);

    // The schedule: each wait doubles from the first, up to the cap, jittered by the held dice.
    std::vector<double> schedule = {0.0};
    for (int failures = 1; schedule.back() <= 1000.0; ++failures)
        schedule.push_back(schedule.back() + Wait(failures));
    const size_t downAttempts = static_cast<size_t>(
        std::count_if(schedule.begin(), schedule.end(), [](double t) { return t <= 400.0; }));
    EXPECT_EQ(downAttempts, 7u);
    EXPECT_EQ(std::vector<double>(attempts.begin(), attempts.end()),
              std::vector<double>(schedule.begin(), schedule.begin() + downAttempts + 1))
        << "the attempts while down, and the first one after, exactly on the schedule";
    EXPECT_FALSE(sender.Backoff().IsBackingOff());

    std::multiset<std::string> arrived;
    for (const Json& e : Received())
        arrived.insert(e["event_type"] == "drill" ? e["value"].get<std::string>()
                                                  : e["event_type"].get<std::string>());
    EXPECT_EQ(arrived, std::multiset<std::string>(made.begin(), made.end()))
        << "no event lost, none twice";
    EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
    EXPECT_TRUE(sender.PersistedEvents().empty());
}

// The "online" field tells whether the device was connected, whatever became of the event: one
// made online while the endpoint may not be used is stored, and later sent, as online.
TEST_F(SenderNetworkTest, EventsMadeOnlineWhileTheEndpointIsRefusedAreSentAsOnline) {
    WriteSettings(SettingsJson("http://collect.example.com/ev"));
    SetOnline(true);
    GameEventSender& refused = AddSender();
    engine->Step();
    ASSERT_TRUE(refused.IsSendingRefused());
    refused.SendEvent("refused", "while online");
    SetOnline(false);
    refused.SendEvent("refused", "while offline");
    engine->Step();

    // The next run has a usable endpoint.
    auto collector = StartCollector();
    engine = std::make_unique<platform::Engine>();
    WriteSettings(SettingsJson(collector->Url()));
    SetOnline(true);
    GameEventSender& sender = AddSender();
    ASSERT_TRUE(Until([&] { return Received().size() == 6 && sender.EventsInFlight() == 0; }));
    std::vector<std::pair<std::string, bool>> got;
    for (const Json& e : Received())
        got.emplace_back(e["event_type"] == "refused" ? e["value"].get<std::string>()
                                                      : e["event_type"].get<std::string>(),
                         e["online"].get<bool>());
    // This run's two (the advertising id known by now, so first), then the stored ones.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"advertising_id", true},
                                                              {"app_ids", true},
                                                              {"app_ids", true},
                                                              {"advertising_id", true},
                                                              {"while online", true},
                                                              {"while offline", false}}));
}

// The backoff waits on unscaled time: a game paused (time scale 0) neither holds nor stretches it.
TEST_F(SenderNetworkTest, ThePausedGameDoesNotHoldTheBackoff) {
    std::atomic<int> seen{0};
    RawHttpServer collector([&](const RawHttpServer::Request&) {
        return seen++ == 0 ? RawHttpServer::Reply{500, "Internal Server Error", "{}"}
                           : RawHttpServer::Reply{};
    });
    SetEndpoint(collector.Url());
    SetOnline(true);
    GameEventSender& sender = AddSender();
    ASSERT_TRUE(Until([&] { return collector.Count() == 1 && sender.EventsInFlight() == 0; }));
    ASSERT_TRUE(sender.Backoff().IsBackingOff());
    platform::Time::SetTimeScale(0.f);
    const float failedAt = platform::Time::unscaledTime();
    const float gameTime = platform::Time::time();
    sender.SendEvent("paused", "x");
    ASSERT_TRUE(Until([&] { return collector.Count() == 2 && sender.EventsInFlight() == 0; }));
    const float waited = platform::Time::unscaledTime() - failedAt;
    EXPECT_GE(waited, SendBackoff::BaseWait - 0.05);
    EXPECT_LE(waited, SendBackoff::BaseWait * (1 + SendBackoff::Jitter) + 0.5);
    EXPECT_EQ(platform::Time::time(), gameTime) << "game time stood still";
    const Json batch = Json::parse(collector.Requests()[1].body)["events"];
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0]["event_type"], "paused");
    EXPECT_FALSE(sender.Backoff().IsBackingOff());
}

}  // namespace
