// The engine and its frame loop: time, fixed steps, routines, deferred destruction, services
// (physics, audio, http, canvas, renderer) driven at fixed points of the frame, and the
// scene-wide operations (Instantiate, Destroy, Find...).
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/scene.h"

namespace platform {

// Something the loop drives besides components. Hooks run in the order services were created.
class EngineService {
public:
    virtual ~EngineService() = default;
    virtual void OnFrameBegin() {}                 // before Start (e.g. polling transfers)
    virtual void OnFixedStep(float /*dt*/) {}      // after FixedUpdate: physics step + contacts
    virtual void OnInput() {}                      // pointer events to the canvas
    virtual void OnAnimation() {}                  // animation with its IK pass, before LateUpdate
    virtual void OnRender() {}                     // drawing, before OnGUI
    virtual void OnGUIBegin() {}                   // before each component's OnGUI
    virtual void OnEndOfFrame() {}                 // after end-of-frame routines and destruction
    virtual void OnComponentDestroyed(Component& /*c*/) {}  // before the component is freed
};

struct EngineOptions {
    float headlessFrameTime = 1.f / 60.f;  // what Step() advances
    bool hasRenderer = false;              // OnGUI runs only with a renderer
    int maxFixedStepsPerFrame = 5;
    // False for a simulation nobody watches: what exists only to be seen (the interface layout
    // between pointer events, trail and particle geometry) is not built. Game logic runs the same.
    bool presentation = true;
};

// Read-only view of the clock, as gameplay code sees it.
namespace Time {
float deltaTime();            // scaled frame time (fixedDeltaTime inside FixedUpdate)
float unscaledDeltaTime();
float time();                 // scaled time since start
float unscaledTime();
float realtimeSinceStartup();  // real seconds; headless: the sum of frame times
float timeScale();
void SetTimeScale(float scale);
float fixedDeltaTime();
void SetFixedDeltaTime(float dt);
int64_t frameCount();
int targetFrameRate();
void SetTargetFrameRate(int fps);
}  // namespace Time

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The live engine (one at a time); null when none exists.
    static Engine* Current();

    // --- objects ---
    GameObject& CreateGameObject(std::string name = "GameObject", Transform* parent = nullptr);
    // Deep copy of `source` with its components; handles inside the copied tree point at the
    // copies. Awake/OnEnable run on the copy once it is whole.
    GameObject& Instantiate(const GameObject& source, Transform* parent = nullptr);
    GameObject& Instantiate(const GameObject& source, const Vector3& position,
                            const Quaternion& rotation, Transform* parent = nullptr);
    // Marks for destruction after `delay` scaled seconds; takes effect at the end of that frame.
    void Destroy(GameObject* object, float delay = 0.f);
    void Destroy(Component* component, float delay = 0.f);
    // Destroys at once (OnDisable, OnDestroy, handles null from now on).
    void DestroyImmediate(GameObject* object);
    void DestroyImmediate(Component* component);
    // True when `o`, its object or one of that object's parents is queued by Destroy to go at
    // the end of this frame (physics uses it to stop notifying a collider destroyed in a
    // notification).
    bool IsDestroyPending(const Object& o) const;
    void DontDestroyOnLoad(GameObject& object);
    // Destroys every root object not kept across loads.
    void UnloadSceneObjects();

    // Templates live in a hidden, inactive store: never updated, copied by Instantiate.
    GameObject& CreateTemplate(std::string name);
    GameObject& templateRoot() { return *_templateStore; }

