// Scene loaders for loading and splash screens: after a delay they load another scene in the
// background, optionally show its progress on a value bar, and when it is done run their authored
// callbacks and make the new scene the active one. They start on their first frame
// (loadOnstar) or when a control calls LoadScene(); each call starts one more load.
#pragma once

#include <string>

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
    // Called once per frame while the load is not done (the bar loaders show its progress).
    virtual void ShowProgress(float /*progress*/) {}
};

}  // namespace twinblade
