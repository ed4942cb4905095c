// A trigger zone that moves the runner onto another path: the first time the runner's volume
// enters it, its follower takes the zone's path, offsets and speed and carries on from the
// new path's nearest point, with a "Jump" sound. It fires once for its whole lifetime.
#pragma once

#include "platform/scene.h"
#include "track/path.h"

namespace platform {
class Collider;
}

namespace twinblade {

class ZoneSwitchPath : public platform::Component {
  public:
    platform::Ref<Path> path;  // the path to switch to
    float ySet = 0.f;
    float xSet = 0.f;
    float speed = 0.f;

    void Awake() override;
    void OnTriggerEnter(platform::Collider& other) override;

    int layerMask() const { return _layerMask; }
    bool isJumping() const { return _isJumping; }

  private:
    int _layerMask = 0;  // the layer index of "Player"
    bool _isJumping = false;
};

}  // namespace twinblade
