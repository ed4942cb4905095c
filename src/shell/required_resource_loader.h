// Start-up: a list of resources that must be available before the first real screen, loaded one
// after the other with their progress in a status label; the placeholder resource and start-up
// controller of the publisher's demo, and the start-up controller the demo ships with, which
// loads the game's own content folders into the resource cache.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace Orn::Core::StartApplication {

class IRequiredResource {
  public:
    virtual ~IRequiredResource() = default;
    // True while the resource is not yet available.
    virtual bool NeedToBeLoaded() = 0;
    // Loads the resource over frames, writing progress texts into the label.
    virtual platform::Routine Load(platform::Ref<platform::Text> statusText) = 0;
};

using RequiredResources = std::vector<std::shared_ptr<IRequiredResource>>;

class RequiredResourceLoader : public platform::Component {
  public:
    platform::Ref<platform::Text> InternalStatusText;

    // Starts loading the list (one resource at a time); `doOnFinish` gets true when every
    // resource ended up loaded. Returns at once.
    void Load(RequiredResources requiredResources, std::function<void(bool)> doOnFinish);

    void Awake() override;

  private:
    platform::Routine LoadJob(RequiredResources requiredResources,
                              std::function<void(bool)> doOnFinish);
};

}  // namespace Orn::Core::StartApplication

namespace Orn::Core::StartApplication::Demo {

class DummyRequiredResource : public IRequiredResource {
  public:
    explicit DummyRequiredResource(std::string id) : _id(std::move(id)) {}
    bool NeedToBeLoaded() override { return !_loaded; }
    platform::Routine Load(platform::Ref<platform::Text> statusText) override;

  private:
    const std::string _id;
    bool _loaded = false;
};

class StartApplicationDemoController : public platform::Component {
  public:
    static constexpr const char* kMainDemoScene = "Orn/Core/Demo/MainDemoScene";

    platform::Ref<RequiredResourceLoader> InternalResourceLoader;
    RequiredResources _requiredResources;

    void LoadRequiredResources();
    // Moves to the main demo scene.
    static void StartApp();

    void Awake() override;
    void Start() override;
};

// One content folder (the interface's images, the sounds ...) loaded into the resource cache,
// a file a frame, each named in the label: "Loading sounds 2/3".
class ContentFolderResource : public IRequiredResource {
  public:
    enum class Kind { Texture = 0, Sound = 1, Material = 2, Font = 3 };
    struct Setting {
        std::string title;   // what the label names, e.g. "Sounds"
        std::string folder;  // under the content root, e.g. "sounds"
        Kind kind = Kind::Texture;
    };
    explicit ContentFolderResource(Setting setting) : _setting(std::move(setting)) {}
    bool NeedToBeLoaded() override { return !_loaded; }
    platform::Routine Load(platform::Ref<platform::Text> statusText) override;
    // The folder's asset names ("sounds/Win"), in file-name order.
    std::vector<std::string> Names() const;

  private:
    const Setting _setting;
    bool _loaded = false;
};

// The start-up scene's controller: loads its authored content folders with the loader, says
// "Ready" for a moment and moves to the main demo scene.
class StartApplicationController : public platform::Component {
  public:
    static constexpr float kReadySeconds = 0.4f;

    platform::Ref<RequiredResourceLoader> InternalResourceLoader;
    std::vector<ContentFolderResource::Setting> folders;
    RequiredResources _requiredResources;

    void Awake() override;
    void Start() override;

  private:
    platform::Routine ShowReady();
};

}  // namespace Orn::Core::StartApplication::Demo

namespace Orn::Core::Settings {

enum class BuildTarget { Orn = 0, Prototype = 1 };

// A settings asset of the start-up layer (assets/resources/CoreSettings.json); nothing reads it.
struct CoreSettings {
    BuildTarget CurrentBuildTarget = BuildTarget::Orn;
};

}  // namespace Orn::Core::Settings
