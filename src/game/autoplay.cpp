// The autoplay bot and the level simulation built on it.
#include "game/autoplay.h"

#include <algorithm>
#include <cmath>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/game_ui.h"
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

// The runner's frame, read once per look.
struct RunnerFrame {
    Vector3 position;
    platform::Quaternion inverse;
    Vector3 scale;
    explicit RunnerFrame(const platform::Transform& t)
        : position(t.position()), inverse(platform::Inverse(t.rotation())), scale(t.lossyScale()) {}
    Vector3 Point(const Vector3& world) const {
        const Vector3 v = inverse * (world - position);
        auto div = [](float a, float s) { return s == 0.f ? 0.f : a / s; };
        return {div(v.x, scale.x), div(v.y, scale.y), div(v.z, scale.z)};
    }
};

// Where a collider's shape sits in the runner's frame, and half its width across the road
// (along the runner's x): a long truck driving along the road is narrow, a barrier across it wide.
struct Across {
    Vector3 centre;
    float halfWidth, halfLength;  // along the runner's x and z
};

Across AcrossOf(const platform::Collider& c, const RunnerFrame& runner) {
    const platform::Transform& t = c.transform();
    const Vector3 s = glm::abs(t.lossyScale());
    const platform::Quaternion toRunner = runner.inverse * t.rotation();
    // The shape's axes as the runner sees them: |x| and |z| of each.
    const Vector3 a0 = glm::abs(toRunner * Vector3(1.f, 0.f, 0.f));
    const Vector3 a1 = glm::abs(toRunner * Vector3(0.f, 1.f, 0.f));
    const Vector3 a2 = glm::abs(toRunner * Vector3(0.f, 0.f, 1.f));
    const Vector3 ax(a0.x, a1.x, a2.x), az(a0.z, a1.z, a2.z);
    Vector3 centre(0.f);
    float half = 0.5f, length = 0.5f;
    if (auto* b = dynamic_cast<const platform::BoxCollider*>(&c)) {
        centre = b->center;
        const Vector3 e = glm::abs(b->size) * s * 0.5f;
        half = glm::dot(ax, e);
        length = glm::dot(az, e);
    } else if (auto* cap = dynamic_cast<const platform::CapsuleCollider*>(&c)) {
        centre = cap->center;
        const int d = std::clamp(cap->direction, 0, 2);
        const float r = cap->radius * std::max({s.x, s.y, s.z});
        const float along = std::max(0.f, cap->height * 0.5f * s[d] - r);
        half = r + along * ax[d];
        length = r + along * az[d];
    } else if (auto* sp = dynamic_cast<const platform::SphereCollider*>(&c)) {
        centre = sp->center;
        half = length = sp->radius * std::max({s.x, s.y, s.z});
    }
    return {runner.Point(t.TransformPoint(centre)), half, length};
}
}  // namespace

uint8_t AutoplayBot::KindOf(const platform::Collider& c, const platform::Transform& runner) {
    // Tags and components hardly ever change, but looking them up for every collider in every
    // frame would cost more than the rest of the look: each is read once, and again only for a
    // new object in the slot or a new parent (a crown riding a cut trunk).
    const uint32_t slot = c.slotIndex();
    if (slot >= _known.size()) _known.resize(slot + 1);
    Known& k = _known[slot];
    const platform::Transform& t = c.transform();
    if (k.kind != 0 && k.generation == c.slotGeneration() && k.parent == t.parent()) return k.kind;
    uint8_t kind = kIgnored;
    if (!t.IsChildOf(runner)) {
        const platform::GameObject& o = c.gameObject();
        if (o.CompareTag("Obstacle") ||
            (t.parent() && t.root()->gameObject().CompareTag("Obstacle")))
            kind |= kHazard;
        if (o.GetComponentInParent<Cuttable>()) kind |= kCuttable;
        if (kind != kIgnored) kind &= ~kIgnored;
    }
    k = {c.slotGeneration(), t.parent(), kind};
    return kind;
}

