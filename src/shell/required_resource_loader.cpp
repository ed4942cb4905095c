// The start-up resource loader, its placeholder resource and the demo's start-up controller.
#include "shell/required_resource_loader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "platform/audio.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/image.h"
#include "platform/render.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "platform/scenes.h"

namespace Orn::Core::StartApplication {

// Loads a list of resources one by one across frames, then reports once whether all of them are
// available. A controller builds its list in Awake and passes it to the loader in Start; the
// loader's routine awaits each resource, asks each again and calls back, and the callback either
// throws or leads on to the main scene. Required references are checked in Awake, so a missing
// label or loader raises an error there, before any loading begins. Label references are resolved
// again at each use, because routines span many frames.
void RequiredResourceLoader::Awake() {
    if (!InternalStatusText) throw std::invalid_argument("Status text cannot be null.");
}

void RequiredResourceLoader::Load(RequiredResources requiredResources,
                                  std::function<void(bool)> doOnFinish) {
    StartRoutine(LoadJob(std::move(requiredResources), std::move(doOnFinish)));
}

// Both parameters are taken by value so that the routine owns them while suspended; references
// would dangle once Load has returned.
platform::Routine RequiredResourceLoader::LoadJob(RequiredResources requiredResources,
                                                  std::function<void(bool)> doOnFinish) {
    // Waiting first means the callback does not run inside Load itself, even for an empty list.
    co_await platform::wait::NextFrame();
    // Null entries and resources already available are skipped. Each load is awaited before the
    // next begins, so they never compete for the label.
    for (const auto& resource : requiredResources)
        if (resource && resource->NeedToBeLoaded()) co_await resource->Load(InternalStatusText);
    bool success = true;
    // A null entry counts as a failure here although the loading pass skipped it. An empty list
    // succeeds.
    for (const auto& resource : requiredResources)  // every one is asked again
        if (!resource || resource->NeedToBeLoaded()) success = false;
    if (doOnFinish) doOnFinish(success);
}

}  // namespace Orn::Core::StartApplication

namespace Orn::Core::StartApplication::Demo {

platform::Routine DummyRequiredResource::Load(platform::Ref<platform::Text> statusText) {
    if (auto* t = statusText.get()) t->text = "Dummy Resource " + _id + " loading...";
    co_await platform::wait::Seconds(1.f);
    if (auto* t = statusText.get()) t->text = "Dummy Resource " + _id + " loaded!";
    // Set last, so the resource still reports that it needs loading throughout the one-second
    // wait.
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
    // Checked again because this method is public and the loader may have gone since Awake.
    if (!loader) throw std::invalid_argument("Resource Loader cannot be null.");
    // Captures nothing: StartApp is static, so the callback does not depend on this controller
    // still existing.
    loader->Load(_requiredResources, [](bool success) {
        if (!success) throw std::runtime_error("Required resources failed");
        StartApp();
    });
}

// Does nothing when no engine is current.
void StartApplicationDemoController::StartApp() {
    if (auto* engine = platform::Engine::Current())
        engine->Service<platform::SceneManager>().LoadScene(kMainDemoScene);
}

std::vector<std::string> ContentFolderResource::Names() const {
    // Indexed by the numeric value of Kind, so the rows must stay in the enum's order: Texture,
    // Sound, Material, Font.
    static const std::vector<std::string> kExtensions[] = {
        {".png"}, {".wav"}, {".json"}, {".ttf", ".otf"}};
    const auto& extensions = kExtensions[static_cast<int>(_setting.kind)];
    std::vector<std::string> names;
    std::error_code ec;
    const auto dir = platform::Resources::Root() / _setting.folder;
    // With the error code overload, a folder that cannot be opened gives an empty loop instead of
    // an exception, and so an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const auto& path = entry.path();
        // The extension must match exactly, including case, so "Win.WAV" is left out. Subfolders
        // are not entered.
        if (entry.is_regular_file(ec) &&
            std::find(extensions.begin(), extensions.end(), path.extension()) != extensions.end())
            names.push_back(_setting.folder + "/" + path.stem().string());
    }
    // Directory iteration has no specified order; sorting makes the loading sequence repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

platform::Routine ContentFolderResource::Load(platform::Ref<platform::Text> statusText) {
    // Listed once up front, so the total in the label stays the same while frames pass.
    const std::vector<std::string> names = Names();
    std::string lower = _setting.title;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < names.size(); ++i) {
        if (auto* t = statusText.get())
            t->text = "Loading " + lower + " " + std::to_string(i + 1) + "/" +
                      std::to_string(names.size());
        // The returned assets are not kept here; the calls are made for their effect on the
        // resource cache.
        switch (_setting.kind) {
            case Kind::Texture: platform::Resources::Load<platform::Texture2D>(names[i]); break;
            case Kind::Sound: platform::Resources::Load<platform::AudioClip>(names[i]); break;
            case Kind::Material: platform::Resources::Load<platform::Material>(names[i]); break;
            case Kind::Font: platform::Resources::Load<platform::Font>(names[i]); break;
        }
        co_await platform::wait::NextFrame();
    }
    // An empty folder arrives here without waiting a frame and counts as loaded.
    _loaded = true;
}

