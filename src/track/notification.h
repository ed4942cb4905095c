// A notification that scene objects subscribe to (path updated, follower placed...). A handler
// tied to a component is dropped once that component is destroyed, so a subscriber may die
// without unsubscribing. Copying an object that holds one never copies its subscribers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/scene.h"

namespace twinblade {

class Notification {
  public:
    using Handler = std::function<void()>;

    Notification() = default;
    // A copy starts without subscribers; assigning keeps the target's own subscribers.
    Notification(const Notification&) {}
    Notification(Notification&&) noexcept {}
    Notification& operator=(const Notification&) { return *this; }
    Notification& operator=(Notification&&) noexcept { return *this; }

    // Subscribes `handler` on behalf of `owner`; `tag` tells apart several handlers of one owner.
    // The handler is skipped and dropped once the owner no longer exists.
    void Subscribe(const platform::Component& owner, Handler handler, int tag = 0);
    // Removes the owner's handler with that tag (nothing when there is none).
    void Unsubscribe(const platform::Component& owner, int tag = 0);
    // A handler not tied to a component; returns the id that unsubscribes it.
    uint32_t Subscribe(Handler handler);
    void Unsubscribe(uint32_t id);

    // True while at least one subscriber is alive.
    bool HasSubscribers() const;
    // True when `owner` holds a live subscription with that tag.
    bool IsSubscribed(const platform::Component& owner, int tag = 0) const;
    // Calls every live handler, in subscription order. Handlers may subscribe or unsubscribe
    // while it runs; those added during a call first run on the next one.
    void Invoke();
    void Clear() { _entries.clear(); }

  private:
    struct Entry {
        Handler handler;
        platform::Ref<platform::Component> owner;
        bool owned = false;
        int tag = 0;
        uint32_t id = 0;
        bool removed = false;
    };
    bool Alive(const Entry& e) const { return !e.removed && (!e.owned || e.owner); }
    void Compact();

    std::vector<Entry> _entries;
    uint32_t _nextId = 1;
    int _invoking = 0;
};

}  // namespace twinblade
