// The game controller on a small scene: progress restored and written back, the waiting level
// with its runner, the start timeline, win and lose guards, next level, pause.
#include "game/game_manager.h"

#include <gtest/gtest.h>

#include "game/game_flow_fixture.h"
#include "platform/camera.h"
#include "track/level_generator.h"

namespace twinblade::testing {
namespace {

using platform::Settings;

// Follows the game's state from stored progress through waiting, running, winning and moving to
// the next level, by calling the controller and the touch pad and then stepping frames. Load
// builds the scene, and a few frames must run before the runner is used. Tests that need stored
// progress write it through a short-lived engine before Load, because the controller restores it
// on creation. Progress is read through static methods of GameManager, while the gain of the
// current run is read from its instance.
TEST_F(GameFlowTest, CreationRestoresProgressAndWritesEveryKeyBack) {
    struct Case {
        // The pairs are what is saved beforehand; the remaining fields are what must be read after
        // loading. A key left out of the pairs must come back with its first-run value.
        std::vector<std::pair<const char*, int>> stored;
        int level, score, crowd;
        bool vibration;
    };
    const Case cases[] = {
        {{}, 1, 0, 0, true},
        {{{"level", 5}, {"score", 40}, {"crowd", 3}, {"vibration", 0}}, 5, 40, 3, false},
        {{{"vibration", 2}}, 1, 0, 0, false},  // only 1 reads as on
        {{{"level", 0}}, 1, 0, 0, true},       // a damaged level reads as the first
        {{{"level", -4}}, 1, 0, 0, true},
        // Past what play reaches: held to the most it can, so nothing after overflows.
        {{{"level", 2147483647}, {"score", 2147483647}}, GameManager::kMaxLevel,
         GameManager::kMaxScore, 0, true},
        {{{"score", -7}}, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The previous case's engine goes before its folder is deleted and before the writer is
        // made, and the writer's scope closes before Load, so no two engines are alive together.
        engine.reset();
        std::filesystem::remove_all(dir);
        {
            platform::Engine writer;
            for (auto& [k, v] : c.stored) Settings::SetInt(k, v);
            Settings::Save();
        }
        Load();
        SCOPED_TRACE(c.level);
        EXPECT_EQ(GameManager::Level(), c.level);
        EXPECT_EQ(GameManager::Score(), c.score);
        EXPECT_EQ(GameManager::Crowd(), c.crowd);
        EXPECT_EQ(GameManager::IsVibration(), c.vibration);
        for (const char* key : {"level", "score", "crowd", "vibration"})
            EXPECT_TRUE(Settings::HasKey(key)) << key;
        // The fallback of -1 matches no expected value, so a missing key cannot pass. A stored
        // vibration of 2 must have been written back as 0.
        EXPECT_EQ(Settings::GetInt("level", -1), c.level);
        EXPECT_EQ(Settings::GetInt("vibration", -1), c.vibration ? 1 : 0);
        EXPECT_EQ(platform::Time::targetFrameRate(), 60);
    }
}

TEST_F(GameFlowTest, FirstFrameBuildsTheStoredLevelWithARunnerWaitingOnItsPath) {
    Load();
    engine->RunFrames(3);
    EXPECT_TRUE(GameManager::GameStart());
    EXPECT_TRUE(GameManager::LevelEvenStart());
    Player* p = player();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->pathFinded());
    EXPECT_FALSE(p->startMove());
    EXPECT_EQ(p->pathFollower->pathV.get(), lm->levelGeneratorSelected->mainPath());
    EXPECT_EQ(TouchPad::instance->player.get(), p);
    // Half of this width, 2.2, is the steering limit that the drag test reaches on both sides.
    EXPECT_FLOAT_EQ(p->_pathWidth, 4.4f);
    auto* cam = lm->_cameraPlayer.get();
    EXPECT_EQ(cam->follow.get(), p->body());
    EXPECT_EQ(cam->lookAt.get(), p->body());
    EXPECT_EQ(p->vcam.get(), cam);
    // Nothing may start moving before the first touch, however close it stands.
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 0.f);
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 0.f);
    EXPECT_TRUE(log.Has(platform::LogType::Info, "Reload Element 0"));
}