void StartApplicationController::Awake() {
    if (!InternalResourceLoader) throw std::invalid_argument("Resource Loader cannot be null.");
    // Cleared first so that a repeated Awake does not list the folders twice.
    _requiredResources.clear();
    for (const auto& f : folders)
        _requiredResources.push_back(std::make_shared<ContentFolderResource>(f));
}

void StartApplicationController::Start() {
    auto* loader = InternalResourceLoader.get();
    if (!loader) throw std::invalid_argument("Resource Loader cannot be null.");
    platform::Ref<platform::Text> status = loader->InternalStatusText;
    // The callback holds references, not raw pointers, since the controller or the label may be
    // gone by the time loading ends.
    platform::Ref<StartApplicationController> self = this;
    loader->Load(_requiredResources, [status, self](bool success) {
        if (!success) throw std::runtime_error("Required resources failed");
        if (auto* t = status.get()) t->text = "Ready";
        // The callback is a plain function and cannot wait, so the pause before the scene change
        // runs as a routine of its own.
        if (auto* c = self.get()) c->StartRoutine(c->ShowReady());
    });
}

platform::Routine StartApplicationController::ShowReady() {
    co_await platform::wait::Seconds(kReadySeconds);
    StartApplicationDemoController::StartApp();
}

}  // namespace Orn::Core::StartApplication::Demo

namespace {
using namespace Orn::Core;
// Runs during static initialisation and registers the types under the names given here.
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
    using StartApplication::Demo::ContentFolderResource;
    using StartApplication::Demo::StartApplicationController;
    // These numbers repeat the values of Kind, which Names also uses as an index, so all three
    // places must change together.
    platform::RegisterEnum<ContentFolderResource::Kind>(
        "ContentFolderKind", {{"Texture", 0}, {"Sound", 1}, {"Material", 2}, {"Font", 3}});
    platform::RegisterRecord<ContentFolderResource::Setting>(
        "ContentFolder", [](platform::Fields<ContentFolderResource::Setting>& f) {
            f.Field("title", &ContentFolderResource::Setting::title);
            f.Field("folder", &ContentFolderResource::Setting::folder);
            f.Field("kind", &ContentFolderResource::Setting::kind);
        });
    platform::RegisterComponent<StartApplicationController>(
        "StartApplicationController", [](platform::Fields<StartApplicationController>& f) {
            f.Field("InternalResourceLoader", &StartApplicationController::InternalResourceLoader);
            f.Field("folders", &StartApplicationController::folders);
        });
    platform::RegisterEnum<Settings::BuildTarget>("BuildTarget", {{"Orn", 0}, {"Prototype", 1}});
    platform::RegisterRecord<Settings::CoreSettings>(
        "CoreSettings", [](platform::Fields<Settings::CoreSettings>& f) {
            f.Field("CurrentBuildTarget", &Settings::CoreSettings::CurrentBuildTarget);
        });
    return true;
}();
}  // namespace
