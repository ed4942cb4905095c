// Destroying objects and components, now or after a delay.
#include <algorithm>

#include "platform/scene/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Engine: destruction

void Engine::Destroy(GameObject* object, float delay) {
    if (!object || object->_destroyed) return;
    // The entry falls due at the current scaled time plus the delay, and a negative delay counts
    // as zero: at time 10, a delay of 2 gives 12 and -3 gives 10. Even with no delay the object
    // lives on until FlushDestroyQueue runs. The queue holds a Ref, so a target destroyed earlier
    // by another path reads as null there.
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
        // Set on the whole tree before any hook runs, so a hook that destroys one of these objects
        // again returns early.
        g->_destroyed = true;
        all.push_back(g);
        for (auto& ch : g->_children) stack.push_back(ch.get());
    }
    // Handles instead of pointers, because a hook may destroy components still waiting in this
    // list.
    std::vector<Ref<Component>> comps;
    for (GameObject* g : all)
        for (auto& c : g->_components) comps.emplace_back(c.get());
    // Every OnDisable in the tree runs before the first OnDestroy.
    for (auto& r : comps)
        if (Component* c = r.get(); c && c->_enabledCalled) {
            c->_enabledCalled = false;
            CallSafely(c, "OnDisable", &Component::OnDisable);
        }
    // Components that never awoke get no OnDestroy; ReleaseTree marks them destroyed.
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
            // A _listIndex of 0 or more is a slot in _components; -2 and below encode slot -index
            // - 2 of _newComponents, so -2 is slot 0 and -5 is slot 3. Slots are nulled, not
            // erased, which keeps the other stored indices valid.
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
    // An object can't exist without its Transform, so destroying that takes the whole object.
    if (typeid(c) == typeid(Transform)) {
        DestroyObjectNow(c.gameObject());
        return;
    }
    Ref<Component> self(&c);
    if (c._enabledCalled) {
        c._enabledCalled = false;
        CallSafely(&c, "OnDisable", &Component::OnDisable);
    }
    // OnDisable may have destroyed this component, so the handle is tested before c is touched.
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
        // Indexed, with the target copied out, because hooks may append to the queue and
        // reallocate it.
        for (size_t i = 0; i < _destroyQueue.size(); ++i) {
            if (_destroyQueue[i].time > _clock.time) continue;
            Ref<Object> target = _destroyQueue[i].target;
            // An unassigned handle marks the entry as handled for the erase below; entries not yet
            // due keep theirs.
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

}  // namespace platform
