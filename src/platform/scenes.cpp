// Scene loads: the build list, the two stages of a load run at the ends of frames, Single and
// Additive, the active scene.
#include "platform/scenes.h"

#include "platform/log.h"
#include "platform/resources.h"

namespace platform {

// Turns load requests into operations that pass through two stages, Read then Build, one per
// Advance call. Request settles the name and build index and queues the operation; OnEndOfFrame
// takes the queue and advances each one, while Open runs both stages at once. Finish records a
// successful load as a Scene with a fresh handle before its callbacks run; a failed load goes to
// Fail, which drops them. _activeHandle picks the active scene out of _loaded, with 0 for none. A
// callback added after success runs at once, and one added after failure is dropped.
void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback,
                                 const Component* owner) {
    if (!callback) return;
    if (_done) {
        if (!_failed) callback(*this);
        return;
    }
    _callbacks.push_back({std::move(callback), Ref<Component>(owner), owner != nullptr});
}

const std::vector<std::string>& SceneManager::buildList() {
    if (_buildList) return *_buildList;
    // Set before the file is read, so a missing or refused file counts as an empty list and is not
    // tried again.
    _buildList.emplace();
    const auto file = Resources::Locate("settings/build", {".json"});
    if (file.empty()) return *_buildList;
    try {
        const Json doc = ParseJsonFile(file.string(), "settings/build.json");
        LoadContext ctx("settings/build.json");
        if (!doc.is_object() || !doc.contains("scenes")) ctx.Fail("expected {\"scenes\": [names]}");
        auto s = ctx.Push("scenes");
        Codec<std::vector<std::string>>::Read(*_buildList, doc["scenes"], ctx);
    } catch (const ContentError& e) {
        Log::Error(e.what());
        _buildList->clear();
    }
    return *_buildList;
}

void SceneManager::SetBuildList(std::vector<std::string> scenes) {
    // From here on buildList() does not read the file. Operations already requested keep the name
    // and index they were given.
    _buildList = std::move(scenes);
}

AsyncOperationPtr SceneManager::Request(std::string name, int buildIndex, LoadSceneMode mode,
                                        bool async) {
    auto op = std::make_shared<AsyncOperation>();
    op->_mode = mode;
    op->_name = std::move(name);
    op->_buildIndex = buildIndex;
    const auto& list = buildList();
    // With the list {menu, level}, index 1 gives the name level and index 2 fails here. An empty
    // name with index -1 also lands here and fails. A failed operation is returned already done
    // and is not queued.
    if (buildIndex >= 0 || op->_name.empty()) {
        if (buildIndex < 0 || buildIndex >= static_cast<int>(list.size())) {
            Fail(*op, "Scene with build index " + std::to_string(buildIndex) +
                          " couldn't be loaded: the build list has " + std::to_string(list.size()) +
                          " scenes");
            return op;
        }
        op->_name = list[static_cast<size_t>(buildIndex)];
    } else {
        // A name outside the list keeps index -1 and still loads from its file; if the list holds
        // a name twice, the last place wins.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == op->_name) op->_buildIndex = static_cast<int>(i);
    }
    // A load that is not asynchronous does both stages at the end of this frame.
    op->_sync = !async;
    _pending.push_back(op);
    return op;
}

AsyncOperationPtr SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    return Request(name, -1, mode, false);
}
AsyncOperationPtr SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    return Request("", buildIndex, mode, false);
}
AsyncOperationPtr SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    return Request(name, -1, mode, true);
}
AsyncOperationPtr SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
    return Request("", buildIndex, mode, true);
}

AsyncOperationPtr SceneManager::ReloadActiveScene() {
    const Scene active = GetActiveScene();
    if (!active.IsValid()) {
        auto op = std::make_shared<AsyncOperation>();
        Fail(*op, "There is no active scene to reload");
        return op;
    }
    return Request(active.name, -1, LoadSceneMode::Single, false);
}

bool SceneManager::Open(const std::string& name) {
    auto op = Request(name, -1, LoadSceneMode::Single, false);
    // Request has queued the operation; it is taken out so the end of the frame does not run it a
    // second time.
    std::erase(_pending, op);
    if (op->_done) return !op->_failed;
    Advance(*op);
    if (!op->_done) Advance(*op);
    return !op->_failed;
}

void SceneManager::Adopt(const std::string& name) {
    Scene s;
    s.name = name;
    const auto& list = buildList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) s.buildIndex = static_cast<int>(i);
    s.handle = _nextHandle++;
    s.isLoaded = true;
    // Only the records are replaced; the engine's objects are left alone, since the caller has
    // built them.
    _loaded.clear();
    _loaded.push_back(s);
    _activeHandle = s.handle;
}

