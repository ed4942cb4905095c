// Physics on Bullet: colliders, rigid bodies, trigger notifications and scene queries.
// PhysicsWorld is an engine service driven once per fixed step, after FixedUpdate.
//
// One step:
//  1. colliders and bodies added, removed or reshaped since the last step are (re)built;
//  2. kinematic bodies and static colliders are pushed from their transforms;
//  3. Bullet steps;
//  4. dynamic bodies are written back to their transforms;
//  5. the overlapping pairs that involve a trigger are diffed with the previous step's and
//     OnTriggerEnter / OnTriggerStay / OnTriggerExit go to every component of both objects (and
//     to the object of the collider's rigid body when that is a parent). Nothing is called from
//     inside Bullet, and a collider destroyed, disabled or deactivated during a notification gets
//     no further ones; its partners get an exit at the next step if it is still alive.
//
// Game code works with components: add a BoxCollider (isTrigger for a trigger volume), add a
// Rigidbody to make the object and the colliders below it move as one body.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop.h"
#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/scene.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionObject;
class btRigidBody;
class btCompoundShape;
class btTypedConstraint;

namespace platform {

class Rigidbody;
class PhysicsWorld;

// How AddForce and AddTorque read their vector (values as game engines number them).
enum class ForceMode {
    Force = 0,           // mass * distance / time^2, applied over the next step
    Impulse = 1,         // mass * distance / time, at once
    VelocityChange = 2,  // distance / time, at once, whatever the mass
    Acceleration = 5,    // distance / time^2 over the next step, whatever the mass
};

// How a dynamic body meets what it moves toward.
enum class CollisionDetectionMode {
    Discrete = 0,    // one test per step: a body that moves more than half its thickness in a
                     // step may pass through a thin collider
    Continuous = 1,  // while it moves that fast, the world's step is cut into up to four
};

// Whether queries report trigger colliders.
enum class QueryTriggerInteraction { Collide, Ignore };

namespace LayerMask {
int NameToLayer(const std::string& name);  // -1 when unknown
// Bit mask of the named layers; unknown names add nothing.
int GetMask(std::initializer_list<std::string_view> names);
}  // namespace LayerMask

inline constexpr int kAllLayers = ~0;
inline constexpr int kDefaultRaycastLayers = ~(1 << 2);  // every layer but "Ignore Raycast"
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct RaycastHit {
    Ref<Collider> collider;
    Vector3 point{0.f};    // on the collider's surface
    Vector3 normal{0.f};   // of that surface, pointing out
    float distance = 0.f;  // travelled along the query direction before the contact
    Rigidbody* rigidbody() const;
    Transform* transform() const;
};

// The shape a collider asks for, in its own space and unscaled. The world compares it each step
// with the built one and rebuilds when it changed.
struct ColliderShape {
    enum class Kind : uint8_t { None, Box, Sphere, Capsule, ConvexMesh, TriangleMesh };
    Kind kind = Kind::None;
    Vector3 center{0.f};
    Vector3 size{0.f};   // box
    float radius = 0.f;  // sphere, capsule
    float height = 0.f;  // capsule, caps included
    int direction = 1;   // capsule axis: 0 x, 1 y, 2 z
    const Mesh* mesh = nullptr;
    bool operator==(const ColliderShape&) const = default;
};

// Base of the colliders. `isTrigger` and the shape fields may change at any time; the change
// takes effect at the next step. A trigger reports overlaps and pushes nothing.
class Collider : public Component {
  public:
    bool isTrigger = false;

    Collider() = default;
    Collider(const Collider& o) : Component(o), isTrigger(o.isTrigger) {}
    ~Collider() override;

    // The rigid body this collider moves with (on its object or a parent), or null.
    Rigidbody* attachedRigidbody() const;
    // Rebuilds the shape at the next step, e.g. after a mesh was edited in place.
    void Refresh();
    // The shape this collider wants now.
    virtual ColliderShape Shape() const = 0;

    void OnEnable() final;
    void OnDisable() final;

