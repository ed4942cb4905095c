// The scene loaders' routine: wait, load in the background, follow the progress, and on
// completion run the callbacks and activate the loaded scene.
#include "interface/loade_scene.h"

#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

namespace {
// On completion: the loader's callbacks, then the loaded scene (picked by `find`) becomes the
// active one. A Single load replaces the loader's scene: the callback keeps what it needs itself.
template <class Find>
void ActivateWhenLoaded(platform::AsyncOperation& op, const platform::OperationList& actions,
                        Find find) {
    op.OnCompleted([actions, find](platform::AsyncOperation&) {
        // The callbacks run before SetActiveScene, so whatever they do happens before this
        // function switches the active scene.
        actions.Invoke();
        // The engine is looked up at completion time, not captured. If there is none, activation
        // is skipped, though the callbacks have already run.
        if (auto* e = platform::Engine::Current()) {
            auto& sm = e->Service<platform::SceneManager>();
            sm.SetActiveScene(find(sm));
        }
    });
}
}  // namespace

void LoadeScene::Start() {
    if (loadOnstar) LoadScene();
}

void LoadeScene::LoadScene() {
    // The call is virtual, so LoadeSceneBar reuses this method and Start() and replaces only the
    // routine.
    StartRoutine(LoadYourAsyncScene(sceneName));
}

// The name is taken by value because the coroutine outlives the call: its frame owns the copy, and
// a later change to sceneName does not affect a load already waiting. mode, by contrast, is read
// from the member only after the delay. The closing loop does no work itself; completion is
// handled by the callback.
platform::Routine LoadeScene::LoadYourAsyncScene(std::string name) {
    co_await platform::wait::Seconds(timeToStar);
    auto& scenes = gameObject().engine().Service<platform::SceneManager>();
    platform::AsyncOperationPtr op = scenes.LoadSceneAsync(name, mode);
    ActivateWhenLoaded(*op, endAction,
                       [name](platform::SceneManager& sm) { return sm.GetSceneByName(name); });
    while (!op->isDone()) co_await platform::wait::NextFrame();
}

// Takes the same steps as the base routine, with a bar update on each frame of the wait.
platform::Routine LoadeSceneBar::LoadYourAsyncScene(std::string name) {
    co_await platform::wait::Seconds(timeToStar);
    auto& scenes = gameObject().engine().Service<platform::SceneManager>();
    platform::AsyncOperationPtr op = scenes.LoadSceneAsync(name, mode);
    ActivateWhenLoaded(*op, endAction,
                       [name](platform::SceneManager& sm) { return sm.GetSceneByName(name); });
    while (!op->isDone()) {
        // The bar is looked up anew each frame, so one that disappears during the load is skipped.
        // The sum is not limited here: a progress of 0.5 shows as 0.6 and 0.95 is passed on as
        // 1.05, which BarUI clamps when drawing while BarFillUI hands it to the image as it is.
        // Nothing is written after the loop, so the bar keeps the last value sent.
        if (auto* bar = progressValue.get()) bar->value(op->progress() + 0.1f);
        co_await platform::wait::NextFrame();
    }
}

void LoadSceneBarIndex::Start() {
    if (loadOnstar) LoadScene();
}

void LoadSceneBarIndex::LoadScene() {
    StartRoutine(LoadYourAsyncScene(indexScene));
}

// The counterpart of the by-name routine for a build index. The index is a by-value parameter, so
// changing indexScene during the delay does not redirect this load.
platform::Routine LoadSceneBarIndex::LoadYourAsyncScene(int index) {
    co_await platform::wait::Seconds(timeToStar);
    auto& scenes = gameObject().engine().Service<platform::SceneManager>();
    platform::AsyncOperationPtr op = scenes.LoadSceneAsync(index, mode);
    // Captures the index alone and not the loader, so the lookup does not depend on this component
    // still existing.
    ActivateWhenLoaded(*op, endAction, [index](platform::SceneManager& sm) {
        return sm.GetSceneByBuildIndex(index);
    });
    while (!op->isDone()) {
        if (auto* bar = progressValue.get()) bar->value(op->progress() + 0.1f);
        co_await platform::wait::NextFrame();
    }
    // This runs in the routine and not in the completion callback, so it takes effect only if the
    // routine is still running when the load ends. An empty root is skipped.
    if (auto* r = root.get()) platform::Destroy(r, kRootRemoveDelay);
}

namespace {
// The fields of a loader by name, on LoadeScene and the types built on it.
template <class T>
void BindLoader(platform::Fields<T>& f) {
    // For a derived T, &T::sceneName has type std::string LoadeScene::*, because the base declares
    // it. The cast turns it into a member pointer of T, matching Fields<T>; for LoadeScene itself
    // it changes nothing.
    f.Field("sceneName", static_cast<std::string T::*>(&T::sceneName));
    f.Field("mode", static_cast<platform::LoadSceneMode T::*>(&T::mode));
    f.Field("timeToStar", static_cast<float T::*>(&T::timeToStar));
    f.Field("loadOnstar", static_cast<bool T::*>(&T::loadOnstar));
    f.Field("endAction", static_cast<platform::OperationList T::*>(&T::endAction));
}

const bool kRegistered = [] {
    platform::RegisterEnum<platform::LoadSceneMode>("LoadSceneMode",
                                                    {{"Single", 0}, {"Additive", 1}});
    platform::RegisterOperation<LoadeScene>("LoadeScene.LoadScene", &LoadeScene::LoadScene);
    platform::RegisterComponent<LoadeScene>("LoadeScene",
                                            [](platform::Fields<LoadeScene>& f) { BindLoader(f); });
    // The cast makes the inherited method a LoadeSceneBar member pointer. Calling it still reaches
    // the bar version of the routine through virtual dispatch.
    platform::RegisterOperation<LoadeSceneBar>(
        "LoadeSceneBar.LoadScene", static_cast<void (LoadeSceneBar::*)()>(&LoadeScene::LoadScene));
    platform::RegisterComponent<LoadeSceneBar>(
        "LoadeSceneBar", [](platform::Fields<LoadeSceneBar>& f) {
            BindLoader(f);
            f.Field("progressValue", &LoadeSceneBar::progressValue);
        });
    platform::RegisterOperation<LoadSceneBarIndex>("LoadSceneBarIndex.LoadScene",
                                                   &LoadSceneBarIndex::LoadScene);
    platform::RegisterComponent<LoadSceneBarIndex>(
        "LoadSceneBarIndex", [](platform::Fields<LoadSceneBarIndex>& f) {
            // This loader does not derive from LoadeScene and declares all its fields itself, so
            // they are bound directly without BindLoader. A field added to the shared set there
            // must be added here too if this loader needs it.
            f.Field("indexScene", &LoadSceneBarIndex::indexScene);
            f.Field("mode", &LoadSceneBarIndex::mode);
            f.Field("timeToStar", &LoadSceneBarIndex::timeToStar);
            f.Field("loadOnstar", &LoadSceneBarIndex::loadOnstar);
            f.Field("progressValue", &LoadSceneBarIndex::progressValue);
            f.Field("root", &LoadSceneBarIndex::root);
            f.Field("endAction", &LoadSceneBarIndex::endAction);
        });
    return true;
}();
}  // namespace

}  // namespace twinblade
