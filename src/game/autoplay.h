// The autoplay bot, a development and balancing tool: it plays like a player, with the same
// pointer events (a press, then drags), seeing only what a player sees: the positions of the
// objects ahead on the road relative to the runner. It steers so that the blades pass through
// cuttables while the body stays clear of obstacles. When a level ends it lifts its finger, looks
// at the result screen for a moment and presses NEXT after a win, REPLAY after a loss, with a
// press and a release on the button's place on the screen, so a long run plays level after level.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas.h"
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
    // How long the bot looks at a result screen before pressing on (seconds after its button
    // answers, drawn evenly in this range for every press).
    float pauseMin = 1.5f, pauseMax = 2.5f;

    // Queues this frame's pointer events; call before each engine step.
    void BeforeFrame(platform::Engine& engine);
    // Lifts the finger (between levels).
    void Release(platform::Engine& engine);

    // Notes the obstacles and cuttables ahead of the runner, in its own frame.
    void Look(platform::Engine& engine, const Player& player);
    // The body's target across the road, in the runner's own x, for what was seen.
    float ChooseTarget(const Player& player) const;
    // The result screen's button the bot would press now: NEXT where it answers, else REPLAY;
    // null while neither would take a press at its centre.
    platform::Button* PressableButton(platform::Engine& engine) const;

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
    // After a level: lifts the finger, waits, then taps the result screen's button.
    void OnResultScreen(platform::Engine& engine);
    float NextPause();

    std::vector<Seen> _seen;
    std::vector<Known> _known;
    std::vector<platform::Collider*> _colliders;  // scratch, reused every frame
    bool _pressed = false;
    platform::Vector2 _finger{0.f, 0.f};
    bool _sawLevel = false;             // a level was in play since the bot began
    platform::Ref<platform::Button> _aimed;  // the button waited on, since _aimedSince
    float _aimedSince = 0.f, _pause = 0.f;
    bool _buttonDown = false;  // the finger is down on a button, at _buttonAt
    platform::Vector2 _buttonAt{0.f, 0.f};
    uint32_t _pauseState = 0x9E3779B9u;  // the bot's own draws: the game's random numbers stay the game's
};

// The bot as a scene behaviour, for a window or a headless run: its finger moves every frame,
// and it plays on from level to level.
class AutoplayDriver : public platform::Component {
  public:
    AutoplayBot bot;
    void Update() override { bot.BeforeFrame(gameObject().engine()); }
};

}  // namespace twinblade
