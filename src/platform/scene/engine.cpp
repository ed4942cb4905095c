// The engine: slot table behind Ref<T>, object lifetime, activation, the frame loop and the
// routine scheduler.
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "platform/log.h"
#include "platform/loop.h"

namespace platform {

namespace {
Engine* g_current = nullptr;
const RoutineClock kNoClock{};
thread_local const std::unordered_map<uint64_t, uint64_t>* g_remap = nullptr;

uint64_t Key(uint32_t index, uint32_t generation) {
    return (static_cast<uint64_t>(index) << 32) | generation;
}

std::string Demangle(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : mangled;
    std::free(d);
    // Keep the type's own name: drop namespaces outside template arguments.
    int depth = 0;
    size_t cut = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '<') ++depth;
        if (out[i] == '>') --depth;
        if (depth == 0 && out[i] == ':' && out[i + 1] == ':') cut = i + 2;
    }
    return out.substr(cut);
}
}  // namespace

namespace detail {
thread_local bool g_remapActive = false;


bool RemapSlot(uint32_t& index, uint32_t& generation) {
    if (!g_remap || index == 0) return false;
    auto it = g_remap->find(Key(index, generation));
    if (it == g_remap->end()) return false;
    index = static_cast<uint32_t>(it->second >> 32);
    generation = static_cast<uint32_t>(it->second);
    return true;
}
}  // namespace detail

const RoutineClock& CurrentRoutineClock() { return g_current ? g_current->routineClock() : kNoClock; }

Object::~Object() = default;
Component::~Component() = default;

// ---------------------------------------------------------------------------------------------
// Component

Transform& Component::transform() const { return _gameObject->transform(); }
const std::string& Component::name() const { return _gameObject->name; }
const std::string& Component::tag() const { return _gameObject->tag; }
bool Component::CompareTag(std::string_view t) const { return _gameObject->tag == t; }
bool Component::isActiveAndEnabled() const {
    return _enabled && !_destroyed && _gameObject && _gameObject->_activeInHierarchy;
}
void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    if (_gameObject) _gameObject->engine().SetComponentEnabled(*this, enabled);
}
RoutineHandle Component::StartRoutine(Routine routine) {
    return _gameObject->engine().StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle& handle) {
    if (handle) _gameObject->engine().StopRoutine(handle);
    handle = {};
}
void Component::StopAllRoutines() { ++_routineEpoch; }
bool Component::IsRoutineRunning(RoutineHandle handle) const {
    return _gameObject->engine().IsRoutineRunning(handle);
}
std::string Component::TypeName() const { return Demangle(typeid(*this).name()); }
std::string TypeNameOf(const std::type_info& type) {
    return Demangle(type.name());
}

// ---------------------------------------------------------------------------------------------
// GameObject

GameObject::GameObject(Engine& e, std::string n) : name(std::move(n)), _engine(&e) {}
GameObject::~GameObject() = default;

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    bool parentActive = _parent ? _parent->_activeInHierarchy : true;
    bool now = active && parentActive && !_isTemplate;
    if (now != _activeInHierarchy) _engine->ActivationChanged(*this, now);
}

Component& GameObject::AttachComponent(std::unique_ptr<Component> c) {
    Component& ref = *c;
    c->_gameObject = this;
    if (c->slotIndex() == 0) _engine->Register(*c);
    if (auto* t = dynamic_cast<Transform*>(c.get())) _transform = t;
    _components.push_back(std::move(c));
    _engine->ComponentAdded(ref);
    return ref;
}

// ---------------------------------------------------------------------------------------------
// Transform

namespace {
Matrix4x4 LocalMatrix(const Transform& t) {
    Matrix4x4 m = glm::mat4_cast(t.localRotation);
    m[0] *= t.localScale.x;
    m[1] *= t.localScale.y;
    m[2] *= t.localScale.z;
    m[3] = Vector4(t.localPosition, 1.f);
    return m;
}
}  // namespace