TEST_F(GameFlowTest, FirstTouchHidesTheHintReleasesTheRunnerAndHidesTheCountdown) {
    Load();
    engine->RunFrames(3);
    platform::GameObject* hint = gm->gameUi->uiPlay->slideToPlay.get();
    platform::GameObject& countdown = gm->gameUi->animation123Go->gameObject();
    // Switched on by hand so that its disappearance later in the timeline can be observed.
    countdown.SetActive(true);
    TouchPad::instance->PointerPressed();
    engine->Step();  // the starter fires in Update
    EXPECT_FALSE(hint->activeSelf());
    EXPECT_FALSE(player()->startMove());
    // Brackets the release delay: the runner still waits 0.1 s after the touch's frame and runs by
    // 0.22 s. By then the two start distances have gone from 0 to the scene's 60 and 50.
    Seconds(0.1f);
    EXPECT_FALSE(player()->startMove());
    Seconds(0.12f);
    EXPECT_TRUE(player()->startMove());
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 60.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 50.f);
    EXPECT_TRUE(player()->playerAnimator->GetBool("Run"));
    EXPECT_TRUE(countdown.activeSelf());
    // The countdown is still up at 0.22 s and must be gone by 0.92 s.
    Seconds(0.7f);
    EXPECT_FALSE(countdown.activeSelf());
    // The starter went with its first press; the runner moves along the road.
    EXPECT_EQ(engine->FindObjectOfType<StartGameOnDrag>(), nullptr);
    // Gaining more than 5 units in the next half second means an average above 10 units per
    // second.
    const float z = player()->transform().position().z;
    Seconds(0.5f);
    EXPECT_GT(player()->transform().position().z, z + 5.f);
}

TEST_F(GameFlowTest, DragsSteerOnlyARunningRunnerAndNeverBeyondHalfTheRoad) {
    Load();
    engine->RunFrames(3);
    TouchPad& pad = *TouchPad::instance;
    pad.PointerPressed();
    pad.PointerDragged(400.f);
    EXPECT_EQ(player()->body()->localPosition.x, 0.f) << "not released yet";
    Seconds(0.3f);
    ASSERT_TRUE(player()->startMove());
    pad.PointerDragged(60.f);
    EXPECT_GT(player()->body()->localPosition.x, 0.f);
    // Far more drag than the road is wide, so the position must stop at the limit. The way back
    // gets twice as many drags because it crosses the whole road.
    for (int i = 0; i < 200; ++i) pad.PointerDragged(100.f);
    EXPECT_FLOAT_EQ(player()->body()->localPosition.x, 2.2f);
    for (int i = 0; i < 400; ++i) pad.PointerDragged(-100.f);
    EXPECT_FLOAT_EQ(player()->body()->localPosition.x, -2.2f);
    // Without drags the body turns back to the runner's forward, a tenth of the way per frame.
    engine->RunFrames(60);
    // After 60 frames 0.9^60, about 0.002, of the angle is left, so even a half turn shrinks to
    // under half a degree.
    EXPECT_LT(platform::Angle(player()->body()->forward(), player()->transform().forward()), 1.f);
}

