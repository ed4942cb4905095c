// The scene loaders' routine: wait, load in the background, follow the progress, and on
// completion run the callbacks and activate the loaded scene.
#include "interface/loade_scene.h"

#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

void LoadeScene::Start() {
    if (loadOnstar) LoadScene();
}

void LoadeScene::LoadScene() {
    StartRoutine(LoadYourAsyncScene(sceneName));
}

platform::Routine LoadeScene::LoadYourAsyncScene(std::string name) {
    co_await platform::wait::Seconds(timeToStar);
    auto& scenes = gameObject().engine().Service<platform::SceneManager>();
    platform::AsyncOperationPtr op = scenes.LoadSceneAsync(name, mode);
    // A Single load replaces this loader's scene: the callback keeps what it needs itself.
    op->OnCompleted([actions = endAction, name](platform::AsyncOperation&) {
        actions.Invoke();
        if (auto* e = platform::Engine::Current()) {
            auto& sm = e->Service<platform::SceneManager>();
            sm.SetActiveScene(sm.GetSceneByName(name));
        }
    });
    while (!op->isDone()) {
        ShowProgress(op->progress());
        co_await platform::wait::NextFrame();
    }
}

namespace {
const bool kRegistered = [] {
    platform::RegisterEnum<platform::LoadSceneMode>("LoadSceneMode",
                                                    {{"Single", 0}, {"Additive", 1}});
    platform::RegisterOperation<LoadeScene>("LoadeScene.LoadScene", &LoadeScene::LoadScene);
    platform::RegisterComponent<LoadeScene>("LoadeScene", [](platform::Fields<LoadeScene>& f) {
        f.Field("sceneName", &LoadeScene::sceneName);
        f.Field("mode", &LoadeScene::mode);
        f.Field("timeToStar", &LoadeScene::timeToStar);
        f.Field("loadOnstar", &LoadeScene::loadOnstar);
        f.Field("endAction", &LoadeScene::endAction);
    });
    return true;
}();
}  // namespace

}  // namespace twinblade