Transform* Transform::parent() const {
    GameObject* p = gameObject()._parent;
    return p ? p->_transform : nullptr;
}
Matrix4x4 Transform::localToWorldMatrix() const {
    Transform* p = parent();
    return p ? p->localToWorldMatrix() * LocalMatrix(*this) : LocalMatrix(*this);
}
Matrix4x4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
Vector3 Transform::position() const {
    Transform* p = parent();
    return p ? p->TransformPoint(localPosition) : localPosition;
}
void Transform::SetPosition(const Vector3& pos) {
    Transform* p = parent();
    localPosition = p ? p->InverseTransformPoint(pos) : pos;
}
Quaternion Transform::rotation() const {
    Transform* p = parent();
    return p ? p->rotation() * localRotation : localRotation;
}
void Transform::SetRotation(const Quaternion& q) {
    Transform* p = parent();
    localRotation = glm::normalize(p ? Inverse(p->rotation()) * q : q);
}
Vector3 Transform::lossyScale() const {
    Transform* p = parent();
    return p ? p->lossyScale() * localScale : localScale;
}
Vector3 Transform::TransformPoint(const Vector3& pt) const {
    Transform* p = parent();
    Vector3 local = localPosition + localRotation * (localScale * pt);
    return p ? p->TransformPoint(local) : local;
}
Vector3 Transform::InverseTransformPoint(const Vector3& pt) const {
    Transform* p = parent();
    Vector3 inParent = p ? p->InverseTransformPoint(pt) : pt;
    Vector3 v = Inverse(localRotation) * (inParent - localPosition);
    auto safeDiv = [](float a, float s) { return s == 0.f ? 0.f : a / s; };
    return {safeDiv(v.x, localScale.x), safeDiv(v.y, localScale.y), safeDiv(v.z, localScale.z)};
}
Vector3 Transform::TransformVector(const Vector3& v) const {
    return Vector3(localToWorldMatrix() * Vector4(v, 0.f));
}
void Transform::Translate(const Vector3& d, bool worldSpace) {
    SetPosition(position() + (worldSpace ? d : TransformDirection(d)));
}
void Transform::Rotate(const Vector3& e, bool worldSpace) {
    Quaternion q = Euler(e);
    if (worldSpace)
        SetRotation(q * rotation());
    else
        localRotation = glm::normalize(localRotation * q);
}
void Transform::LookAt(const Vector3& target, const Vector3& up) {
    Vector3 d = target - position();
    if (SqrMagnitude(d) > 1e-12f) SetRotation(LookRotation(d, up));
}
int Transform::childCount() const { return static_cast<int>(gameObject()._children.size()); }
Transform* Transform::GetChild(int i) const {
    auto& ch = gameObject()._children;
    return i >= 0 && i < static_cast<int>(ch.size()) ? ch[i]->_transform : nullptr;
}
Transform* Transform::Find(std::string_view childName) const {
    for (auto& ch : gameObject()._children)
        if (ch->name == childName && !ch->_destroyed) return ch->_transform;
    return nullptr;
}
Transform* Transform::root() const {
    const GameObject* g = &gameObject();
    while (g->_parent) g = g->_parent;
    return g->_transform;
}
bool Transform::IsChildOf(const Transform& other) const {
    for (const GameObject* g = &gameObject(); g; g = g->_parent)
        if (g == &other.gameObject()) return true;
    return false;
}
int Transform::GetSiblingIndex() const {
    GameObject& g = gameObject();
    const auto& list = g._parent ? g._parent->_children : g._engine->roots();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &g) return static_cast<int>(i);
    return -1;
}
void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject& g = gameObject();
    GameObject* np = newParent ? &newParent->gameObject() : nullptr;
    if (np == g._parent) return;
    if (np && newParent->IsChildOf(*this)) {
        Log::Error("cannot parent '" + g.name + "' under its own child '" + np->name + "'");
        return;
    }
    Vector3 pos = position();
    Quaternion rot = rotation();
    Vector3 scale = lossyScale();
    Engine& e = g.engine();
    e.Adopt(e.Detach(g), np);
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
        Vector3 ps = newParent ? newParent->lossyScale() : Vector3(1.f);
        auto safeDiv = [](float a, float s) { return s == 0.f ? a : a / s; };
        localScale = {safeDiv(scale.x, ps.x), safeDiv(scale.y, ps.y), safeDiv(scale.z, ps.z)};
    }
    bool template_ = np ? np->_isTemplate : false;
    bool now = g._activeSelf && (np ? np->_activeInHierarchy : true) && !template_;
    if (now != g._activeInHierarchy) e.ActivationChanged(g, now);
}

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
    if (g_current == this) {
        g_current = nullptr;
        detail::g_slotTable = {};
    }
}

