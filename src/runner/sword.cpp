// The sword's blade sweep and its cut: force on world axes, spin, colour walk, cut effect, count.
#include "runner/sword.h"

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/content.h"
#include "platform/random.h"
#include "runner/cuttable.h"
#include "runner/player.h"

namespace twinblade {

using platform::Vector3;

namespace {
Cuttable* CuttableOf(const platform::Collider& c) {
    return c.gameObject().GetComponentInParent<Cuttable>();
}
}  // namespace

Vector3 Sword::swordDiff() const {
    const platform::Transform* tip = swordEnd.get();
    return tip ? tip->position() - transform().position() : Vector3(0.f);
}

bool Sword::isRightSword() const {
    const Player* p = player.get();
    return p && p->rightSword.get() == this;
}

void Sword::Start() {
    _hits.reserve(16);
    if (GameManager* gm = GameManager::instant.get())
        if (LevelManager* lm = gm->levelManager.get())
            _colorPickCount = static_cast<int>(lm->cutColors.size());
}

Vector3 Sword::Sweep(const platform::Collider& target, const Vector3& fallback) {
    platform::Transform& t = transform();
    const platform::Transform* ref = t.childCount() > 0 ? t.GetChild(0) : &t;
    const Vector3 origin = ref->TransformPoint(Vector3(0.f, -2.f, 0.f));
    const Vector3 diff = swordDiff();
    const float length = platform::Magnitude(diff);
    Vector3 result = fallback;
    if (length <= 0.f) return result;
    const platform::CapsuleCollider* capsule = capsuleCollider.get();
    const float radius = capsule ? capsule->radius : 0.05f;
    auto* physics = gameObject().engine().FindService<platform::PhysicsWorld>();
    if (!physics) return result;
    // Only what a blade can cut: never the runner's own limbs or the road's floor.
    static const int kMask =
        platform::kDefaultRaycastLayers & ~platform::LayerMask::GetMask({"Ragdoll", "Road"});
    physics->SphereCastAll(origin, radius, diff / length, length, _hits, kMask);
    for (const auto& hit : _hits)
        if (hit.collider.get() == &target) result = hit.point;
    return result;
}

void Sword::OnTriggerEnter(platform::Collider& other) {
    Cuttable* c = CuttableOf(other);
    if (!c) return;
    const platform::Transform* tip = swordEnd.get();
    const Vector3 tipAt = tip ? tip->position() : transform().position();
    c->startCutPosition = Sweep(other, tipAt);
    // Until a later step sees the blade inside, the last point inside is its tip as it entered:
    // a point of the blade's plane near the object, so a blade that passes through from one step
    // to the next still cuts along its plane and bursts and labels there, not at the origin.
    c->endCutPosition = tipAt;
    // The hand whose blade meets something swings through it.
    if (Player* p = player.get(); p && p->canCut()) p->CutAnimation(*this);
}

void Sword::OnTriggerStay(platform::Collider& other) {
    if (Cuttable* c = CuttableOf(other)) c->endCutPosition = Sweep(other, transform().position());
}

void Sword::OnTriggerExit(platform::Collider& other) {
    Cuttable* c = CuttableOf(other);
    Player* p = player.get();
    if (!c || !p) return;
    c->swordFistPosition = transform().position();
    if (!p->canCut()) return;
    const float side = isRightSword() ? 1.f : -1.f;
    const Vector3 cutForce = Vector3(0.f, 1.f, 0.f) * p->upCutForce +
                             Vector3(0.f, 0.f, 1.f) * p->forwardCutForce +
                             Vector3(1.f, 0.f, 0.f) * p->sideCutForce * side;
    const Vector3 torque = platform::Random::onUnitSphere() * p->randomTorque;
    // With no colour list every cut uses index 0 (the cuttable then paints its own cut colour).
    const int color = _colorPickCount > 0 ? p->colorPick() % _colorPickCount : 0;
    const Vector3 effectAt = c->endCutPosition;
    const platform::Quaternion effectRotation = c->transform().rotation();
    c->Cut(color, cutForce, torque);
    if (platform::GameObject* fx = p->cutFX.get())  // the burst is gone after two seconds
        platform::Destroy(&platform::Instantiate(*fx, effectAt, effectRotation), 2.f);
    p->colorPick(p->colorPick() + 1);
    p->cutsCount(p->cutsCount() + 1.f);
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<Sword>("Sword", [](platform::Fields<Sword>& f) {
        f.OnePerObject();
        f.Field("player", &Sword::player);
        f.Field("swordEnd", &Sword::swordEnd);
        f.Field("capsuleCollider", &Sword::capsuleCollider);
        f.Field("trailRenderer", &Sword::trailRenderer);
    });
}  // namespace
}  // namespace twinblade
