// Scene management: the build list (scene names in index order, assets/settings/build.json), loads
// by name or build index, Single (replacing the open scenes, keeping objects marked to survive
// loads) or Additive, asynchronous loads spread over frames with progress and a completion
// callback, the active scene and its reload. One per engine (engine.Service<SceneManager>()).
//
// An asynchronous load reads and parses the scene file at the end of the frame it was asked in
// (progress 0.9) and builds it at the end of the next frame (progress 1, isDone, completion). A
// scene that does not exist, or whose file has a content error, is a logged error naming it and an
// operation that is done with failed() set and no completion. A missing or unreadable file leaves
// the open scenes as they are; content refused while building has already replaced them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/loop.h"

namespace platform {

enum class LoadSceneMode { Single = 0, Additive = 1 };

// A loaded scene (or an invalid one: handle 0).
struct Scene {
    std::string name;
    int buildIndex = -1;  // -1: loaded by name, not in the build list
    int handle = 0;
    bool IsValid() const { return handle != 0; }
    bool isLoaded = false;
    friend bool operator==(const Scene& a, const Scene& b) { return a.handle == b.handle; }
};

class AsyncOperation {
  public:
    float progress() const { return _progress; }
    bool isDone() const { return _done; }
    bool failed() const { return _failed; }
    const std::string& error() const { return _error; }
    // The scene this load built (invalid until done, or when it failed).
    const Scene& scene() const { return _scene; }
    // Called once when the load succeeds (at once if it already has). A callback given an owner
    // is skipped when that owner no longer exists by then (a Single load replaces its scene).
    void OnCompleted(std::function<void(AsyncOperation&)> callback,
                     const Component* owner = nullptr);

  private:
    friend class SceneManager;
    struct Callback {
        std::function<void(AsyncOperation&)> fn;
        Ref<Component> owner;
        bool owned = false;
    };
    enum class Stage { Read, Build, Done };
    std::string _name;
    int _buildIndex = -1;
    LoadSceneMode _mode = LoadSceneMode::Single;
    Stage _stage = Stage::Read;
    std::string _file;
    std::optional<Json> _doc;
    float _progress = 0.f;
    bool _done = false, _failed = false, _sync = false;
    std::string _error;
    Scene _scene;
    std::vector<Callback> _callbacks;
};
using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

class SceneManager : public EngineService {
  public:
    // The build list; read from assets/settings/build.json ({"scenes": ["level", ...]}) on first
    // use. A missing file is an empty list (scenes still load by name).
    const std::vector<std::string>& buildList();
    void SetBuildList(std::vector<std::string> scenes);
    int sceneCountInBuildSettings() { return static_cast<int>(buildList().size()); }

    // Loads at once, outside the frame loop (start-up). False, with a logged error, on failure.
    bool Open(const std::string& name);
    // Records a scene the caller built itself (Resources::LoadScene at start-up) as loaded and
    // active, so its reload and the active scene's name work.
    void Adopt(const std::string& name);

    // Loads at the end of this frame.
    AsyncOperationPtr LoadScene(const std::string& name,
                                LoadSceneMode mode = LoadSceneMode::Single);
    AsyncOperationPtr LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads over the next frames (see above).
    AsyncOperationPtr LoadSceneAsync(const std::string& name,
                                     LoadSceneMode mode = LoadSceneMode::Single);
    AsyncOperationPtr LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads the active scene again (Single) at the end of this frame.
    AsyncOperationPtr ReloadActiveScene();

    Scene GetActiveScene() const;
    // False when the scene is not loaded.
    bool SetActiveScene(const Scene& scene);
    Scene GetSceneByName(const std::string& name) const;
    Scene GetSceneByBuildIndex(int buildIndex) const;
    const std::vector<Scene>& loadedScenes() const { return _loaded; }

    void OnEndOfFrame() override;

  private:
    AsyncOperationPtr Request(std::string name, int buildIndex, LoadSceneMode mode, bool async);
    void Advance(AsyncOperation& op);
    void Fail(AsyncOperation& op, std::string error);
    void Finish(AsyncOperation& op);

    std::optional<std::vector<std::string>> _buildList;
    std::vector<AsyncOperationPtr> _pending;
    std::vector<Scene> _loaded;
    int _activeHandle = 0;
    int _nextHandle = 1;
};

}  // namespace platform
