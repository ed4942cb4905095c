// The scene object model: the Engine owns GameObjects, a GameObject owns its Transform, its
// components and its children. Everything else holds Ref<T>, a generational handle that reads as
// null once its target is destroyed, so "a runner that no longer exists" is safe to hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/math.h"
#include "platform/routine.h"

namespace platform {

class Engine;
class GameObject;
class Component;
class Transform;
class Collider;

// Anything a Ref can point at: a GameObject or a Component.
class Object {
public:
    Object() = default;
    Object(const Object&) {}  // a copy gets its own slot
    Object& operator=(const Object&) { return *this; }
    virtual ~Object();

    uint32_t slotIndex() const { return _slot; }
    uint32_t slotGeneration() const { return _generation; }

private:
    friend class Engine;
    uint32_t _slot = 0;
    uint32_t _generation = 0;
};

namespace detail {
struct SlotEntry {
    Object* object = nullptr;
    uint32_t generation = 1;
    bool reserved = false;
};
// The live engine's slot table, read inline by every handle (riders ask many times a frame).
struct SlotTable {
    const SlotEntry* data = nullptr;
    uint32_t size = 0;
};
inline SlotTable g_slotTable;
inline Object* LookupSlot(uint32_t index, uint32_t generation) {
    const SlotTable& t = g_slotTable;
    if (index >= t.size) return nullptr;
    const SlotEntry& s = t.data[index];
    return s.generation == generation ? s.object : nullptr;
}
// While an Instantiate copies a tree, handles into the source tree are turned into handles into
// the copy as they are copied.
bool RemapSlot(uint32_t& index, uint32_t& generation);
extern thread_local bool g_remapActive;
}  // namespace detail

// A type's own name without its namespaces ("PathFollower"), for messages.
std::string TypeNameOf(const std::type_info& type);

// Generational handle; null once the target is destroyed (from the end of the frame of a
// Destroy on). Converts to a handle of a base type; Cast<U>() checks a downcast.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* p) {
        if (p) {
            _index = p->slotIndex();
            _generation = p->slotGeneration();
        }
    }
    Ref(const T& p) : Ref(&p) {}
    Ref(const Ref& o) : _index(o._index), _generation(o._generation) {
        if (detail::g_remapActive) detail::RemapSlot(_index, _generation);
    }
    Ref& operator=(const Ref& o) {
        _index = o._index;
        _generation = o._generation;
        if (detail::g_remapActive) detail::RemapSlot(_index, _generation);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U>& o) : Ref(o.get()) {}

    T* get() const {
        if (_index == 0) return nullptr;
        return static_cast<T*>(detail::LookupSlot(_index, _generation));
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* p) const { return get() == p; }
    template <class U>
    bool operator==(const Ref<U>& o) const {
        return static_cast<const Object*>(get()) == static_cast<const Object*>(o.get());
    }
    template <class U>
    Ref<U> Cast() const {
        return Ref<U>(dynamic_cast<U*>(get()));
    }
    // True when the handle was set at some point, even if the target is gone now.
    bool WasAssigned() const { return _index != 0; }
    void Reset() { _index = _generation = 0; }

private:
    uint32_t _index = 0;
    uint32_t _generation = 0;
};

// Base of every behaviour. Hooks are called by the frame loop (see loop order in scene/frame.cpp).
class Component : public Object {
public:
    Component() = default;
    Component(const Component& o) : Object(o), _enabled(o._enabled) {}
    Component& operator=(const Component&) = delete;
    ~Component() override;

    GameObject& gameObject() const { return *_gameObject; }
    Transform& transform() const;
    const std::string& name() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    bool enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and on an object active in the hierarchy.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;

    // Starts a routine owned by this component: it runs at once until its first wait.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle& handle);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineHandle handle) const;

    // The type's readable name (for logs), e.g. "PathFollower".
    std::string TypeName() const;