TEST_F(GameFlowTest, ReachingTheEndWinsOnceAndALaterLossChangesNothing) {
    Load();
    engine->RunFrames(3);
    TouchPad::instance->PointerPressed();
    Seconds(0.3f);
    PathFollower& f = *player()->pathFollower;
    const float length = lm->levelLenght();
    ASSERT_GT(length, 100.f);
    // Added during the run, so the gain checked after the win must be exactly these 40 points.
    GameManager::Score(GameManager::Score() + 40);
    // Places the runner one frame's travel before 99.9% of the path. With length 500 and speed 15
    // that is 499.25, and one step leads to 499.5, still short of the end.
    f.distanceTravelled = length * 0.999f - f.speed / 60.f;
    engine->Step();
    EXPECT_LT(player()->progressionInPath(), 1.f);
    EXPECT_TRUE(GameManager::GameStart());
    Seconds(1.f);
    EXPECT_FALSE(GameManager::GameStart());
    EXPECT_FALSE(GameManager::LevelEvenStart());
    EXPECT_FALSE(player()->startMove());
    EXPECT_EQ(f.speed, 0.f);
    EXPECT_FALSE(player()->playerAnimator->GetBool("Run"));
    EXPECT_TRUE(lm->_fxFinLevel->activeSelf());
    EXPECT_EQ(gm->_newScore, 40);
    // The level is already over, so neither call may change its result.
    gm->Lose(true);
    gm->Win(0);
    EXPECT_FALSE(GameManager::IsLose());
    EXPECT_EQ(GameManager::Level(), 1) << "a win does not advance the level";
}

TEST_F(GameFlowTest, NextLevelPersistsTheNewLevelBeforeBuildingItAndReplayKeepsIt) {
    Load();
    engine->RunFrames(3);
    GameManager::Score(25);
    gm->NextLevel();
    // Read before any further frame runs, so the new level must already be stored when NextLevel
    // returns.
    EXPECT_EQ(Settings::GetInt("level", -1), 2);
    EXPECT_EQ(lm->_level, 2);
    // Catalogue entries count from 0 and levels from 1, so level 2 uses entry 1.
    EXPECT_EQ(lm->_elementLoad, 1);
    EXPECT_EQ(gm->_newScore, 0);
    engine->RunFrames(3);
    ASSERT_NE(player(), nullptr);
    gm->ReplayLevel();
    EXPECT_EQ(lm->_elementLoad, 1);
    EXPECT_EQ(GameManager::Level(), 2);
    EXPECT_EQ(GameManager::Score(), 25) << "score stays over levels";
}

TEST_F(GameFlowTest, TheLastLevelReplaysAndGainsStopAtTheLargestScore) {
    {
        platform::Engine writer;
        Settings::SetInt("level", GameManager::kMaxLevel);
        Settings::SetInt("score", GameManager::kMaxScore - 5);
        Settings::Save();
    }
    Load();
    engine->RunFrames(3);
    gm->NextLevel();
    EXPECT_EQ(GameManager::Level(), GameManager::kMaxLevel);
    EXPECT_EQ(Settings::GetInt("level", -1), GameManager::kMaxLevel);
    GameManager::AddScore(3);
    EXPECT_EQ(GameManager::Score(), GameManager::kMaxScore - 2);
    // Only 2 points of room are left here, so the run's gain ends at 3 + 2 = 5, not at the amount
    // asked for.
    GameManager::AddScore(2147483647);
    EXPECT_EQ(GameManager::Score(), GameManager::kMaxScore);
    EXPECT_EQ(gm->_newScore, 5);
    // The smallest int, written as a difference because 2147483648 does not fit an int. The score
    // must stop at 0 without wrapping round.
    GameManager::AddScore(-2147483647 - 1);
    EXPECT_EQ(GameManager::Score(), 0);
}

TEST_F(GameFlowTest, PauseTwiceRestoresTheTimeScaleAndTheApplicationPauseOnlyRecords) {
    Load();
    gm->Pause();
    EXPECT_EQ(platform::Time::timeScale(), 0.f);
    EXPECT_TRUE(GameManager::GamePause());
    gm->Pause();
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    // The flag is set, yet the time scale stays at 1, unlike after the controller's own Pause.
    engine->SendApplicationPause(true);
    EXPECT_TRUE(GameManager::GamePause());
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    engine->SendApplicationQuit();
    EXPECT_TRUE(GameManager::GameQuit());
}

}  // namespace
}  // namespace twinblade::testing
