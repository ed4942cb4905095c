// The game scene as a player meets it, headless and in-process.
#include <gtest/gtest.h>

#include "e2e/game_scene_fixture.h"
#include "track/level_generator.h"

namespace twinblade::testing {
namespace {

TEST_F(GameSceneTest, EveryCatalogueLevelBuildsARoadWithARunnerWaitingOnIt) {
    Start();
    const int count = static_cast<int>(lm->levels().size());
    ASSERT_GE(count, 20);
    engine->RunFrames(3);
    // The loop runs two past the catalogue: with 20 levels it also asks for 21 and 22, which must
    // still build a road.
    for (int level = 1; level <= count + 2; ++level) {
        SCOPED_TRACE(level);
        GameManager::Level(level);
        gm->ReplayLevel();
        engine->RunFrames(3);
        Player* p = player();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->pathFinded());
        EXPECT_GT(lm->levelLenght(), 300.f);
        // Compares addresses, so the runner must follow the selected generator's own path and not
        // an equal copy.
        EXPECT_EQ(p->pathFollower->pathV.get(), lm->levelGeneratorSelected->mainPath());
        EXPECT_NEAR(p->transform().position().z, 10.f, 1.f) << "10 units into the road";
    }
    // The streamed front() is evaluated only when the check fails, so it does not touch an empty
    // list.
    EXPECT_TRUE(log.Messages(platform::LogType::Error).empty())
        << log.Messages(platform::LogType::Error).front();
}

}  // namespace
}  // namespace twinblade::testing
