// The autoplay bot, a development and balancing tool: it plays like a player, with the same
// pointer events (a press, then drags), seeing only what a player sees: the positions of the
// objects ahead on the road relative to the runner. It steers so that the blades pass through
// cuttables while the body stays clear of obstacles.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/loop.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace platform {
class Collider;
}

namespace twinblade {

class Player;

// The runner of the level being played, or null.
Player* CurrentRunner();

class AutoplayBot {
  public:
    float lookAhead = 28.f;      // how far ahead (road distance) objects are considered
    float bladeReach = 0.85f;    // sideways reach of a blade from the body's centre
    float bodyRadius = 0.6f;     // the body's half width, with a margin
    float besideDistance = 3.f;  // obstacles this near along the road are never swept across
    float maxStep = 0.3f;        // the most the finger moves the body in one frame (units)

    // Queues this frame's pointer events; call before each engine step.
    void BeforeFrame(platform::Engine& engine);
    // Lifts the finger (between levels).
    void Release(platform::Engine& engine);

    // Notes the obstacles and cuttables ahead of the runner, in its own frame.
    void Look(platform::Engine& engine, const Player& player);
    // The body's target across the road, in the runner's own x, for what was seen.
    float ChooseTarget(const Player& player) const;

  private:
    struct Seen {
        float x, z, halfWidth;
        bool hazard, cuttable;
    };
    // What a collider is to the bot, by its slot: checked again when the slot's object or its
    // parent changes.
    static constexpr uint8_t kIgnored = 1, kHazard = 2, kCuttable = 4;
    struct Known {
        uint32_t generation = 0;
        const platform::Transform* parent = nullptr;
        uint8_t kind = 0;  // 0: not known yet
    };
    uint8_t KindOf(const platform::Collider& c, const platform::Transform& runner);

    std::vector<Seen> _seen;
    std::vector<Known> _known;
    std::vector<platform::Collider*> _colliders;  // scratch, reused every frame
    bool _pressed = false;
    platform::Vector2 _finger{0.f, 0.f};
};

// The bot as a scene behaviour, for a window or a headless run: its finger moves every frame.
class AutoplayDriver : public platform::Component {
  public:
    AutoplayBot bot;
    void Update() override { bot.BeforeFrame(gameObject().engine()); }
};

}  // namespace twinblade
