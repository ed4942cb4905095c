// The sender against the development collector on loopback, run as a subprocess: the debounced
// batch, stored events leaving after the pending ones, failed batches coming back to the stored
// queue (or dropped when refused), and delivery once the collector is up again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/app_info.h"
#include "platform/log.h"
#include "support/collector_process.h"
#include "support/run_until.h"
#include "telemetry/game_event_sender.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;
using testsupport::CollectorProcess;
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
    GameEventSender& sender =
        OnlineSenderAfterItsFirstBatch([&] { return Received().size() == 2; });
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
    ASSERT_TRUE(Until([&] { return Received().size() == 5; }));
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
    const auto stored = GameEventStorage().GetSavedEvents();
    ASSERT_EQ(stored.size(), 500u);
    EXPECT_EQ(Field(stored.front(), "value"), "o1");
    EXPECT_EQ(Types(std::vector<Event>(stored.end() - 3, stored.end())),
              (std::vector<std::string>{"app_ids", "advertising_id", "offline"}));
    Play(2.f);
    EXPECT_EQ(RequestCount(), 0u);

    SetOnline(true);
    sender.SendEvent("online", "p");
    ASSERT_TRUE(Until([&] { return Received().size() == 501; }));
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
    GameEventSender& sender = OnlineSenderAfterItsFirstBatch(
        [&] { return GameEventSender::Instance().PersistedEvents().size() == 2; });
    EXPECT_EQ(Types(GameEventStorage().GetSavedEvents()),
              (std::vector<std::string>{"app_ids", "advertising_id"}));

    auto collector = StartCollector({"--port", std::to_string(port)});
    // No loop of its own: the batch waits for the next send job.
    Play(4.f);
    EXPECT_EQ(RequestCount(), 0u);
    sender.SendEvent("after", "x");
    ASSERT_TRUE(Until([&] { return Received().size() == 3; }));
    const auto events = Received();
    EXPECT_EQ(events[0]["event_type"], "after");
    EXPECT_EQ(events[1]["event_type"], "app_ids");
    EXPECT_EQ(events[2]["event_type"], "advertising_id");
    EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
}

struct Answer {
    const char* name;
    std::vector<std::string> collectorArgs;
    bool retried;
};

class SenderAnswerTest : public SenderNetworkTest, public ::testing::WithParamInterface<Answer> {};

// Unreachable, overloaded or failing collectors will take the batch later; one that refuses it
// (another 4xx) never will.
TEST_P(SenderAnswerTest, AFailedBatchIsStoredAgainOrDroppedByItsAnswer) {
    const Answer& answer = GetParam();
    auto collector = StartCollector(answer.collectorArgs);
    SetEndpoint(collector->Url());
    LogCapture log;
    GameEventSender& sender = OnlineSenderAfterItsFirstBatch([&] {
        return !GameEventSender::Instance().PersistedEvents().empty() ||
               log.Count(LogType::Warning) > 0;
    });
    EXPECT_EQ(RequestCount(), 1u);
    EXPECT_TRUE(Received().empty());
    if (answer.retried) {
        EXPECT_EQ(Types(sender.PersistedEvents()),
                  (std::vector<std::string>{"app_ids", "advertising_id"}));
        EXPECT_EQ(GameEventStorage().GetSavedEvents(), sender.PersistedEvents())
            << "written at once";
        EXPECT_EQ(log.Count(LogType::Warning), 0u);
    } else {
        EXPECT_TRUE(sender.PersistedEvents().empty());
        EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
        EXPECT_TRUE(log.Contains(LogType::Warning,
                                 "[GameEventSender] the collector refused a batch of 2 events"));
    }
    // A retried batch leaves with the next one.
    sender.SendEvent("next", "x");
    ASSERT_TRUE(Until([&] { return RequestCount() == 2; }));
    Play(0.1f);
    EXPECT_EQ(sender.PersistedEvents().size(), answer.retried ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, SenderAnswerTest,
                         ::testing::Values(Answer{"Refused400", {"--status", "400"}, false},
                                           Answer{"NotFound404", {"--status", "404"}, false},
                                           Answer{"TooMany429", {"--status", "429"}, true},
                                           Answer{"ServerError500", {"--status", "500"}, true},
                                           Answer{"Unavailable503", {"--status", "503"}, true},
                                           Answer{"ConnectionDropped",
                                                  {"--fail-rate", "1", "--fail-mode", "refuse"},
                                                  true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
