// The layers of the interface: parts shown or hidden as a whole (the HUD during a run, the head
// bar with the counters, the win and lose screens, a menu, the level-group widget), and the
// countdown label.
#pragma once

#include <string>
#include <vector>

#include "interface/bar_ui.h"
#include "platform/animation.h"
#include "platform/canvas.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class UiBaseLayer : public platform::Component {
  public:
    // Shows the layer's object.
    virtual void OpenUi();
    // Hides the layer's object.
    virtual void CloseUi();
};

// The HUD during a run.
class UiPlay : public UiBaseLayer {
  public:
    platform::Ref<platform::Text> txt_currentLevelTMP;
    platform::Ref<platform::Text> txt_nextLevelTMP;
    platform::Ref<BarUI> progressionLevel;
    platform::Ref<platform::Text> txt_diamondCount;
    platform::Ref<platform::Text> txt_playerPositionOrder;
    platform::Ref<platform::GameObject> slideToPlay;  // the hint shown while the level waits
    platform::Ref<platform::Text> feedbacksTMP;
    platform::Ref<platform::ClipPlayer> feedbackAnimation;
    std::vector<std::string> feedbacksTexts;
    std::vector<platform::Color> feedbacksColors;
    platform::Ref<platform::Image> heartsMask;  // its fill amount is the runner's hearts gauge

    // One feedback word chosen by a percentage: bands of 101 / n over the n texts.
    void ShowFeedback(float percent);
    // The band index of `percent` among `count` texts, clamped into the list.
    static int FeedbackIndex(float percent, int count);
};

class UIEnvironmentProgression;

// The head bar with the counters.
class UiHead : public UiBaseLayer {
  public:
    platform::Ref<platform::Text> txt_crowd;
    platform::Ref<platform::Text> txt_level;
    platform::Ref<platform::Text> txt_gold;
    platform::Ref<UIEnvironmentProgression> environmentProgression;  // may be absent
};

class UiWin : public UiBaseLayer {
  public:
    platform::Ref<platform::Text> txt_claimScoreX1;
    platform::Ref<platform::Text> txt_claimScoreX5;
    platform::Ref<platform::Text> txt_crowd;
    platform::Ref<FloatValue> fillUnlockedGift;

    // "+ N", "5N" and "+ crowd"; shown only, no value changes.
    void SetClaimScore(int claimScore, int crowd);
};

class UiLose : public UiBaseLayer {
  public:
    platform::Ref<UIEnvironmentProgression> environmentProgression;
};

class UiMenu : public UiBaseLayer {
  public:
    platform::Ref<platform::Text> txtBestScore;
    platform::Ref<platform::Text> txtDiamond;
};

// The level-group widget: one marker per level of the current group of six, the bar at the
// current level's marker. Refreshes each time it becomes visible, on its first frame and whenever
// the level changes while it shows. The levels before the current one show as done; the current
// one, still to be won, shows `currentSpt` when given.
class UIEnvironmentProgression : public UiBaseLayer {
  public:
    platform::Ref<BarUIGroup> progressionbarUIGroup;
    platform::SpritePtr currentSpt;

    void Refresh();
    void OnEnable() override;
    void Start() override;
    void Update() override;

  private:
    int _shownLevel = 0;  // the level the markers were last drawn for
};

// The vibration toggle's icon: its two-state image shows whether vibration is on, following the
// stored setting (which the toggle flips through GameUi.Vibration) every frame.
class VibrationIcon : public platform::Component {
  public:
    platform::Ref<SpritEnable> icon;
    void Update() override;
};

// The sound toggle's icon: a speaker while sound is on, struck through while muted, following the
// stored mute switch (which the toggle flips through Sound.ToggleMute) every frame.
class MuteIcon : public platform::Component {
  public:
    platform::Ref<SpritEnable> icon;
    void Update() override;
};

// Writes the countdown label: 3, 2, 1, "Go"; each step beeps, "Go" with its own sound.
class UIGo : public platform::Component {
  public:
    platform::Ref<platform::Text> txt_currentLevelTMP;
    int courent = 3;

    void ResetGo();
    void NextGo();
};

}  // namespace twinblade
