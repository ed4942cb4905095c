// Which layers meet: the pair filter reads this table when a pair of colliders starts to overlap.
#include <array>

#include "platform/content.h"
#include "platform/physics/internal.h"

namespace platform {
namespace {

std::array<uint32_t, 32>& Matrix() {
    static std::array<uint32_t, 32> matrix = [] {
        std::array<uint32_t, 32> m;
        m.fill(~0u);
        // The runner's ragdoll meets the road's floor and itself, nothing else: no blade,
        // trigger, pickup, obstacle or flying piece ever feels a limb. The road's floor is there
        // for the ragdoll only; cut pieces keep flying through the road as they always did.
        const int ragdoll = Layers::NameToLayer("Ragdoll");
        const int road = Layers::NameToLayer("Road");
        if (ragdoll >= 0 && road >= 0) {
            for (int l = 0; l < 32; ++l) {
                const bool withRagdoll = l == ragdoll || l == road;
                if (!withRagdoll) {
                    m[ragdoll] &= ~(1u << l);
                    m[l] &= ~(1u << ragdoll);
                }
                if (l != ragdoll) {
                    m[road] &= ~(1u << l);
                    m[l] &= ~(1u << road);
                }
            }
        }
        // Scenery (gates, arches) is there for queries only: no body, trigger or blade meets it.
        if (const int scenery = Layers::NameToLayer("Scenery"); scenery >= 0) {
            m[scenery] = 0u;
            for (int l = 0; l < 32; ++l) m[l] &= ~(1u << scenery);
        }
        return m;
    }();
    return matrix;
}

bool ValidLayer(int layer) {
    return layer >= 0 && layer < 32;
}

}  // namespace

bool PhysicsWorld::LayersCollide(int layer1, int layer2) {
    if (!ValidLayer(layer1) || !ValidLayer(layer2)) return true;
    return (Matrix()[layer1] >> layer2) & 1u;
}

void PhysicsWorld::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    if (!ValidLayer(layer1) || !ValidLayer(layer2)) return;
    auto& m = Matrix();
    if (ignore) {
        m[layer1] &= ~(1u << layer2);
        m[layer2] &= ~(1u << layer1);
    } else {
        m[layer1] |= 1u << layer2;
        m[layer2] |= 1u << layer1;
    }
}

int PhysicsWorld::BodyLayer(int b) const {
    const BodyEntry& be = _bodies[b];
    for (int i : be.children)
        if (const Collider* c = _colliders[i].collider.get()) return c->gameObject().layer;
    const Rigidbody* rb = be.rb.get();
    return rb ? rb->gameObject().layer : 0;
}

}  // namespace platform
