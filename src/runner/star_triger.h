// A pickup on the road: the runner touching it collects it once, with a particle burst and a
// small score.
#pragma once

#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twinblade {

class StarTriger : public platform::Component {
  public:
    bool hasCollision = false;                                    // collected
    platform::Ref<platform::ParticleEffect> onCollectedParticle;  // its object starts hidden
    int scoreToAdd = 2;                        // added to the score when collected
    platform::Ref<platform::GameObject> root;  // the pickup's object (its own when empty)

    void OnTriggerEnter(platform::Collider& other) override;
};

}  // namespace twinblade
