// Objects, components and game objects: names, enabling, routines of a component, attaching.
#include <cxxabi.h>

#include "platform/scene/internal.h"

namespace platform {

namespace {

// Implements what components and game objects do for themselves, and passes anything that involves
// hooks, slots or routines to the engine. The setters store their own flag first and then call the
// engine, which reads that flag back. Attaching links a component to its object before the engine
// hears of it. The helper here turns compiler type names into the short ones used in log messages.
std::string Demangle(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : mangled;
    std::free(d);
    // Keep the type's own name: drop namespaces outside template arguments.
    int depth = 0;
    // Moves past each "::" outside angle brackets: for "a::b::Foo<x::Y>" it goes to 3, then 6,
    // which leaves "Foo<x::Y>".
    size_t cut = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '<') ++depth;
        if (out[i] == '>') --depth;
        if (depth == 0 && out[i] == ':' && out[i + 1] == ':') cut = i + 2;
    }
    return out.substr(cut);
}

}  // namespace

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
    // A component not yet attached just keeps the flag, which AwakeAndEnable reads once it is.
    if (_gameObject) _gameObject->engine().SetComponentEnabled(*this, enabled);
}
RoutineHandle Component::StartRoutine(Routine routine) {
    return _gameObject->engine().StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle& handle) {
    if (handle) _gameObject->engine().StopRoutine(handle);
    handle = {};
}
// Running routines remember the old epoch, so at 4 they no longer match 5 and the next
// ResumeRoutines frees them. One started after this call records 5 and carries on.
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
    // Under an inactive parent, or in a template, only _activeSelf changes; no callback runs until
    // the parent's own activation takes it up.
    bool now = active && parentActive && !_isTemplate;
    if (now != _activeInHierarchy) _engine->ActivationChanged(*this, now);
}

Component& GameObject::AttachComponent(std::unique_ptr<Component> c) {
    Component& ref = *c;
    c->_gameObject = this;
    // A component that already has a slot keeps it.
    if (c->slotIndex() == 0) _engine->Register(*c);
    if (auto* t = dynamic_cast<Transform*>(c.get())) _transform = t;
    _components.push_back(std::move(c));
    // Comes last because it may run Awake at once, and that code can already use the game object
    // and its component list.
    _engine->ComponentAdded(ref);
    return ref;
}

}  // namespace platform
