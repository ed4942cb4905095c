// The reward-icon spawner on the interface: flies an icon labelled with a number from a world
// position to the gold counter. The score itself does not change.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class UiParticleParent : public platform::Component {
  public:
    // Sends one reward icon labelled `Score` from `wordPosition` (world space).
    void CreateGoldScoreIU(int Score, platform::Vector3 wordPosition);

    int requested = 0;  // icons asked for so far
    platform::Vector3 lastPosition{0.f};
};

}  // namespace twinblade
