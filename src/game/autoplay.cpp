// The autoplay bot and the level simulation built on it.
#include "game/autoplay.h"

#include <algorithm>
#include <cmath>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/physics.h"
#include "runner/cuttable.h"
#include "runner/player.h"

namespace twinblade {

using platform::Vector2;
using platform::Vector3;

Player* CurrentRunner() {
    GameManager* gm = GameManager::instant.get();
    LevelManager* lm = gm ? gm->levelManager.get() : nullptr;
    return lm ? lm->player() : nullptr;
}

namespace {

float HalfWidthOf(const platform::Collider& c) {
    const Vector3 s = c.transform().lossyScale();
    if (auto* b = dynamic_cast<const platform::BoxCollider*>(&c))
        return 0.5f * std::fabs(b->size.x * s.x);
    if (auto* cap = dynamic_cast<const platform::CapsuleCollider*>(&c)) return cap->radius * s.x;
    if (auto* sp = dynamic_cast<const platform::SphereCollider*>(&c)) return sp->radius * s.x;
    return 0.5f;
}

// Half the collider's length along its own z (a vehicle's length along the road).
float HalfLengthOf(const platform::Collider& c) {
    const float s = std::fabs(c.transform().lossyScale().z);
    if (auto* b = dynamic_cast<const platform::BoxCollider*>(&c))
        return 0.5f * std::fabs(b->size.z) * s;
    if (auto* cap = dynamic_cast<const platform::CapsuleCollider*>(&c)) return cap->radius * s;
    if (auto* sp = dynamic_cast<const platform::SphereCollider*>(&c)) return sp->radius * s;
    return 0.5f;
}

}  // namespace

void AutoplayBot::Look(platform::Engine& engine, const Player& player) {
    _seen.clear();
    const platform::Transform& root = player.transform();
    engine.Service<platform::PhysicsWorld>().Colliders(_colliders);
    for (platform::Collider* c : _colliders) {
        if (c->isTrigger) continue;
        const platform::Transform& t = c->transform();
        const Vector3 local = root.InverseTransformPoint(t.position());
        if (local.z < -1.f || local.z > lookAhead) continue;
        if (t.IsChildOf(root)) continue;
        const platform::GameObject& o = c->gameObject();
        const bool hazard = o.CompareTag("Obstacle") ||
                            (t.parent() && t.root()->gameObject().CompareTag("Obstacle"));
        const bool cuttable = o.GetComponentInParent<Cuttable>() != nullptr;
        if (!hazard && !cuttable) continue;
        _seen.push_back({local.x, ahead, HalfWidthOf(*c), hazard, cuttable});
    }
    // One order whatever order the world lists its colliders in, so the choice (a sum over
    // what was seen) is the same for the same scene.
    std::sort(_seen.begin(), _seen.end(), [](const Seen& a, const Seen& b) {
        if (a.z != b.z) return a.z < b.z;
        if (a.x != b.x) return a.x < b.x;
        if (a.halfWidth != b.halfWidth) return a.halfWidth < b.halfWidth;
        return a.hazard + 2 * a.cuttable < b.hazard + 2 * b.cuttable;
    });
}

float AutoplayBot::ChooseTarget(const Player& player) const {
    const float half = std::max(0.f, player._pathWidth * 0.5f - 0.2f);
    const platform::Transform* body = player.body();
    const float now = body ? body->localPosition.x : 0.f;
    float best = now, bestCost = 1e30f;
    for (float x = -half; x <= half + 1e-4f; x += 0.1f) {
        float cost = std::fabs(x - now) * 0.3f;
        for (const Seen& s : _seen) {
            const float w = 1.f / (1.f + std::max(0.f, s.z) / 6.f);
            if (s.hazard && !player.isInvulnerable()) {
                const float reach = s.halfWidth + bodyRadius;
                if (std::fabs(x - s.x) < reach) cost += 100.f * w;
                // Right beside the body: never sweep across it to get elsewhere.
                if (std::fabs(s.z) < besideDistance && std::min(x, now) < s.x + reach &&
                    std::max(x, now) > s.x - reach)
                    cost += 200.f;
            }
            if (s.cuttable && player.canCut()) {
                const bool blade = std::fabs(x + bladeReach - s.x) < s.halfWidth + 0.1f ||
                                   std::fabs(x - bladeReach - s.x) < s.halfWidth + 0.1f ||
                                   (player.isInvulnerable() && std::fabs(x - s.x) < s.halfWidth);
                if (blade) cost -= 8.f * w;
            }
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = x;
        }
    }
    return best;
}

void AutoplayBot::BeforeFrame(platform::Engine& engine) {
    Player* player = CurrentRunner();
    if (!player || !player->pathFinded() || !GameManager::GameStart()) return;
    auto& input = engine.Service<platform::PointerInput>();
    const float width = static_cast<float>(std::max(1, platform::Screen::width()));
    if (!_pressed) {
        _finger = Vector2(width * 0.5f, static_cast<float>(platform::Screen::height()) * 0.3f);
        input.Press(_finger);
        _pressed = true;
        return;
    }
    if (!player->startMove()) return;
    Look(engine, *player);
    const platform::Transform* body = player->body();
    if (!body) return;
    const float target = ChooseTarget(*player);
    const float wanted = std::clamp(target - body->localPosition.x, -maxStep, maxStep);
    const float dt = std::max(1e-4f, platform::Time::deltaTime());
    // The touch pad's steering: amount = (1080 / width) x pixels / 10, moved sideSpeed x dt.
    const float speed = std::max(1e-4f, player->sideSpeed);
    const float pixels = wanted / (speed * dt) * 10.f * width / 1080.f;
    if (std::fabs(pixels) < 0.5f) return;
    _finger.x += pixels;
    input.Drag(_finger);
}

void AutoplayBot::Release(platform::Engine& engine) {
    if (!_pressed) return;
    engine.Service<platform::PointerInput>().Release(_finger);
    _pressed = false;
}

}  // namespace twinblade
