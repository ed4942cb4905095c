// The statistics store: the level status machine with its messages, the counters and their log
// lines, and the periodic save that refreshes the time totals.
#include "telemetry/proto_data_manager_impl.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/log.h"
#include "telemetry/proto_time_manager_behavior.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;

// A store wired to a real engine and time source, with storage in memory. Tests call `data`
// directly and move the clock with Seconds, which is what triggers the periodic save. Members are
// built in declaration order, so the engine, launcher, storage and frame rate source exist before
// `data` takes their addresses, and they outlive it. The time source is initialised first because
// the store is then given it. `data` logs at Debug so that its lines can be checked, while `time`
// runs at Release.
class ProtoDataManagerTest : public ::testing::Test {
  protected:
    ProtoDataManagerTest() {
        time.Init(storage, LogLevel::Release);
        data.Init(time);
    }
    // Quarter seconds add up exactly in floats.
    void Seconds(float s) {
        // Seconds(4.75f) makes 19 steps of 0.25. The cast drops any remainder, so 0.3 would
        // advance just one step; pass multiples of a quarter.
        for (int i = 0; i < static_cast<int>(s * 4); ++i) engine.Step(0.25f);
    }
    // Turns an exception into its message and a normal return into an empty string, so one
    // comparison covers both allowed and rejected calls.
    std::string Failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    platform::Engine engine;
    platform::GameObject& object = engine.CreateGameObject("Telemetry");
    LauncherComponent& launcher = object.AddComponent<LauncherComponent>();
    ProtoTimeManagerBehavior& time = object.AddComponent<ProtoTimeManagerBehavior>();
    FixedFps fps;
    MemoryStorage storage;
    ProtoDataManagerImpl data{&storage, &fps, &launcher, LogLevel::Debug};
};

TEST_F(ProtoDataManagerTest, EachCollaboratorMustBeGiven) {
    // Builds a temporary store and drops it at once without calling Init, so the null checks must
    // sit in the constructor itself.
    auto make = [&](ProtoDataStorage* s, FpsManager* f, CoroutineLauncher* l) {
        return Failure([&] { ProtoDataManagerImpl(s, f, l, LogLevel::Release); });
    };
    EXPECT_EQ(make(nullptr, &fps, &launcher), "Object is null");
    EXPECT_EQ(make(&storage, nullptr, &launcher), "Object is null");
    EXPECT_EQ(make(&storage, &fps, nullptr), "Object is null");
    EXPECT_EQ(make(&storage, &fps, &launcher), "");
}

