// The engine: slot table behind Ref<T>, object lifetime and activation.
#include <exception>

#include "platform/log.h"
#include "platform/scene/internal.h"

namespace platform {

namespace scene_internal {

// Gives objects a slot and a generation, keeps game objects in a tree that owns them, and decides
// when their components wake and are enabled or disabled. Creation registers an object, hands it
// to its parent or to _roots, then adds components; ComponentAdded wakes an active one at once or
// leaves it to the open batch. Changes to a game object's active flag or a component's enabled
// flag come back here and share AwakeAndEnable. Start is only queued there, for the frame loop to
// run. g_current and the published slot table follow the engine built last.
Engine* g_current = nullptr;

}  // namespace scene_internal

// ---------------------------------------------------------------------------------------------
// Engine: slots and objects

Engine* Engine::Current() { return g_current; }

Engine::Engine(EngineOptions options) : _options(options) {
    if (g_current) Log::Warning("a second Engine replaces the current one");
    g_current = this;
    _slots.reserve(1024);
    _slots.push_back({});  // index 0 is the null handle
    PublishSlots();
    _components.reserve(1024);
    _routines.reserve(256);
    _destroyQueue.reserve(256);
    // Built by hand instead of through CreateGameObject, so it never enters _roots: searches and
    // UnloadSceneObjects do not reach it or the templates below it.
    _templateStore.reset(new GameObject(*this, "Templates"));
    Register(*_templateStore);
    _templateStore->AddComponent<Transform>();
    _templateStore->_activeSelf = false;
    _templateStore->_activeInHierarchy = false;
    _templateStore->_isTemplate = true;
    _templateStore->_dontDestroyOnLoad = true;
}

Engine::~Engine() {
    _tearingDown = true;
    auto freeRoutines = [this] {
        for (auto* list : {&_routines, &_newRoutines})
            for (auto& r : *list)
                if (r.handle) Routine::DestroyChain(r.handle);
        _routines.clear();
        _newRoutines.clear();
    };
    freeRoutines();
    while (!_roots.empty()) DestroyObjectNow(*_roots.back());
    if (_templateStore) {
        TearDownTree(*_templateStore);
        ReleaseTree(*_templateStore);
        _templateStore.reset();
    }
    // OnDisable/OnDestroy above may have started routines on objects not yet gone.
    freeRoutines();
    while (!_services.empty()) _services.pop_back();
    _serviceIndex.clear();
    // An engine that has already been replaced leaves the globals alone, since they describe its
    // successor.
    if (g_current == this) {
        g_current = nullptr;
        detail::g_slotTable = {};
    }
}

void Engine::Register(Object& o) {
    auto [index, generation] = ReserveSlot();
    FillSlot(o, index, generation);
}

// Takes the most recently freed index first and grows the table only when none is free. The object
// stays unset until FillSlot, which lets CloneTree map handles to copies before those copies
// exist.
std::pair<uint32_t, uint32_t> Engine::ReserveSlot() {
    uint32_t index;
    if (!_freeSlots.empty()) {
        index = _freeSlots.back();
        _freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(_slots.size());
        _slots.push_back({});
        PublishSlots();
    }
    _slots[index].reserved = true;
    return {index, _slots[index].generation};
}

// The table is published as a raw pointer and a size, so this must follow every push_back on
// _slots, which may move the storage.
void Engine::PublishSlots() {
    if (g_current == this)
        detail::g_slotTable = {_slots.data(), static_cast<uint32_t>(_slots.size())};
}

void Engine::FillSlot(Object& o, uint32_t index, uint32_t generation) {
    _slots[index].object = &o;
    _slots[index].reserved = false;
    o._slot = index;
    o._generation = generation;
}

// Slot 0 means not registered, so a second call does nothing. Raising the generation makes old
// handles stale: if slot 7 was at generation 3, its next object gets 4 and a handle holding {7, 3}
// no longer matches. A wrap to 0 goes on to 1.
void Engine::Unregister(Object& o) {
    if (o._slot == 0 || o._slot >= _slots.size()) return;
    Slot& s = _slots[o._slot];
    if (s.object == &o) {
        s.object = nullptr;
        ++s.generation;
        if (s.generation == 0) s.generation = 1;
        _freeSlots.push_back(o._slot);
    }
    o._slot = 0;
}

GameObject& Engine::CreateGameObject(std::string name, Transform* parent) {
    std::unique_ptr<GameObject> g(new GameObject(*this, std::move(name)));
    GameObject& ref = *g;
    Register(ref);
    GameObject* p = parent ? &parent->gameObject() : nullptr;
    // Both flags come from the parent and must be set before AddComponent, because ComponentAdded
    // reads _activeInHierarchy to decide whether to wake the component.
    ref._isTemplate = p && p->_isTemplate;
    ref._activeInHierarchy = !ref._isTemplate && (!p || p->_activeInHierarchy);
    Adopt(std::move(g), p);
    ref.AddComponent<Transform>();
    return ref;
}

// Being a child of the store makes the object a template, so it is inactive and its components do
// not wake; SetActive keeps it that way.
GameObject& Engine::CreateTemplate(std::string name) {
    return CreateGameObject(std::move(name), &_templateStore->transform());
}

// Passes ownership to the caller, or returns null if the object is not in the list it should be
// in.
std::unique_ptr<GameObject> Engine::Detach(GameObject& o) {
    auto& list = o._parent ? o._parent->_children : _roots;
    // From the back: teardown and the end-of-frame removals mostly take the newest objects, and
    // removing the last element moves nothing, so tearing down many objects stays linear.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->get() == &o) {
            std::unique_ptr<GameObject> out = std::move(*it);
            // A reverse iterator's base is one element further on. With three entries and `it` on
            // the last, it.base() is end() and std::next(it).base() is index 2, the entry to
            // erase.
            list.erase(std::next(it).base());
            o._parent = nullptr;
            return out;
        }
    }
    return nullptr;
}