void Engine::Register(Object& o) {
    auto [index, generation] = ReserveSlot();
    FillSlot(o, index, generation);
}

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
    ref._isTemplate = p && p->_isTemplate;
    ref._activeInHierarchy = !ref._isTemplate && (!p || p->_activeInHierarchy);
    Adopt(std::move(g), p);
    ref.AddComponent<Transform>();
    return ref;
}

GameObject& Engine::CreateTemplate(std::string name) {
    return CreateGameObject(std::move(name), &_templateStore->transform());
}

std::unique_ptr<GameObject> Engine::Detach(GameObject& o) {
    auto& list = o._parent ? o._parent->_children : _roots;
    // From the back: teardown and the end-of-frame removals mostly take the newest objects, and
    // removing the last element moves nothing, so tearing down many objects stays linear.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->get() == &o) {
            std::unique_ptr<GameObject> out = std::move(*it);
            list.erase(std::next(it).base());
            o._parent = nullptr;
            return out;
        }
    }
    return nullptr;
}

void Engine::Adopt(std::unique_ptr<GameObject> o, GameObject* parent) {
    if (!o) return;
    o->_parent = parent;
    if (parent && parent->_isTemplate) o->_isTemplate = true;
    (parent ? parent->_children : _roots).push_back(std::move(o));
}

void Engine::DontDestroyOnLoad(GameObject& object) {
    GameObject* g = &object;
    while (g->_parent) g = g->_parent;
    g->_dontDestroyOnLoad = true;
}

void Engine::UnloadSceneObjects() {
    std::vector<GameObject*> doomed;
    for (auto& r : _roots)
        if (!r->_dontDestroyOnLoad) doomed.push_back(r.get());
    for (auto* g : doomed) DestroyObjectNow(*g);
}

namespace {
// Active objects depth first, in hierarchy order, until `stop` returns true; returns that object.
template <class Stop>
GameObject* FirstActive(const std::vector<std::unique_ptr<GameObject>>& roots, Stop&& stop) {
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
        return false;
    });
    return out;
}

GameObject* Engine::Find(std::string_view name) const {
    return FirstActive(_roots, [&](GameObject& g) { return !g._destroyed && g.name == name; });
}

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
    if (typeid(c) == typeid(Transform)) {
        c._awoken = c._started = true;
        return;
    }
    c._listIndex = -2 - static_cast<int32_t>(_newComponents.size());
    _newComponents.push_back(&c);
    if (!c._gameObject->_activeInHierarchy) return;
    if (_batchDepth > 0)
        _pendingAwake.emplace_back(&c);
    else
        AwakeAndEnable(c);
}

void Engine::EndBatch() {
    if (_batchDepth == 0 || --_batchDepth > 0) return;
    std::vector<Ref<Component>> batch;
    batch.swap(_pendingAwake);
    for (auto& r : batch)
        if (Component* c = r.get(); c && c->_gameObject->_activeInHierarchy) AwakeAndEnable(*c);
}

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
    if (c._enabled && !c._started) _pendingStart.push_back(self);
}

