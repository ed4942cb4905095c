// The level catalogue's data: the catalogue itself (`Levels`), one entry per level
// (`LevelSetting`: an authored section or a pool of random-generation variants) and one
// random-generation variant (`RandomPoolSetting`), all read from authored content, and the
// themes of the groups of levels.
#pragma once

#include <memory>
#include <vector>

#include "game/theme.h"
#include "platform/scene.h"
#include "track/path_noise_setting.h"

namespace twinblade {

// One way to generate a level: road length and shape, scatter densities, vehicle speeds. The
// defaults are those of a new entry in the authoring tool.
struct RandomPoolSetting {
    float pathLenght = 500.f;  // target length of the generated road
    PathNoiseSetting noiseSetting{0.f, 0, 50.f, 20, 50.f};
    float densiteEnemy = 5.f;     // enemies per 100 units of road
    float densiteObstacle = 3.f;  // obstacles per 100 units of road
    float densiteVehicle = 2.f;   // vehicles per 100 units of road
    // Pickups and breakable walls: none unless the entry asks for them (the scatterer's "Star"
    // and "Wall" groups; a "Star" object may be a whole line of pickups).
    float densiteStar = 0.f;
    float densiteWall = 0.f;
    float speedVehicleMin = 5.f;
    float speedVehicleMax = 10.f;
};

// One catalogue entry: a random-pool level when `randomPool` is not empty, else the authored
// road section `sections`.
struct LevelSetting {
    bool randomIgnor = false;  // never picked by the random choice beyond the catalogue
    std::vector<RandomPoolSetting> randomPool;
    platform::Ref<platform::GameObject> sections;  // object template of the authored section
};

// The catalogue (a data asset): its length is the number of levels.
struct Levels {
    bool test = false;      // every level number uses entry `elementToTest`
    int elementToTest = 0;  // catalogue index used in test mode
    std::vector<LevelSetting> levels;
    // One theme per group of six levels (levels 1-6, 7-12...), by name ("themes/meadow"),
    // repeating past the last; none: every level keeps the scene's own look.
    std::vector<std::shared_ptr<Theme>> groupThemes;
};

}  // namespace twinblade
