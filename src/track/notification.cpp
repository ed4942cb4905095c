// Subscriber list of a Notification: dead owners are skipped, removals during a call are
// deferred until the outermost call ends.
#include "track/notification.h"

#include <algorithm>

namespace twinblade {

void Notification::Subscribe(const platform::Component& owner, Handler handler, int tag) {
    Entry e;
    e.handler = std::move(handler);
    e.owner = platform::Ref<platform::Component>(&owner);
    e.owned = true;
    e.tag = tag;
    e.id = _nextId++;
    _entries.push_back(std::move(e));
}

void Notification::Unsubscribe(const platform::Component& owner, int tag) {
    for (auto& e : _entries)
        if (e.owned && e.tag == tag && e.owner == &owner) e.removed = true;
    Compact();
}

uint32_t Notification::Subscribe(Handler handler) {
    Entry e;
    e.handler = std::move(handler);
    const uint32_t id = e.id = _nextId++;
    _entries.push_back(std::move(e));
    return id;
}

void Notification::Unsubscribe(uint32_t id) {
    for (auto& e : _entries)
        if (e.id == id) e.removed = true;
    Compact();
}

bool Notification::HasSubscribers() const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [this](const Entry& e) { return Alive(e); });
}

bool Notification::IsSubscribed(const platform::Component& owner, int tag) const {
    return std::any_of(_entries.begin(), _entries.end(), [&](const Entry& e) {
        return Alive(e) && e.owned && e.tag == tag && e.owner == &owner;
    });
}

void Notification::Invoke() {
    // Keeps the count right when a handler throws (the frame loop logs and goes on).
    struct Depth {
        Notification* n;
        ~Depth() {
            --n->_invoking;
            n->Compact();
        }
    } depth{this};
    ++_invoking;
    const size_t count = _entries.size();
    for (size_t i = 0; i < count && i < _entries.size(); ++i) {
        if (!Alive(_entries[i])) continue;
        // A handler may add subscribers (growing the list), so it runs from a copy.
        Handler h = _entries[i].handler;
        h();
    }
}

void Notification::Compact() {
    if (_invoking > 0) return;
    std::erase_if(_entries, [this](const Entry& e) { return !Alive(e); });
}

}  // namespace twinblade