void Engine::SetComponentEnabled(Component& c, bool enabled) {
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
            if (a != ch->_activeInHierarchy) {
                ch->_activeInHierarchy = a;
                stack.push_back(ch);
            }
        }
    }
    std::vector<Ref<Component>> comps;
    for (GameObject* g : changed)
        for (auto& c : g->_components)
            if (typeid(*c) != typeid(Transform)) comps.emplace_back(c.get());
    for (auto& r : comps) {
        Component* c = r.get();
        if (!c || c->_destroyed) continue;
        if (nowActive) {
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

// ---------------------------------------------------------------------------------------------
// Engine: instantiate

namespace {
// Ends the batch on every way out of an Instantiate, so a copy that fails cannot leave every
// later creation waiting for an Awake.
struct BatchScope {
    Engine& engine;
    explicit BatchScope(Engine& e) : engine(e) { engine.BeginBatch(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;
    ~BatchScope() { engine.EndBatch(); }
};

// Points handle copies at `map` while it lives, and gives back what was there before on every
// way out: a copy that makes copies of its own gets the outer map back, and nothing is left
// pointing at a map that is gone.
struct RemapScope {
    const std::unordered_map<uint64_t, uint64_t>* saved = g_remap;
    bool savedActive = detail::g_remapActive;
    explicit RemapScope(const std::unordered_map<uint64_t, uint64_t>& map) {
        g_remap = &map;
        detail::g_remapActive = true;
    }
    RemapScope(const RemapScope&) = delete;
    RemapScope& operator=(const RemapScope&) = delete;
    ~RemapScope() {
        g_remap = saved;
        detail::g_remapActive = savedActive;
    }
};
}  // namespace

GameObject& Engine::Instantiate(const GameObject& source, Transform* parent) {
    BatchScope batch(*this);
    return CloneTree(source, parent ? &parent->gameObject() : nullptr);
}

GameObject& Engine::Instantiate(const GameObject& source, const Vector3& position,
                                const Quaternion& rotation, Transform* parent) {
    BatchScope batch(*this);
    GameObject& copy = CloneTree(source, parent ? &parent->gameObject() : nullptr);
    copy.transform().SetPosition(position);
    copy.transform().SetRotation(rotation);
    return copy;
}

GameObject& Engine::CloneTree(const GameObject& src, GameObject* parent) {
    // Reserve a slot for every object and component of the copy first, so handles copied with
    // the components can be pointed at copies that do not exist yet.
    std::unordered_map<uint64_t, uint64_t> remap;
    std::vector<const GameObject*> order;
    std::vector<const GameObject*> stack{&src};
    while (!stack.empty()) {
        const GameObject* g = stack.back();
        stack.pop_back();
        if (g->_destroyed) continue;
        order.push_back(g);
        auto [i, gen] = ReserveSlot();
        remap[Key(g->_slot, g->_generation)] = Key(i, gen);
        for (auto& c : g->_components) {
            if (c->_destroyed) continue;
            auto [ci, cgen] = ReserveSlot();
            remap[Key(c->_slot, c->_generation)] = Key(ci, cgen);
        }
        for (auto it = g->_children.rbegin(); it != g->_children.rend(); ++it)
            stack.push_back(it->get());
    }
    auto slotOf = [&](const Object& o) {
        uint64_t k = remap.at(Key(o.slotIndex(), o.slotGeneration()));
        return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(k >> 32), static_cast<uint32_t>(k));
    };

    std::unordered_map<const GameObject*, GameObject*> copies;
    std::vector<Component*> added;
    // Slots reserved for objects or components that were not made stay free.
    auto releaseReserved = [&] {
        for (auto& [from, to] : remap) {
            uint32_t i = static_cast<uint32_t>(to >> 32);
            if (_slots[i].reserved) {
                _slots[i].reserved = false;
                ++_slots[i].generation;
                _freeSlots.push_back(i);
            }
        }
    };
    try {
        RemapScope remapping(remap);
        for (const GameObject* g : order) {
            std::unique_ptr<GameObject> n(new GameObject(*this, g->name));
            GameObject& ref = *n;
            auto [i, gen] = slotOf(*g);
            FillSlot(ref, i, gen);
            ref.tag = g->tag;
            ref.layer = g->layer;
            ref._activeSelf = g->_activeSelf;
            GameObject* p = g == &src ? parent : copies.at(g->_parent);
            ref._isTemplate = p && p->_isTemplate;
            ref._activeInHierarchy =
                ref._activeSelf && !ref._isTemplate && (!p || p->_activeInHierarchy);
            Adopt(std::move(n), p);
            copies[g] = &ref;
            for (auto& c : g->_components) {
                if (c->_destroyed) continue;
                std::unique_ptr<Component> cc;
                try {
                    if (c->_clone) cc = c->_clone(*c);
                } catch (...) {
                    ReportException(c.get(), "copy");
                }
                if (!cc) {
                    Log::Error("cannot copy " + c->TypeName() + " on '" + g->name + "'");
                    continue;
                }
                cc->_clone = c->_clone;
                cc->_gameObject = &ref;
                auto [ci, cgen] = slotOf(*c);
                FillSlot(*cc, ci, cgen);
                if (auto* t = dynamic_cast<Transform*>(cc.get())) ref._transform = t;
                added.push_back(cc.get());
                ref._components.push_back(std::move(cc));
            }
        }
    } catch (...) {
        // Nothing half made stays: the copies so far go (none of them has woken) with their
        // slots, and the exception goes on to the caller.
        if (auto it = copies.find(&src); it != copies.end()) DestroyObjectNow(*it->second);
        releaseReserved();
        throw;
    }
    releaseReserved();
    for (Component* c : added) ComponentAdded(*c);
    return *copies.at(&src);
}

// ---------------------------------------------------------------------------------------------
// Engine: destruction

void Engine::Destroy(GameObject* object, float delay) {
    if (!object || object->_destroyed) return;
    _destroyQueue.push_back({Ref<Object>(object), _clock.time + std::max(0.f, delay)});
}

void Engine::Destroy(Component* component, float delay) {
    if (!component || component->_destroyed) return;
    _destroyQueue.push_back({Ref<Object>(component), _clock.time + std::max(0.f, delay)});
}

void Engine::DestroyImmediate(GameObject* object) {
    if (object) DestroyObjectNow(*object);
}

void Engine::DestroyImmediate(Component* component) {
    if (component) DestroyComponentNow(*component);
}

void Engine::TearDownTree(GameObject& o) {
    std::vector<GameObject*> all;
    std::vector<GameObject*> stack{&o};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->_destroyed = true;
        all.push_back(g);
        for (auto& ch : g->_children) stack.push_back(ch.get());
    }
    std::vector<Ref<Component>> comps;
    for (GameObject* g : all)
        for (auto& c : g->_components) comps.emplace_back(c.get());
    for (auto& r : comps)
        if (Component* c = r.get(); c && c->_enabledCalled) {
            c->_enabledCalled = false;
            CallSafely(c, "OnDisable", &Component::OnDisable);
        }
    for (auto& r : comps)
        if (Component* c = r.get(); c && c->_awoken && !c->_destroyed) {
            c->_destroyed = true;
            if (typeid(*c) != typeid(Transform)) CallSafely(c, "OnDestroy", &Component::OnDestroy);
        }
}

void Engine::ReleaseTree(GameObject& o) {
    std::vector<GameObject*> stack{&o};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        for (auto& c : g->_components) {
            c->_destroyed = true;
            ++c->_routineEpoch;
            for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnComponentDestroyed(*c);
            if (c->_listIndex >= 0)
                _components[c->_listIndex] = nullptr;
            else if (c->_listIndex <= -2)
                _newComponents[-c->_listIndex - 2] = nullptr;
            c->_listIndex = -1;
            _listsDirty = true;
            Unregister(*c);
        }
        Unregister(*g);
        for (auto& ch : g->_children) stack.push_back(ch.get());
    }
}

void Engine::DestroyObjectNow(GameObject& o) {
    if (o._destroyed) return;
    TearDownTree(o);
    ReleaseTree(o);
    std::unique_ptr<GameObject> doomed = Detach(o);
    doomed.reset();
}

void Engine::DestroyComponentNow(Component& c) {
    if (c._destroyed) return;
    if (typeid(c) == typeid(Transform)) {
        DestroyObjectNow(c.gameObject());
        return;
    }
    Ref<Component> self(&c);
    if (c._enabledCalled) {
        c._enabledCalled = false;
        CallSafely(&c, "OnDisable", &Component::OnDisable);
    }
    if (!self || c._destroyed) return;
    c._destroyed = true;
    if (c._awoken) CallSafely(&c, "OnDestroy", &Component::OnDestroy);
    ++c._routineEpoch;
    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnComponentDestroyed(c);
    if (c._listIndex >= 0)
        _components[c._listIndex] = nullptr;
    else if (c._listIndex <= -2)
        _newComponents[-c._listIndex - 2] = nullptr;
    _listsDirty = true;
    Unregister(c);
    auto& list = c._gameObject->_components;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &c) {
            list.erase(it);
            break;
        }
}

