// PhysicsWorld: Bullet's world and the tables of colliders and bodies kept beside it, from the
// components' registration to the Bullet objects built for them.
#include <LinearMath/btConvexHullComputer.h>

#include <limits>

#include "platform/log.h"
#include "platform/physics/internal.h"

namespace platform {

namespace {

// Bullet's solver grows its work arrays to the most contacts seen so far, allocating whenever a
// scene reaches a new high; starting them at a level's size keeps steps from allocating.
class ReservedSolver final : public btSequentialImpulseConstraintSolver {
  public:
    ReservedSolver() {
        // Reserving raises only the capacity, so every pool still starts empty and can grow past
        // these figures when a step needs more.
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
// Construction

PhysicsWorld::PhysicsWorld() {
    // Built from the inside out: the dispatcher, the broadphase and the world each keep plain
    // pointers to what they are given and own none of it, so every part must exist before the one
    // that uses it and stay alive as long.
    _pairFilter = std::make_unique<PairFilter>();
    _configuration = std::make_unique<btDefaultCollisionConfiguration>();
    _dispatcher = std::make_unique<btCollisionDispatcher>(_configuration.get());
    _broadphase = std::make_unique<btDbvtBroadphase>();
    _broadphase->getOverlappingPairCache()->setOverlapFilterCallback(_pairFilter.get());
    _solver = std::make_unique<ReservedSolver>();
    // With a filter callback set on the pair cache, Bullet asks that callback instead of doing its
    // usual group and mask test. That leaves the mask argument free to carry an owner number when
    // objects are added.
    _world = std::make_unique<btDiscreteDynamicsWorld>(_dispatcher.get(), _broadphase.get(),
                                                       _solver.get(), _configuration.get());
    _world->setGravity(btVector3(0.f, -9.81f, 0.f));
    // Static colliders sleep and are updated only when they move.
    _world->setForceUpdateAllAabbs(false);

    // These are starting capacities, not limits. The tables can still grow and move, so a
    // reference to an entry must not be kept across AddCollider or AddBody.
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
    for (int j = 0; j < static_cast<int>(_joints.size()); ++j) FreeJoint(j);  // before bodies
    for (auto& b : _bodies)
        if (b.inWorld) _world->removeRigidBody(b.body.get());
    for (auto& e : _colliders)
        if (e.object) _world->removeCollisionObject(e.object.get());
    // Components may outlive the world. An index of -1 means unregistered, so a later
    // RemoveCollider or RemoveBody returns at once instead of reaching into tables that are gone.
    for (auto& e : _colliders)
        if (Collider* c = e.collider.get()) c->_entry = -1;
    for (auto& b : _bodies)
        if (Rigidbody* rb = b.rb.get()) rb->_body = -1;
    // Bullet holds none of these objects any more, so the shapes and bodies can now be freed.
    _colliders.clear();
    _bodies.clear();
    _graveyard.clear();
}

Vector3 PhysicsWorld::gravity() const {
    return FromBt(_world->getGravity());
}
void PhysicsWorld::SetGravity(const Vector3& g) {
    _world->setGravity(ToBt(g));
    // Bullet passes a new gravity on only to bodies that are awake, so sleeping ones are set here
    // and woken to react to it. Kinematic bodies and those without gravity keep the zero that
    // ApplyBodyMode gave them.
    for (auto& b : _bodies)
        if (b.body && b.inWorld && !b.kinematic && b.useGravity) {
            b.body->setGravity(ToBt(g));
            b.body->activate(true);
        }
}

void PhysicsWorld::Colliders(std::vector<Collider*>& out) const {
    out.clear();
    // An entry can still be alive while its collider no longer resolves, until BuildCollider frees
    // it; such entries are left out.
    for (const ColliderEntry& e : _colliders)
        if (e.alive)
            if (Collider* c = e.collider.get()) out.push_back(c);
}

size_t PhysicsWorld::colliderCount() const {
    // Slots are never erased, only put on the free list, so 10 slots with 3 of them free make 7
    // colliders.
    return _colliders.size() - _freeColliders.size();
}
size_t PhysicsWorld::bodyCount() const {
    return _bodies.size() - _freeBodies.size();
}

// ---------------------------------------------------------------------------------------------
// Placement

PhysicsWorld::Pose PhysicsWorld::WorldPose(const Transform& t) {
    Pose p{t.localPosition, t.localRotation, t.localScale};
    // Climbs from the object to its root, applying one parent at a time. A local position of (1,
    // 0, 0) under an unrotated parent at (0, 5, 0) with scale 2 becomes (2, 5, 0). Scales are
    // multiplied axis by axis, so the result carries no shear.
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
    // The centre is in the collider's own units and needs the scale; the offset comes from
    // vertices already scaled by MakeConvexHull and must not be scaled again. With scale 2, centre
    // 1 and offset 0.5 the shape lies 2.5 along that axis.
    p.position += p.rotation * (shape.center * p.scale + offset);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Registration (from the components' OnEnable / OnDisable)

void PhysicsWorld::AddCollider(Collider& c) {
    // Adding a registered collider again does nothing, so it never holds two slots.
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
    // A reused slot may carry leftovers of its last collider, so it starts from defaults. Nothing
    // is built in Bullet yet; the entry is only queued, and SyncStructure builds it.
    e = ColliderEntry{};
    e.collider = &c;
    e.alive = true;
    c._entry = i;
    MarkDirty(i);
}

void PhysicsWorld::MarkDirty(int i) {
    ColliderEntry& e = _colliders[i];
    // The flag keeps an entry from being queued again while it waits. BuildCollider clears it,
    // after which a new change can queue it once more.
    if (!e.alive || e.dirty) return;
    e.dirty = true;
    _dirtyColliders.push_back(i);
}

void PhysicsWorld::RemoveCollider(Collider& c) {
    const int i = c._entry;
    if (i < 0) return;
    // Cleared before the slot is given up, so the component never points at a slot that another
    // collider may take.
    c._entry = -1;
    DetachCollider(i);
    FreeCollider(i);
}

void PhysicsWorld::FreeCollider(int i) {
    ColliderEntry& e = _colliders[i];
    // The shape may still be in use by a body in Bullet, so it is parked rather than destroyed.
    // After DetachCollider the holder is already empty and nothing is added.
    if (e.holder) _graveyard.push_back(std::move(e.holder));
    e = ColliderEntry{};
    _freeColliders.push_back(i);
}

// Takes a collider out of Bullet and out of its body; the body's compound is rebuilt before
// Bullet runs again (the old shape waits in the graveyard until then).
void PhysicsWorld::DetachCollider(int i) {
    ColliderEntry& e = _colliders[i];
    if (e.object) {
        // Bullet's world holds only a plain pointer to the object, so it must be taken out before
        // the object is destroyed.
        _world->removeCollisionObject(e.object.get());
        e.object.reset();
    }
    if (e.body >= 0) {
        BodyEntry& b = _bodies[e.body];
        // Members are all the colliders a body carries; children are the ones that make up its own
        // collision shape. A trigger is a member but never a child, so removing it does not force
        // the body to be rebuilt.
        std::erase(b.members, i);
        if (e.child >= 0) {
            // Erasing moves later children down by one, which leaves their child numbers out of
            // step until RebuildBody numbers them again. That is why the body is marked dirty
            // here.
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
    // Taken only after the table may have grown, since growing would leave an earlier reference
    // dangling.
    BodyEntry& be = _bodies[b];
    be = BodyEntry{};
    be.rb = &rb;
    be.alive = true;
    be.dirty = true;
    // Depth counts the ancestors: 0 for a root object, 2 for a grandchild. SortWriteOrder sorts by
    // it.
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
    // The walk also marks colliders that belong to another body further down. This is harmless,
    // because BuildCollider looks up the nearest body for each and gives them back to that one.
    Walk{*this}(rb.gameObject());
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
    const int b = rb._body;
    if (b < 0) return;
    // BuildCollider passes over a Rigidbody whose index is negative, so the colliders marked below
    // can no longer choose this body.
    rb._body = -1;
    // Joints refer to the Bullet body and have to go while it still exists.
    DropJoints(b);
    BodyEntry& be = _bodies[b];
    if (be.inWorld) _world->removeRigidBody(be.body.get());
    be.inWorld = false;
    // Its colliders stand alone again (or join a body further up).
    while (!be.members.empty()) {
        // DetachCollider erases the collider from this same list, which is what ends the loop.
        // Taking from the back keeps each erase from shifting the others.
        const int m = be.members.back();
        DetachCollider(m);
        MarkDirty(m);
    }
    // The body points at its shape, so it is destroyed before the compound.
    be.body.reset();
    be.compound.reset();
    // This also clears the dirty flag that detaching children may have set. The number may still
    // stand in _dirtyBodies, where SyncStructure skips it unless the slot is in use again and
    // dirty.
    be = BodyEntry{};
    _freeBodies.push_back(b);
    _writeOrderDirty = true;
}

void PhysicsWorld::ModeChanged(Rigidbody& rb) {
    if (rb._body < 0) return;
    BodyEntry& be = _bodies[rb._body];
    // A body that is dirty or not yet built needs nothing here, because RebuildBody ends up
    // applying the mode anyway.
    if (be.body && !be.dirty) ApplyBodyMode(rb._body);
}

void PhysicsWorld::OnComponentDestroyed(Component& c) {
    // Colliders and bodies that were already disabled have an index of -1, and their removal then
    // does nothing.
    if (auto* col = dynamic_cast<Collider*>(&c)) {
        RemoveCollider(*col);
    } else if (auto* rb = dynamic_cast<Rigidbody*>(&c)) {
        RemoveBody(*rb);
    } else if (auto* j = dynamic_cast<CharacterJoint*>(&c)) {
        RemoveJoint(*j);
    }
}

// ---------------------------------------------------------------------------------------------
// Building

namespace {

// Up to this many points a hull is worked out exactly; past it (a sliced piece of a detailed
// mesh has thousands) it is made of the farthest point in each of a fixed set of directions.
constexpr size_t kExactHullPoints = 64;

// The directions a large hull is sampled in: the points of an octahedron's faces divided four
// times along each edge, pushed out onto the sphere (66 directions, the six axes among them, so
// the hull keeps its mesh's bounds), then the first two again to make whole groups of four.
constexpr int kHullDirections = 68;
struct HullDirectionTable {
    alignas(16) float x[kHullDirections], y[kHullDirections], z[kHullDirections];
};

const HullDirectionTable& HullDirections() {
    static const HullDirectionTable table = [] {
        constexpr int n = 4;
        std::vector<Vector3> d;
        // Visits every i and j with |i| + |j| up to 4, and k takes what remains of 4. For i = 1
        // and j = -2, k is 1 and gives the directions (1, -2, 1) and (1, -2, -1). Where k is 0
        // both would be the same, so one is added: 16 such points and 25 pairs make 66.
        for (int i = -n; i <= n; ++i)
            for (int j = -n + std::abs(i); j <= n - std::abs(i); ++j) {
                const int k = n - std::abs(i) - std::abs(j);
                d.push_back(Normalize(Vector3(float(i), float(j), float(k))));
                if (k != 0) d.push_back(Normalize(Vector3(float(i), float(j), float(-k))));
            }
        HullDirectionTable t{};
        for (int m = 0; m < kHullDirections; ++m) {
            const Vector3& v = d[static_cast<size_t>(m) % d.size()];
            t.x[m] = v.x;
            t.y[m] = v.y;
            t.z[m] = v.z;
        }
        return t;
    }();
    return table;
}

std::unique_ptr<btCollisionShape> MakeConvexHull(const Mesh& mesh, const Vector3& scale,
                                                 Vector3& offset) {
    if (mesh.vertices.empty()) return nullptr;
    std::vector<Vector3> points;
    points.reserve(mesh.vertices.size());
    for (const Vector3& v : mesh.vertices) {
        const Vector3 s = v * scale;
        // A single NaN or infinity would spoil the bounds and the centre worked out below, so such
        // points are dropped. If none is left there is no hull.
        if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) points.push_back(s);
    }
    if (points.empty()) return nullptr;
    // Centred on itself, so that a body made of it turns about its middle.
    Vector3 mn = points[0], mx = mn;
    for (const Vector3& p : points) {
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
    }
    // The middle of the bounds, in scaled units. Points from 2 to 6 along x give 4 and become -2
    // to 2; the caller receives the 4 through offset and must add it back when placing the shape.
    offset = (mn + mx) * 0.5f;
    for (Vector3& p : points) p -= offset;
    auto shape = std::make_unique<btConvexHullShape>();
    if (points.size() <= kExactHullPoints) {
        // Only the hull's corners: a support query walks every point it keeps.
        btConvexHullComputer hull;
        // Reads the points in place as three floats each, stepping by the size of a Vector3. The
        // two zeros ask for no shrinking of the hull.
        hull.compute(&points[0].x, sizeof(Vector3), static_cast<int>(points.size()), 0.f, 0.f);
        if (hull.vertices.size() > 0) {
            // Passing false puts off the bounds update for each point; recalcLocalAabb below does
            // it once for all of them.
            for (int i = 0; i < hull.vertices.size(); ++i) shape->addPoint(hull.vertices[i], false);
        } else {
            // When no hull could be worked out, the points themselves are used, so the collider
            // still has a shape.
            for (const Vector3& p : points) shape->addPoint(ToBt(p), false);
        }
    } else {
        // The farthest point in each direction lies on the hull; welded copies of one corner
        // are found once (the first of equal points wins every direction). One pass over the
        // points, every direction at once.
        const HullDirectionTable& d = HullDirections();
        alignas(16) float far[kHullDirections];
        alignas(16) uint32_t at[kHullDirections];
        for (int m = 0; m < kHullDirections; ++m) {
            far[m] = -std::numeric_limits<float>::infinity();
            at[m] = 0;
        }
        const uint32_t count = static_cast<uint32_t>(points.size());
        for (uint32_t k = 0; k < count; ++k) {
            const float px = points[k].x, py = points[k].y, pz = points[k].z;
            for (int m = 0; m < kHullDirections; ++m) {
                const float f = px * d.x[m] + py * d.y[m] + pz * d.z[m];
                // Written without branches, so that the compiler runs four directions at a time.
                const uint32_t further = 0u - static_cast<uint32_t>(f > far[m]);
                // The mask is all ones when this point is further and all zeros otherwise, so
                // exactly one of k and the old index comes through. On a tie the comparison is
                // false and the earlier point stays.
                at[m] = (k & further) | (at[m] & ~further);
                far[m] = std::max(far[m], f);
            }
        }
        // One corner often wins several directions. Sorting the indices brings repeats together so
        // that each point is added once, and the hull ends up with at most 66 points.
        std::vector<uint32_t> chosen(at, at + kHullDirections);
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        for (uint32_t k : chosen) shape->addPoint(ToBt(points[k]), false);
    }
    shape->recalcLocalAabb();
    // Bullet keeps a hull's margin outside its points. A centimetre is not seen on a piece, and
    // it keeps a thin piece falling at full speed from passing through a triangle floor.
    shape->setMargin(0.01f);
    return shape;
}

}  // namespace

void PhysicsWorld::BuildCollider(int i) {
    ColliderEntry& e = _colliders[i];
    // Cleared at the start, so a change that arrives after this build queues the collider again.
    e.dirty = false;
    Collider* c = e.collider.get();
    // The component is gone without having been removed, so its entry is taken out of Bullet and
    // its slot freed.
    if (!c) {
        DetachCollider(i);
        FreeCollider(i);
        return;
    }
    // A rebuild starts from a detached entry. Without this the collider would be listed twice in
    // its body and its old object would stay in the world.
    DetachCollider(i);
    const ColliderShape s = c->Shape();
    const Pose wp = WorldPose(c->transform());
    e.type = dynamic_cast<const BoxCollider*>(c)       ? ColliderEntry::Type::Box
             : dynamic_cast<const SphereCollider*>(c)  ? ColliderEntry::Type::Sphere
             : dynamic_cast<const CapsuleCollider*>(c) ? ColliderEntry::Type::Capsule
             : dynamic_cast<const MeshCollider*>(c)    ? ColliderEntry::Type::Mesh
                                                       : ColliderEntry::Type::Other;
    // The shape is kept as it was read, because RebuildBody places the child from it later without
    // asking the collider again.
    e.shape = s;
    e.scale = wp.scale;
    e.trigger = c->isTrigger;
    e.refreshes = c->_refreshes;
    e.localPosition = c->transform().localPosition;
    e.localRotation = c->transform().localRotation;
    e.localScale = c->transform().localScale;

    // The shape, with the object's scale baked in.
    auto holder = std::make_unique<ShapeHolder>();
    // Sizes use the scale without its sign, so a mirrored object still gets positive extents.
    const Vector3 as = glm::abs(wp.scale);
    switch (s.kind) {
        case ColliderShape::Kind::None:
            break;
        case ColliderShape::Kind::Box: {
            // Bullet takes half extents: size 2 at scale 3 gives 3. The lower bound gives a flat
            // box a little thickness on its empty axis.
            const Vector3 half = glm::max(glm::abs(s.size) * as * 0.5f, Vector3(1e-4f));
            auto box = std::make_unique<btBoxShape>(ToBt(half));
            // Bullet takes a box's margin from inside its extents, so it must stay well below the
            // thinnest one. A half extent of 0.1 gives 0.02; from 0.2 upwards the margin stays at
            // 0.04.
            box->setMargin(std::min(0.04f, 0.2f * MinComponent(half)));
            holder->shape = std::move(box);
            break;
        }
        case ColliderShape::Kind::Sphere:
            // A sphere cannot be stretched, so the largest axis decides: radius 0.5 at scale (1,
            // 3, 2) gives 1.5.
            holder->shape = std::make_unique<btSphereShape>(
                std::max(std::abs(s.radius) * MaxComponent(as), 1e-4f));
            break;
        case ColliderShape::Kind::Capsule: {
            const int axis = std::clamp(s.direction, 0, 2);
            float across = 0.f;
            // The radius follows the larger of the two scales across the axis; the scale along it
            // affects only the height.
            for (int k = 0; k < 3; ++k)
                if (k != axis) across = std::max(across, as[k]);
            const float r = std::max(std::abs(s.radius) * across, 1e-4f);
            // Bullet's height is the distance between the centres of the two caps. A full height
            // of 2 with radius 0.5 gives 1; a full height of 0.8 gives 0, which leaves a sphere.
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
                size_t triangleCount = 0;
                for (const auto& sub : m.subMeshes) triangleCount += sub.size() / 3;
                // Leaving the switch here keeps the collider registered but without a shape.
                if (triangleCount > MeshCollider::kMaxTriangles) {
                    Log::Error("MeshCollider on '" + c->name() + "': mesh '" + m.name + "' has " +
                               std::to_string(triangleCount) +
                               " triangles, more than a triangle mesh collider can hold (" +
                               std::to_string(MeshCollider::kMaxTriangles) +
                               "); it collides with nothing");
                    break;
                }
                const int nv = static_cast<int>(m.vertices.size());
                // Bullet's triangle array keeps pointers to the vertices and indices and copies
                // neither. They live in the holder, beside the shape, so that all of them are
                // released together.
                holder->vertices.reserve(m.vertices.size() * 3);
                for (const Vector3& v : m.vertices) {
                    const Vector3 sv = v * wp.scale;
                    holder->vertices.push_back(sv.x);
                    holder->vertices.push_back(sv.y);
                    holder->vertices.push_back(sv.z);
                }
                // The range is tested first, since the index is then used to read the scaled
                // vertices.
                auto usable = [&](int32_t k) {
                    return k >= 0 && k < nv && std::isfinite(holder->vertices[3 * k]) &&
                           std::isfinite(holder->vertices[3 * k + 1]) &&
                           std::isfinite(holder->vertices[3 * k + 2]);
                };
                bool badIndex = false;
                // Indices are taken in threes and an incomplete last group is ignored: 7 indices
                // give two triangles.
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
                // Without one usable triangle no shape is made.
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
    // A holder is kept only when it has a shape, so e.holder being set means the collider can be
    // hit.
    if (holder->shape) e.holder = std::move(holder);
    e.offset = e.holder ? e.holder->offset : Vector3(0.f);
    e.position = wp.position + wp.rotation * (s.center * wp.scale + e.offset);
    e.rotation = wp.rotation;

    // The body it moves with: the nearest one at or above it.
    int b = -1;
    // Stops at the first registered body on the way up. A Rigidbody that is not registered is
    // passed over and the search goes on above it.
    for (const GameObject* g = &c->gameObject(); g && b < 0; g = g->parentObject())
        if (auto* rb = g->GetComponent<Rigidbody>(); rb && rb->_body >= 0) b = rb->_body;
    // Colliders carried by one body share its number as owner, marked with kBodyOwner; the others
    // use the slot of their object, so colliders on one object share an owner too.
    e.owner = b >= 0 ? (kBodyOwner | b) : static_cast<int>(c->gameObject().slotIndex());
    if (b >= 0) {
        e.body = b;
        // Joined even without a shape, so that RemoveBody can mark the collider for building
        // again.
        _bodies[b].members.push_back(i);
    }
    if (!e.holder) return;

    const bool convex = s.kind != ColliderShape::Kind::TriangleMesh;
    // Solid convex shapes become part of the body's own shape and get no Bullet object of their
    // own. The child number is provisional, as RebuildBody assigns it anew.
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
    // An object carried by a body moves with it and is therefore kinematic; one without a body is
    // static.
    int flags =
        b >= 0 ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (e.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    obj->setCollisionFlags(flags);
    obj->setUserIndex(static_cast<int>(c->slotIndex()));
    obj->setUserIndex2(static_cast<int>(c->slotGeneration()));
    // Zero and above names a collider entry, while bodies store -1 - b, so body 0 is -1 and body 5
    // is -6. EntryOf tells the two apart by the sign.
    obj->setUserIndex3(i);
    const int group = (b >= 0 ? kKinematic : kStatic) | (e.trigger ? kTrigger : 0) |
                      LayerBits(c->gameObject().layer);
    // The owner goes in where Bullet expects a filter mask.
    _world->addCollisionObject(obj.get(), group, e.owner);
    if (b >= 0) {
        obj->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        // Awake for one step so that its overlaps are found, then asleep until it moves.
        obj->forceActivationState(ACTIVE_TAG);
        _wokenStatics.push_back(i);
    }
    // The entry owns the object and the world only refers to it, so DetachCollider has to undo
    // both, the world first.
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
        DropJoints(b);  // their frames are in the body's, which may move
        // Saved because ApplyBodyMode below clears the velocities; they are put back at the end if
        // the body is dynamic.
        linear = be.body->getLinearVelocity();
        angular = be.body->getAngularVelocity();
        if (be.inWorld) _world->removeRigidBody(be.body.get());
        be.inWorld = false;
    }
    const Pose p = WorldPose(rb->transform());
    const Quaternion inv = Inverse(p.rotation);
    // Child poses are read afresh, since transforms may have changed since the collider was built.
    // They are then expressed in the body's frame without its scale, which the shapes already
    // contain.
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
        // The Bullet body takes on the child's own position and rotation, as its shape cannot be
        // shifted inside it. These two values lead from the body's transform to Bullet's.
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
        // Without children the bounds are still inside out, so the body's own position is used.
        // The compound is then empty, but it still gives Bullet a shape to hold.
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
        // The mass of 1 only lasts until ApplyBodyMode sets the real mass and inertia.
        btRigidBody::btRigidBodyConstructionInfo info(1.f, nullptr, shape);
        be.body = std::make_unique<btRigidBody>(info);
    } else {
        // The new shape has to be set before the old compound is destroyed by the move below, or
        // the body would point at freed memory.
        be.body->setCollisionShape(shape);
    }
    be.compound = std::move(compound);
    const btTransform t =
        ToBt(p.position + p.rotation * be.comPosition, p.rotation * be.comRotation);
    be.body->setWorldTransform(t);
    // Set along with the world transform, so that no motion is interpolated from where the body
    // was before.
    be.body->setInterpolationWorldTransform(t);
    be.body->setUserIndex(static_cast<int>(rb->slotIndex()));
    be.body->setUserIndex2(static_cast<int>(rb->slotGeneration()));
    be.body->setUserIndex3(-1 - b);
    be.current = p;
    be.written = p;
    be.writtenLocalPosition = rb->transform().localPosition;
    be.writtenLocalRotation = rb->transform().localRotation;
    // Storing the opposite makes ApplyBodyMode see a switch, which clears velocities and forces
    // left from before.
    be.kinematic = !rb->_isKinematic;  // force the mode to be applied
    ApplyBodyMode(b);
    if (existed) {
        if (!be.kinematic) {
            be.body->setLinearVelocity(linear);
            be.body->setAngularVelocity(angular);
        }
    } else {
        // Comes after the mode is applied, since applying it to a new body clears the velocities.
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
    // A mass of zero means immovable to Bullet, so a dynamic body gets at least a tiny one.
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
    // The world inertia is derived from the values set by setMassProps, so it is refreshed after
    // them.
    body->updateInertiaTensor();
    be.thickness = be.reach = 0.f;
    if (!be.children.empty()) {
        btVector3 lo, hi;
        body->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
        const btVector3 size = hi - lo;
        // Thickness is the shortest side of the bounds and reach is half their diagonal: bounds of
        // 2 by 2 by 1 give 1 and 1.5. Both stay 0 for a body without a shape.
        be.thickness = size[size.minAxis()];
        be.reach = 0.5f * size.length();
    }
    if (switched) {
        body->setLinearVelocity(btVector3(0.f, 0.f, 0.f));
        body->setAngularVelocity(btVector3(0.f, 0.f, 0.f));
        body->clearForces();
    }
    int bodyFlags = body->getFlags();
    // Bullet gives a dynamic body the world's gravity when it is added, unless this flag is set.
    // The flag and the mass must therefore be settled before addRigidBody below.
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
                         (kinematic ? kKinematic : kDynamic) |
                             (be.children.empty() ? kNoShape : 0) | LayerBits(BodyLayer(b)),
                         kBodyOwner | b);
    // Every change of mode leaves the body awake with its rest timer at zero; a kinematic one is
    // never put to sleep.
    body->forceActivationState(kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    body->setDeactivationTime(0.f);
    be.inWorld = true;
    be.kinematic = kinematic;
    // The mass is kept as the component states it, not raised to the minimum used above.
    be.mass = rb->mass;
    be.drag = rb->drag;
    be.angularDrag = rb->angularDrag;
    be.useGravity = rb->useGravity;
}

void PhysicsWorld::SortWriteOrder() {
    _writeOrder.clear();
    for (int b = 0; b < static_cast<int>(_bodies.size()); ++b)
        if (_bodies[b].alive) _writeOrder.push_back(b);
    // Bodies nearer the root come first, so a body always precedes those below it. The stable sort
    // keeps equal depths in slot order.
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
        // A slot freed and reused while queued stands in the list twice. The first visit clears
        // its flag, so the second does nothing; a slot that is free is skipped.
        if (_colliders[i].alive && _colliders[i].dirty) BuildCollider(i);
    }
    _dirtyColliders.clear();
    // Bodies come after colliders, because building a collider is what fills the children and
    // their shapes and marks the body dirty.
    for (size_t k = 0; k < _dirtyBodies.size(); ++k) {
        const int b = _dirtyBodies[k];
        if (_bodies[b].alive && _bodies[b].dirty) RebuildBody(b);
    }
    _dirtyBodies.clear();
    // Only now has every body changed over to its new shape, so the old ones can be destroyed.
    // Clearing earlier would leave bodies pointing at freed shapes.
    _graveyard.clear();
    if (_writeOrderDirty) SortWriteOrder();
}

}  // namespace platform