    const std::vector<std::unique_ptr<GameObject>>& roots() const { return _roots; }
    GameObject* FindGameObjectWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
    GameObject* Find(std::string_view name) const;  // active object by name, any depth
    // A live scene component (not in the template store), active unless `includeInactive`.
    static bool Findable(const Component* c, bool includeInactive) {
        return c && !c->_destroyed && !c->gameObject()._isTemplate &&
               (includeInactive || c->gameObject().activeInHierarchy());
    }
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (const auto* list : {&_components, &_newComponents})
            for (Component* c : *list)
                if (Findable(c, includeInactive))
                    if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const auto* list : {&_components, &_newComponents})
            for (Component* c : *list)
                if (Findable(c, includeInactive))
                    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }

    // --- the loop ---
    // One frame of `dt` real seconds; Step() uses the headless frame time.
    void Step(float dt);
    void Step() { Step(_options.headlessFrameTime); }
    void RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) Step();
    }
    // Advances until `seconds` of unscaled time have passed.
    void RunSeconds(float seconds);
    void SendApplicationPause(bool paused);
    void SendApplicationQuit();

    // While a batch is open, Awake/OnEnable of new components wait until it closes, so the
    // content loader can set every field of a tree first.
    void BeginBatch() { ++_batchDepth; }
    void EndBatch();

    // --- services ---
    template <class T>
    T& Service() {
        auto it = _serviceIndex.find(typeid(T));
        if (it != _serviceIndex.end()) return *static_cast<T*>(it->second);
        auto s = std::make_unique<T>();
        T& ref = *s;
        _serviceIndex.emplace(typeid(T), s.get());
        _services.push_back(std::move(s));
        return ref;
    }
    template <class T>
    T* FindService() const {
        auto it = _serviceIndex.find(typeid(T));
        return it == _serviceIndex.end() ? nullptr : static_cast<T*>(it->second);
    }

    // --- routines ---
    RoutineHandle StartRoutine(Component& owner, Routine routine);
    void StopRoutine(RoutineHandle handle);
    bool IsRoutineRunning(RoutineHandle handle) const;
    size_t routineCount() const { return _routines.size() + _newRoutines.size(); }

    const EngineOptions& options() const { return _options; }
    size_t componentCount() const;

    // Time state (read through Time::).
    struct Clock {
        float deltaTime = 0.f, unscaledDeltaTime = 0.f, time = 0.f, unscaledTime = 0.f;
        float realtime = 0.f, timeScale = 1.f, fixedDeltaTime = 0.02f, accumulator = 0.f;
        int64_t frameCount = 0;
        int targetFrameRate = -1;
        bool inFixed = false;
    };
    Clock& clock() { return _clock; }
    const RoutineClock& routineClock() const { return _routineClock; }

    // Logs an exception that escaped a callback: "<Type> on '<object>' in <where>: <what>".
    static void ReportException(const Component* c, const char* where);

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;
    friend bool detail::RemapSlot(uint32_t&, uint32_t&);

    using Slot = detail::SlotEntry;
    struct RoutineEntry {
        Routine::Handle handle;
        Ref<Component> owner;
        uint32_t epoch = 0;
        uint32_t id = 0;
        bool stopped = false;
    };
    struct PendingDestroy {
        Ref<Object> target;
        float time;
    };

    void Register(Object& o);
    void Unregister(Object& o);
    std::pair<uint32_t, uint32_t> ReserveSlot();
    void FillSlot(Object& o, uint32_t index, uint32_t generation);
    void PublishSlots();  // after the slot table grows

    void ComponentAdded(Component& c);
    void AwakeAndEnable(Component& c);
    void ActivationChanged(GameObject& root, bool nowActive);
    void SetComponentEnabled(Component& c, bool enabled);
    void DestroyObjectNow(GameObject& o);
    void DestroyComponentNow(Component& c);
    void TearDownTree(GameObject& o);
    void ReleaseTree(GameObject& o);
    std::unique_ptr<GameObject> Detach(GameObject& o);
    void Adopt(std::unique_ptr<GameObject> o, GameObject* parent);
    GameObject& CloneTree(const GameObject& src, GameObject* parent);

    void MergeNewComponents();
    void RunStarts();
    void ResumeRoutines(WaitKind kind);
    bool WaitOver(const Routine::promise_type& p, WaitKind phase) const;
    void FlushDestroyQueue();
    void CompactLists();
    // Calls a per-frame hook (kFixedUpdateHook...) on every started, enabled component of an
    // active object, in update order, skipping those whose type leaves it empty.
    static constexpr int kFixedUpdateHook = 0, kUpdateHook = 1, kLateUpdateHook = 2, kHooks = 3;
    void CallHook(int hookIndex, const char* where, void (Component::*hook)());
    void CallSafely(Component* c, const char* where, void (Component::*hook)());

    EngineOptions _options;
    Clock _clock;
    RoutineClock _routineClock;
    std::vector<Slot> _slots;
    std::vector<uint32_t> _freeSlots;
    std::vector<std::unique_ptr<GameObject>> _roots;
    std::unique_ptr<GameObject> _templateStore;
    std::vector<Component*> _components;     // update order = creation order
    // Per hook, the places in _components of those not known to leave it empty, in order.
    std::vector<int32_t> _hooked[kHooks];
    std::vector<Component*> _newComponents;  // added since the last merge
    std::vector<Ref<Component>> _pendingAwake;  // waiting for a batch to close
    std::vector<Ref<Component>> _pendingStart;
    std::vector<RoutineEntry> _routines;
    std::vector<RoutineEntry> _newRoutines;
    std::vector<PendingDestroy> _destroyQueue;
    std::vector<std::unique_ptr<EngineService>> _services;
    std::unordered_map<std::type_index, EngineService*> _serviceIndex;
    uint32_t _nextRoutineId = 1;
    int _batchDepth = 0;
    bool _listsDirty = false;
    bool _tearingDown = false;
};

inline bool Engine::IsDestroyPending(const Object& o) const {
    if (_destroyQueue.empty()) return false;
    const GameObject* g = dynamic_cast<const GameObject*>(&o);
    if (!g)
        if (auto* c = dynamic_cast<const Component*>(&o)) g = c->_gameObject;
    for (const auto& d : _destroyQueue) {
        if (d.time > _clock.time) continue;
        const Object* t = d.target.get();
        if (!t) continue;
        if (t == &o) return true;
        for (const GameObject* p = g; p; p = p->_parent)
            if (t == p) return true;
    }
    return false;
}

// Scene-wide shorthands on the current engine.
inline GameObject& Instantiate(const GameObject& source, Transform* parent = nullptr) {
    return Engine::Current()->Instantiate(source, parent);
}
inline GameObject& Instantiate(const GameObject& source, const Vector3& position,
                               const Quaternion& rotation, Transform* parent = nullptr) {
    return Engine::Current()->Instantiate(source, position, rotation, parent);
}
inline void Destroy(GameObject* object, float delay = 0.f) {
    if (auto* e = Engine::Current()) e->Destroy(object, delay);
}
inline void Destroy(Component* component, float delay = 0.f) {
    if (auto* e = Engine::Current()) e->Destroy(component, delay);
}
inline void DestroyImmediate(GameObject* object) {
    if (auto* e = Engine::Current()) e->DestroyImmediate(object);
}
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    auto* e = Engine::Current();
    return e ? e->FindObjectOfType<T>(includeInactive) : nullptr;
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    auto* e = Engine::Current();
    return e ? e->FindObjectsOfType<T>(includeInactive) : std::vector<T*>{};
}
inline GameObject* FindGameObjectWithTag(std::string_view tag) {
    auto* e = Engine::Current();
    return e ? e->FindGameObjectWithTag(tag) : nullptr;
}
inline GameObject& CreateGameObject(std::string name = "GameObject", Transform* parent = nullptr) {
    return Engine::Current()->CreateGameObject(std::move(name), parent);
}

}  // namespace platform
