// Start-up: a list of resources that must be available before the first real screen, loaded one
// after the other with their progress in a status label, and the placeholder resource and
// start-up controller of the publisher's demo.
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

}  // namespace Orn::Core::StartApplication::Demo

namespace Orn::Core::Settings {

enum class BuildTarget { Orn = 0, Prototype = 1 };

// A settings asset of the start-up layer (assets/resources/CoreSettings.json); nothing reads it.
struct CoreSettings {
    BuildTarget CurrentBuildTarget = BuildTarget::Orn;
};

}  // namespace Orn::Core::Settings