TEST_F(ProtoDataManagerTest, LevelOrderIsEnforcedAndAFailureChangesNothing) {
    // The enumerators index `ops` below, so both lists must keep the same order: Start is 0 and
    // picks StartLevel, Progress is 7 and picks SetLevelProgress.
    enum Op { Start, Stop, Pause, Resume, Obstacle, Bonus, Score, Progress };
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"StartLevel", [&] { data.StartLevel(); }},
        {"StopLevel", [&] { data.StopLevel(); }},
        {"PauseLevel", [&] { data.PauseLevel(); }},
        {"ResumeLevel", [&] { data.ResumeLevel(); }},
        {"AddObstacle", [&] { data.AddObstacle(1); }},
        {"AddBonus", [&] { data.AddBonus(1); }},
        {"SetLevelScore", [&] { data.SetLevelScore(7); }},
        {"SetLevelProgress", [&] { data.SetLevelProgress(0.5f); }},
    };
    const char* kStopFirst = "[ProtoData] Stop level before calling StartLevel()";
    const char* kStopped = "[ProtoData] Level tracking is already stopped, call StartLevel() first";
    const char* kPause = "[ProtoData] You can't pause a tracking level that is not Started";
    const char* kResume = "[ProtoData] You can't resume a tracking level that is not paused";
    const char* kNotStarted = "[ProtoData] Level tracking is not started, call StartLevel() first";
    using S = TrackingLevelStatus;
    // One transition: the status before, the call, the exact error text and the status after. For
    // a rejected call `to` equals `from`.
    struct Row {
        S from;
        Op op;
        const char* message;  // "" when allowed
        S to;
    };
    // Eight calls from three statuses give 24 rows, so every pairing is covered. Stopping is
    // allowed from Paused as well as Started, pausing twice is an error, and the counters, score
    // and progress can be changed only while Started, not while Paused.
    const Row rows[] = {
        {S::Stopped, Start, "", S::Started},
        {S::Started, Start, kStopFirst, S::Started},
        {S::Paused, Start, kStopFirst, S::Paused},
        {S::Stopped, Stop, kStopped, S::Stopped},
        {S::Started, Stop, "", S::Stopped},
        {S::Paused, Stop, "", S::Stopped},
        {S::Stopped, Pause, kPause, S::Stopped},
        {S::Started, Pause, "", S::Paused},
        {S::Paused, Pause, kPause, S::Paused},
        {S::Stopped, Resume, kResume, S::Stopped},
        {S::Started, Resume, kResume, S::Started},
        {S::Paused, Resume, "", S::Started},
        {S::Stopped, Obstacle, kNotStarted, S::Stopped},
        {S::Paused, Obstacle, kNotStarted, S::Paused},
        {S::Started, Obstacle, "", S::Started},
        {S::Stopped, Bonus, kNotStarted, S::Stopped},
        {S::Paused, Bonus, kNotStarted, S::Paused},
        {S::Started, Bonus, "", S::Started},
        {S::Paused, Score, kNotStarted, S::Paused},
        {S::Stopped, Score, kNotStarted, S::Stopped},
        {S::Started, Score, "", S::Started},
        {S::Paused, Progress, kNotStarted, S::Paused},
        {S::Stopped, Progress, kNotStarted, S::Stopped},
        {S::Started, Progress, "", S::Started},
    };
    for (const Row& row : rows) {
        // Reach the row's status through allowed moves.
        if (data.Status() != S::Stopped) data.StopLevel();
        // The store is shared by all rows and StartLevel is refused unless the level is stopped,
        // hence the stop first. Paused can only be reached through Started, so such a row starts
        // and then pauses.
        if (row.from != S::Stopped) data.StartLevel();
        if (row.from == S::Paused) data.PauseLevel();
        ASSERT_EQ(data.Status(), row.from);
        // Taken after the setup moves, because those already change the data: each StartLevel
        // counts another played game. Comparing with this snapshot isolates the effect of the one
        // call.
        const StatisticsMap before = data.Data();
        const int32_t obstacles = data.GetLevelNbObstacle(), bonus = data.GetLevelNbBonus();
        const int32_t score = data.GetLevelScore();
        const float progress = data.GetLevelProgress();
        const std::string message = Failure(ops[row.op].second);
        SCOPED_TRACE(std::string(ops[row.op].first) + " from status " +
                     std::to_string(static_cast<int>(row.from)));
        EXPECT_EQ(message, row.message);
        EXPECT_EQ(data.Status(), row.to);
        // Only rejected calls must leave everything as it was; an allowed AddObstacle(1), for
        // example, is meant to change the counters.
        if (!message.empty()) {
            EXPECT_EQ(data.Data(), before);
            EXPECT_EQ(data.GetLevelNbObstacle(), obstacles);
            EXPECT_EQ(data.GetLevelNbBonus(), bonus);
            EXPECT_EQ(data.GetLevelScore(), score);
            EXPECT_EQ(data.GetLevelProgress(), progress);
        }
    }
}

TEST_F(ProtoDataManagerTest, StartingTwiceCountsOneGame) {
    data.StartLevel();
    EXPECT_EQ(Failure([&] { data.StartLevel(); }),
              "[ProtoData] Stop level before calling StartLevel()");
    // The first start counted one game; the refused one must throw before it reaches the counter.
    EXPECT_EQ(data.GetNbPlayedGames(), 1);
}

TEST_F(ProtoDataManagerTest, CountersAndTheirLogLines) {
    LogCapture log;
    data.StartLevel();
    data.AddObstacle(2);
    data.AddObstacle(3);
    data.AddBonus(4);
    data.ChangeSoftCurrencyBalance(-20);
    // The whole list is compared, so order and number of lines matter too: each add logs the level
    // counter before the total. Adding 2 and then 3 gives 0 to 2 and 2 to 5. The currency balance
    // has no floor at zero, so spending 20 from nothing gives -20.
    EXPECT_EQ(
        log.Messages(LogType::Info),
        (std::vector<std::string>{
            "[ProtoData] Nb Played Games from 0 to 1", "[ProtoData] Level Obstacle from 0 to 2",
            "[ProtoData] Total Obstacle from 0 to 2", "[ProtoData] Level Obstacle from 2 to 5",
            "[ProtoData] Total Obstacle from 2 to 5", "[ProtoData] Level Bonus from 0 to 4",
            "[ProtoData] Total Bonus from 0 to 4", "[ProtoData] Soft Currency from 0 to -20"}));
    EXPECT_EQ(data.GetLevelNbObstacle(), 5);
    EXPECT_EQ(data.GetTotalNbObstacle(), 5);
    EXPECT_EQ(data.GetLevelNbBonus(), 4);
    EXPECT_EQ(data.GetTotalNbBonus(), 4);
    EXPECT_EQ(data.GetSoftCurrencyBalance(), -20);

    // A new level clears the level counters, not the lifetime ones.
    data.StopLevel();
    data.StartLevel();
    EXPECT_EQ(data.GetLevelNbObstacle(), 0);
    EXPECT_EQ(data.GetLevelNbBonus(), 0);
    EXPECT_EQ(data.GetTotalNbObstacle(), 5);
    EXPECT_EQ(data.GetNbPlayedGames(), 2);
}