// Appends, so siblings stay in the order they were added. The active flags are left to the caller.
void Engine::Adopt(std::unique_ptr<GameObject> o, GameObject* parent) {
    if (!o) return;
    o->_parent = parent;
    if (parent && parent->_isTemplate) o->_isTemplate = true;
    (parent ? parent->_children : _roots).push_back(std::move(o));
}

// Marks the topmost ancestor because UnloadSceneObjects looks only at roots, so the whole tree is
// kept.
void Engine::DontDestroyOnLoad(GameObject& object) {
    GameObject* g = &object;
    while (g->_parent) g = g->_parent;
    g->_dontDestroyOnLoad = true;
}

void Engine::UnloadSceneObjects() {
    // Gathered first, because destroying a root changes _roots during the walk.
    std::vector<GameObject*> doomed;
    for (auto& r : _roots)
        if (!r->_dontDestroyOnLoad) doomed.push_back(r.get());
    for (auto* g : doomed) DestroyObjectNow(*g);
}

namespace {
// Active objects depth first, in hierarchy order, until `stop` returns true; returns that object.
template <class Stop>
GameObject* FirstActive(const std::vector<std::unique_ptr<GameObject>>& roots, Stop&& stop) {
    // Pushing in reverse makes the first entry pop first. For roots A and D, where A has children
    // B and C, the visit order is A, B, C, D. An inactive object is dropped with its whole
    // subtree.
    std::vector<GameObject*> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        if (!g->activeInHierarchy()) continue;
        if (stop(*g)) return g;
        const auto& children = g->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}
}  // namespace

GameObject* Engine::FindGameObjectWithTag(std::string_view tag) const {
    return FirstActive(_roots, [&](GameObject& g) { return !g._destroyed && g.tag == tag; });
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    FirstActive(_roots, [&](GameObject& g) {
        if (!g._destroyed && g.tag == tag) out.push_back(&g);
        // Never stops the walk, so every active object is visited.
        return false;
    });
    return out;
}

GameObject* Engine::Find(std::string_view name) const {
    return FirstActive(_roots, [&](GameObject& g) { return !g._destroyed && g.name == name; });
}

