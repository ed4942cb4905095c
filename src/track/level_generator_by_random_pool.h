// Builds a level from numbers: copies a random-pool entry (road length, noise values,
// densities, vehicle speeds) into the noise road and the scatterer and asks for a new road,
// which is generated one frame later and then filled.
#pragma once

#include "game/level_data.h"
#include "track/level_generator.h"
#include "track/path_noise.h"
#include "track/random_object_in_path.h"

namespace twinblade {

class LevelGeneratorByRandomPool : public LevelGenerator {
  public:
    RandomPoolSetting levelRandomSetting;                   // the entry to build
    platform::Ref<PathNoise> _pathNoise;                    // set in the scene
    platform::Ref<RandomObjectInPath> _randomObjectInPath;  // set in the scene

    Path* mainPath() override { return _pathNoise.get(); }
    int countGBlockObstacle() override { return 0; }
    int countGBlockEnemie() override { return 0; }
    int countGBlockBonus() override { return 0; }
    void Init() override;
    // The level lives under the noise road's object: its children go.
    void DestroyAllChildObject() override;

    // Scatter group names driven by the level data.
    static constexpr const char* kObstacleGroup = "Obstacle";
    static constexpr const char* kEnemyGroup = "Enemy";
    static constexpr const char* kVehicleGroup = "Vecles";
    static constexpr const char* kStarGroup = "Star";
    static constexpr const char* kWallGroup = "Wall";
};

}  // namespace twinblade
