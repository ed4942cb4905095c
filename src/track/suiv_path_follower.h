// A trailing follower: keeps a fixed gap behind a leading PathFollower, never before the start
// of the path, and when the leader switches paths it finishes the old one before following.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"
#include "track/path.h"
#include "track/path_follower.h"

namespace twinblade {

class SuivPathFollower : public platform::Component {
  public:
    platform::Ref<PathFollower> pathFollower;  // the leader
    float distance = 0.f;                      // gap behind the leader
    bool smouthRotation = false;
    float damppingR = 0.f;  // rotation blend rate per second
    bool smouthPosition = false;
    float damppingP = 0.f;  // position blend rate per second

    // Waits for the leader's first placement (or takes its place at once if it already has one).
    void Awake() override;
    void LateUpdate() override;
    void OnPathCreated();

    const platform::Ref<Path>& currentPath() const { return _pathV; }
    float distanceTravelled() const { return _distanceTravelled; }

  private:
    void followPath();
    float follow(float d, bool smouthP, bool smouthR);

    Quaternion _angles = platform::kIdentity;
    Vector3 _position{0.f};
    platform::Ref<Path> _pathV;  // the path it is on
    float _distanceTravelled = 0.f;
};

// Spherical blend of two vectors: the direction turns by angle, the length changes linearly.
Vector3 SlerpVector(const Vector3& from, const Vector3& to, float t);

}  // namespace twinblade
