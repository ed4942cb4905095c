// The level manager: turns a level number into a playable level and publishes, as statics,
// the runner's position and the distances at which enemies and vehicles start moving.
// For now it holds the published values and the two distances they come from.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class LevelManager : public platform::Component {
  public:
    // A vehicle starts following its path once the runner's world z exceeds the vehicle's z
    // minus this distance.
    static inline float distanceVehicleStartMove = 60.f;
    // The same for an enemy starting to run.
    static inline float distanceEnemyStartMove = 60.f;
    // The runner root's world position, refreshed every frame while a level runs.
    static inline platform::Vector3 playerPosition{0.f, 0.f, 0.f};

    float _distanceVehicleToStartMove = 60.f;  // value given to distanceVehicleStartMove
    float _distanceEnemyToStartMove = 60.f;    // value given to distanceEnemyStartMove

    void Awake() override;
    // The statics go back to their start-up values, so nothing outlives the scene.
    void OnDestroy() override;

    // Puts every static back to its start-up value.
    static void ResetStatics();
};

}  // namespace twinblade