void SceneManager::Fail(AsyncOperation& op, std::string error) {
    Log::Error(error);
    op._error = std::move(error);
    op._failed = true;
    op._done = true;
    op._stage = AsyncOperation::Stage::Done;
    op._doc.reset();
    op._callbacks.clear();
}

void SceneManager::Advance(AsyncOperation& op) {
    if (op._stage == AsyncOperation::Stage::Read) {
        const std::string rel = "scenes/" + op._name;
        const auto file = Resources::Locate(rel, {".json"});
        if (op._name.empty() || file.empty()) {
            Fail(op, "Scene '" + op._name +
                         "' couldn't be loaded: it is not in the build list and " + rel +
                         ".json does not exist");
            return;
        }
        op._file = rel + ".json";
        try {
            op._doc = ParseJsonFile(file.string(), op._file);
        } catch (const ContentError& e) {
            Fail(op, "Scene '" + op._name + "' couldn't be loaded: " + e.what());
            return;
        }
        op._progress = 0.9f;
        // Only the stage changes here; whether Build follows in the same frame is up to the
        // caller.
        op._stage = AsyncOperation::Stage::Build;
        return;
    }
    if (op._stage == AsyncOperation::Stage::Build) Finish(op);
}

void SceneManager::Finish(AsyncOperation& op) {
    Engine* engine = Engine::Current();
    if (!engine) {
        Fail(op, "Scene '" + op._name + "' couldn't be loaded: no engine");
        return;
    }
    if (op._mode == LoadSceneMode::Single) {
        engine->UnloadSceneObjects();
        _loaded.clear();
        // No scene is active until the build succeeds. If it fails, _loaded stays empty and
        // GetActiveScene() returns an invalid scene.
        _activeHandle = 0;
    }
    try {
        LoadSceneDocument(*engine, *op._doc, op._file);
    } catch (const ContentError& e) {
        Fail(op, "Scene '" + op._name + "' couldn't be loaded: " + e.what());
        return;
    }
    op._doc.reset();
    Scene s;
    s.name = op._name;
    s.buildIndex = op._buildIndex;
    s.handle = _nextHandle++;
    s.isLoaded = true;
    _loaded.push_back(s);
    // An additive load leaves the active scene alone unless there is none.
    if (op._mode == LoadSceneMode::Single || _activeHandle == 0) _activeHandle = s.handle;
    op._scene = s;
    op._progress = 1.f;
    op._done = true;
    op._stage = AsyncOperation::Stage::Done;
    // The operation is already done, so a callback that adds another has it called at once instead
    // of growing the list being walked.
    auto callbacks = std::move(op._callbacks);
    op._callbacks.clear();
    for (auto& cb : callbacks) {
        // The owned flag tells a callback given without an owner, which runs, from one whose owner
        // has gone, which is skipped.
        if (cb.owned && !cb.owner) continue;
        try {
            cb.fn(op);
        } catch (const std::exception& e) {
            Log::Error("Scene '" + op._name + "' completion: " + e.what());
        }
    }
}

void SceneManager::OnEndOfFrame() {
    if (_pending.empty()) return;
    // Loads asked for during these steps wait for the next frame's end.
    auto batch = std::move(_pending);
    _pending.clear();
    for (auto& op : batch) {
        if (op->_done) continue;
        Advance(*op);
        // A sync load builds in this same pass; an async one goes back in the queue at progress
        // 0.9 for the next frame's end.
        if (op->_sync && !op->_done) Advance(*op);
        if (!op->_done) _pending.push_back(op);
    }
}

Scene SceneManager::GetActiveScene() const {
    for (auto& s : _loaded)
        if (s.handle == _activeHandle) return s;
    return {};
}

bool SceneManager::SetActiveScene(const Scene& scene) {
    // Handles start at 1 and are not reused, so a stale or default Scene matches nothing.
    for (auto& s : _loaded)
        if (s.handle == scene.handle && s.handle != 0) {
            _activeHandle = s.handle;
            return true;
        }
    return false;
}

Scene SceneManager::GetSceneByName(const std::string& name) const {
    for (auto& s : _loaded)
        if (s.name == name) return s;
    return {};
}

Scene SceneManager::GetSceneByBuildIndex(int buildIndex) const {
    // The test for buildIndex >= 0 keeps -1 from matching a scene that was loaded by name and is
    // not in the list.
    for (auto& s : _loaded)
        if (s.buildIndex == buildIndex && buildIndex >= 0) return s;
    return {};
}

}  // namespace platform
