// The run's HUD pieces that watch the runner: the fire-mode gauge with its call-out, and the
// feedback words for cut streaks and clean passes; and a switch for HUD pieces sharing a place. Both find the level's current runner through
// the game controller every frame, so a new level's runner is picked up without wiring.
#pragma once

#include <unordered_map>
#include <vector>

#include "interface/bar_ui.h"
#include "platform/animation.h"
#include "platform/canvas.h"
#include "platform/scene.h"

namespace twinblade {

class Player;

// Shows the runner's fire-mode gauge (the local z scale of its right gauge) on the HUD: the bar
// fills with cuts, drains with time and empties over fire mode. When fire mode starts the
// call-out shows and plays; `activeFx` shows while fire mode runs.
class FireGaugeUi : public platform::Component {
  public:
    platform::Ref<FloatValue> gauge;
    platform::Ref<platform::GameObject> callout;  // hidden when its clip ends
    platform::Ref<platform::ClipPlayer> calloutAnimation;
    platform::Ref<platform::GameObject> activeFx;  // may be absent

    // The value last shown, and whether fire mode ran on the last frame.
    float shown() const { return _shown; }
    bool fireMode() const { return _fireMode; }

    void Start() override;
    void Update() override;

  private:
    float _shown = 0.f;
    bool _fireMode = false;
};

// Runs authored operations (the scene binds UiPlay.ShowFeedback with a percentage) when the
// runner reaches a number of cuts in a streak or of obstacles passed cleanly. A streak is cuts
// less than `streakGap` seconds apart; a clean pass is an obstacle that goes by within
// `passWidth` of the runner's side without a hit. A hit ends both counts.
class RunFeedback : public platform::Component {
  public:
    struct Step {
        int count = 0;
        platform::OperationList onReached;
    };
    float streakGap = 1.5f;
    float passWidth = 3.f;
    std::vector<Step> cutSteps;   // by count, each runs once per streak
    std::vector<Step> passSteps;  // by count, each runs once per run of clean passes

    int streak() const { return _streak; }
    int cleanPasses() const { return _passes; }

    void Update() override;

  private:
    void Reset();
    static void Reach(const std::vector<Step>& steps, int count, platform::GameObject* self);
    platform::Ref<Player> _runner;
    int _lastCuts = 0;
    int _lastHearts = 0;
    float _lastCutTime = -1e9f;
    int _streak = 0;
    int _passes = 0;
    std::unordered_map<const platform::GameObject*, float> _ahead;  // obstacle -> distance ahead
};

// Keeps `target` hidden while `whileActive` shows, and shown otherwise: two HUD pieces that take
// turns in one place (the level-group track while the level waits, the level bar during the
// run). Put it on an object that stays active.
class HideWhileActive : public platform::Component {
  public:
    platform::Ref<platform::GameObject> target;
    platform::Ref<platform::GameObject> whileActive;
    void Start() override { Apply(); }
    void LateUpdate() override { Apply(); }
    void Apply();
};

}  // namespace twinblade
