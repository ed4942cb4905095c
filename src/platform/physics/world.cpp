// PhysicsWorld: Bullet's world, the tables of colliders and bodies kept beside it, the step with
// its push / write-back, the trigger-pair diff and its notifications, and the scene queries.
#include "platform/physics.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/render.h"

namespace platform {
namespace {

btVector3 ToBt(const Vector3& v) {
    return {v.x, v.y, v.z};
}
Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion ToBt(const Quaternion& q) {
    return {q.x, q.y, q.z, q.w};
}
Quaternion FromBt(const btQuaternion& q) {
    return Quaternion(q.w(), q.x(), q.y(), q.z());
}
btTransform ToBt(const Vector3& p, const Quaternion& q) {
    return btTransform(ToBt(q), ToBt(p));
}

// Broadphase proxies carry what the pair filter needs: the group holds these bits, the mask
// holds the owner key (the body, or the object of a collider without a body), so colliders of
// one owner never pair.
constexpr int kStatic = 1, kKinematic = 2, kDynamic = 4, kTrigger = 8, kNoShape = 16;
constexpr int kBodyOwner = 0x40000000;

// Sweeps need an end point: "infinitely far" is this far.
constexpr float kFarAway = 1.0e4f;

uint64_t HandleOf(const Object& o) {
    return uint64_t(o.slotIndex()) << 32 | o.slotGeneration();
}

float MaxComponent(const Vector3& v) {
    return std::max(v.x, std::max(v.y, v.z));
}
float MinComponent(const Vector3& v) {
    return std::min(v.x, std::min(v.y, v.z));
}

bool Near(const Vector3& a, const Vector3& b) {
    return SqrMagnitude(a - b) <= 1e-10f;
}
bool Near(const Quaternion& a, const Quaternion& b) {
    return std::abs(glm::dot(a, b)) >= 1.f - 1e-7f;
}

// Game engines' drag slows by v' = v / (1 + drag * dt), about exp(-drag * dt); Bullet's damping
// d gives v' = v * (1 - d)^dt.
float DampingFromDrag(float drag) {
    return std::clamp(1.f - std::exp(-std::max(drag, 0.f)), 0.f, 1.f);
}

int TorqueSlot(ForceMode mode) {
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

// Bullet's solver grows its work arrays to the most contacts seen so far, allocating whenever a
// scene reaches a new high; starting them at a level's size keeps steps from allocating.
class ReservedSolver final : public btSequentialImpulseConstraintSolver {
  public:
    ReservedSolver() {
        m_tmpSolverBodyPool.reserve(256);
        m_tmpSolverContactConstraintPool.reserve(1024);
        m_tmpSolverContactFrictionConstraintPool.reserve(2048);
        m_tmpSolverContactRollingFrictionConstraintPool.reserve(256);
        m_tmpSolverNonContactConstraintPool.reserve(64);
        m_orderTmpConstraintPool.reserve(1024);
        m_orderFrictionConstraintPool.reserve(2048);
        m_orderNonContactConstraintPool.reserve(64);
        m_tmpConstraintSizesPool.reserve(64);
    }
};

}  // namespace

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
        return (any & (kTrigger | kDynamic)) != 0;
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
    Vector3 targetPosition{0.f};
    Quaternion targetRotation = kIdentity;
    bool hasTarget = false;
    int depth = 0;
    // Tuning as applied, to notice changes.
    float mass = 0.f, drag = 0.f, angularDrag = 0.f;
    bool useGravity = true, kinematic = false;
    bool inWorld = false;
    bool alive = false;
    bool dirty = false;
};

// ---------------------------------------------------------------------------------------------
// Construction

PhysicsWorld::PhysicsWorld() {
    _pairFilter = std::make_unique<PairFilter>();
    _configuration = std::make_unique<btDefaultCollisionConfiguration>();
    _dispatcher = std::make_unique<btCollisionDispatcher>(_configuration.get());
    _broadphase = std::make_unique<btDbvtBroadphase>();
    _broadphase->getOverlappingPairCache()->setOverlapFilterCallback(_pairFilter.get());
    _solver = std::make_unique<ReservedSolver>();
    _world = std::make_unique<btDiscreteDynamicsWorld>(_dispatcher.get(), _broadphase.get(),
                                                       _solver.get(), _configuration.get());
    _world->setGravity(btVector3(0.f, -9.81f, 0.f));
    // Static colliders sleep and are updated only when they move.
    _world->setForceUpdateAllAabbs(false);

    _colliders.reserve(1024);
    _freeColliders.reserve(1024);
    _bodies.reserve(128);
    _freeBodies.reserve(128);
    _dirtyColliders.reserve(1024);
    _dirtyBodies.reserve(128);
    _writeOrder.reserve(128);
    _wokenStatics.reserve(1024);
    _graveyard.reserve(256);
    _pairs.reserve(512);
    _currentPairs.reserve(512);
    _events.reserve(512);
    _receivers.reserve(64);
}

PhysicsWorld::~PhysicsWorld() {
    for (auto& b : _bodies)
        if (b.inWorld) _world->removeRigidBody(b.body.get());
    for (auto& e : _colliders)
        if (e.object) _world->removeCollisionObject(e.object.get());
    for (auto& e : _colliders)
        if (Collider* c = e.collider.get()) c->_entry = -1;
    for (auto& b : _bodies)
        if (Rigidbody* rb = b.rb.get()) rb->_body = -1;
    _colliders.clear();
    _bodies.clear();
    _graveyard.clear();
}

Vector3 PhysicsWorld::gravity() const {
    return FromBt(_world->getGravity());
}
void PhysicsWorld::SetGravity(const Vector3& g) {
    _world->setGravity(ToBt(g));
    for (auto& b : _bodies)
        if (b.body && b.inWorld && !b.kinematic && b.useGravity) {
            b.body->setGravity(ToBt(g));
            b.body->activate(true);
        }
}

size_t PhysicsWorld::colliderCount() const {
    return _colliders.size() - _freeColliders.size();
}
size_t PhysicsWorld::bodyCount() const {
    return _bodies.size() - _freeBodies.size();
}

// ---------------------------------------------------------------------------------------------
// Placement

PhysicsWorld::Pose PhysicsWorld::WorldPose(const Transform& t) {
    Pose p{t.localPosition, t.localRotation, t.localScale};
    for (const GameObject* g = t.gameObject().parentObject(); g; g = g->parentObject()) {
        const Transform& pt = g->transform();
        p.position = pt.localPosition + pt.localRotation * (pt.localScale * p.position);
        p.rotation = pt.localRotation * p.rotation;
        p.scale = pt.localScale * p.scale;
    }
    return p;
}

PhysicsWorld::Pose PhysicsWorld::ShapePose(const Collider& c, const ColliderShape& shape,
                                           const Vector3& offset) {
    Pose p = WorldPose(c.transform());
    p.position += p.rotation * (shape.center * p.scale + offset);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Registration (from the components' OnEnable / OnDisable)

void PhysicsWorld::AddCollider(Collider& c) {
    if (c._entry >= 0) return;
    int i;
    if (!_freeColliders.empty()) {
        i = _freeColliders.back();
        _freeColliders.pop_back();
    } else {
        i = static_cast<int>(_colliders.size());
        _colliders.emplace_back();
    }
    ColliderEntry& e = _colliders[i];
    e = ColliderEntry{};
    e.collider = &c;
    e.alive = true;
    c._entry = i;
    MarkDirty(i);
}

void PhysicsWorld::MarkDirty(int i) {
    ColliderEntry& e = _colliders[i];
    if (!e.alive || e.dirty) return;
    e.dirty = true;
    _dirtyColliders.push_back(i);
}

void PhysicsWorld::RemoveCollider(Collider& c) {
    const int i = c._entry;
    if (i < 0) return;
    c._entry = -1;
    DetachCollider(i);
    FreeCollider(i);
}

void PhysicsWorld::FreeCollider(int i) {
    ColliderEntry& e = _colliders[i];
    if (e.holder) _graveyard.push_back(std::move(e.holder));
    e = ColliderEntry{};
    _freeColliders.push_back(i);
}

// Takes a collider out of Bullet and out of its body; the body's compound is rebuilt before
// Bullet runs again (the old shape waits in the graveyard until then).
void PhysicsWorld::DetachCollider(int i) {
    ColliderEntry& e = _colliders[i];
    if (e.object) {
        _world->removeCollisionObject(e.object.get());
        e.object.reset();
    }
    if (e.body >= 0) {
        BodyEntry& b = _bodies[e.body];
        std::erase(b.members, i);
        if (e.child >= 0) {
            std::erase(b.children, i);
            if (!b.dirty) {
                b.dirty = true;
                _dirtyBodies.push_back(e.body);
            }
        }
    }
    e.body = -1;
    e.child = -1;
    if (e.holder) _graveyard.push_back(std::move(e.holder));
}

void PhysicsWorld::AddBody(Rigidbody& rb) {
    if (rb._body >= 0) return;
    int b;
    if (!_freeBodies.empty()) {
        b = _freeBodies.back();
        _freeBodies.pop_back();
    } else {
        b = static_cast<int>(_bodies.size());
        _bodies.emplace_back();
    }
    BodyEntry& be = _bodies[b];
    be = BodyEntry{};
    be.rb = &rb;
    be.alive = true;
    be.dirty = true;
    for (const GameObject* g = rb.gameObject().parentObject(); g; g = g->parentObject()) ++be.depth;
    rb._body = b;
    _dirtyBodies.push_back(b);
    _writeOrderDirty = true;
    // The colliders at and below it now move with it.
    struct Walk {
        PhysicsWorld& w;
        void operator()(const GameObject& g) const {
            for (auto& comp : g.components())
                if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->_entry >= 0)
                    w.MarkDirty(c->_entry);
            for (auto& ch : g.children()) (*this)(*ch);
        }
    };
    Walk{*this}(rb.gameObject());
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
    const int b = rb._body;
    if (b < 0) return;
    rb._body = -1;
    BodyEntry& be = _bodies[b];
    if (be.inWorld) _world->removeRigidBody(be.body.get());
    be.inWorld = false;
    // Its colliders stand alone again (or join a body further up).
    while (!be.members.empty()) {
        const int m = be.members.back();
        DetachCollider(m);
        MarkDirty(m);
    }
    be.body.reset();
    be.compound.reset();
    be = BodyEntry{};
    _freeBodies.push_back(b);
    _writeOrderDirty = true;
}

void PhysicsWorld::ModeChanged(Rigidbody& rb) {
    if (rb._body < 0) return;
    BodyEntry& be = _bodies[rb._body];
    if (be.body && !be.dirty) ApplyBodyMode(rb._body);
}

void PhysicsWorld::OnComponentDestroyed(Component& c) {
    if (auto* col = dynamic_cast<Collider*>(&c)) {
        RemoveCollider(*col);
    } else if (auto* rb = dynamic_cast<Rigidbody*>(&c)) {
        RemoveBody(*rb);
    }
}

// ---------------------------------------------------------------------------------------------
// Building

namespace {

std::unique_ptr<btCollisionShape> MakeConvexHull(const Mesh& mesh, const Vector3& scale,
                                                 Vector3& offset) {
    if (mesh.vertices.empty()) return nullptr;
    std::vector<btScalar> points;
    points.reserve(mesh.vertices.size() * 3);
    for (const Vector3& v : mesh.vertices) {
        const Vector3 s = v * scale;
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) continue;
        points.push_back(s.x);
        points.push_back(s.y);
        points.push_back(s.z);
    }
    if (points.empty()) return nullptr;
    // Centred on itself, so that a body made of it turns about its middle.
    Vector3 mn(points[0], points[1], points[2]), mx = mn;
    for (size_t i = 0; i < points.size(); i += 3) {
        mn = glm::min(mn, Vector3(points[i], points[i + 1], points[i + 2]));
        mx = glm::max(mx, Vector3(points[i], points[i + 1], points[i + 2]));
    }
    offset = (mn + mx) * 0.5f;
    for (size_t i = 0; i < points.size(); i += 3) {
        points[i] -= offset.x;
        points[i + 1] -= offset.y;
        points[i + 2] -= offset.z;
    }
    // Only the hull's corners: a support query walks every point it keeps.
    btConvexHullComputer hull;
    hull.compute(points.data(), 3 * sizeof(btScalar), static_cast<int>(points.size() / 3), 0.f,
                 0.f);
    auto shape = std::make_unique<btConvexHullShape>();
    if (hull.vertices.size() > 0) {
        for (int i = 0; i < hull.vertices.size(); ++i) shape->addPoint(hull.vertices[i], false);
    } else {
        for (size_t i = 0; i < points.size(); i += 3)
            shape->addPoint(btVector3(points[i], points[i + 1], points[i + 2]), false);
    }
    shape->recalcLocalAabb();
    shape->setMargin(0.01f);
    return shape;
}

}  // namespace

void PhysicsWorld::BuildCollider(int i) {
    ColliderEntry& e = _colliders[i];
    e.dirty = false;
    Collider* c = e.collider.get();
    if (!c) {
        DetachCollider(i);
        FreeCollider(i);
        return;
    }
    DetachCollider(i);
    const ColliderShape s = c->Shape();
    const Pose wp = WorldPose(c->transform());
    e.type = dynamic_cast<const BoxCollider*>(c)       ? ColliderEntry::Type::Box
             : dynamic_cast<const SphereCollider*>(c)  ? ColliderEntry::Type::Sphere
             : dynamic_cast<const CapsuleCollider*>(c) ? ColliderEntry::Type::Capsule
             : dynamic_cast<const MeshCollider*>(c)    ? ColliderEntry::Type::Mesh
                                                       : ColliderEntry::Type::Other;
    e.shape = s;
    e.scale = wp.scale;
    e.trigger = c->isTrigger;
    e.refreshes = c->_refreshes;
    e.localPosition = c->transform().localPosition;
    e.localRotation = c->transform().localRotation;
    e.localScale = c->transform().localScale;

    // The shape, with the object's scale baked in.
    auto holder = std::make_unique<ShapeHolder>();
    const Vector3 as = glm::abs(wp.scale);
    switch (s.kind) {
        case ColliderShape::Kind::None:
            break;
        case ColliderShape::Kind::Box: {
            const Vector3 half = glm::max(glm::abs(s.size) * as * 0.5f, Vector3(1e-4f));
            auto box = std::make_unique<btBoxShape>(ToBt(half));
            box->setMargin(std::min(0.04f, 0.2f * MinComponent(half)));
            holder->shape = std::move(box);
            break;
        }
        case ColliderShape::Kind::Sphere:
            holder->shape = std::make_unique<btSphereShape>(
                std::max(std::abs(s.radius) * MaxComponent(as), 1e-4f));
            break;
        case ColliderShape::Kind::Capsule: {
            const int axis = std::clamp(s.direction, 0, 2);
            float across = 0.f;
            for (int k = 0; k < 3; ++k)
                if (k != axis) across = std::max(across, as[k]);
            const float r = std::max(std::abs(s.radius) * across, 1e-4f);
            const float h = std::max(std::abs(s.height) * as[axis] - 2.f * r, 0.f);
            if (axis == 0)
                holder->shape = std::make_unique<btCapsuleShapeX>(r, h);
            else if (axis == 2)
                holder->shape = std::make_unique<btCapsuleShapeZ>(r, h);
            else
                holder->shape = std::make_unique<btCapsuleShape>(r, h);
            break;
        }
        case ColliderShape::Kind::ConvexMesh:
            if (s.mesh) holder->shape = MakeConvexHull(*s.mesh, wp.scale, holder->offset);
            break;
        case ColliderShape::Kind::TriangleMesh:
            if (s.mesh) {
                const Mesh& m = *s.mesh;
                const int nv = static_cast<int>(m.vertices.size());
                holder->vertices.reserve(m.vertices.size() * 3);
                for (const Vector3& v : m.vertices) {
                    const Vector3 sv = v * wp.scale;
                    holder->vertices.push_back(sv.x);
                    holder->vertices.push_back(sv.y);
                    holder->vertices.push_back(sv.z);
                }
                auto usable = [&](int32_t k) {
                    return k >= 0 && k < nv && std::isfinite(holder->vertices[3 * k]) &&
                           std::isfinite(holder->vertices[3 * k + 1]) &&
                           std::isfinite(holder->vertices[3 * k + 2]);
                };
                bool badIndex = false;
                for (const auto& sub : m.subMeshes)
                    for (size_t t = 0; t + 2 < sub.size(); t += 3) {
                        if (!usable(sub[t]) || !usable(sub[t + 1]) || !usable(sub[t + 2])) {
                            badIndex = true;
                            continue;
                        }
                        holder->indices.insert(holder->indices.end(),
                                               {sub[t], sub[t + 1], sub[t + 2]});
                    }
                if (badIndex)
                    Log::Warning(
                        "MeshCollider on '" + c->name() + "': mesh '" + m.name +
                        "' has triangles with vertex indices out of range or vertices that are "
                        "not numbers; they are left out");
                if (!holder->indices.empty()) {
                    holder->triangles = std::make_unique<btTriangleIndexVertexArray>(
                        static_cast<int>(holder->indices.size() / 3), holder->indices.data(),
                        static_cast<int>(3 * sizeof(int)), nv, holder->vertices.data(),
                        static_cast<int>(3 * sizeof(btScalar)));
                    holder->shape =
                        std::make_unique<btBvhTriangleMeshShape>(holder->triangles.get(), true);
                }
            }
            break;
    }
    if (holder->shape) e.holder = std::move(holder);
    e.offset = e.holder ? e.holder->offset : Vector3(0.f);
    e.position = wp.position + wp.rotation * (s.center * wp.scale + e.offset);
    e.rotation = wp.rotation;

    // The body it moves with: the nearest one at or above it.
    int b = -1;
    for (const GameObject* g = &c->gameObject(); g && b < 0; g = g->parentObject())
        if (auto* rb = g->GetComponent<Rigidbody>(); rb && rb->_body >= 0) b = rb->_body;
    e.owner = b >= 0 ? (kBodyOwner | b) : static_cast<int>(c->gameObject().slotIndex());
    if (b >= 0) {
        e.body = b;
        _bodies[b].members.push_back(i);
    }
    if (!e.holder) return;

    const bool convex = s.kind != ColliderShape::Kind::TriangleMesh;
    if (b >= 0 && !e.trigger && convex) {
        BodyEntry& be = _bodies[b];
        e.child = static_cast<int>(be.children.size());
        be.children.push_back(i);
        if (!be.dirty) {
            be.dirty = true;
            _dirtyBodies.push_back(b);
        }
        return;
    }
    if (b >= 0 && !e.trigger && !_bodies[b].rb->isKinematic())
        Log::Warning("MeshCollider on '" + c->name() +
                     "': a triangle mesh cannot be simulated; it follows its transform instead "
                     "(mark it convex to let it move with its body)");

    // Standing alone: a static collider, or a trigger / triangle mesh carried by a body.
    auto obj = std::make_unique<btCollisionObject>();
    obj->setCollisionShape(e.holder->shape.get());
    obj->setWorldTransform(ToBt(e.position, e.rotation));
    int flags =
        b >= 0 ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (e.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    obj->setCollisionFlags(flags);
    obj->setUserIndex(static_cast<int>(c->slotIndex()));
    obj->setUserIndex2(static_cast<int>(c->slotGeneration()));
    obj->setUserIndex3(i);
    const int group = (b >= 0 ? kKinematic : kStatic) | (e.trigger ? kTrigger : 0);
    _world->addCollisionObject(obj.get(), group, e.owner);
    if (b >= 0) {
        obj->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        // Awake for one step so that its overlaps are found, then asleep until it moves.
        obj->forceActivationState(ACTIVE_TAG);
        _wokenStatics.push_back(i);
    }
    e.object = std::move(obj);
}

void PhysicsWorld::RebuildBody(int b) {
    BodyEntry& be = _bodies[b];
    be.dirty = false;
    Rigidbody* rb = be.rb.get();
    if (!rb) return;
    btVector3 linear(0.f, 0.f, 0.f), angular(0.f, 0.f, 0.f);
    const bool existed = be.body != nullptr;
    if (existed) {
        linear = be.body->getLinearVelocity();
        angular = be.body->getAngularVelocity();
        if (be.inWorld) _world->removeRigidBody(be.body.get());
        be.inWorld = false;
    }
    const Pose p = WorldPose(rb->transform());
    const Quaternion inv = Inverse(p.rotation);
    for (int i : be.children) {
        ColliderEntry& e = _colliders[i];
        if (Collider* c = e.collider.get()) {
            const Pose cp = ShapePose(*c, e.shape, e.offset);
            e.position = cp.position;
            e.rotation = cp.rotation;
        }
        e.childPosition = inv * (e.position - p.position);
        e.childRotation = glm::normalize(inv * e.rotation);
    }
    // One shape is the body's shape as it is (a compound costs Bullet allocations for every new
    // contact pair); several make a compound around the middle of their bounds.
    btCollisionShape* shape = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    if (be.children.size() == 1) {
        ColliderEntry& e = _colliders[be.children[0]];
        e.child = 0;
        be.comPosition = e.childPosition;
        be.comRotation = e.childRotation;
        shape = e.holder->shape.get();
    } else {
        btVector3 mn(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), mx = -mn;
        for (int i : be.children) {
            const ColliderEntry& e = _colliders[i];
            btVector3 lo, hi;
            e.holder->shape->getAabb(ToBt(e.childPosition, e.childRotation), lo, hi);
            mn.setMin(lo);
            mx.setMax(hi);
        }
        be.comPosition = be.children.empty() ? Vector3(0.f) : FromBt((mn + mx) * 0.5f);
        be.comRotation = kIdentity;
        compound = std::make_unique<btCompoundShape>(true, static_cast<int>(be.children.size()));
        for (size_t k = 0; k < be.children.size(); ++k) {
            ColliderEntry& e = _colliders[be.children[k]];
            e.child = static_cast<int>(k);
            compound->addChildShape(ToBt(e.childPosition - be.comPosition, e.childRotation),
                                    e.holder->shape.get());
        }
        shape = compound.get();
    }
    if (!be.body) {
        btRigidBody::btRigidBodyConstructionInfo info(1.f, nullptr, shape);
        be.body = std::make_unique<btRigidBody>(info);
    } else {
        be.body->setCollisionShape(shape);
    }
    be.compound = std::move(compound);
    const btTransform t =
        ToBt(p.position + p.rotation * be.comPosition, p.rotation * be.comRotation);
    be.body->setWorldTransform(t);
    be.body->setInterpolationWorldTransform(t);
    be.body->setUserIndex(static_cast<int>(rb->slotIndex()));
    be.body->setUserIndex2(static_cast<int>(rb->slotGeneration()));
    be.body->setUserIndex3(-1 - b);
    be.current = p;
    be.written = p;
    be.kinematic = !rb->_isKinematic;  // force the mode to be applied
    ApplyBodyMode(b);
    if (existed) {
        if (!be.kinematic) {
            be.body->setLinearVelocity(linear);
            be.body->setAngularVelocity(angular);
        }
    } else {
        rb->ApplyPending(*be.body);
    }
}

// Mass, kinematic flag, gravity and damping; takes the body out of the world and back in, so
// its broadphase group follows.
void PhysicsWorld::ApplyBodyMode(int b) {
    BodyEntry& be = _bodies[b];
    Rigidbody* rb = be.rb.get();
    btRigidBody* body = be.body.get();
    if (!rb || !body) return;
    if (be.inWorld) _world->removeRigidBody(body);
    be.inWorld = false;
    const bool kinematic = rb->_isKinematic;
    const bool switched = kinematic != be.kinematic;
    const float mass = std::max(rb->mass, 1e-4f);
    int flags = body->getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (kinematic) {
        body->setMassProps(0.f, btVector3(0.f, 0.f, 0.f));
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    } else {
        btVector3 inertia(0.f, 0.f, 0.f);
        if (be.children.empty())
            inertia.setValue(0.1f * mass, 0.1f * mass, 0.1f * mass);  // a ball of radius 0.5
        else
            be.body->getCollisionShape()->calculateLocalInertia(mass, inertia);
        body->setMassProps(mass, inertia);
    }
    body->setCollisionFlags(flags);
    body->updateInertiaTensor();
    if (switched) {
        body->setLinearVelocity(btVector3(0.f, 0.f, 0.f));
        body->setAngularVelocity(btVector3(0.f, 0.f, 0.f));
        body->clearForces();
    }
    int bodyFlags = body->getFlags();
    if (rb->useGravity)
        bodyFlags &= ~BT_DISABLE_WORLD_GRAVITY;
    else
        bodyFlags |= BT_DISABLE_WORLD_GRAVITY;
    body->setFlags(bodyFlags);
    if (!rb->useGravity || kinematic) body->setGravity(btVector3(0.f, 0.f, 0.f));
    body->setDamping(DampingFromDrag(rb->drag), DampingFromDrag(rb->angularDrag));
    // Game engines let bodies come to rest much later than Bullet's defaults.
    body->setSleepingThresholds(0.05f, 0.05f);
    _world->addRigidBody(body,
                         (kinematic ? kKinematic : kDynamic) | (be.children.empty() ? kNoShape : 0),
                         kBodyOwner | b);
    body->forceActivationState(kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    body->setDeactivationTime(0.f);
    be.inWorld = true;
    be.kinematic = kinematic;
    be.mass = rb->mass;
    be.drag = rb->drag;
    be.angularDrag = rb->angularDrag;
    be.useGravity = rb->useGravity;
}

void PhysicsWorld::SortWriteOrder() {
    _writeOrder.clear();
    for (int b = 0; b < static_cast<int>(_bodies.size()); ++b)
        if (_bodies[b].alive) _writeOrder.push_back(b);
    std::stable_sort(_writeOrder.begin(), _writeOrder.end(),
                     [this](int x, int y) { return _bodies[x].depth < _bodies[y].depth; });
    _writeOrderDirty = false;
}

void PhysicsWorld::SyncStructure() {
    if (_dirtyColliders.empty() && _dirtyBodies.empty() && _graveyard.empty() && !_writeOrderDirty)
        return;
    // Building a collider only ever marks bodies, so this list does not grow while it is read.
    for (size_t k = 0; k < _dirtyColliders.size(); ++k) {
        const int i = _dirtyColliders[k];
        if (_colliders[i].alive && _colliders[i].dirty) BuildCollider(i);
    }
    _dirtyColliders.clear();
    for (size_t k = 0; k < _dirtyBodies.size(); ++k) {
        const int b = _dirtyBodies[k];
        if (_bodies[b].alive && _bodies[b].dirty) RebuildBody(b);
    }
    _dirtyBodies.clear();
    _graveyard.clear();
    if (_writeOrderDirty) SortWriteOrder();
}

// ---------------------------------------------------------------------------------------------
// The step

bool PhysicsWorld::ShapeChanged(const Collider& c, const ColliderEntry& e) {
    if (c.isTrigger != e.trigger || c._refreshes != e.refreshes) return true;
    const ColliderShape& s = e.shape;
    switch (e.type) {
        case ColliderEntry::Type::Box: {
            const auto& b = static_cast<const BoxCollider&>(c);
            return b.center != s.center || b.size != s.size;
        }
        case ColliderEntry::Type::Sphere: {
            const auto& b = static_cast<const SphereCollider&>(c);
            return b.center != s.center || b.radius != s.radius;
        }
        case ColliderEntry::Type::Capsule: {
            const auto& b = static_cast<const CapsuleCollider&>(c);
            return b.center != s.center || b.radius != s.radius || b.height != s.height ||
                   b.direction != s.direction;
        }
        case ColliderEntry::Type::Mesh: {
            const auto& b = static_cast<const MeshCollider&>(c);
            return b.sharedMesh.get() != s.mesh ||
                   (b.convex ? ColliderShape::Kind::ConvexMesh
                             : ColliderShape::Kind::TriangleMesh) != s.kind;
        }
        case ColliderEntry::Type::Other:
            return !(c.Shape() == s);
    }
    return true;
}

void PhysicsWorld::PushPoses() {
    // Bodies: kinematic ones follow their transform (or their pending move); a dynamic one
    // whose transform was moved by hand is teleported there.
    for (int b : _writeOrder) {
        BodyEntry& be = _bodies[b];
        Rigidbody* rb = be.rb.get();
        if (!be.alive || !be.inWorld || !rb) continue;
        if (rb->mass != be.mass || rb->drag != be.drag || rb->angularDrag != be.angularDrag ||
            rb->useGravity != be.useGravity || rb->_isKinematic != be.kinematic)
            ApplyBodyMode(b);
        be.current = WorldPose(rb->transform());
        be.hasTarget = rb->_hasMovePosition || rb->_hasMoveRotation;
        be.targetPosition = rb->_hasMovePosition ? rb->_movePosition : be.current.position;
        be.targetRotation =
            rb->_hasMoveRotation ? glm::normalize(rb->_moveRotation) : be.current.rotation;
        const bool moved = be.current.position != be.written.position ||
                           be.current.rotation != be.written.rotation;
        if (!moved && !be.hasTarget) continue;
        const btTransform t = ToBt(be.targetPosition + be.targetRotation * be.comPosition,
                                   be.targetRotation * be.comRotation);
        be.body->setWorldTransform(t);
        if (!be.kinematic) {
            // Bullet works out a kinematic body's velocity from its last placement; a dynamic
            // one is simply put there.
            be.body->setInterpolationWorldTransform(t);
            be.body->activate(true);
        }
    }

    // Colliders: reshaped ones are rebuilt, moved static ones pushed, carried ones follow.
    for (int i = 0; i < static_cast<int>(_colliders.size()); ++i) {
        ColliderEntry& e = _colliders[i];
        if (!e.alive || e.dirty) continue;
        Collider* c = e.collider.get();
        if (!c) continue;
        if (ShapeChanged(*c, e)) {
            MarkDirty(i);
            continue;
        }
        const ColliderShape& s = e.shape;
        const Transform& ct = c->gameObject().transform();
        if (e.body < 0 && !ct.gameObject().parentObject() && ct.localPosition == e.localPosition &&
            ct.localRotation == e.localRotation && ct.localScale == e.localScale)
            continue;  // the common case: a static root collider that did not move
        e.localPosition = ct.localPosition;
        e.localRotation = ct.localRotation;
        e.localScale = ct.localScale;
        const Pose wp = WorldPose(ct);
        if (wp.scale != e.scale) {
            MarkDirty(i);
            continue;
        }
        Vector3 pos = wp.position + wp.rotation * (s.center * wp.scale + e.offset);
        Quaternion rot = wp.rotation;
        if (e.child >= 0) {
            BodyEntry& be = _bodies[e.body];
            const Quaternion inv = Inverse(be.current.rotation);
            const Vector3 lp = inv * (pos - be.current.position);
            const Quaternion lr = glm::normalize(inv * rot);
            e.position = pos;
            e.rotation = rot;
            if (Near(lp, e.childPosition) && Near(lr, e.childRotation)) continue;
            // Moved within its body.
            e.childPosition = lp;
            e.childRotation = lr;
            if (be.compound) {
                be.compound->updateChildTransform(e.child, ToBt(lp - be.comPosition, lr), true);
            } else if (!be.dirty) {
                be.dirty = true;
                _dirtyBodies.push_back(e.body);
            }
            continue;
        }
        if (!e.object) {
            e.position = pos;
            e.rotation = rot;
            continue;
        }
        if (e.body >= 0) {
            const BodyEntry& be = _bodies[e.body];
            if (be.hasTarget) {
                const Quaternion inv = Inverse(be.current.rotation);
                pos = be.targetPosition + be.targetRotation * (inv * (pos - be.current.position));
                rot = be.targetRotation * (inv * rot);
            }
            if (pos != e.position || rot != e.rotation) {
                e.object->setWorldTransform(ToBt(pos, rot));
                e.position = pos;
                e.rotation = rot;
            }
            continue;
        }
        if (pos != e.position || rot != e.rotation) {
            e.object->setWorldTransform(ToBt(pos, rot));
            e.position = pos;
            e.rotation = rot;
            _world->updateSingleAabb(e.object.get());
            e.object->forceActivationState(ACTIVE_TAG);
            _wokenStatics.push_back(i);
        }
    }
    SyncStructure();  // the reshaped ones
}

void PhysicsWorld::WriteBack() {
    for (int b : _writeOrder) {
        BodyEntry& be = _bodies[b];
        Rigidbody* rb = be.rb.get();
        if (!be.alive || !be.inWorld || !rb) continue;
        if (!be.kinematic) {
            if (be.body->isActive() || be.hasTarget) {
                const btTransform& t = be.body->getWorldTransform();
                const Quaternion rot =
                    glm::normalize(FromBt(t.getRotation()) * Inverse(be.comRotation));
                rb->transform().SetPosition(FromBt(t.getOrigin()) - rot * be.comPosition);
                rb->transform().SetRotation(rot);
            }
        } else if (be.hasTarget) {
            rb->transform().SetPosition(be.targetPosition);
            rb->transform().SetRotation(be.targetRotation);
        }
        rb->_hasMovePosition = rb->_hasMoveRotation = false;
        be.hasTarget = false;
    }
    // Read back only once every body is placed: a child body moves with its parent's write.
    for (int b : _writeOrder) {
        BodyEntry& be = _bodies[b];
        if (Rigidbody* rb = be.rb.get(); be.alive && rb) be.written = WorldPose(rb->transform());
    }
}

// A trigger pushes nothing, so its pair sinks through; Bullet's persistent contacts would keep
// their first points (with ever deeper distances) long after the shapes parted. Trigger pairs
// start each step with no points, unless both sides sleep: then Bullet leaves the pair alone and
// its last points still say how things stand.
void PhysicsWorld::ForgetTriggerContacts() {
    const int n = _dispatcher->getNumManifolds();
    for (int k = 0; k < n; ++k) {
        btPersistentManifold* m = _dispatcher->getManifoldByIndexInternal(k);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (((o0->getCollisionFlags() | o1->getCollisionFlags()) &
             btCollisionObject::CF_NO_CONTACT_RESPONSE) &&
            (o0->isActive() || o1->isActive()))
            m->clearManifold();
    }
}

void PhysicsWorld::Simulate(float dt) {
    if (_dispatching) {
        Log::Warning("PhysicsWorld::Simulate called from a trigger notification; ignored");
        return;
    }
    if (!(dt > 0.f)) return;
    SyncStructure();
    PushPoses();
    ForgetTriggerContacts();
    _world->stepSimulation(dt, 0, dt);
    WriteBack();
    for (int i : _wokenStatics) {
        ColliderEntry& e = _colliders[i];
        if (e.alive && e.object && e.body < 0) e.object->forceActivationState(ISLAND_SLEEPING);
    }
    _wokenStatics.clear();
    CollectPairs();
    DispatchNotices();
}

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

// ---------------------------------------------------------------------------------------------
// Queries

bool PhysicsWorld::PassesFilter(int entry, int layerMask, QueryTriggerInteraction triggers) const {
    if (entry < 0 || entry >= static_cast<int>(_colliders.size())) return false;
    const ColliderEntry& e = _colliders[entry];
    if (!e.alive) return false;
    const Collider* c = e.collider.get();
    if (!c || !c->isActiveAndEnabled()) return false;
    if (triggers == QueryTriggerInteraction::Ignore && e.trigger) return false;
    const int layer = c->gameObject().layer;
    if (layer < 0 || layer > 31) return false;
    return (layerMask & (1 << layer)) != 0;
}

// What Bullet's query callbacks need of the tables.
struct PhysicsQueries {
    struct Filter {
        const PhysicsWorld* world;
        int layerMask;
        QueryTriggerInteraction triggers;
    };
    static int Entry(const PhysicsWorld& w, const btCollisionObject* o, int child) {
        return w.EntryOf(o, child);
    }
    static bool Passes(const PhysicsWorld& w, int entry, int mask, QueryTriggerInteraction q) {
        return w.PassesFilter(entry, mask, q);
    }
    static bool ProxyPasses(const Filter& f, const btBroadphaseProxy* proxy) {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const int tag = o->getUserIndex3();
        if (tag < 0) return true;  // a body: its children are checked one by one
        return f.world->PassesFilter(tag, f.layerMask, f.triggers);
    }
    static Collider* ColliderAt(const PhysicsWorld& w, int entry) {
        return w._colliders[entry].collider.get();
    }
};

namespace {

using QueryFilter = PhysicsQueries::Filter;

struct RayCallback : btCollisionWorld::RayResultCallback {
    QueryFilter filter;
    RaycastHit* hit;
    bool found = false;
    btVector3 from, to;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PhysicsQueries::ProxyPasses(filter, proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r,
                             bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const int e = PhysicsQueries::Entry(*filter.world, r.m_collisionObject, child);
        if (!PhysicsQueries::Passes(*filter.world, e, filter.layerMask, filter.triggers))
            return m_closestHitFraction;
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        const btVector3 n =
            normalInWorldSpace
                ? r.m_hitNormalLocal
                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hit->collider = PhysicsQueries::ColliderAt(*filter.world, e);
        hit->point = FromBt(from.lerp(to, r.m_hitFraction));
        hit->normal = Normalize(FromBt(n));
        found = true;
        return m_closestHitFraction;
    }
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    QueryFilter filter;
    std::vector<RaycastHit>* out;
    size_t firstSweepHit = 0;  // hits before this index are overlaps at the start
    float length = 0.f;
    Vector3 direction{0.f};
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PhysicsQueries::ProxyPasses(filter, proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                             bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const int e = PhysicsQueries::Entry(*filter.world, r.m_hitCollisionObject, child);
        if (!PhysicsQueries::Passes(*filter.world, e, filter.layerMask, filter.triggers))
            return m_closestHitFraction;
        Collider* c = PhysicsQueries::ColliderAt(*filter.world, e);
        const float distance = r.m_hitFraction * length;
        // One hit per collider, its first contact; overlaps at the start stay as they are.
        for (size_t k = 0; k < out->size(); ++k) {
            RaycastHit& h = (*out)[k];
            if (h.collider != c) continue;
            if (k < firstSweepHit || h.distance <= distance) return m_closestHitFraction;
            out->erase(out->begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                               r.m_hitNormalLocal;
        Vector3 normal = Normalize(FromBt(n));
        if (Dot(normal, direction) > 0.f)
            normal = -normal;  // out of the surface, towards the sweep
        RaycastHit h;
        h.collider = c;
        h.point = FromBt(r.m_hitPointLocal);
        h.normal = normal;
        h.distance = distance;
        out->push_back(h);
        return m_closestHitFraction;  // left at 1: every hit is wanted
    }
};

// Colliders overlapping a probe object, with the deepest point found on each.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    QueryFilter filter;
    const btCollisionObject* probe = nullptr;
    std::vector<RaycastHit>* hits = nullptr;          // SphereCastAll
    std::vector<Ref<Collider>>* colliders = nullptr;  // OverlapSphere
    Vector3 normal{0.f};
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PhysicsQueries::ProxyPasses(filter, proxy);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int,
                             int index0, const btCollisionObjectWrapper* w1, int,
                             int index1) override {
        if (cp.getDistance() > 0.f) return 0.f;
        const bool probeFirst = w0->getCollisionObject() == probe;
        const btCollisionObject* other =
            probeFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const int e = PhysicsQueries::Entry(*filter.world, other, probeFirst ? index1 : index0);
        if (!PhysicsQueries::Passes(*filter.world, e, filter.layerMask, filter.triggers))
            return 0.f;
        Collider* c = PhysicsQueries::ColliderAt(*filter.world, e);
        const Vector3 point = FromBt(probeFirst ? cp.m_positionWorldOnB : cp.m_positionWorldOnA);
        if (colliders) {
            for (auto& r : *colliders)
                if (r == c) return 0.f;
            colliders->emplace_back(c);
            return 0.f;
        }
        for (auto& h : *hits)
            if (h.collider == c) {
                if (cp.getDistance() < h.distance) {  // distance holds the depth until the end
                    h.point = point;
                    h.distance = cp.getDistance();
                }
                return 0.f;
            }
        RaycastHit h;
        h.collider = c;
        h.point = point;
        h.normal = normal;
        h.distance = cp.getDistance();
        hits->push_back(h);
        return 0.f;
    }
};

// Bullet's own world queries walk the broadphase with a stack they allocate on every call; the
// bounds query below does not, so queries go through it and test each candidate themselves.
struct RayCandidates : btBroadphaseAabbCallback {
    RayCallback* cb;
    btTransform from, to;
    bool process(const btBroadphaseProxy* proxy) override {
        if (!cb->needsCollision(const_cast<btBroadphaseProxy*>(proxy))) return true;
        auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
        btCollisionWorld::rayTestSingle(from, to, obj, obj->getCollisionShape(),
                                        obj->getWorldTransform(), *cb);
        return true;
    }
};

struct SweepCandidates : btBroadphaseAabbCallback {
    SweepCallback* cb;
    const btConvexShape* shape;
    btTransform from, to;
    bool process(const btBroadphaseProxy* proxy) override {
        if (!cb->needsCollision(const_cast<btBroadphaseProxy*>(proxy))) return true;
        auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
        btCollisionWorld::objectQuerySingle(shape, from, to, obj, obj->getCollisionShape(),
                                            obj->getWorldTransform(), *cb, 0.f);
        return true;
    }
};

}  // namespace

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    SyncStructure();
    const Vector3 dir = Normalize(direction);
    const float length = std::isfinite(maxDistance) ? maxDistance : kFarAway;
    if (dir == Vector3(0.f) || !(length > 0.f)) return false;
    RayCallback cb;
    cb.filter = {this, layerMask, triggers};
    RaycastHit found;
    cb.hit = &found;
    cb.from = ToBt(origin);
    cb.to = ToBt(origin + dir * length);
    RayCandidates walk;
    walk.cb = &cb;
    walk.from = ToBt(origin, kIdentity);
    walk.to = ToBt(origin + dir * length, kIdentity);
    btVector3 lo = cb.from, hi = cb.from;
    lo.setMin(cb.to);
    hi.setMax(cb.to);
    _broadphase->aabbTest(lo, hi, walk);
    if (!cb.found) return false;
    found.distance = cb.m_closestHitFraction * length;
    hit = found;
    return true;
}

std::vector<RaycastHit> PhysicsWorld::SphereCastAll(const Vector3& origin, float radius,
                                                    const Vector3& direction, float maxDistance,
                                                    int layerMask,
                                                    QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> out;
    SphereCastAll(origin, radius, direction, maxDistance, out, layerMask, triggers);
    return out;
}

void PhysicsWorld::SphereCastAll(const Vector3& origin, float radius, const Vector3& direction,
                                 float maxDistance, std::vector<RaycastHit>& out, int layerMask,
                                 QueryTriggerInteraction triggers) {
    out.clear();
    SyncStructure();
    const Vector3 dir = Normalize(direction);
    const float length = std::isfinite(maxDistance) ? std::max(maxDistance, 0.f) : kFarAway;
    if (dir == Vector3(0.f) || !(radius >= 0.f)) return;
    btSphereShape sphere(std::max(radius, 1e-4f));
    const QueryFilter filter{this, layerMask, triggers};

    // What the sphere overlaps where it starts.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(ToBt(origin, kIdentity));
    OverlapCallback overlaps;
    overlaps.filter = filter;
    overlaps.probe = &probe;
    overlaps.hits = &out;
    overlaps.normal = -dir;
    _world->contactTest(&probe, overlaps);
    for (auto& h : out) h.distance = 0.f;

    if (length > 0.f) {
        SweepCallback sweep;
        sweep.filter = filter;
        sweep.out = &out;
        sweep.firstSweepHit = out.size();
        sweep.length = length;
        sweep.direction = dir;
        SweepCandidates walk;
        walk.cb = &sweep;
        walk.shape = &sphere;
        walk.from = ToBt(origin, kIdentity);
        walk.to = ToBt(origin + dir * length, kIdentity);
        btVector3 lo = walk.from.getOrigin(), hi = lo;
        lo.setMin(walk.to.getOrigin());
        hi.setMax(walk.to.getOrigin());
        const btVector3 r(sphere.getRadius(), sphere.getRadius(), sphere.getRadius());
        _broadphase->aabbTest(lo - r, hi + r, walk);
    }
    // Nearest first; a few hits, sorted in place (std::stable_sort would take a buffer).
    for (size_t i = 1; i < out.size(); ++i)
        for (size_t j = i; j > 0 && out[j].distance < out[j - 1].distance; --j)
            std::swap(out[j], out[j - 1]);
}

std::vector<Ref<Collider>> PhysicsWorld::OverlapSphere(const Vector3& centre, float radius,
                                                       int layerMask,
                                                       QueryTriggerInteraction triggers) {
    std::vector<Ref<Collider>> out;
    OverlapSphere(centre, radius, out, layerMask, triggers);
    return out;
}

void PhysicsWorld::OverlapSphere(const Vector3& centre, float radius,
                                 std::vector<Ref<Collider>>& out, int layerMask,
                                 QueryTriggerInteraction triggers) {
    out.clear();
    SyncStructure();
    if (!(radius >= 0.f)) return;
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(ToBt(centre, kIdentity));
    OverlapCallback cb;
    cb.filter = {this, layerMask, triggers};
    cb.probe = &probe;
    cb.colliders = &out;
    _world->contactTest(&probe, cb);
}

// ---------------------------------------------------------------------------------------------
// Colliders

Collider::~Collider() = default;

void Collider::OnEnable() {
    gameObject().engine().Service<PhysicsWorld>().AddCollider(*this);
}

void Collider::OnDisable() {
    if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->RemoveCollider(*this);
}

void Collider::Refresh() {
    ++_refreshes;
}

Rigidbody* Collider::attachedRigidbody() const {
    if (_entry >= 0)
        if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) {
            const auto& e = w->_colliders[_entry];
            if (!e.dirty) return e.body >= 0 ? w->_bodies[e.body].rb.get() : nullptr;
        }
    // Not built yet: the body it will join.
    for (const GameObject* g = &gameObject(); g; g = g->parentObject())
        if (auto* rb = g->GetComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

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
    s.mesh = sharedMesh.get();
    return s;
}

void MeshCollider::Awake() {
    if (!sharedMesh)
        if (auto* filter = GetComponent<MeshFilter>()) sharedMesh = filter->sharedMesh;
}

Rigidbody* RaycastHit::rigidbody() const {
    Collider* c = collider.get();
    return c ? c->attachedRigidbody() : nullptr;
}

Transform* RaycastHit::transform() const {
    Collider* c = collider.get();
    return c ? &c->transform() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rigidbody

Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass(o.mass),
      drag(o.drag),
      angularDrag(o.angularDrag),
      useGravity(o.useGravity),
      _isKinematic(o._isKinematic) {}

Rigidbody::~Rigidbody() = default;

void Rigidbody::OnEnable() {
    gameObject().engine().Service<PhysicsWorld>().AddBody(*this);
}

void Rigidbody::OnDisable() {
    if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->RemoveBody(*this);
}

btRigidBody* Rigidbody::Body() const {
    if (_body < 0) return nullptr;
    auto* w = gameObject().engine().FindService<PhysicsWorld>();
    if (!w) return nullptr;
    const auto& be = w->_bodies[_body];
    return be.inWorld ? be.body.get() : nullptr;
}

void Rigidbody::ApplyPending(btRigidBody& body) {
    if (!_isKinematic) {
        body.setLinearVelocity(ToBt(_velocity));
        body.setAngularVelocity(ToBt(_angularVelocity));
        body.applyCentralForce(ToBt(_force));
        body.applyCentralImpulse(ToBt(_impulse));
        body.applyTorque(ToBt(_torque[TorqueSlot(ForceMode::Force)]));
        body.applyTorqueImpulse(ToBt(_torque[TorqueSlot(ForceMode::Impulse)]));
        body.setAngularVelocity(body.getAngularVelocity() +
                                ToBt(_torque[TorqueSlot(ForceMode::VelocityChange)]));
        const btVector3 alpha = ToBt(_torque[TorqueSlot(ForceMode::Acceleration)]);
        const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
        if (!alpha.isZero() && std::abs(invI.determinant()) > 1e-20f)
            body.applyTorque(invI.inverse() * alpha);
    }
    _velocity = _angularVelocity = _force = _impulse = Vector3(0.f);
    for (auto& t : _torque) t = Vector3(0.f);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
    if (_isKinematic == kinematic) return;
    _isKinematic = kinematic;
    if (_body >= 0)
        if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->ModeChanged(*this);
    if (!Body()) {
        // Not built yet: it starts at rest either way.
        _velocity = _angularVelocity = _force = _impulse = Vector3(0.f);
        for (auto& t : _torque) t = Vector3(0.f);
    }
}

Vector3 Rigidbody::velocity() const {
    if (btRigidBody* b = Body()) return FromBt(b->getLinearVelocity());
    return _velocity;
}

void Rigidbody::SetVelocity(const Vector3& v) {
    if (btRigidBody* b = Body()) {
        if (_isKinematic) return;
        b->setLinearVelocity(ToBt(v));
        b->activate(true);
        return;
    }
    if (!_isKinematic) _velocity = v;
}

Vector3 Rigidbody::angularVelocity() const {
    if (btRigidBody* b = Body()) return FromBt(b->getAngularVelocity());
    return _angularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (btRigidBody* b = Body()) {
        if (_isKinematic) return;
        b->setAngularVelocity(ToBt(w));
        b->activate(true);
        return;
    }
    if (!_isKinematic) _angularVelocity = w;
}

Vector3 Rigidbody::position() const {
    return _hasMovePosition ? _movePosition : transform().position();
}

Quaternion Rigidbody::rotation() const {
    return _hasMoveRotation ? _moveRotation : transform().rotation();
}

Vector3 Rigidbody::worldCenterOfMass() const {
    if (btRigidBody* b = Body()) return FromBt(b->getCenterOfMassPosition());
    return position();
}

void Rigidbody::MovePosition(const Vector3& p) {
    _movePosition = p;
    _hasMovePosition = true;
}

void Rigidbody::MoveRotation(const Quaternion& q) {
    _moveRotation = glm::normalize(q);
    _hasMoveRotation = true;
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    if (_isKinematic) return;  // nothing pushes a kinematic body
    if (btRigidBody* b = Body()) {
        b->activate(true);
        switch (mode) {
            case ForceMode::Force:
                b->applyCentralForce(ToBt(force));
                break;
            case ForceMode::Acceleration:
                b->applyCentralForce(ToBt(force) / b->getInvMass());
                break;
            case ForceMode::Impulse:
                b->applyCentralImpulse(ToBt(force));
                break;
            case ForceMode::VelocityChange:
                b->setLinearVelocity(b->getLinearVelocity() + ToBt(force));
                break;
        }
        return;
    }
    const float m = std::max(mass, 1e-4f);
    switch (mode) {
        case ForceMode::Force:
            _force += force;
            break;
        case ForceMode::Acceleration:
            _force += force * m;
            break;
        case ForceMode::Impulse:
            _impulse += force;
            break;
        case ForceMode::VelocityChange:
            _impulse += force * m;
            break;
    }
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    if (_isKinematic) return;
    if (btRigidBody* b = Body()) {
        b->activate(true);
        switch (mode) {
            case ForceMode::Force:
                b->applyTorque(ToBt(torque));
                break;
            case ForceMode::Acceleration: {
                const btMatrix3x3& invI = b->getInvInertiaTensorWorld();
                if (std::abs(invI.determinant()) > 1e-20f)
                    b->applyTorque(invI.inverse() * ToBt(torque));
                break;
            }
            case ForceMode::Impulse:
                b->applyTorqueImpulse(ToBt(torque));
                break;
            case ForceMode::VelocityChange:
                b->setAngularVelocity(b->getAngularVelocity() + ToBt(torque));
                break;
        }
        return;
    }
    _torque[TorqueSlot(mode)] += torque;
}

void Rigidbody::AddExplosionForce(float force, const Vector3& centre, float radius,
                                  float upwardsModifier, ForceMode mode) {
    if (_isKinematic) return;
    const Vector3 target = worldCenterOfMass();
    const float distance = Distance(target, centre);
    if (radius > 0.f && distance >= radius) return;
    const float falloff = radius > 0.f ? 1.f - distance / radius : 1.f;
    Vector3 dir = Normalize(target - (centre - vec3::up * upwardsModifier));
    if (dir == Vector3(0.f)) dir = vec3::up;  // at the very centre: straight up
    AddForce(dir * (force * falloff), mode);
}

bool Rigidbody::IsSleeping() const {
    btRigidBody* b = Body();
    return b && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (btRigidBody* b = Body()) b->activate(true);
}

// ---------------------------------------------------------------------------------------------
// Layers and shorthands

namespace LayerMask {
int NameToLayer(const std::string& name) {
    return Layers::NameToLayer(name);
}
int GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    for (std::string_view n : names) {
        const int layer = Layers::NameToLayer(std::string(n));
        if (layer >= 0 && layer < 32) mask |= 1 << layer;
    }
    return mask;
}
}  // namespace LayerMask

namespace Physics {
namespace {
PhysicsWorld* CurrentWorld() {
    Engine* e = Engine::Current();
    return e ? &e->Service<PhysicsWorld>() : nullptr;
}
}  // namespace

bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
             int layerMask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = CurrentWorld();
    return w && w->Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> SphereCastAll(const Vector3& origin, float radius, const Vector3& direction,
                                      float maxDistance, int layerMask,
                                      QueryTriggerInteraction triggers) {
    PhysicsWorld* w = CurrentWorld();
    if (!w) return {};
    return w->SphereCastAll(origin, radius, direction, maxDistance, layerMask, triggers);
}

std::vector<Ref<Collider>> OverlapSphere(const Vector3& centre, float radius, int layerMask,
                                         QueryTriggerInteraction triggers) {
    PhysicsWorld* w = CurrentWorld();
    if (!w) return {};
    return w->OverlapSphere(centre, radius, layerMask, triggers);
}
}  // namespace Physics

// ---------------------------------------------------------------------------------------------
// Content

namespace {

template <class T>
void NonNegative(Fields<T>& f, const std::string& name, float T::*member) {
    f.Custom(name, [member, name](T& obj, const Json& j, LoadContext& ctx) {
        float v = 0.f;
        Codec<float>::Read(v, j, ctx);
        if (v < 0.f) ctx.Fail(name + " must not be negative");
        obj.*member = v;
    });
}

template <class T>
void NonNegative(Fields<T>& f, const std::string& name, Vector3 T::*member) {
    f.Custom(name, [member, name](T& obj, const Json& j, LoadContext& ctx) {
        Vector3 v(0.f);
        Codec<Vector3>::Read(v, j, ctx);
        if (v.x < 0.f || v.y < 0.f || v.z < 0.f) ctx.Fail(name + " must not be negative");
        obj.*member = v;
    });
}

const bool kBoxCollider = RegisterComponent<BoxCollider>("BoxCollider", [](Fields<BoxCollider>& f) {
    f.Field<bool>("isTrigger", &BoxCollider::isTrigger);
    f.Field("center", &BoxCollider::center);
    NonNegative(f, "size", &BoxCollider::size);
});

const bool kSphereCollider =
    RegisterComponent<SphereCollider>("SphereCollider", [](Fields<SphereCollider>& f) {
        f.Field<bool>("isTrigger", &SphereCollider::isTrigger);
        f.Field("center", &SphereCollider::center);
        NonNegative(f, "radius", &SphereCollider::radius);
    });

const bool kCapsuleCollider =
    RegisterComponent<CapsuleCollider>("CapsuleCollider", [](Fields<CapsuleCollider>& f) {
        f.Field<bool>("isTrigger", &CapsuleCollider::isTrigger);
        f.Field("center", &CapsuleCollider::center);
        NonNegative(f, "radius", &CapsuleCollider::radius);
        NonNegative(f, "height", &CapsuleCollider::height);
        f.Custom("direction", [](CapsuleCollider& c, const Json& j, LoadContext& ctx) {
            int d = 1;
            Codec<int>::Read(d, j, ctx);
            if (d < 0 || d > 2) ctx.Fail("direction must be 0 (x), 1 (y) or 2 (z)");
            c.direction = d;
        });
    });

const bool kMeshCollider =
    RegisterComponent<MeshCollider>("MeshCollider", [](Fields<MeshCollider>& f) {
        f.Field<bool>("isTrigger", &MeshCollider::isTrigger);
        f.Field("convex", &MeshCollider::convex);
        f.Field("sharedMesh", &MeshCollider::sharedMesh);
    });

const bool kRigidbody = RegisterComponent<Rigidbody>("Rigidbody", [](Fields<Rigidbody>& f) {
    f.Custom("mass", [](Rigidbody& rb, const Json& j, LoadContext& ctx) {
        float m = 1.f;
        Codec<float>::Read(m, j, ctx);
        if (!(m > 0.f)) ctx.Fail("mass must be greater than 0");
        rb.mass = m;
    });
    NonNegative(f, "drag", &Rigidbody::drag);
    NonNegative(f, "angularDrag", &Rigidbody::angularDrag);
    f.Field("useGravity", &Rigidbody::useGravity);
    f.Custom("isKinematic", [](Rigidbody& rb, const Json& j, LoadContext& ctx) {
        bool k = false;
        Codec<bool>::Read(k, j, ctx);
        rb.SetIsKinematic(k);
    });
});

}  // namespace

}  // namespace platform
