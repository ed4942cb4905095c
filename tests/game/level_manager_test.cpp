// The level manager's published statics: set from its distances when it is created, back to
// their start-up values once it is gone.
#include "game/level_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {
namespace {

class LevelManagerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        engine.reset();
        LevelManager::ResetStatics();
    }
    std::unique_ptr<platform::Engine> engine = std::make_unique<platform::Engine>();
};

TEST_F(LevelManagerTest, StaticsStartAtTheirDefaults) {
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 60.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 60.f);
    EXPECT_EQ(LevelManager::playerPosition, platform::Vector3(0.f));
}

TEST_F(LevelManagerTest, CreationPublishesTheAuthoredDistancesAndDestructionClearsThem) {
    const auto doc = platform::ParseJson(R"({"objects": [{"name": "Level", "components": [
        {"type": "LevelManager", "_distanceVehicleToStartMove": 45,
         "_distanceEnemyToStartMove": 30}]}]})",
                                         "level.json");
    const auto roots = platform::LoadSceneDocument(*engine, doc, "level.json");
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 45.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 30.f);
    LevelManager::playerPosition = {1, 2, 3};

    engine->DestroyImmediate(roots[0]);
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 60.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 60.f);
    EXPECT_EQ(LevelManager::playerPosition, platform::Vector3(0.f));
}

}  // namespace
}  // namespace twinblade
