// The publisher's demo screens: input fields stepping through authored choices, the events
// screen whose buttons each send one catalogue event by hand with the fields' values (so the
// publisher can watch a collector receive it), and the crash tester that raises an error every
// few hundred frames so the loop's error reporting can be watched while play goes on, and the
// link from the demo menu into the game and back.
#pragma once

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/scene.h"

namespace Orn::GameEventProto {
class ApplicationGraph;
class GameEventSender;
}  // namespace Orn::GameEventProto

namespace twinblade {

// A value picked among authored choices with its previous / next buttons, shown in its label.
class DemoInputField : public platform::Component {
  public:
    std::vector<std::string> choices;
    int index = 0;
    platform::Ref<platform::Text> label;

    const std::string& value() const;
    int IntValue() const;
    float FloatValue() const;
    bool BoolValue() const;
    void Next();
    void Previous();
    void Start() override { Show(); }

  private:
    void Show();
};

class DemoEventsScreen : public platform::Component {
  public:
    platform::Ref<Orn::GameEventProto::ApplicationGraph> telemetry;
    platform::Ref<DemoInputField> levelId;
    platform::Ref<DemoInputField> maxLevel;
    platform::Ref<DemoInputField> maxObstacle;
    platform::Ref<DemoInputField> maxBonus;
    platform::Ref<DemoInputField> win;
    platform::Ref<DemoInputField> progress;
    platform::Ref<DemoInputField> score;
    platform::Ref<DemoInputField> action;
    platform::Ref<DemoInputField> menuName;
    platform::Ref<DemoInputField> currency;
    platform::Ref<DemoInputField> reason;
    platform::Ref<platform::Text> status;  // what the last button did

    void SendApplicationStart();
    void SendStartLevel();
    void SendEndLevel();
    void SendFinishAllLevels();
    void SendLevelProgressChange();
    void SendLevelScoreChange();
    void SendCriticalFramerate();
    void SendPerfectAction();
    void SendEnterMenu();
    void SendExitMenu();
    void SendSoftCurrencyChange();
    void SendHardCurrencyChange();
    void SendGenericAction();
    void SendGenericActionWithValue();
    void SendAdDisplayed();

  private:
    template <class F>
    void Send(const char* eventType, F&& send);
    static int Int(const platform::Ref<DemoInputField>& f);
};

class DemoCrashTester : public platform::Component {
  public:
    int interval = 500;  // frames between two errors
    platform::Ref<platform::Text> label;
    int raised = 0;

    void Update() override;

  private:
    int _frames = 0;
};

// The demo menu's way into the game and back: Play loads the game scene with a small overlay
// scene on top (its button leads back); Back restores full-speed time (a paused game or a
// hit's slow motion may have left it otherwise) and loads the menu again.
class DemoGameLink : public platform::Component {
  public:
    std::string scene;    // Play: the game scene; Back: the menu scene
    std::string overlay;  // Play only: loaded with the game, above it (may be empty)

    void Play();
    void Back();
};

}  // namespace twinblade
