// The start-up resource loader, its placeholder resource and the demo's start-up controller.
#include "shell/required_resource_loader.h"

#include <stdexcept>

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "platform/scenes.h"

namespace Orn::Core::StartApplication {

// Loads required resources one after another in a routine, then tells a callback whether all are
// available. The demo controller builds its list in Awake, hands it to the loader in Start and
// changes scene on success. Both components throw in Awake when their reference is not set, so a
// wiring mistake shows before loading begins.
void RequiredResourceLoader::Awake() {
    if (!InternalStatusText) throw std::invalid_argument("Status text cannot be null.");
}

void RequiredResourceLoader::Load(RequiredResources requiredResources,
                                  std::function<void(bool)> doOnFinish) {
    StartRoutine(LoadJob(std::move(requiredResources), std::move(doOnFinish)));
}

// The list and callback are taken by value so that the routine owns them across its waits;
// references could dangle once Load has returned.
platform::Routine RequiredResourceLoader::LoadJob(RequiredResources requiredResources,
                                                  std::function<void(bool)> doOnFinish) {
    // Even an empty or already loaded list therefore finishes in a later frame, after Load has
    // returned to its caller.
    co_await platform::wait::NextFrame();
    // Null entries are skipped here but make the result false below. Each load is awaited before
    // the next begins, so they can share one status label.
    for (const auto& resource : requiredResources)
        if (resource && resource->NeedToBeLoaded()) co_await resource->Load(InternalStatusText);
    // An empty list counts as success.
    bool success = true;
    for (const auto& resource : requiredResources)  // every one is asked again
        if (!resource || resource->NeedToBeLoaded()) success = false;
    if (doOnFinish) doOnFinish(success);
}

}  // namespace Orn::Core::StartApplication

namespace Orn::Core::StartApplication::Demo {

platform::Routine DummyRequiredResource::Load(platform::Ref<platform::Text> statusText) {
    if (auto* t = statusText.get()) t->text = "Dummy Resource " + _id + " loading...";
    co_await platform::wait::Seconds(1.f);
    // The label is looked up again because it may have gone during the one-second wait.
    if (auto* t = statusText.get()) t->text = "Dummy Resource " + _id + " loaded!";
    // Set last, so NeedToBeLoaded stays true until the wait is over.
    _loaded = true;
}

void StartApplicationDemoController::Awake() {
    if (!InternalResourceLoader) throw std::invalid_argument("Resource Loader cannot be null.");
    _requiredResources = {std::make_shared<DummyRequiredResource>("ID#1")};
}

void StartApplicationDemoController::Start() {
    LoadRequiredResources();
}

void StartApplicationDemoController::LoadRequiredResources() {
    auto* loader = InternalResourceLoader.get();
    if (!loader) throw std::invalid_argument("Resource Loader cannot be null.");
    // The loader gets a copy of the list, but the shared pointers lead to the same resources, so
    // their loaded state carries over to a repeated call.
    loader->Load(_requiredResources, [](bool success) {
        // The callback runs inside the loader's routine, so this exception surfaces there and not
        // in LoadRequiredResources.
        if (!success) throw std::runtime_error("Required resources failed");
        StartApp();
    });
}

void StartApplicationDemoController::StartApp() {
    // With no current engine the call does nothing.
    if (auto* engine = platform::Engine::Current())
        engine->Service<platform::SceneManager>().LoadScene(kMainDemoScene);
}

}  // namespace Orn::Core::StartApplication::Demo

namespace {
using namespace Orn::Core;
const bool kRegistered = [] {
    platform::RegisterComponent<StartApplication::RequiredResourceLoader>(
        "RequiredResourceLoader",
        [](platform::Fields<StartApplication::RequiredResourceLoader>& f) {
            f.Field("InternalStatusText",
                    &StartApplication::RequiredResourceLoader::InternalStatusText);
        });
    platform::RegisterComponent<StartApplication::Demo::StartApplicationDemoController>(
        "StartApplicationDemoController",
        [](platform::Fields<StartApplication::Demo::StartApplicationDemoController>& f) {
            f.Field(
                "InternalResourceLoader",
                &StartApplication::Demo::StartApplicationDemoController::InternalResourceLoader);
        });
    platform::RegisterEnum<Settings::BuildTarget>("BuildTarget", {{"Orn", 0}, {"Prototype", 1}});
    platform::RegisterRecord<Settings::CoreSettings>(
        "CoreSettings", [](platform::Fields<Settings::CoreSettings>& f) {
            f.Field("CurrentBuildTarget", &Settings::CoreSettings::CurrentBuildTarget);
        });
    return true;
}();
}  // namespace
