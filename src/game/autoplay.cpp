// The autoplay bot and the level simulation built on it.
#include "game/autoplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/game_ui.h"
#include "platform/canvas.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/settings.h"
#include "runner/cuttable.h"
#include "runner/player.h"

namespace twinblade {

using platform::Vector2;
using platform::Vector3;

namespace {

Player* CurrentRunner() {
    GameManager* gm = GameManager::instant.get();
    LevelManager* lm = gm ? gm->levelManager.get() : nullptr;
    return lm ? lm->player() : nullptr;
}

// Half the collider's width across its own x (across the road).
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

std::string SimulatedLevel::Json() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"level\": %d, \"entry\": %d, \"won\": %s, \"heartsLeft\": %d, \"cuts\": %d, "
                  "\"scoreGain\": %d, \"fireModes\": %d, \"gameSeconds\": %.2f}",
                  level, entry, won ? "true" : "false", heartsLeft, cuts, scoreGain, fireModes,
                  gameSeconds);
    return buf;
}

std::vector<SimulatedLevel> SimulateLevels(const std::function<void(platform::Engine&)>& setup,
                                           const std::string& scene, int count, uint64_t seed,
                                           int fromLevel, std::ostream& out) {
    std::vector<SimulatedLevel> played;
    const auto wallStart = std::chrono::steady_clock::now();
    platform::Random::InitState(seed);
    platform::Settings::SetInt(GameManager::kLevelKey, std::max(1, fromLevel));
    platform::Settings::Save();
    platform::EngineOptions options;
    options.presentation = false;  // nobody watches: no layout or geometry only drawing needs
    auto engine = std::make_unique<platform::Engine>(options);
    if (setup) setup(*engine);
    platform::Resources::LoadScene(*engine, scene);
    AutoplayBot bot;
    constexpr float kLevelLimit = 400.f;  // game seconds before a level counts as lost
    for (int i = 0; i < count; ++i) {
        SimulatedLevel r;
        r.level = std::max(1, fromLevel) + i;
        GameManager* gm = GameManager::instant.get();
        if (!gm) break;
        if (i > 0) {
            // The next level, whether the last was won or lost, through the screens' replay
            // control as a player would reach it.
            GameManager::Level(r.level);
            if (auto* ui = gm->gameUi.get())
                ui->ReplayGame();
            else
                gm->ReplayLevel();
        }
        const float start = platform::Time::time();
        bool started = false, wasFire = false;
        Player* last = nullptr;
        while (platform::Time::time() - start < kLevelLimit) {
            bot.BeforeFrame(*engine);
            engine->Step();
            Player* p = CurrentRunner();
            if (p) {
                last = p;
                r.heartsLeft = p->_heartsLeft;
                r.cuts = p->colorPick();
                if (p->isInvulnerable() && !wasFire) ++r.fireModes;
                wasFire = p->isInvulnerable();
            }
            if (GameManager::GameStart() && p && p->startMove()) started = true;
            if (started && !GameManager::GameStart()) break;
        }
        bot.Release(*engine);
        engine->Step();
        if (LevelManager* lm = gm->levelManager.get()) r.entry = lm->_elementLoad;
        Player* p = CurrentRunner();
        r.won = started && p && p == last && p->_heartsLeft > 0 && !GameManager::GameStart() &&
                p->progressionInPath() >= 1.f;
        if (!p) r.heartsLeft = 0;
        r.scoreGain = gm->_newScore;
        r.gameSeconds = platform::Time::time() - start;
        out << r.Json() << "\n";
        played.push_back(r);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    int wins = 0;
    for (const auto& r : played) wins += r.won ? 1 : 0;
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "{\"summary\": true, \"levels\": %zu, \"won\": %d, \"winRate\": %.3f, "
                  "\"levelsPerSecond\": %.2f}",
                  played.size(), wins,
                  played.empty() ? 0.0 : static_cast<double>(wins) / played.size(),
                  wall > 0 ? played.size() / wall : 0.0);
    out << buf << "\n";
    out.flush();
    return played;
}

}  // namespace twinblade