  private:
    friend class PhysicsWorld;
    int _entry = -1;  // slot in the world's collider table while enabled
    uint32_t _refreshes = 0;
};

class BoxCollider : public Collider {
  public:
    Vector3 center{0.f};
    Vector3 size{1.f};
    ColliderShape Shape() const override;
};

class SphereCollider : public Collider {
  public:
    Vector3 center{0.f};
    float radius = 0.5f;
    ColliderShape Shape() const override;
};

class CapsuleCollider : public Collider {
  public:
    Vector3 center{0.f};
    float radius = 0.5f;
    float height = 2.f;  // end to end, caps included
    int direction = 1;   // 0 x, 1 y, 2 z
    ColliderShape Shape() const override;
};

// A mesh: `convex` makes it the mesh's convex hull (what moving bodies need); otherwise it is
// the triangle mesh itself, which only ever stands still or moves kinematically. Added without
// a mesh, it takes its object's MeshFilter mesh; with no mesh at all it has no shape. The mesh
// is read when the collider is built: after editing a mesh in place, call Refresh(). A triangle
// mesh of more than kMaxTriangles triangles is refused (an error is logged and it has no shape):
// the physics engine numbers the triangles of one mesh in 21 bits.
class MeshCollider : public Collider {
  public:
    static constexpr size_t kMaxTriangles = size_t(1) << 21;
    MeshPtr sharedMesh;
    bool convex = false;
    ColliderShape Shape() const override;
    void Awake() override;
};

// Makes its object (and the colliders on it and below it, up to another body) one rigid body.
// A body's solid colliders take part in pairs as the layer of the first of them.
// Dynamic bodies move under gravity, forces and contacts and are written back to the transform
// after each step; kinematic bodies follow their transform (or MovePosition) and push dynamic
// ones. Changes made before the body is built (it is built at the next step) are kept for it.
class Rigidbody : public Component {
  public:
    float mass = 1.f;
    float drag = 0.f;           // linear damping, per second
    float angularDrag = 0.05f;  // angular damping, per second
    bool useGravity = true;
    CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Discrete;

    Rigidbody() = default;
    Rigidbody(const Rigidbody& o);
    ~Rigidbody() override;

    bool isKinematic() const { return _isKinematic; }
    // Switches at once, also in the middle of a trigger notification. A body that becomes
    // dynamic starts at rest; one that becomes kinematic stops.
    void SetIsKinematic(bool kinematic);

    Vector3 velocity() const;
    void SetVelocity(const Vector3& v);
    Vector3 angularVelocity() const;  // radians per second
    void SetAngularVelocity(const Vector3& w);

    // Where the body is (its object's placement, or the target of a pending move).
    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 worldCenterOfMass() const;
    // Moves the body to `p` during the next step (a kinematic body pushes what it meets on the
    // way); the transform follows after that step.
    void MovePosition(const Vector3& p);
    void MoveRotation(const Quaternion& q);

    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    // A force pointing from `centre` (moved down by `upwardsModifier` for the direction only)
    // to the body's centre of mass, of `force` at the centre falling linearly to 0 at `radius`
    // (nothing beyond it; a radius of 0 means no falloff).
    void AddExplosionForce(float force, const Vector3& centre, float radius,
                           float upwardsModifier = 0.f, ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void WakeUp();

    void OnEnable() final;
    void OnDisable() final;

  private:
    friend class PhysicsWorld;
    btRigidBody* Body() const;
    void ApplyPending(btRigidBody& body);

    int _body = -1;  // slot in the world's body table while enabled
    bool _isKinematic = false;
    // Input waiting for the body to be built.
    Vector3 _velocity{0.f}, _angularVelocity{0.f};
    Vector3 _force{0.f}, _impulse{0.f};
    Vector3 _torque[4]{Vector3(0.f), Vector3(0.f), Vector3(0.f), Vector3(0.f)};  // by mode
    // A pending MovePosition / MoveRotation.
    Vector3 _movePosition{0.f};
    Quaternion _moveRotation = kIdentity;
    bool _hasMovePosition = false, _hasMoveRotation = false;
};

// Holds the rigid body on its object to `connectedBody` (or, with none set, to the place in the
// world where it stands) at `anchor`, a point in its object's space, as a shoulder holds an arm.
// When the joint is first built (at the step after both bodies are), `connectedAnchor` becomes
// the same point in the connected object's space, and the way the two bodies are turned to
// each other then is the joint's rest. From the rest the body may turn about `axis` between the
// low and high twist limits, about `swingAxis` within +-swing1Limit and about the third axis
// (axis x swingAxis) within +-swing2Limit, in degrees; a limit range of 0 locks that turn.
// Both axes are in the object's space. The joint lets go while its connected body is gone or
// disabled and holds again once it is back; it costs nothing while both bodies are kinematic.
class CharacterJoint : public Component {
  public:
    Ref<Rigidbody> connectedBody;
    Vector3 anchor{0.f};
    Vector3 connectedAnchor{0.f};
    bool autoConfigureConnectedAnchor = true;  // false: connectedAnchor as authored
    Vector3 axis{1.f, 0.f, 0.f};
    Vector3 swingAxis{0.f, 1.f, 0.f};
    float lowTwistLimit = -20.f;   // -180..highTwistLimit
    float highTwistLimit = 70.f;   // lowTwistLimit..180
    float swing1Limit = 40.f;      // 0..85 (the middle turn cannot reach a right angle)
    float swing2Limit = 40.f;      // 0..180
    bool enableCollision = false;  // whether the two bodies still collide with each other