void Engine::FlushDestroyQueue() {
    // A destruction may queue more (OnDestroy destroying others); those due now go too.
    for (int round = 0; round < 8 && !_destroyQueue.empty(); ++round) {
        bool any = false;
        for (size_t i = 0; i < _destroyQueue.size(); ++i) {
            if (_destroyQueue[i].time > _clock.time) continue;
            Ref<Object> target = _destroyQueue[i].target;
            _destroyQueue[i].target.Reset();
            any = true;
            Object* o = target.get();
            if (!o) continue;
            if (auto* g = dynamic_cast<GameObject*>(o))
                DestroyObjectNow(*g);
            else if (auto* c = dynamic_cast<Component*>(o))
                DestroyComponentNow(*c);
        }
        std::erase_if(_destroyQueue, [](const PendingDestroy& d) { return !d.target.WasAssigned(); });
        if (!any) break;
    }
}

// ---------------------------------------------------------------------------------------------
// Engine: routines

RoutineHandle Engine::StartRoutine(Component& owner, Routine routine) {
    if (!routine) return {};
    if (owner._destroyed || !owner._gameObject->_activeInHierarchy) {
        Log::Warning("Routine couldn't be started because '" + owner._gameObject->name +
                     "' is inactive");
        return {};
    }
    RoutineEntry entry;
    entry.handle = routine.Release();
    entry.owner = Ref<Component>(&owner);
    entry.epoch = owner._routineEpoch;
    entry.id = _nextRoutineId++;
    if (_nextRoutineId == 0) _nextRoutineId = 1;
    // Runs at once up to its first wait.
    entry.handle.resume();
    auto& p = entry.handle.promise();
    if (entry.handle.done() || p.done) {
        if (p.error) {
            try {
                std::rethrow_exception(p.error);
            } catch (...) {
                ReportException(&owner, "routine");
            }
        }
        Routine::DestroyChain(entry.handle);
        return {entry.id};
    }
    _newRoutines.push_back(entry);
    return {entry.id};
}

