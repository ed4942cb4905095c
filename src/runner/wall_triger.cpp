// The breakable wall's hits.
#include "runner/wall_triger.h"

#include "platform/content.h"
#include "platform/loop.h"
#include "runner/player.h"
#include "runner/sword.h"
#include "util/audio_manager.h"

namespace twinblade {

void WallTriger::Hit(const platform::Vector3& position) {
    if (platform::Time::time() <= _hitTimer) return;
    if (platform::ClipPlayer* clip = _animationWall.get()) clip->Play();
    NumberHitsDestroy -= 1;
    AudioManager::Cue(NumberHitsDestroy <= 0 ? "WallBreak" : "WallHit");
    if (NumberHitsDestroy <= 0) {
        platform::Destroy(&gameObject());
        if (platform::GameObject* fx = _particleDestroy.get()) {
            platform::GameObject& copy =
                platform::Instantiate(*fx, position, transform().rotation());
            copy.SetActive(true);  // the effect may be a hidden object of the scene
            platform::Destroy(&copy, 3.f);
        }
    }
    _hitTimer = platform::Time::time() + 0.1f;
}

void WallTriger::OnTriggerEnter(platform::Collider& other) {
    OnTriggerStay(other);
}

void WallTriger::OnTriggerStay(platform::Collider& other) {
    // A blade strikes at its tip, and the hand holding it swings at the wall; the runner's body
    // (a tagged child of the runner) strikes where it is.
    const platform::GameObject& o = other.gameObject();
    if (Sword* sword = o.GetComponentInParent<Sword>()) {
        const platform::Transform* tip = sword->swordEnd.get();
        const float before = _hitTimer;
        Hit(tip ? tip->position() : sword->transform().position());
        if (_hitTimer != before)
            if (Player* p = sword->player.get(); p && p->canCut()) p->CutAnimation(*sword);
    } else if (o.CompareTag("Player") && o.GetComponentInParent<Player>()) {
        Hit(o.transform().position());
    }
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<WallTriger>("WallTriger", [](platform::Fields<WallTriger>& f) {
        f.Field("NumberHitsDestroy", &WallTriger::NumberHitsDestroy);
        f.Field("_animationWall", &WallTriger::_animationWall);
        f.Field("_particleDestroy", &WallTriger::_particleDestroy);
    });
}  // namespace
}  // namespace twinblade
