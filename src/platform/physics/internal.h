// What the physics world's files share: conversions to and from Bullet, the broadphase tags,
// and the tables of colliders and bodies kept beside Bullet's world.
#pragma once

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics.h"

namespace platform {
namespace physics_internal {

inline btVector3 ToBt(const Vector3& v) {
    return {v.x, v.y, v.z};
}
inline Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const Quaternion& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quaternion FromBt(const btQuaternion& q) {
    return Quaternion(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(const Vector3& p, const Quaternion& q) {
    return btTransform(ToBt(q), ToBt(p));
}

// Broadphase proxies carry what the pair filter needs: the group holds these bits and the layer
// (from bit kLayerShift), the mask holds the owner key (the body, or the object of a collider
// without a body), so colliders of one owner never pair.
inline constexpr int kStatic = 1, kKinematic = 2, kDynamic = 4, kTrigger = 8, kNoShape = 16;
inline constexpr int kLayerShift = 8;
inline int LayerBits(int layer) {
    return (layer >= 0 && layer < 32 ? layer : 0) << kLayerShift;
}
inline constexpr int kBodyOwner = 0x40000000;

// Sweeps need an end point: "infinitely far" is this far.
inline constexpr float kFarAway = 1.0e4f;

inline uint64_t HandleOf(const Object& o) {
    return uint64_t(o.slotIndex()) << 32 | o.slotGeneration();
}

inline float MaxComponent(const Vector3& v) {
    return std::max(v.x, std::max(v.y, v.z));
}
inline float MinComponent(const Vector3& v) {
    return std::min(v.x, std::min(v.y, v.z));
}

inline bool Near(const Vector3& a, const Vector3& b) {
    return SqrMagnitude(a - b) <= 1e-10f;
}
inline bool Near(const Quaternion& a, const Quaternion& b) {
    return std::abs(glm::dot(a, b)) >= 1.f - 1e-7f;
}

// Game engines' drag slows by v' = v / (1 + drag * dt), about exp(-drag * dt); Bullet's damping
// d gives v' = v * (1 - d)^dt.
inline float DampingFromDrag(float drag) {
    return std::clamp(1.f - std::exp(-std::max(drag, 0.f)), 0.f, 1.f);
}

inline int TorqueSlot(ForceMode mode) {
    switch (mode) {
        case ForceMode::Force:
            return 0;
        case ForceMode::Impulse:
            return 1;
        case ForceMode::VelocityChange:
            return 2;
        case ForceMode::Acceleration:
            return 3;
    }
    return 0;
}

}  // namespace physics_internal

// Only the physics files include this header.
using namespace physics_internal;

// ---------------------------------------------------------------------------------------------
// Tables

struct PhysicsWorld::ShapeHolder {
    std::unique_ptr<btCollisionShape> shape;
    // Triangle meshes: Bullet reads these arrays in place.
    std::unique_ptr<btTriangleIndexVertexArray> triangles;
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    // Where the shape's own origin sits in the collider's space (a hull is centred on itself).
    Vector3 offset{0.f};
};

struct PhysicsWorld::PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (p0->m_collisionFilterMask == p1->m_collisionFilterMask) return false;  // one owner
        const int any = p0->m_collisionFilterGroup | p1->m_collisionFilterGroup;
        if (any & kNoShape) return false;
        // Pairs with a trigger are reported; solid pairs matter only when one side is dynamic.
        if (!(any & (kTrigger | kDynamic))) return false;
        return LayersCollide((p0->m_collisionFilterGroup >> kLayerShift) & 31,
                             (p1->m_collisionFilterGroup >> kLayerShift) & 31);
    }
};

struct PhysicsWorld::ColliderEntry {
    Ref<Collider> collider;
    std::unique_ptr<ShapeHolder> holder;        // null: no shape (no mesh, nothing to collide)
    std::unique_ptr<btCollisionObject> object;  // colliders standing alone in the world
    ColliderShape shape;                        // as built
    Vector3 scale{1.f};                         // lossy scale the shape was built with
    Vector3 offset{0.f};    // the shape's origin in the collider's space, scaled
    Vector3 position{0.f};  // the shape's placement as last pushed
    Quaternion rotation = kIdentity;
    Vector3 childPosition{0.f};  // body members: placement in the body object's frame
    Quaternion childRotation = kIdentity;
    // The collider's own transform as last read, to skip unmoved root colliders quickly.
    Vector3 localPosition{0.f};
    Quaternion localRotation = kIdentity;
    Vector3 localScale{1.f};
    uint32_t refreshes = 0;
    // Which of our collider types it is, to compare its fields without building a shape.
    enum class Type : uint8_t { Box, Sphere, Capsule, Mesh, Other } type = Type::Other;
    int body = -1;   // the body it moves with
    int child = -1;  // index in that body's compound
    int owner = 0;
    bool trigger = false;
    bool alive = false;
    bool dirty = false;
};

struct PhysicsWorld::BodyEntry {
    Ref<Rigidbody> rb;
    std::unique_ptr<btCompoundShape> compound;  // several shapes (or none); one is used as is
    std::unique_ptr<btRigidBody> body;
    std::vector<int> children;  // solid colliders, in compound order
    std::vector<int> members;   // every collider moving with it
    // Bullet's body frame (at the centre of mass) in the object's frame: the shape's own frame
    // for a single shape, the middle of the shapes' bounds for several.
    Vector3 comPosition{0.f};
    Quaternion comRotation = kIdentity;
    Pose current;  // object pose read before this step
    Pose written;  // object pose after the last write-back
    // Its local placement after the last write-back: a dynamic body whose own transform is as
    // written was carried by a parent, not moved by hand.
    Vector3 writtenLocalPosition{0.f};
    Quaternion writtenLocalRotation = kIdentity;
    Vector3 targetPosition{0.f};
    Quaternion targetRotation = kIdentity;
    bool hasTarget = false;
    int depth = 0;
    // Tuning as applied, to notice changes.
    float mass = 0.f, drag = 0.f, angularDrag = 0.f;
    float thickness = 0.f;  // the body's thinnest extent, for continuous detection
    float reach = 0.f;      // its farthest point from the centre of mass
    bool useGravity = true, kinematic = false;
    bool inWorld = false;
    bool alive = false;
    bool dirty = false;
};

struct PhysicsWorld::JointEntry {
    Ref<CharacterJoint> joint;
    std::unique_ptr<btTypedConstraint> constraint;  // null until both bodies are built
    int body = -1, connected = -1;                  // the bodies it holds (connected: -1, world)
    bool inWorld = false;
    bool alive = false;
};

}  // namespace platform