    // A new, unattached component that Instantiate knows how to copy.
    template <class T, class... Args>
    static std::unique_ptr<T> Make(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        if constexpr (std::is_copy_constructible_v<T>) {
            c->_clone = [](const Component& src) -> std::unique_ptr<Component> {
                return std::make_unique<T>(static_cast<const T&>(src));
            };
        } else if constexpr (std::is_default_constructible_v<T>) {
            c->_clone = [](const Component&) -> std::unique_ptr<Component> {
                return std::make_unique<T>();
            };
        }
        return c;
    }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The per-frame hooks' empty bodies tell the engine that this type has none, and it stops
    // calling them (so an override never calls Component's own).
    virtual void Update() { _idleHooks |= 2; }
    virtual void LateUpdate() { _idleHooks |= 4; }
    virtual void FixedUpdate() { _idleHooks |= 1; }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerStay(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnAnimatorIK(int /*layer*/) {}
    virtual void OnGUI() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

private:
    friend class Engine;
    friend class GameObject;
    using CloneFn = std::unique_ptr<Component> (*)(const Component&);
    GameObject* _gameObject = nullptr;
    CloneFn _clone = nullptr;
    int32_t _listIndex = -1;      // place in the engine's update list, -1 while pending
    uint32_t _routineEpoch = 0;   // bumped on deactivation/destruction: drops its routines
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enabledCalled = false;  // OnEnable ran and OnDisable has not
    bool _destroyed = false;
    // Per-frame hooks found empty, one bit per Engine hook index (FixedUpdate 1, Update 2,
    // LateUpdate 4); not copied: a copy learns anew.
    uint8_t _idleHooks = 0;
};

// Placement of an object: local position, rotation and scale under its parent.
class Transform final : public Component {
public:
    Vector3 localPosition{0.f};
    Quaternion localRotation = kIdentity;
    Vector3 localScale{1.f};

    Vector3 position() const;
    void SetPosition(const Vector3& p);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& q);
    Vector3 lossyScale() const;
    Vector3 eulerAngles() const { return EulerAngles(rotation()); }
    void SetEulerAngles(const Vector3& e) { SetRotation(Euler(e)); }
    Vector3 localEulerAngles() const { return EulerAngles(localRotation); }
    void SetLocalEulerAngles(const Vector3& e) { localRotation = Euler(e); }
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
        SetPosition(p);
        SetRotation(q);
    }

    Vector3 right() const { return rotation() * vec3::right; }
    Vector3 up() const { return rotation() * vec3::up; }
    Vector3 forward() const { return rotation() * vec3::forward; }
    void SetForward(const Vector3& f) { SetRotation(LookRotation(f, vec3::up)); }

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
    Vector3 InverseTransformDirection(const Vector3& d) const { return Inverse(rotation()) * d; }
    Vector3 TransformVector(const Vector3& v) const;

    void Translate(const Vector3& d, bool worldSpace = false);
    void Rotate(const Vector3& eulerDegrees, bool worldSpace = false);
    void LookAt(const Vector3& target, const Vector3& up = vec3::up);

    Transform* parent() const;
    // Moves the object under `parent` (null: a root). Keeps the world placement by default.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const;
    Transform* GetChild(int i) const;
    Transform* Find(std::string_view childName) const;  // direct child by name
    Transform* root() const;
    bool IsChildOf(const Transform& other) const;
    int GetSiblingIndex() const;
};

class GameObject final : public Object {
public:
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject() override;

    Transform& transform() const { return *_transform; }
    bool activeSelf() const { return _activeSelf; }
    bool activeInHierarchy() const { return _activeInHierarchy; }
    // Shows or hides the object; OnEnable/OnDisable run through the hierarchy below it.
    void SetActive(bool active);
    bool CompareTag(std::string_view t) const { return tag == t; }

    // Adds a component; Awake and OnEnable run now when the object is active (or, while content
    // is being built, once the whole tree is in place).
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto c = Component::Make<T>(std::forward<Args>(args)...);
        T& ref = *c;
        AttachComponent(std::move(c));
        return ref;
    }
    // Adds an already built component (the content loader's path).
    Component& AttachComponent(std::unique_ptr<Component> c);

    template <class T>
    T* GetComponent() const {
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) return t;
        return nullptr;
    }
    template <class T>
    void GetComponents(std::vector<T*>& out) const {
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) out.push_back(t);
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !_activeInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : _children)
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* g = this; g; g = g->_parent)
            if (auto* t = g->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return _components; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return _children; }
    GameObject* parentObject() const { return _parent; }
    Engine& engine() const { return *_engine; }

private:
    friend class Engine;
    friend class Transform;
    friend class Component;
    GameObject(Engine& e, std::string n);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !_activeInHierarchy) return;
        GetComponents(out);
        for (auto& ch : _children) ch->CollectInChildren(out, includeInactive);
    }

    Engine* _engine;
    Transform* _transform = nullptr;
    GameObject* _parent = nullptr;
    std::vector<std::unique_ptr<Component>> _components;
    std::vector<std::unique_ptr<GameObject>> _children;
    bool _activeSelf = true;
    bool _activeInHierarchy = true;
    bool _dontDestroyOnLoad = false;
    bool _destroyed = false;
    bool _isTemplate = false;
};

template <class T>
T* Component::GetComponent() const {
    return _gameObject->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return _gameObject->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const {
    return _gameObject->GetComponentInParent<T>();
}

}  // namespace platform
