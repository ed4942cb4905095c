// Random-pool level: settings into the noise road and the scatterer, then a new road.
#include "track/level_generator_by_random_pool.h"

#include "platform/content.h"
#include "platform/log.h"

namespace twinblade {

// Copies the whole entry before asking for the road. Both references are checked first, so a
// half-configured scene changes nothing.
void LevelGeneratorByRandomPool::Init() {
    PathNoise* noise = _pathNoise.get();
    RandomObjectInPath* scatter = _randomObjectInPath.get();
    if (!noise || !scatter) {
        platform::Log::Error("LevelGeneratorByRandomPool on '" + gameObject().name + "': " +
                             (noise ? "_randomObjectInPath" : "_pathNoise") + " is not set");
        return;
    }
    const RandomPoolSetting& s = levelRandomSetting;
    noise->pathTargetLenght = s.pathLenght;
    // Groups are matched by exact name. One with any other name keeps its own density, and several
    // sharing a name all get the same value.
    for (RandomObjectInPath::RandomObjectBase* group : scatter->allRandomObjects) {
        if (group->name == kObstacleGroup)
            group->densite = s.densiteObstacle;
        else if (group->name == kEnemyGroup)
            group->densite = s.densiteEnemy;
        else if (group->name == kVehicleGroup)
            group->densite = s.densiteVehicle;
        else if (group->name == kStarGroup)
            group->densite = s.densiteStar;
        else if (group->name == kWallGroup)
            group->densite = s.densiteWall;
    }
    scatter->vehicleSpeedMin = s.speedVehicleMin;
    scatter->vehicleSpeedMax = s.speedVehicleMax;
    // The holder keeps its own point spacing.
    if (!noise->noiseSetting) noise->noiseSetting = std::make_shared<PathNoiseSetting>();
    // Written through the shared setting, so whoever else holds the same object sees the new noise
    // values. Only these four fields are replaced.
    PathNoiseSetting& target = *noise->noiseSetting;
    target.noiseStepY = s.noiseSetting.noiseStepY;
    target.noiseStepZ = s.noiseSetting.noiseStepZ;
    target.noiseNormalY = s.noiseSetting.noiseNormalY;
    target.noiseNormalZ = s.noiseSetting.noiseNormalZ;
    // Must come last: the new road and its filling depend on the length, noise, densities and
    // speeds set above.
    noise->PathCreated();
}

// The inherited ClearLevel and Reload reach this override, so they empty the noise road's object
// and leave the generator's own children alone. Without a noise road nothing is destroyed.
void LevelGeneratorByRandomPool::DestroyAllChildObject() {
    if (PathNoise* noise = _pathNoise.get()) DestroyChildren(noise->gameObject());
}

namespace {
const bool kRegistered = platform::RegisterComponent<LevelGeneratorByRandomPool>(
    "LevelGeneratorByRandomPool", [](platform::Fields<LevelGeneratorByRandomPool>& f) {
        BindLevelGeneratorFields(f);
        f.Field("levelRandomSetting", &LevelGeneratorByRandomPool::levelRandomSetting);
        f.Field("_pathNoise", &LevelGeneratorByRandomPool::_pathNoise);
        f.Field("_randomObjectInPath", &LevelGeneratorByRandomPool::_randomObjectInPath);
    });
}  // namespace

}  // namespace twinblade
