// A sword in one of the runner's hands: its blade tip, the blade's trigger volume and its trail.
#pragma once

#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twinblade {

class Player;

class Sword : public platform::Component {
  public:
    platform::Ref<Player> player;                              // the runner holding this sword
    platform::Ref<platform::Transform> swordEnd;               // the blade tip
    platform::Ref<platform::CapsuleCollider> capsuleCollider;  // the blade's trigger volume
    platform::Ref<platform::TrailRenderer> trailRenderer;      // the blade's trail
    int _colorPickCount = 0;                                   // number of cut colours
};

}  // namespace twinblade