// Removed components can leave null entries in either list, so sizes alone would be too high.
// Transforms are not counted, as ComponentAdded puts them in neither list.
size_t Engine::componentCount() const {
    size_t n = 0;
    for (auto* c : _components) n += c != nullptr;
    for (auto* c : _newComponents) n += c != nullptr;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Engine: component lifecycle

void Engine::CallSafely(Component* c, const char* where, void (Component::*hook)()) {
    try {
        (c->*hook)();
    } catch (...) {
        ReportException(c, where);
    }
}

// Must be called from inside a catch block: the bare throw below rethrows the exception being
// handled, and with none it would end the program. A null component is reported as a routine.
void Engine::ReportException(const Component* c, const char* where) {
    std::string what;
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    std::string type = c ? c->TypeName() : "routine";
    std::string object = c && c->_gameObject ? c->_gameObject->name : "?";
    Log::Error("Exception in " + type + "." + where + " on '" + object + "': " + what);
}

void Engine::ComponentAdded(Component& c) {
    // A plain Transform counts as awake and started from the outset and joins no list, so it gets
    // no hooks.
    if (typeid(c) == typeid(Transform)) {
        c._awoken = c._started = true;
        return;
    }
    // Values of -2 and below give a place in _newComponents: the first entry gets -2, the fourth
    // -5. MergeNewComponents later replaces them with the index in _components, which is 0 or
    // more.
    c._listIndex = -2 - static_cast<int32_t>(_newComponents.size());
    _newComponents.push_back(&c);
    if (!c._gameObject->_activeInHierarchy) return;
    if (_batchDepth > 0)
        _pendingAwake.emplace_back(&c);
    else
        AwakeAndEnable(c);
}

// Only the outermost batch wakes anything. The queue is swapped out first because an Awake may
// open a batch of its own and refill it. Entries that are gone or inactive by now are skipped; an
// inactive one wakes when its object is next activated.
void Engine::EndBatch() {
    if (_batchDepth == 0 || --_batchDepth > 0) return;
    std::vector<Ref<Component>> batch;
    batch.swap(_pendingAwake);
    for (auto& r : batch)
        if (Component* c = r.get(); c && c->_gameObject->_activeInHierarchy) AwakeAndEnable(*c);
}

// Each flag is set before its hook runs, so a hook that leads back here does not run twice. A hook
// may also destroy the component or hide its object, hence the checks after each call. Awake runs
// even on a disabled component; OnEnable and Start need it enabled.
void Engine::AwakeAndEnable(Component& c) {
    Ref<Component> self(&c);
    if (!c._awoken) {
        c._awoken = true;
        CallSafely(&c, "Awake", &Component::Awake);
        if (!self || !c._gameObject->_activeInHierarchy) return;
    }
    if (c._enabled && !c._enabledCalled) {
        c._enabledCalled = true;
        CallSafely(&c, "OnEnable", &Component::OnEnable);
        if (!self) return;
    }
    // May queue the same component twice if it is toggled before the next frame; RunStarts skips
    // one that has already started.
    if (c._enabled && !c._started) _pendingStart.push_back(self);
}

void Engine::SetComponentEnabled(Component& c, bool enabled) {
    // On an inactive object only the component's own flag changes, and AwakeAndEnable reads it at
    // the next activation.
    if (!c._gameObject->_activeInHierarchy || c._destroyed) return;
    if (enabled) {
        if (_batchDepth > 0 && !c._awoken) return;  // the batch will do it
        AwakeAndEnable(c);
    } else if (c._enabledCalled) {
        c._enabledCalled = false;
        CallSafely(&c, "OnDisable", &Component::OnDisable);
    }
}

void Engine::ActivationChanged(GameObject& root, bool nowActive) {
    // First settle every flag of the subtree, then run the callbacks, so a callback sees the
    // final state.
    std::vector<GameObject*> changed;
    std::vector<GameObject*> stack{&root};
    root._activeInHierarchy = nowActive;
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        changed.push_back(g);
        // Pushed last to first so the callbacks below run in hierarchy order.
        for (auto it = g->_children.rbegin(); it != g->_children.rend(); ++it) {
            GameObject* ch = it->get();
            bool a = nowActive && ch->_activeSelf;
            // A child whose state does not change is not pushed, which leaves out its subtree too:
            // those flags depend on the child's and are already right.
            if (a != ch->_activeInHierarchy) {
                ch->_activeInHierarchy = a;
                stack.push_back(ch);
            }
        }
    }
    // Held as Refs because a callback may destroy components further down the list.
    std::vector<Ref<Component>> comps;
    for (GameObject* g : changed)
        for (auto& c : g->_components)
            if (typeid(*c) != typeid(Transform)) comps.emplace_back(c.get());
    for (auto& r : comps) {
        Component* c = r.get();
        if (!c || c->_destroyed) continue;
        if (nowActive) {
            // An earlier callback may have hidden this object again.
            if (!c->_gameObject->_activeInHierarchy) continue;
            if (_batchDepth > 0 && !c->_awoken)
                _pendingAwake.push_back(r);
            else
                AwakeAndEnable(*c);
        } else {
            ++c->_routineEpoch;  // a hidden object's routines are over
            if (c->_enabledCalled) {
                c->_enabledCalled = false;
                CallSafely(c, "OnDisable", &Component::OnDisable);
            }
        }
    }
}

}  // namespace platform
