// Instantiate: copies of object trees, with the handles inside them pointed at the copies.
#include <unordered_map>

#include "platform/log.h"
#include "platform/scene/internal.h"

namespace platform {

namespace {

thread_local const std::unordered_map<uint64_t, uint64_t>* g_remap = nullptr;

uint64_t Key(uint32_t index, uint32_t generation) {
    return (static_cast<uint64_t>(index) << 32) | generation;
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

}  // namespace platform