TEST_F(ProtoDataManagerTest, ReleaseWritesNoLines) {
    // This store shares the storage, frame rate source and launcher with the fixture's store, and
    // both are running when the five seconds pass.
    ProtoDataManagerImpl quiet(&storage, &fps, &launcher, LogLevel::Release);
    quiet.Init(time);
    LogCapture log;
    quiet.StartLevel();
    quiet.AddObstacle(1);
    quiet.AddBonus(1);
    quiet.ChangeSoftCurrencyBalance(5);
    Seconds(5.f);
    // The one line is the save of the fixture's own store, which logs at Debug.
    EXPECT_EQ(log.Count(LogType::Info), 1u);
}

TEST_F(ProtoDataManagerTest, ScoreAndProgressLastUntilSetAgain) {
    data.StartLevel();
    data.SetLevelScore(500);
    data.SetLevelProgress(1.f);
    data.StopLevel();
    // Starting a level clears the obstacle and bonus counters but leaves score and progress, so
    // the values here are still those of the first level.
    data.StartLevel();
    data.StopLevel();
    EXPECT_EQ(data.GetLevelScore(), 500);
    EXPECT_EQ(data.GetLevelProgress(), 1.f);
}

TEST_F(ProtoDataManagerTest, TotalsAreZeroUntilTheFirstSaveThenFollowTheTimeSource) {
    data.StartLevel();
    EXPECT_EQ(data.GetNbPlayedGames(), 1);
    // 4.75 seconds is 19 steps, one short of the save at five seconds; the quarter second further
    // down is the twentieth step and triggers it.
    Seconds(4.75f);
    // Time has passed, but the total is not in the map until a save puts it there, and a missing
    // key reads as zero.
    EXPECT_EQ(data.GetTotalAppTime(), 0.f);
    EXPECT_EQ(data.GetTotalPlayedTime(), 0.f);
    EXPECT_EQ(storage.saves, 0);
    Seconds(0.25f);
    EXPECT_EQ(storage.saves, 1);
    EXPECT_EQ(data.GetTotalAppTime(), 5.f);
    Seconds(1.f);
    // Once present, the keys are refreshed from the time source on every read.
    EXPECT_EQ(data.GetTotalAppTime(), 6.f);
    // The level has been running since the clock started, so played time, level time and app time
    // all agree.
    EXPECT_EQ(data.GetTotalPlayedTime(), 6.f);
    EXPECT_EQ(data.GetCurrentLevelTime(), 6.f);
    EXPECT_EQ(data.GetFps(), 60);
}

TEST_F(ProtoDataManagerTest, SaveLogsTheMapThenHandsItOverEveryFiveSeconds) {
    // Puts one entry in the map before the first save. No level is started, so played time stays
    // at zero while app time grows.
    data.ChangeSoftCurrencyBalance(3);
    LogCapture log;
    Seconds(5.f);
    ASSERT_EQ(storage.saves, 1);
    // The map is logged before the time totals are refreshed, so the line lags behind what is
    // stored: the first one has no totals although storage receives 0 and 5, and the second shows
    // 5.0 although storage receives 10.
    EXPECT_TRUE(log.Has(LogType::Info,
                        "[ProtoData] Requesting data save on disk\n{\"total_soft_currency\":3}"));
    // The map is an ordered list, so this comparison also fixes the order: existing entries first,
    // then the two totals appended at the end.
    EXPECT_EQ(storage.map, (StatisticsMap{{"total_soft_currency", 3},
                                          {"total_played_time", 0.f},
                                          {"total_app_time", 5.f}}));
    Seconds(5.f);
    EXPECT_EQ(storage.saves, 2);
    EXPECT_TRUE(log.Has(LogType::Info,
                        "[ProtoData] Requesting data save on disk\n{\"total_soft_currency\":3,"
                        "\"total_played_time\":0.0,\"total_app_time\":5.0}"));
    // The last entry is total_app_time, by the order checked above. std::get throws if the value
    // is no longer a float.
    EXPECT_EQ(std::get<float>(storage.map.back().second), 10.f);
}

// Values loaded from storage keep their stored type and are not converted on reading: 2.5 is not
// cut to 2 for the integer counter, and the integer 3 is not widened for the float total. A key
// that is absent is no error and reads as 0.
TEST_F(ProtoDataManagerTest, AValueOfTheWrongTypeIsAnInvalidCast) {
    MemoryStorage odd({{"played_games", 2.5f}, {"total_app_time", int32_t{3}}});
    ProtoDataManagerImpl store(&odd, &fps, &launcher, LogLevel::Release);
    EXPECT_THROW(store.GetNbPlayedGames(), InvalidCastError);
    EXPECT_THROW(store.GetTotalAppTime(), InvalidCastError);
    EXPECT_EQ(store.GetTotalNbBonus(), 0);
}

}  // namespace
