// The screen controller of the game scene: the layers (HUD, head bar, win and lose screens),
// the countdown, the black-flash transition that covers every change of level, and the values
// the HUD shows. Writing a value updates its texts at once; nothing polls.
#pragma once

#include <string>

#include "interface/ui_layers.h"
#include "interface/ui_particle_parent.h"
#include "platform/animation.h"
#include "platform/scene.h"

namespace twinblade {

class GameUi : public platform::Component {
  public:
    platform::Ref<UiPlay> uiPlay;
    platform::Ref<UiHead> uiHead;
    platform::Ref<UiWin> uiWin;
    platform::Ref<UiLose> uiLose;
    platform::Ref<platform::Component> uiClassementPlayers;  // the ranking list, held for the scene
    platform::Ref<platform::ClipPlayer> animation123Go;      // the countdown
    platform::Ref<UiParticleParent> particleParent;          // the reward-icon spawner
    platform::Ref<platform::ClipPlayer> _animationBlackFlashT;
    bool _update = false;  // a black-flash transition runs
    int _level = 0;
    int _goldCount = 0;
    int _crowdcount = 0;
    int _playerOrder = 0;
    int _killcount = 0;
    float _progressionLevel = 0.f;
    float _progressionNextGiftLevel = 0.f;

    int level() const { return _level; }
    void level(int value);
    int goldCount() const { return _goldCount; }
    void goldCount(int value);
    int crowdCount() const { return _crowdcount; }
    void crowdCount(int value);
    int killeCount() const { return _killcount; }
    void killeCount(int value) { _killcount = value; }
    int playerOrderPosition() const { return _playerOrder; }
    void playerOrderPosition(int value);
    float progressionLevel() const { return _progressionLevel; }
    void progressionLevel(float value);
    float progressionNextGift() const { return _progressionNextGiftLevel; }
    void progressionNextGift(float value);

    void Init();
    void ShowScore(int claimScore, int crowd);
    void ShowLose();
    void ShowPlay();
    void ShowMenu();
    void ReplayGame();
    void NextGameLevel();
    void NextLevelOrReplayLevel(bool isReplay);
    void Show123Go();
    void Close123Go();
    void Vibration();

    // The hearts gauge, stored as the fill of the play screen's hearts image.
    bool ReadHeartsFill(float& out) const;
    void WriteHeartsFill(float value);

    // The rank text: "1st", "2nd", "3rd", "" for -1, else the number and "th".
    static std::string RankText(int position);
    // "Level " and the number with at least two digits.
    static std::string HeadLevelText(int level);

    void Start() override;

  private:
    platform::Routine BlackFlash(bool loadLevel, bool isReplay);
};

}  // namespace twinblade