void Engine::StopRoutine(RoutineHandle handle) {
    for (auto* list : {&_routines, &_newRoutines})
        for (auto& r : *list)
            if (r.id == handle.id) r.stopped = true;
}

bool Engine::IsRoutineRunning(RoutineHandle handle) const {
    for (const auto* list : {&_routines, &_newRoutines})
        for (const auto& r : *list)
            if (r.id == handle.id && r.handle && !r.stopped) {
                Component* o = r.owner.get();
                return o && o->_routineEpoch == r.epoch;
            }
    return false;
}

bool Engine::WaitOver(const Routine::promise_type& p, WaitKind phase) const {
    switch (p.wait) {
        case WaitKind::NextFrame:
            return phase == WaitKind::NextFrame && p.frame < _clock.frameCount;
        case WaitKind::Seconds:
            return phase == WaitKind::NextFrame && p.frame < _clock.frameCount &&
                   _clock.time >= p.until;
        case WaitKind::Until:
            return phase == WaitKind::NextFrame && p.predicate && p.predicate();
        case WaitKind::EndOfFrame:
            return phase == WaitKind::EndOfFrame && _clock.frameCount >= p.frame;
        case WaitKind::FixedStep:
            return phase == WaitKind::FixedStep && _routineClock.fixedStep > p.fixedStep;
        default:
            return false;
    }
}

