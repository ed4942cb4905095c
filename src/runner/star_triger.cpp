// The pickup's collection.
#include "runner/star_triger.h"

#include "game/game_manager.h"
#include "platform/content.h"

namespace twinblade {

void StarTriger::OnTriggerEnter(platform::Collider& other) {
    if (hasCollision || !other.CompareTag("Player")) return;
    hasCollision = true;
    if (platform::ParticleEffect* p = onCollectedParticle.get()) {
        p->gameObject().SetActive(true);
        p->Play();
    }
    GameManager::Score(GameManager::Score() + scoreToAdd);
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<StarTriger>("StarTriger", [](platform::Fields<StarTriger>& f) {
        f.Field("hasCollision", &StarTriger::hasCollision);
        f.Field("onCollectedParticle", &StarTriger::onCollectedParticle);
        f.Field("scoreToAdd", &StarTriger::scoreToAdd);
        f.Field("root", &StarTriger::root);
    });
}  // namespace
}  // namespace twinblade