    CharacterJoint() = default;
    CharacterJoint(const CharacterJoint& o);
    ~CharacterJoint() override;

    // The anchor in world space on the body's side and on the connected side (they part only
    // as far as the solver lets them).
    Vector3 worldAnchor() const;
    Vector3 worldConnectedAnchor() const;
    // Whether Bullet holds the two bodies together now.
    bool isHolding() const;

    void OnEnable() final;
    void OnDisable() final;

  private:
    friend class PhysicsWorld;
    int _joint = -1;                            // slot in the world's joint table while enabled
    bool _configured = false;                   // the rest is taken
    Quaternion _connectedRotation = kIdentity;  // the joint's frame in the connected frame
};

// The physics scene of an engine (engine.Service<PhysicsWorld>()).
class PhysicsWorld final : public EngineService {
  public:
    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Vector3 gravity() const;
    void SetGravity(const Vector3& g);

    // One physics step of `dt` seconds with its trigger notifications (the loop calls it after
    // FixedUpdate).
    void Simulate(float dt);

    // --- queries: every collider as the last step left it, plus those added since ---
    // The nearest hit along the ray, if any.
    bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                 float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
    // Every collider a sphere of `radius` meets when swept from `origin` along `direction` over
    // `maxDistance`, one hit per collider, nearest first. Colliders the sphere already overlaps
    // at the origin come first, at distance 0, with the deepest point of the overlap and the
    // normal opposite to the direction.
    std::vector<RaycastHit> SphereCastAll(
        const Vector3& origin, float radius, const Vector3& direction,
        float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
        QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
    // The same into `out` (cleared first), reusing its storage.
    void SphereCastAll(const Vector3& origin, float radius, const Vector3& direction,
                       float maxDistance, std::vector<RaycastHit>& out,
                       int layerMask = kDefaultRaycastLayers,
                       QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
    // Every collider overlapping the sphere.
    std::vector<Ref<Collider>> OverlapSphere(
        const Vector3& centre, float radius, int layerMask = kAllLayers,
        QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
    void OverlapSphere(const Vector3& centre, float radius, std::vector<Ref<Collider>>& out,
                       int layerMask = kAllLayers,
                       QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);

    size_t colliderCount() const;
    // Every collider in the world (enabled, on an active object) into `out` (cleared first), in
    // the world's own order: cheaper than searching the scene's components by type.
    void Colliders(std::vector<Collider*>& out) const;
    size_t bodyCount() const;
    // Overlapping pairs that involve a trigger, as of the last step.
    size_t triggerPairCount() const { return _pairs.size(); }

    // Whether colliders of the two layers meet (pairs, contacts and notifications); every pair
    // of layers does unless IgnoreLayerCollision says otherwise. Read when a collider or body
    // is built.
    static bool LayersCollide(int layer1, int layer2);
    static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
    size_t jointCount() const;

    void OnFixedStep(float dt) override { Simulate(dt); }
    void OnComponentDestroyed(Component& c) override;

  private:
    friend class Collider;
    friend class Rigidbody;
    friend class CharacterJoint;
    friend struct PhysicsQueries;
    struct ShapeHolder;
    struct PairFilter;
    struct ColliderEntry;
    struct BodyEntry;
    struct JointEntry;
    struct TriggerPair {
        uint64_t a, b;  // collider handles (slot << 32 | generation), a < b
        bool live;
        bool operator<(const TriggerPair& o) const { return a != o.a ? a < o.a : b < o.b; }
        bool operator==(const TriggerPair& o) const { return a == o.a && b == o.b; }
    };
    enum class Notice : uint8_t { Enter, Stay, Exit };
    struct TriggerEvent {
        Notice kind;
        uint64_t a, b;
    };
    struct Pose {
        Vector3 position{0.f};
        Quaternion rotation = kIdentity;
        Vector3 scale{1.f};
    };

    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c);
    void MarkDirty(int entry);
    void AddBody(Rigidbody& rb);
    void RemoveBody(Rigidbody& rb);
    void ModeChanged(Rigidbody& rb);
    void AddJoint(CharacterJoint& j);
    void RemoveJoint(CharacterJoint& j);
    // Takes Bullet's constraints off a body that goes or is rebuilt; they are made again.
    void DropJoints(int body);
    // Makes the joints whose bodies are built, and puts in the world those with a dynamic body.
    void SyncJoints();
    void FreeJoint(int joint);
    int BodyLayer(int body) const;

    void SyncStructure();
    void BuildCollider(int entry);
    void DetachCollider(int entry);
    void FreeCollider(int entry);
    void RebuildBody(int body);
    void ApplyBodyMode(int body);
    void SortWriteOrder();
    void PushPoses();
    static bool ShapeChanged(const Collider& c, const ColliderEntry& e);
    void WriteBack();
    // Puts a dynamic body's object where Bullet has the body.
    void PlaceFromBullet(BodyEntry& be);
    void ForgetTriggerContacts();
    void CollectPairs();
    void DispatchNotices();
    bool Deliver(Notice kind, uint64_t self, uint64_t other);
    bool Receivable(const Collider& c) const;
    static Collider* ColliderOf(uint64_t handle);
    int EntryOf(const btCollisionObject* object, int childIndex) const;
    bool PassesFilter(int entry, int layerMask, QueryTriggerInteraction triggers) const;
    static Pose WorldPose(const Transform& t);
    static Pose ShapePose(const Collider& c, const ColliderShape& shape, const Vector3& offset);

    // Bullet, in construction order (and destroyed in reverse); the pair cache keeps a pointer
    // to the filter, so it comes first.
    std::unique_ptr<PairFilter> _pairFilter;
    std::unique_ptr<btDefaultCollisionConfiguration> _configuration;
    std::unique_ptr<btCollisionDispatcher> _dispatcher;
    std::unique_ptr<btBroadphaseInterface> _broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> _solver;
    std::unique_ptr<btDiscreteDynamicsWorld> _world;

    std::vector<ColliderEntry> _colliders;
    std::vector<int> _freeColliders;
    std::vector<BodyEntry> _bodies;
    std::vector<int> _freeBodies;
    float _fastest = 0.f;  // of the continuous bodies: the most half thicknesses per second
    std::vector<JointEntry> _joints;
    std::vector<int> _freeJoints;
    std::vector<int> _dirtyColliders;
    std::vector<int> _dirtyBodies;
    std::vector<int> _writeOrder;  // dynamic write-back, parents before children
    bool _writeOrderDirty = false;
    std::vector<int> _wokenStatics;  // static objects awake for this step only
    std::vector<std::unique_ptr<ShapeHolder>> _graveyard;  // shapes freed once bodies rebuilt
    std::vector<TriggerPair> _pairs, _currentPairs;
    std::vector<TriggerEvent> _events;
    std::vector<Ref<Component>> _receivers;
    bool _dispatching = false;
};

// Shorthands on the current engine's physics world.
namespace Physics {
bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
             float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
std::vector<RaycastHit> SphereCastAll(
    const Vector3& origin, float radius, const Vector3& direction, float maxDistance = kInfinity,
    int layerMask = kDefaultRaycastLayers,
    QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
std::vector<Ref<Collider>> OverlapSphere(
    const Vector3& centre, float radius, int layerMask = kAllLayers,
    QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
}  // namespace Physics

}  // namespace platform