void AutoplayBot::Look(platform::Engine& engine, const Player& player) {
    _seen.clear();
    const platform::Transform& root = player.transform();
    const RunnerFrame frame(root);
    engine.Service<platform::PhysicsWorld>().Colliders(_colliders);
    for (platform::Collider* c : _colliders) {
        if (c->isTrigger) continue;
        const platform::Transform& t = c->transform();
        // A cheap first look by the object's place, then its shape for those near enough.
        const Vector3 place = frame.Point(t.position());
        if (place.z < -8.f || place.z > lookAhead + 8.f) continue;
        const uint8_t kind = KindOf(*c, root);
        if (kind == kIgnored) continue;
        const Across a = AcrossOf(*c, frame);
        // How far ahead its nearest part is (0 beside the body: a truck being overtaken).
        const float z = std::fabs(a.centre.z) <= a.halfLength
                            ? 0.f
                            : a.centre.z - std::copysign(a.halfLength, a.centre.z);
        if (z < -1.f || z > lookAhead) continue;
        _seen.push_back(
            {a.centre.x, z, a.halfWidth, (kind & kHazard) != 0, (kind & kCuttable) != 0});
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

namespace {

// Whether a tap at the button's centre would click it: it is live and interactable, no group
// above it turns it off, and the topmost graphic there hands its click to this button.
bool TakesATap(platform::Engine& engine, platform::Button& b) {
    if (!b.interactable || !b.isActiveAndEnabled()) return false;
    for (const platform::GameObject* g = &b.gameObject(); g; g = g->parentObject())
        if (auto* group = g->GetComponent<platform::CanvasGroup>();
            group && group->enabled() && !group->interactable)
            return false;
    auto* rect = b.GetComponent<platform::RectTransform>();
    if (!rect) return false;
    platform::Graphic* hit = platform::RaycastTopmost(engine, rect->screenRect().center());
    for (platform::GameObject* g = hit ? &hit->gameObject() : nullptr; g; g = g->parentObject())
        for (auto& c : g->components())
            if (dynamic_cast<platform::IPointerClickHandler*>(c.get()) && c->isActiveAndEnabled())
                return c.get() == &b;
    return false;
}

bool Calls(const platform::Button& b, const char* method) {
    for (const auto& op : b.onClick.operations)
        if (op.method == method) return true;
    return false;
}

}  // namespace

platform::Button* AutoplayBot::PressableButton(platform::Engine& engine) const {
    GameUi* ui = GameManager::GameUi();
    if (!ui) return nullptr;
    // Without presentation the layout is refreshed only for pointer events: bring it up to date
    // for the hit tests.
    if (!engine.options().presentation) engine.Service<platform::CanvasSystem>().Refresh();
    platform::Button* replay = nullptr;
    for (platform::Component* screen : {static_cast<platform::Component*>(ui->uiWin.get()),
                                        static_cast<platform::Component*>(ui->uiLose.get())}) {
        if (!screen || !screen->gameObject().activeInHierarchy()) continue;
        for (platform::Button* b : screen->gameObject().GetComponentsInChildren<platform::Button>()) {
            if (!TakesATap(engine, *b)) continue;
            if (Calls(*b, "GameUi.NextGameLevel")) return b;
            if (!replay && Calls(*b, "GameUi.ReplayGame")) replay = b;
        }
    }
    return replay;
}

float AutoplayBot::NextPause() {
    // xorshift32: a few draws per level, repeatable, apart from the game's own random numbers.
    _pauseState ^= _pauseState << 13;
    _pauseState ^= _pauseState >> 17;
    _pauseState ^= _pauseState << 5;
    const float u = static_cast<float>(_pauseState >> 8) / static_cast<float>(1u << 24);
    return pauseMin + (pauseMax - pauseMin) * u;
}

void AutoplayBot::OnResultScreen(platform::Engine& engine) {
    auto& input = engine.Service<platform::PointerInput>();
    // The finger comes off the road first, and a tap is a press and, a frame later, a release.
    if (_pressed) {
        Release(engine);
        return;
    }
    if (_buttonDown) {
        input.Release(_buttonAt);
        _buttonDown = false;
        _aimed = nullptr;  // still there after the tap: look at it again before pressing anew
        return;
    }
    platform::Button* b = PressableButton(engine);
    const float now = platform::Time::unscaledTime();
    if (b != _aimed.get()) {
        _aimed = b;
        _aimedSince = now;
        _pause = NextPause();
    }
    if (!b || now - _aimedSince < _pause) return;
    _buttonAt = b->GetComponent<platform::RectTransform>()->screenRect().center();
    input.Press(_buttonAt);
    _buttonDown = true;
}

void AutoplayBot::BeforeFrame(platform::Engine& engine) {
    if (GameManager::GameStart()) {
        _sawLevel = true;
    } else {
        if (_sawLevel && GameManager::instant) OnResultScreen(engine);
        return;
    }
    if (_buttonDown) {  // the level came back before the tap's release
        engine.Service<platform::PointerInput>().Release(_buttonAt);
        _buttonDown = false;
        return;
    }
    Player* player = CurrentRunner();
    if (!player || !player->pathFinded()) return;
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
    // The finger moves the body along the world's x, which is the road's across only where the
    // road runs straight ahead: on a bend a player drags further (or the other way).
    float gain = 1.f;
    if (const platform::Transform* parent = body->parent())
        gain = parent->InverseTransformDirection(Vector3(1.f, 0.f, 0.f)).x;
    if (std::fabs(gain) < 0.25f) gain = gain < 0.f ? -0.25f : 0.25f;
    const float wanted = std::clamp(target - body->localPosition.x, -maxStep, maxStep) / gain;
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