void Engine::ResumeRoutines(WaitKind phase) {
    if (!_newRoutines.empty()) {
        _routines.insert(_routines.end(), _newRoutines.begin(), _newRoutines.end());
        _newRoutines.clear();
    }
    bool finishedAny = false;
    const size_t n = _routines.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& r = _routines[i];
        if (!r.handle) continue;
        Component* owner = r.owner.get();
        if (r.stopped || !owner || owner->_routineEpoch != r.epoch) {
            Routine::DestroyChain(r.handle);
            _routines[i].handle = {};
            finishedAny = true;
            continue;
        }
        Routine::Handle leaf = r.handle;
        while (leaf.promise().child) leaf = leaf.promise().child;
        bool over;
        try {
            over = WaitOver(leaf.promise(), phase);
        } catch (...) {
            ReportException(owner, "routine");
            Routine::DestroyChain(_routines[i].handle);
            _routines[i].handle = {};
            finishedAny = true;
            continue;
        }
        if (!over) continue;
        leaf.promise().wait = WaitKind::None;
        leaf.promise().predicate = nullptr;
        Routine::Handle root = r.handle;
        leaf.resume();
        // _routines may not grow during the walk (new ones wait in _newRoutines), so `r` holds.
        RoutineEntry& after = _routines[i];
        if (root.promise().done) {
            if (root.promise().error) {
                try {
                    std::rethrow_exception(root.promise().error);
                } catch (...) {
                    ReportException(after.owner.get(), "routine");
                }
            }
            Routine::DestroyChain(root);
            after.handle = {};
            finishedAny = true;
        }
    }
    if (finishedAny) std::erase_if(_routines, [](const RoutineEntry& r) { return !r.handle; });
}

// ---------------------------------------------------------------------------------------------
// Engine: the frame

void Engine::MergeNewComponents() {
    if (_newComponents.empty()) return;
    for (Component* c : _newComponents) {
        if (!c) continue;
        c->_listIndex = static_cast<int32_t>(_components.size());
        _components.push_back(c);
    }
    _newComponents.clear();
}

void Engine::RunStarts() {
    for (int round = 0; round < 8 && !_pendingStart.empty(); ++round) {
        std::vector<Ref<Component>> batch;
        batch.swap(_pendingStart);
        for (auto& r : batch) {
            Component* c = r.get();
            if (!c || c->_started || !c->isActiveAndEnabled()) continue;
            c->_started = true;
            CallSafely(c, "Start", &Component::Start);
        }
        MergeNewComponents();
    }
}

void Engine::CompactLists() {
    if (!_listsDirty) return;
    std::erase(_components, nullptr);
    for (size_t i = 0; i < _components.size(); ++i)
        _components[i]->_listIndex = static_cast<int32_t>(i);
    _listsDirty = false;
}

template <class Fn>
void Engine::ForEachLive(Fn&& fn) {
    const size_t n = _components.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = _components[i];
        if (!c || !c->_started || !c->_enabled || !c->_gameObject->_activeInHierarchy) continue;
        fn(c);
    }
}

void Engine::RunSeconds(float seconds) {
    const int frames = static_cast<int>(std::ceil(seconds / _options.headlessFrameTime - 1e-4f));
    RunFrames(frames);
}

