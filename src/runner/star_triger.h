// A pickup on the road: the runner touching it collects it once, with a particle burst, a short
// collect animation and a small score. The pickup's object stays in the level.
#pragma once

#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twinblade {

class StarTriger : public platform::Component {
  public:
    bool hasCollision = false;                                    // collected
    platform::Ref<platform::ParticleEffect> onCollectedParticle;  // its object starts hidden
    // Played when collected: the pickup's look pops away, so a collected pickup reads as taken.
    platform::Ref<platform::ClipPlayer> onCollectedAnimation;
    int scoreToAdd = 2;                        // added to the score when collected
    platform::Ref<platform::GameObject> root;  // the pickup's object (its own when empty)

    void OnTriggerEnter(platform::Collider& other) override;
};

}  // namespace twinblade
