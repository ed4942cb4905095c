// The collider components and what a hit says about its collider.
#include "platform/physics/internal.h"
#include "platform/render.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Colliders

Collider::~Collider() = default;

void Collider::OnEnable() {
    gameObject().engine().Service<PhysicsWorld>().AddCollider(*this);
}

void Collider::OnDisable() {
    if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->RemoveCollider(*this);
}

// Only counts the request; no shape is rebuilt here.
void Collider::Refresh() {
    ++_refreshes;
}

// The world's table answers while the entry is up to date. Otherwise the hierarchy is searched
// from the collider's own object upwards, so the nearest active body wins and a disabled one is
// passed over.
Rigidbody* Collider::attachedRigidbody() const {
    if (_entry >= 0)
        if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) {
            const auto& e = w->_colliders[_entry];
            // A dirty entry may still name the body it had before, so it is not asked.
            if (!e.dirty) return e.body >= 0 ? w->_bodies[e.body].rb.get() : nullptr;
        }
    // Not built yet: the body it will join.
    for (const GameObject* g = &gameObject(); g; g = g->parentObject())
        if (auto* rb = g->GetComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

// Sizes are given as the component has them, in the collider's own space, with no scale applied.
ColliderShape BoxCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Box;
    s.center = center;
    s.size = size;
    return s;
}

ColliderShape SphereCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Sphere;
    s.center = center;
    s.radius = radius;
    return s;
}

ColliderShape CapsuleCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Capsule;
    s.center = center;
    s.radius = radius;
    s.height = height;
    s.direction = direction;
    return s;
}

ColliderShape MeshCollider::Shape() const {
    ColliderShape s;
    s.kind = convex ? ColliderShape::Kind::ConvexMesh : ColliderShape::Kind::TriangleMesh;
    // A borrowed pointer: the component's reference keeps the mesh. It is null when none is set.
    s.mesh = sharedMesh.get();
    return s;
}

void MeshCollider::Awake() {
    // A mesh assigned beforehand wins; the filter's mesh only fills the gap.
    if (!sharedMesh)
        if (auto* filter = GetComponent<MeshFilter>()) sharedMesh = filter->sharedMesh;
}

Rigidbody* RaycastHit::rigidbody() const {
    // The collider may be gone by the time the hit is read, and then there is no body to name.
    Collider* c = collider.get();
    return c ? c->attachedRigidbody() : nullptr;
}

Transform* RaycastHit::transform() const {
    Collider* c = collider.get();
    return c ? &c->transform() : nullptr;
}

}  // namespace platform
