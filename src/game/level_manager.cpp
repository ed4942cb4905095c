// Level manager: the published statics and their lifetime.
#include "game/level_manager.h"

#include "platform/content.h"

namespace twinblade {

void LevelManager::Awake() {
    distanceVehicleStartMove = _distanceVehicleToStartMove;
    distanceEnemyStartMove = _distanceEnemyToStartMove;
}

void LevelManager::OnDestroy() {
    ResetStatics();
}

void LevelManager::ResetStatics() {
    distanceVehicleStartMove = 60.f;
    distanceEnemyStartMove = 60.f;
    playerPosition = platform::Vector3(0.f);
}

namespace {
const bool kRegistered = platform::RegisterComponent<LevelManager>(
    "LevelManager", [](platform::Fields<LevelManager>& f) {
        f.Field("_distanceVehicleToStartMove", &LevelManager::_distanceVehicleToStartMove);
        f.Field("_distanceEnemyToStartMove", &LevelManager::_distanceEnemyToStartMove);
    });
}  // namespace

}  // namespace twinblade
