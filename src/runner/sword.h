// A sword in one of the runner's hands: while its blade passes through a cuttable it measures
// where the blade entered and where it last was inside, and cuts the object as the blade leaves.
#pragma once

#include <vector>

#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twinblade {

class Player;
class Cuttable;

class Sword : public platform::Component {
  public:
    platform::Ref<Player> player;                              // the runner holding this sword
    platform::Ref<platform::Transform> swordEnd;               // the blade tip
    platform::Ref<platform::CapsuleCollider> capsuleCollider;  // the blade's trigger volume
    platform::Ref<platform::TrailRenderer> trailRenderer;      // the blade's trail
    int _colorPickCount = 0;                                   // number of cut colours

    // Grip to tip, in world space.
    platform::Vector3 swordDiff() const;
    bool isRightSword() const;

    void Start() override;
    void OnTriggerEnter(platform::Collider& other) override;
    void OnTriggerStay(platform::Collider& other) override;
    void OnTriggerExit(platform::Collider& other) override;

  private:
    // Where the blade's sweep last meets `target`, or `fallback` when it does not.
    platform::Vector3 Sweep(const platform::Collider& target, const platform::Vector3& fallback);
    std::vector<platform::RaycastHit> _hits;  // reused by every sweep
};

}  // namespace twinblade
