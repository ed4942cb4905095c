// Trigger pairs: the overlaps of each step compared with the last, and the notices sent for them.
#include "platform/physics/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Trigger pairs

int PhysicsWorld::EntryOf(const btCollisionObject* object, int childIndex) const {
    const int tag = object->getUserIndex3();
    if (tag >= 0) return tag < static_cast<int>(_colliders.size()) ? tag : -1;
    const int b = -1 - tag;
    if (b >= static_cast<int>(_bodies.size())) return -1;
    const BodyEntry& be = _bodies[b];
    if (!be.compound) return be.children.size() == 1 ? be.children[0] : -1;  // its one shape
    if (childIndex < 0 || childIndex >= static_cast<int>(be.children.size())) return -1;
    return be.children[childIndex];
}

Collider* PhysicsWorld::ColliderOf(uint64_t handle) {
    Object* o = detail::LookupSlot(static_cast<uint32_t>(handle >> 32),
                                   static_cast<uint32_t>(handle & 0xffffffffu));
    return static_cast<Collider*>(o);  // a handle of a collider only ever finds that collider
}

void PhysicsWorld::CollectPairs() {
    _currentPairs.clear();
    const int n = _dispatcher->getNumManifolds();
    for (int k = 0; k < n; ++k) {
        const btPersistentManifold* m = _dispatcher->getManifoldByIndexInternal(k);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (!((o0->getCollisionFlags() | o1->getCollisionFlags()) &
              btCollisionObject::CF_NO_CONTACT_RESPONSE))
            continue;
        const btManifoldPoint* touching = nullptr;
        for (int p = 0; p < m->getNumContacts(); ++p)
            if (m->getContactPoint(p).getDistance() <= 0.f) {
                touching = &m->getContactPoint(p);
                break;
            }
        if (!touching) continue;
        // A body's manifolds are per compound child, so any point names the child.
        const int e0 = EntryOf(o0, touching->m_index0);
        const int e1 = EntryOf(o1, touching->m_index1);
        if (e0 < 0 || e1 < 0) continue;
        const Collider* c0 = _colliders[e0].collider.get();
        const Collider* c1 = _colliders[e1].collider.get();
        if (!c0 || !c1 || c0 == c1) continue;
        const uint64_t a = HandleOf(*c0), b = HandleOf(*c1);
        _currentPairs.push_back({std::min(a, b), std::max(a, b), true});
    }
    std::sort(_currentPairs.begin(), _currentPairs.end());
    _currentPairs.erase(std::unique(_currentPairs.begin(), _currentPairs.end()),
                        _currentPairs.end());
}

bool PhysicsWorld::Receivable(const Collider& c) const {
    return c._entry >= 0 && c.isActiveAndEnabled() && !c.gameObject().engine().IsDestroyPending(c);
}

void PhysicsWorld::DispatchNotices() {
    // Diff with the previous step: both sorted by pair.
    _events.clear();
    size_t i = 0, j = 0;
    while (i < _pairs.size() || j < _currentPairs.size()) {
        if (j == _currentPairs.size() || (i < _pairs.size() && _pairs[i] < _currentPairs[j])) {
            _events.push_back({Notice::Exit, _pairs[i].a, _pairs[i].b});
            ++i;
        } else if (i == _pairs.size() || _currentPairs[j] < _pairs[i]) {
            _events.push_back({Notice::Enter, _currentPairs[j].a, _currentPairs[j].b});
            ++j;
        } else {
            _events.push_back({Notice::Stay, _currentPairs[j].a, _currentPairs[j].b});
            ++i;
            ++j;
        }
    }
    std::swap(_pairs, _currentPairs);
    if (_events.empty()) return;

    _dispatching = true;
    bool dropped = false;
    for (const TriggerEvent& ev : _events) {
        const bool toA = Deliver(ev.kind, ev.a, ev.b);
        const bool toB = Deliver(ev.kind, ev.b, ev.a);
        // A pair whose enter reached nobody is forgotten, so it never stays or exits either.
        if (ev.kind == Notice::Enter && !toA && !toB) {
            auto it = std::lower_bound(_pairs.begin(), _pairs.end(), TriggerPair{ev.a, ev.b, true});
            if (it != _pairs.end() && it->a == ev.a && it->b == ev.b) {
                it->live = false;
                dropped = true;
            }
        }
    }
    _dispatching = false;
    if (dropped) std::erase_if(_pairs, [](const TriggerPair& p) { return !p.live; });
}

// Sends one notice about `other` to the side of `self`: every component of its object, then of
// the object of its body when that is another one. True when the side was eligible.
bool PhysicsWorld::Deliver(Notice kind, uint64_t self, uint64_t other) {
    Collider* me = nullptr;
    Collider* them = nullptr;
    auto eligible = [&] {
        me = ColliderOf(self);
        them = ColliderOf(other);
        if (!me || !them || !Receivable(*me)) return false;
        // An exit also tells about a collider that was disabled; enter and stay need both.
        return kind == Notice::Exit || Receivable(*them);
    };
    if (!eligible()) return false;

    // The transforms and the collider itself do nothing with a notice.
    _receivers.clear();
    auto gather = [&](const GameObject& g) {
        for (auto& comp : g.components())
            if (Component* c = comp.get(); c != &g.transform() && c != me)
                _receivers.emplace_back(c);
    };
    gather(me->gameObject());
    const ColliderEntry& e = _colliders[me->_entry];
    if (e.body >= 0)
        if (Rigidbody* rb = _bodies[e.body].rb.get(); rb && &rb->gameObject() != &me->gameObject())
            gather(rb->gameObject());

    bool called = false;
    for (size_t k = 0; k < _receivers.size(); ++k) {
        if (called && !eligible()) break;  // the last callback took this side away
        Component* c = _receivers[k].get();
        if (!c || !c->gameObject().activeInHierarchy()) continue;
        called = true;
        try {
            switch (kind) {
                case Notice::Enter:
                    c->OnTriggerEnter(*them);
                    break;
                case Notice::Stay:
                    c->OnTriggerStay(*them);
                    break;
                case Notice::Exit:
                    c->OnTriggerExit(*them);
                    break;
            }
        } catch (...) {
            Engine::ReportException(c, kind == Notice::Enter  ? "OnTriggerEnter"
                                       : kind == Notice::Stay ? "OnTriggerStay"
                                                              : "OnTriggerExit");
        }
    }
    return true;
}

}  // namespace platform
