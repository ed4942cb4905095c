// Play-time tracking: the uninitialised guard, totals restored from the statistics, and the
// frame-time sums under each tracking state.
#include "telemetry/proto_time_manager_behavior.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/log.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;

// Steps a bare engine in quarter-second frames and checks the sums kept by the time behaviour.
// Init hands it a storage to read the saved totals from and must come before any tracking call; a
// second Init loads them afresh. App time and level time are switched on separately, and frames
// tracked for a level add to both the current level time and the total played time. Exact
// comparison of floats is possible because the frame length adds up without rounding.
class ProtoTimeManagerTest : public ::testing::Test {
  protected:
    // Quarter seconds add up exactly in floats.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(0.25f);
    }
    // Has to be declared before the reference below, whose initialiser already uses the engine;
    // members are initialised in declaration order.
    platform::Engine engine;
    ProtoTimeManagerBehavior& time =
        engine.CreateGameObject("Time").AddComponent<ProtoTimeManagerBehavior>();
};

TEST_F(ProtoTimeManagerTest, EveryTrackingOperationNeedsInit) {
    // Each call is wrapped so that it runs in its own try block, and one that throws does not keep
    // the next from being tested.
    const std::vector<std::function<void()>> operations = {
        [&] { time.StartTrackingAppTime(); },    [&] { time.StartTrackingLevelTime(); },
        [&] { time.StopTrackingLevelTime(); },   [&] { time.PauseTrackingLevelTime(); },
        [&] { time.ResumeTrackingLevelTime(); },
    };
    LogCapture log;
    for (size_t i = 0; i < operations.size(); ++i) {
        try {
            operations[i]();
            ADD_FAILURE() << "operation " << i << " did not fail";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(),
                         "ProtoTimeManager should be initialized before calling any method, make "
                         "sure to call Init()")
                << i;
        }
    }
    // One second of frames would turn a total into 1 if a refused call had switched tracking on
    // all the same.
    Frames(4);
    // The check runs before the log line and before any change.
    EXPECT_EQ(log.Count(LogType::Info), 0u);
    EXPECT_EQ(time.GetCurrentLevelTime(), 0.f);
    EXPECT_EQ(time.GetTotalAppTime(), 0.f);
}

TEST_F(ProtoTimeManagerTest, InitRestoresTheTotalsAndAppTimeGrowsFromThere) {
    MemoryStorage storage({{"total_app_time", 100.5f}, {"total_played_time", 20.25f}});
    time.Init(storage, LogLevel::Release);
    EXPECT_EQ(time.GetTotalAppTime(), 100.5f);
    EXPECT_EQ(time.GetTotalPlayedTime(), 20.25f);
    // Init alone does not start the clock: these two frames add nothing, while the four after the
    // start add 4 × 0.25 = 1 to the restored 100.5.
    Frames(2);
    EXPECT_EQ(time.GetTotalAppTime(), 100.5f) << "not tracked yet";
    time.StartTrackingAppTime();
    Frames(4);
    EXPECT_EQ(time.GetTotalAppTime(), 101.5f);
    EXPECT_EQ(time.GetTotalPlayedTime(), 20.25f);

    // Absent keys start from zero; Init again reloads.
    MemoryStorage empty;
    // App tracking was running before this call, but no frame is stepped before the checks, so the
    // zeros are purely what Init loaded.
    time.Init(empty, LogLevel::Release);
    EXPECT_EQ(time.GetTotalAppTime(), 0.f);
    EXPECT_EQ(time.GetTotalPlayedTime(), 0.f);
}

TEST_F(ProtoTimeManagerTest, SavedTimeOfAnotherTypeIsAnInvalidCast) {
    // The braces make the stored value an integer. It is refused rather than converted to 100.0.
    MemoryStorage storage({{"total_app_time", int32_t{100}}});
    EXPECT_THROW(time.Init(storage, LogLevel::Release), InvalidCastError);
}

TEST_F(ProtoTimeManagerTest, LevelTimeCountsBetweenStartOrResumeAndStopOrPause) {
    MemoryStorage storage;
    time.Init(storage, LogLevel::Release);
    time.StartTrackingLevelTime();
    Frames(4);
    EXPECT_EQ(time.GetCurrentLevelTime(), 1.f);
    // Pausing keeps the sum: 1 s before the pause and 0.5 s after the resume give 1.5 s, and the
    // four paused frames count for nothing.
    time.PauseTrackingLevelTime();
    Frames(4);
    EXPECT_EQ(time.GetCurrentLevelTime(), 1.f);
    time.ResumeTrackingLevelTime();
    Frames(2);
    time.StopTrackingLevelTime();
    Frames(4);
    // A finished level's time stays readable until the next start.
    EXPECT_EQ(time.GetCurrentLevelTime(), 1.5f);
    EXPECT_EQ(time.GetTotalPlayedTime(), 1.5f);
    EXPECT_EQ(time.GetTotalAppTime(), 0.f) << "app time was never started";
    // A new start clears the level time but leaves the played total, which goes on from 1.5 to
    // 1.75 with the next frame.
    time.StartTrackingLevelTime();
    EXPECT_EQ(time.GetCurrentLevelTime(), 0.f);
    Frames(1);
    EXPECT_EQ(time.GetCurrentLevelTime(), 0.25f);
    EXPECT_EQ(time.GetTotalPlayedTime(), 1.75f);
}

TEST_F(ProtoTimeManagerTest, StoppedGameTimeAddsNothing) {
    MemoryStorage storage;
    time.Init(storage, LogLevel::Release);
    time.StartTrackingAppTime();
    time.StartTrackingLevelTime();
    // The sums follow scaled time. At scale 0 eight frames add nothing; at 0.5 two frames add 2 ×
    // 0.25 × 0.5 = 0.25.
    platform::Time::SetTimeScale(0.f);
    Frames(8);
    EXPECT_EQ(time.GetTotalAppTime(), 0.f);
    EXPECT_EQ(time.GetCurrentLevelTime(), 0.f);
    platform::Time::SetTimeScale(0.5f);
    Frames(2);
    EXPECT_EQ(time.GetTotalAppTime(), 0.25f);
    EXPECT_EQ(time.GetCurrentLevelTime(), 0.25f);
}

TEST_F(ProtoTimeManagerTest, DebugWritesOneLinePerOperationReleaseNone) {
    MemoryStorage storage;
    for (LogLevel level : {LogLevel::Debug, LogLevel::Release}) {
        // The same behaviour is initialised again in each round, so the second round also shows
        // that the new level replaces the old one.
        time.Init(storage, level);
        // Opened after Init, so only lines written by the five operations are collected.
        LogCapture log;
        time.StartTrackingAppTime();
        time.StartTrackingLevelTime();
        time.PauseTrackingLevelTime();
        time.ResumeTrackingLevelTime();
        time.StopTrackingLevelTime();
        const std::vector<std::string> expected =
            level == LogLevel::Debug
                ? std::vector<std::string>{"[ProtoTime] Start tracking app time",
                                           "[ProtoTime] Start tracking level time",
                                           "[ProtoTime] Pause tracking level time",
                                           "[ProtoTime] Resume tracking level time",
                                           "[ProtoTime] Stop tracking level time"}
                : std::vector<std::string>{};
        // Comparing the whole list checks the order and also rules out extra information lines; at
        // Release it must be empty.
        EXPECT_EQ(log.Messages(LogType::Info), expected);
    }
}

}  // namespace