void Engine::Step(float dt) {
    // Services are walked by index: a hook may create another service.
    // One frame, in this order:
    //  1. services' frame begin; Start for components that have not started
    //  2. fixed steps while the accumulator holds one (capped): FixedUpdate, physics step with
    //     its trigger notifications, routines waiting for the physics step
    //  3. input: pointer events to the canvas
    //  4. Update; routines waiting for the next frame, for seconds or for a condition
    //  5. animation with its IK pass; LateUpdate
    //  6. rendering and OnGUI (only with a renderer)
    //  7. routines waiting for the end of the frame; deferred destruction
    dt = std::max(0.f, dt);
    _clock.frameCount++;
    _clock.unscaledDeltaTime = dt;
    _clock.deltaTime = dt * _clock.timeScale;
    _clock.unscaledTime += dt;
    _clock.realtime += dt;
    _clock.time += _clock.deltaTime;
    _routineClock.frame = _clock.frameCount;
    _routineClock.time = _clock.time;
    _routineClock.inEndOfFrame = false;

    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnFrameBegin();
    MergeNewComponents();
    RunStarts();

    _clock.accumulator += _clock.deltaTime;
    int steps = 0;
    while (_clock.accumulator >= _clock.fixedDeltaTime - 1e-6f) {
        _clock.accumulator -= _clock.fixedDeltaTime;
        if (++steps > _options.maxFixedStepsPerFrame) {
            _clock.accumulator = 0.f;  // too far behind: drop the rest rather than spiral
            break;
        }
        _clock.inFixed = true;
        ForEachLive([&](Component* c) { CallSafely(c, "FixedUpdate", &Component::FixedUpdate); });
        for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnFixedStep(_clock.fixedDeltaTime);
        _clock.inFixed = false;
        _routineClock.fixedStep++;
        ResumeRoutines(WaitKind::FixedStep);
    }

    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnInput();

    ForEachLive([&](Component* c) { CallSafely(c, "Update", &Component::Update); });
    ResumeRoutines(WaitKind::NextFrame);

    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnAnimation();
    ForEachLive([&](Component* c) { CallSafely(c, "LateUpdate", &Component::LateUpdate); });

    if (_options.hasRenderer) {
        for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnRender();
        ForEachLive([&](Component* c) {
            for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnGUIBegin();
            CallSafely(c, "OnGUI", &Component::OnGUI);
        });
    }

    _routineClock.inEndOfFrame = true;
    ResumeRoutines(WaitKind::EndOfFrame);
    FlushDestroyQueue();
    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnEndOfFrame();
    CompactLists();
}

void Engine::SendApplicationPause(bool paused) {
    MergeNewComponents();
    std::vector<Ref<Component>> all;
    for (Component* c : _components)
        if (c) all.emplace_back(c);
    for (auto& r : all)
        if (Component* c = r.get(); c && c->isActiveAndEnabled()) {
            try {
                c->OnApplicationPause(paused);
            } catch (...) {
                ReportException(c, "OnApplicationPause");
            }
        }
}

void Engine::SendApplicationQuit() {
    MergeNewComponents();
    std::vector<Ref<Component>> all;
    for (Component* c : _components)
        if (c) all.emplace_back(c);
    for (auto& r : all)
        if (Component* c = r.get(); c && c->isActiveAndEnabled())
            CallSafely(c, "OnApplicationQuit", &Component::OnApplicationQuit);
}

// ---------------------------------------------------------------------------------------------
// Time

namespace Time {
namespace {
Engine::Clock* C() { return g_current ? &g_current->clock() : nullptr; }
}  // namespace
float deltaTime() {
    auto* c = C();
    if (!c) return 0.f;
    return c->inFixed ? c->fixedDeltaTime : c->deltaTime;
}
float unscaledDeltaTime() { return C() ? C()->unscaledDeltaTime : 0.f; }
float time() { return C() ? C()->time : 0.f; }
float unscaledTime() { return C() ? C()->unscaledTime : 0.f; }
float realtimeSinceStartup() { return C() ? C()->realtime : 0.f; }
float timeScale() { return C() ? C()->timeScale : 1.f; }
void SetTimeScale(float scale) {
    if (auto* c = C()) c->timeScale = std::max(0.f, scale);
}
float fixedDeltaTime() { return C() ? C()->fixedDeltaTime : 0.02f; }
void SetFixedDeltaTime(float dt) {
    if (auto* c = C()) c->fixedDeltaTime = std::max(1e-4f, dt);
}
int64_t frameCount() { return C() ? C()->frameCount : 0; }
int targetFrameRate() { return C() ? C()->targetFrameRate : -1; }
void SetTargetFrameRate(int fps) {
    if (auto* c = C()) c->targetFrameRate = fps;
}
}  // namespace Time

}  // namespace platform
