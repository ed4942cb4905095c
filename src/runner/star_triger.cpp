// The pickup's collection.
#include "runner/star_triger.h"

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/content.h"
#include "runner/score_label.h"
#include "util/audio_manager.h"

namespace twinblade {

namespace {
constexpr platform::Color kPickupLabel(1.f, 0.824f, 0.247f, 1.f);  // #FFD23F, the star's gold
}  // namespace

void StarTriger::OnTriggerEnter(platform::Collider& other) {
    if (hasCollision || !other.CompareTag("Player")) return;
    // Set before any effect, so a second contact, for instance from another collider tagged
    // "Player", can't score again. Nothing here resets it.
    hasCollision = true;
    AudioManager::Cue("Pickup");
    if (platform::ParticleEffect* p = onCollectedParticle.get()) {
        // The effect's object starts hidden, so it is activated before the effect is played.
        p->gameObject().SetActive(true);
        p->Play();
    }
    if (platform::ClipPlayer* clip = onCollectedAnimation.get()) clip->Play();
    GameManager::AddScore(scoreToAdd);
    // The score is already added at this point; a missing manager or template costs only the
    // floating label.
    if (GameManager* gm = GameManager::instant.get())
        if (LevelManager* lm = gm->levelManager.get())
            if (platform::GameObject* label = lm->scoreText.get()) {
                // Over the burst, where the pickup's look was.
                platform::ParticleEffect* p = onCollectedParticle.get();
                // Without a particle effect the label falls back to the pickup's own position.
                // With the default scoreToAdd it reads "+2".
                const platform::Transform& at = p ? p->transform() : transform();
                ShowScoreLabel(*label, at.position(), scoreToAdd, kPickupLabel);
            }
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<StarTriger>("StarTriger", [](platform::Fields<StarTriger>& f) {
        // Since this flag is registered too, a pickup set up with it true ignores the runner from
        // the start.
        f.Field("hasCollision", &StarTriger::hasCollision);
        f.Field("onCollectedParticle", &StarTriger::onCollectedParticle);
        f.Field("onCollectedAnimation", &StarTriger::onCollectedAnimation);
        f.Field("scoreToAdd", &StarTriger::scoreToAdd);
        f.Field("root", &StarTriger::root);
    });
}  // namespace
}  // namespace twinblade
