// The composition root: Init's wiring and its failures, the outside SDKs it starts, the
// critical-frame-rate rule (and a paused game never reporting one), and the ad-moment rule.
#include "telemetry/application_graph.h"

#include <gtest/gtest.h>

#include "platform/analytics_sdk.h"
#include "platform/log.h"
#include "platform/social_sdk.h"
#include "telemetry/ad_event.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;

// Drives a graph wired to a sender, a time tracker and a frame-rate monitor on one game object,
// and judges it by the events the sender has persisted. SetUp only wires the fields; each test
// calls Init itself, because the state before it and its failures are tested too. Time moves only
// through engine steps of a chosen length, so limits in seconds are reached by counting frames.
// The last two tests check the ad strategy and the ad event without the fixture.
class ApplicationGraphTest : public TelemetryTest {
  protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        auto& object = engine->CreateGameObject("Telemetry");
        sender = &object.AddComponent<GameEventSender>();
        time = &object.AddComponent<ProtoTimeManagerBehavior>();
        fps = &object.AddComponent<FpsManagerBehavior>();
        graph = &object.AddComponent<ApplicationGraph>();
        // The graph takes its collaborators from these fields, so they must be set before Init,
        // which throws when one is null.
        graph->_gameEventSender = sender;
        graph->_protoTimeManager = time;
        graph->_fpsManager = fps;
    }
    // Counts over the sender's whole persisted list, so the tests compare running totals and not
    // what the last step added.
    size_t Count(const std::string& type) const {
        size_t n = 0;
        for (const Event& e : sender->PersistedEvents()) n += Field(e, "event_type") == type;
        return n;
    }
    void Frames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine->Step(dt);
    }
    // Gives the text of the exception Init threw. An empty result means that Init succeeded.
    std::string InitFailure(ApplicationGraph& g) {
        try {
            g.Init(LogLevel::Debug, 30);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    GameEventSender* sender = nullptr;
    ProtoTimeManagerBehavior* time = nullptr;
    FpsManagerBehavior* fps = nullptr;
    ApplicationGraph* graph = nullptr;
};

TEST_F(ApplicationGraphTest, BeforeInitNothingExistsAndFramesDoNothing) {
    // Two seconds at 4 frames per second, far below the limit of 30 that the other tests pass to
    // Init.
    Frames(8, 0.25f);
    EXPECT_FALSE(graph->IsInitialized());
    EXPECT_EQ(graph->GetProtoDataManager(), nullptr);
    EXPECT_EQ(graph->GetAdsStrategy(), nullptr);
    EXPECT_EQ(graph->GetGameEventSender(), sender);
    EXPECT_EQ(graph->GetFpsManager(), fps);
    EXPECT_EQ(Count("critical_framerate"), 0u) << "nobody listens to the monitor yet";
}

TEST_F(ApplicationGraphTest, InitWiresTheStoreTheTrackerTheSenderAndTheSdks) {
    // The file has to be in place before Init, because the restored totals are expected as soon as
    // it returns.
    WriteFile(ProtoDataStorageFile::STORAGE_FILE_PATH(),
              StatisticsMapFormat::Serialize({{"played_games", 2}, {"total_app_time", 100.5f}}));
    LogCapture log;
    graph->Init(LogLevel::Debug, 30);
    EXPECT_TRUE(graph->IsInitialized());
    ASSERT_NE(graph->GetProtoDataManager(), nullptr);
    EXPECT_EQ(sender->DataManager(), graph->GetProtoDataManager());
    EXPECT_EQ(graph->GetProtoDataManager()->GetNbPlayedGames(), 2);
    EXPECT_EQ(time->GetTotalAppTime(), 100.5f) << "the tracker restored the totals";
    EXPECT_TRUE(log.Has(LogType::Info, "[ProtoTime] Start tracking app time"));
    EXPECT_NE(graph->GetAdsStrategy(), nullptr);
    EXPECT_TRUE(graph->CanSendCriticalFpsLimit());
    EXPECT_EQ(engine->Service<platform::AnalyticsSdk>().initializeCount(), 1);

    // The social SDK was not initialised: it is, and the activation follows its completion.
    auto& social = engine->Service<platform::SocialSdk>();
    EXPECT_EQ(social.calls(), (std::vector<std::string>{"IsInitialized", "Init"}));
    EXPECT_EQ(social.activations(), 0);
    // The SDK reports its completion on a frame, so the activation cannot be seen before this
    // step.
    engine->Step();
    EXPECT_EQ(social.calls(), (std::vector<std::string>{"IsInitialized", "Init", "ActivateApp"}));
    EXPECT_EQ(social.activations(), 1);
}

TEST_F(ApplicationGraphTest, AnInitialisedSocialSdkIsToldAtOnce) {
    auto& social = engine->Service<platform::SocialSdk>();
    social.SetInitialized(true);
    graph->Init(LogLevel::Release, 30);
    // No Init call and no frame in between: the activation happens inside the graph's own Init.
    EXPECT_EQ(social.calls(), (std::vector<std::string>{"IsInitialized", "ActivateApp"}));
}

TEST_F(ApplicationGraphTest, AMissingComponentStopsInitWithTheNullMessage) {
    struct Case {
        const char* missing;
        // Applied after all three fields are set, so each case lacks exactly one of them.
        std::function<void(ApplicationGraph&)> unset;
    };
    const Case cases[] = {
        {"monitor", [](ApplicationGraph& g) { g._fpsManager = nullptr; }},
        {"time tracker", [](ApplicationGraph& g) { g._protoTimeManager = nullptr; }},
        {"sender", [](ApplicationGraph& g) { g._gameEventSender = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        auto& g = engine->CreateGameObject(c.missing).AddComponent<ApplicationGraph>();
        g._gameEventSender = sender;
        g._protoTimeManager = time;
        g._fpsManager = fps;
        c.unset(g);
        EXPECT_EQ(InitFailure(g), "Object is null");
        EXPECT_FALSE(g.IsInitialized());
        // A graph whose Init threw stays on its object, so it has to get through frames as well.
        Frames(2, 0.25f);
    }
}

TEST_F(ApplicationGraphTest, InitRunsOncePerComponent) {
    graph->Init(LogLevel::Release, 30);
    EXPECT_EQ(InitFailure(*graph), "ApplicationGraph.Init() has already been called");
    // The refused second call must leave the store of the first one connected.
    EXPECT_EQ(sender->DataManager(), graph->GetProtoDataManager());
}

TEST_F(ApplicationGraphTest, LowFrameRateReportsOnceThenEveryFiveSecondsWhileLow) {
    graph->Init(LogLevel::Release, 30);
    const float dt = FrameTimeFor(29.f);
    Frames(1, dt);
    EXPECT_EQ(fps->GetFps(), 29);
    EXPECT_EQ(Count("critical_framerate"), 1u);
    EXPECT_FALSE(graph->CanSendCriticalFpsLimit());
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(Field(sender->PersistedEvents().back(), "value").rfind("{\"levelId\":0,", 0), 0u);
    // With dt near 1/29 s this is 142 frames and the next batch is 5. Five seconds take 145
    // frames, so the second report falls in that batch.
    Frames(static_cast<int>(4.9f / dt), dt);
    EXPECT_EQ(Count("critical_framerate"), 1u);
    Frames(static_cast<int>(0.2f / dt), dt);
    EXPECT_EQ(Count("critical_framerate"), 2u);
    EXPECT_EQ(Field(sender->PersistedEvents().back(), "value"),
              "{\"levelId\":0,\"level_time\":0.0,\"fps\":29}");
}

TEST_F(ApplicationGraphTest, ARateEqualToTheLimitIsNotLow) {
    graph->Init(LogLevel::Release, 30);
    std::vector<int32_t> published;
    fps->SubscribeFpsEvent([&](int32_t v) { published.push_back(v); });
    // Alternating 32 and 29 frames average exactly 30 once the window is full.
    for (int i = 0; i < 200; ++i) Frames(1, FrameTimeFor(i % 2 ? 29.f : 32.f));
    EXPECT_EQ(published.back(), 30);
    // The loop starts on a 32 frame. Starting on 29 would publish 29 first, as the previous test
    // shows for a single frame, and that would count as low.
    EXPECT_EQ(*std::min_element(published.begin(), published.end()), 30);
    EXPECT_EQ(Count("critical_framerate"), 0u);
}

TEST_F(ApplicationGraphTest, APausedGameNeverReportsACriticalFrameRate) {
    graph->Init(LogLevel::Release, 30);
    Frames(30, FrameTimeFor(64.f));
    platform::Time::SetTimeScale(0.f);
    // Ten seconds of frames, twice the spacing between reports, so a pause taken for a low rate
    // would have time to show.
    Frames(600, 1.f / 60.f);
    // The scale is set through a static call, so it is put back to 1 before the test goes on.
    platform::Time::SetTimeScale(1.f);
    Frames(30, FrameTimeFor(64.f));
    EXPECT_EQ(fps->GetFps(), 64);
    EXPECT_EQ(Count("critical_framerate"), 0u);
}

TEST_F(ApplicationGraphTest, AdMomentNeedsThirtySecondsOfPlaySinceTheLastOne) {
    // These 50 s alone would pass the thirty-second rule, so the refusal after 29 s proves that
    // they were left out.
    Frames(200, 0.25f);  // before Init: not counted
    graph->Init(LogLevel::Release, 30);
    // The strategy exists only after Init; before it GetAdsStrategy() gives null.
    AdsEventStrategy& ads = *graph->GetAdsStrategy();
    Frames(116, 0.25f);  // 29 s
    ads.SendAdEventIfAppropriate();
    EXPECT_EQ(Count("simulate_ad_display"), 0u);
    // Paused time does not count.
    platform::Time::SetTimeScale(0.f);
    // 100 s of frames while paused. Had they counted, the next request would be granted.
    Frames(400, 0.25f);
    platform::Time::SetTimeScale(1.f);
    ads.SendAdEventIfAppropriate();
    EXPECT_EQ(Count("simulate_ad_display"), 0u);
    Frames(8, 0.25f);  // 31 s
    ads.SendAdEventIfAppropriate();
    ASSERT_EQ(Count("simulate_ad_display"), 1u);
    EXPECT_EQ(Field(sender->PersistedEvents().back(), "value"), "");
    // The count restarted from 0.
    Frames(4, 0.25f);
    ads.SendAdEventIfAppropriate();
    EXPECT_EQ(Count("simulate_ad_display"), 1u);
    // The refused request did not reset the count: it still holds the 4 frames of 0.25 s since the
    // last ad moment.
    EXPECT_EQ(static_cast<AdsEventStrategyImpl&>(ads).AccumulatedTime(), 1.f);
}

TEST_F(ApplicationGraphTest, TheSenderAndTheMonitorForgetADestroyedGraph) {
    // A graph on an object of its own, so that the sender and the monitor outlive it.
    auto& g = engine->CreateGameObject("Graph").AddComponent<ApplicationGraph>();
    g._gameEventSender = sender;
    g._protoTimeManager = time;
    g._fpsManager = fps;
    g.Init(LogLevel::Release, 30);
    ASSERT_EQ(sender->DataManager(), g.GetProtoDataManager());
    // Removes the object together with its graph, while the sender, tracker and monitor stay on
    // the fixture's object.
    engine->DestroyImmediate(&g.gameObject());
    EXPECT_EQ(sender->DataManager(), nullptr);
    // The monitor raises its event (a low one) with nobody behind it any more.
    Frames(10, FrameTimeFor(20.f));
    EXPECT_EQ(Count("critical_framerate"), 0u);
    // Without a graph the sender has no store, and sending throws instead of losing the event
    // silently.
    EXPECT_THROW(sender->SendApplicationStartEvent(1), std::invalid_argument);
}

// A later scene's telemetry object, wired like the first one's: its sender removes itself for the
// one that survived the load.
TEST_F(ApplicationGraphTest, ALaterScenesGraphServesThroughTheSurvivingSender) {
    // What the first scene left behind: a graph whose Init has not run, one whose Init has run, or
    // only the sender.
    enum Survivor { GraphNotInitialised, GraphInitialised, LoneSender };
    for (Survivor c : {GraphNotInitialised, GraphInitialised, LoneSender}) {
        SCOPED_TRACE(c);
        // Rebuilds the fixture by hand for each case. The framework's own SetUp comes before the
        // first round and its TearDown after the last, so the calls stay paired.
        TearDown();
        SetUp();
        if (c == GraphInitialised) graph->Init(LogLevel::Debug, 30);
        // Destroys the component alone; the sender on the same object survives.
        if (c == LoneSender) engine->DestroyImmediate(graph);
        auto& later = engine->CreateGameObject("Telemetry");
        auto& duplicate = later.AddComponent<GameEventSender>();
        auto& g = later.AddComponent<ApplicationGraph>();
        g._gameEventSender = &duplicate;
        g._protoTimeManager = &later.AddComponent<ProtoTimeManagerBehavior>();
        g._fpsManager = &later.AddComponent<FpsManagerBehavior>();
        engine->Step();

        // The field was wired to the duplicate, yet Init must succeed and go over to the surviving
        // sender.
        ASSERT_EQ(InitFailure(g), "");
        EXPECT_EQ(&GameEventSender::Instance(), sender);
        EXPECT_EQ(g.GetGameEventSender(), sender);
        ASSERT_NE(g.GetProtoDataManager(), nullptr);
        EXPECT_EQ(sender->DataManager(), g.GetProtoDataManager());
        // The later graph stands down whenever an earlier graph exists, whether or not that one
        // was initialised.
        EXPECT_EQ(g.StoodDown(), c != LoneSender);
        if (c != LoneSender) {
            // In the first case the test never calls Init on the earlier graph, so the later
            // graph's Init must have brought it up.
            EXPECT_TRUE(graph->IsInitialized());
            EXPECT_EQ(g.GetProtoDataManager(), graph->GetProtoDataManager()) << "one store";
            EXPECT_EQ(g.GetAdsStrategy(), graph->GetAdsStrategy());
        }
        sender->SendApplicationStartEvent(3);
        EXPECT_EQ(Count("application_start"), 1u);
        EXPECT_EQ(InitFailure(g), "ApplicationGraph.Init() has already been called");
    }
}

TEST(AdsEventStrategyImpl, NeedsASender) {
    try {
        AdsEventStrategyImpl strategy(nullptr);
        // Reached only when the constructor accepts the null sender.
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Object is null");
    }
}

TEST(AdEvent, JsonHasTheFourFieldsInOrder) {
    EXPECT_EQ(
        AdEvent("net \"x\"", "meta", "p-1", "rewarded").ToJSONString(),
        R"({"advertiser":"net \"x\"","metaplacement":"meta","placement":"p-1","type":"rewarded"})");
}

}  // namespace
