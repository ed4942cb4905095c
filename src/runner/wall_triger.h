// A breakable wall: every accepted hit plays its hit animation, the last one removes it and
// leaves a break effect where it landed. Hits closer together than 0.1 s count once. The
// runner's blades and body deliver hits while they touch the wall's volume (a blade's hit also
// swings that blade). A wall is a prop to smash, not an obstacle: running into one costs nothing.
#pragma once

#include "platform/animation.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace twinblade {

class WallTriger : public platform::Component {
  public:
    int NumberHitsDestroy = 3;                             // hits still needed to break
    platform::Ref<platform::ClipPlayer> _animationWall;    // played on every accepted hit
    platform::Ref<platform::GameObject> _particleDestroy;  // break effect template
    float _hitTimer = 0.f;  // game time before which no new hit is accepted

    // A hit at a world position.
    void Hit(const platform::Vector3& position);

    void OnTriggerEnter(platform::Collider& other) override;
    void OnTriggerStay(platform::Collider& other) override;
};

}  // namespace twinblade
