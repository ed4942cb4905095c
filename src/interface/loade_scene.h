// Scene loaders for loading and splash screens: after a delay they load another scene in the
// background, optionally show its progress on a value bar, and when it is done run their authored
// callbacks and make the new scene the active one. They start on their first frame
// (loadOnstar) or when a control calls LoadScene(); each call starts one more load.
#pragma once

#include <string>

#include "interface/bar_ui.h"
#include "platform/canvas.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace twinblade {

class LoadeScene : public platform::Component {
  public:
    std::string sceneName;
    platform::LoadSceneMode mode = platform::LoadSceneMode::Single;
    float timeToStar = 2.f;  // seconds of game time before the load starts
    bool loadOnstar = false;
    platform::OperationList endAction;

    void LoadScene();
    void Start() override;

  protected:
    virtual platform::Routine LoadYourAsyncScene(std::string sceneName);
};

// A loader by scene name that shows the load's progress (plus 0.1) on its bar.
class LoadeSceneBar : public LoadeScene {
  public:
    platform::Ref<FloatValue> progressValue;  // required

  protected:
    platform::Routine LoadYourAsyncScene(std::string sceneName) override;
};

// A loader by build index with an optional bar; removes its loading screen `root` 3 s after the
// load is done.
class LoadSceneBarIndex : public platform::Component {
  public:
    static constexpr float kRootRemoveDelay = 3.f;

    int indexScene = 0;
    platform::LoadSceneMode mode = platform::LoadSceneMode::Single;
    float timeToStar = 2.f;
    bool loadOnstar = false;
    platform::Ref<FloatValue> progressValue;  // may be absent
    platform::Ref<platform::GameObject> root;
    platform::OperationList endAction;

    void LoadScene();
    void Start() override;

  private:
    platform::Routine LoadYourAsyncScene(int index);
};

}  // namespace twinblade
