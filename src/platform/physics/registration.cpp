// How colliders, rigidbodies and joints are read from content files.
#include "platform/content.h"
#include "platform/physics/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Content

namespace {

// The value is read into a local, checked and only then stored through the member pointer. Zero
// passes. The lambda copies name because callers pass literals, whose temporary string ends with
// the call.
template <class T>
void NonNegative(Fields<T>& f, const std::string& name, float T::*member) {
    f.Custom(name, [member, name](T& obj, const Json& j, LoadContext& ctx) {
        float v = 0.f;
        Codec<float>::Read(v, j, ctx);
        if (v < 0.f) ctx.Fail(name + " must not be negative");
        obj.*member = v;
    });
}

// Chosen by the member's type. One negative component is enough to fail: (1, 0, 2) passes, (1,
// -0.5, 2) does not.
template <class T>
void NonNegative(Fields<T>& f, const std::string& name, Vector3 T::*member) {
    f.Custom(name, [member, name](T& obj, const Json& j, LoadContext& ctx) {
        Vector3 v(0.f);
        Codec<Vector3>::Read(v, j, ctx);
        if (v.x < 0.f || v.y < 0.f || v.z < 0.f) ctx.Fail(name + " must not be negative");
        obj.*member = v;
    });
}

// The bool exists so that registration runs during static initialisation.
const bool kBoxCollider = RegisterComponent<BoxCollider>("BoxCollider", [](Fields<BoxCollider>& f) {
    // isTrigger belongs to Collider, so &BoxCollider::isTrigger is a bool Collider::*; bool is
    // named rather than left to deduction.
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
        // Decides the shape kind: ShapeChanged compares it with ConvexMesh or TriangleMesh, so
        // flipping it later marks the collider for rebuilding.
        f.Field("convex", &MeshCollider::convex);
        f.Field("sharedMesh", &MeshCollider::sharedMesh);
    });

// Initialised before kRigidbody, which has a field of this enum.
const bool kDetectionModes = RegisterEnum<CollisionDetectionMode>(
    "CollisionDetectionMode", {{"Discrete", 0}, {"Continuous", 1}});

const bool kRigidbody = RegisterComponent<Rigidbody>("Rigidbody", [](Fields<Rigidbody>& f) {
    f.OnePerObject();
    f.Custom("mass", [](Rigidbody& rb, const Json& j, LoadContext& ctx) {
        float m = 1.f;
        Codec<float>::Read(m, j, ctx);
        // Written as a negation so that NaN fails too; m <= 0 would let it through.
        if (!(m > 0.f)) ctx.Fail("mass must be greater than 0");
        rb.mass = m;
    });
    NonNegative(f, "drag", &Rigidbody::drag);
    NonNegative(f, "angularDrag", &Rigidbody::angularDrag);
    f.Field("useGravity", &Rigidbody::useGravity);
    f.Field("collisionDetectionMode", &Rigidbody::collisionDetectionMode);
    f.Custom("isKinematic", [](Rigidbody& rb, const Json& j, LoadContext& ctx) {
        bool k = false;
        Codec<bool>::Read(k, j, ctx);
        // Set by a call, not a member pointer. PushPoses compares _isKinematic with the body's
        // entry and reapplies the mode when they differ.
        rb.SetIsKinematic(k);
    });
});

// Degrees within [lo, hi].
void Limit(Fields<CharacterJoint>& f, const std::string& name, float CharacterJoint::*member,
           float lo, float hi) {
    f.Custom(name, [=](CharacterJoint& joint, const Json& j, LoadContext& ctx) {
        float v = 0.f;
        Codec<float>::Read(v, j, ctx);
        // Both ends are allowed, and NaN fails. The bounds print as whole numbers, so a fractional
        // one would be shown cut short.
        if (!(v >= lo && v <= hi))
            ctx.Fail(name + " must be between " + std::to_string(int(lo)) + " and " +
                     std::to_string(int(hi)) + " degrees");
        joint.*member = v;
    });
}

// The vector is stored at the length given, since JointBasis normalises it. Whether swingAxis runs
// along axis is not checked here; JointBasis warns and picks a square one.
void Direction(Fields<CharacterJoint>& f, const std::string& name,
               Vector3 CharacterJoint::*member) {
    f.Custom(name, [=](CharacterJoint& joint, const Json& j, LoadContext& ctx) {
        Vector3 v(0.f);
        Codec<Vector3>::Read(v, j, ctx);
        // Compares the squared length: (0.001, 0, 0) gives 1e-6 and passes.
        if (!(SqrMagnitude(v) > 1e-8f)) ctx.Fail(name + " must not be zero");
        joint.*member = v;
    });
}

const bool kCharacterJoint =
    RegisterComponent<CharacterJoint>("CharacterJoint", [](Fields<CharacterJoint>& f) {
        // Never assigned means held to the world; assigned but not yet built makes SyncJoints
        // wait.
        f.Field("connectedBody", &CharacterJoint::connectedBody);
        f.Field("anchor", &CharacterJoint::anchor);
        // With autoConfigureConnectedAnchor on, SyncJoints overwrites this when it first builds
        // the joint. Without a connected body it is a world position.
        f.Field("connectedAnchor", &CharacterJoint::connectedAnchor);
        f.Field("autoConfigureConnectedAnchor", &CharacterJoint::autoConfigureConnectedAnchor);
        Direction(f, "axis", &CharacterJoint::axis);
        Direction(f, "swingAxis", &CharacterJoint::swingAxis);
        // Order against highTwistLimit is not checked: SyncJoints takes the smaller as low, so 40
        // and -20 become -20 to 40.
        Limit(f, "lowTwistLimit", &CharacterJoint::lowTwistLimit, -180.f, 180.f);
        Limit(f, "highTwistLimit", &CharacterJoint::highTwistLimit, -180.f, 180.f);
        // A swing limit works both ways: 30 allows -30 to 30. This is the middle axis of Bullet's
        // XYZ order, which must stay short of 90 degrees.
        Limit(f, "swing1Limit", &CharacterJoint::swing1Limit, 0.f, 85.f);
        Limit(f, "swing2Limit", &CharacterJoint::swing2Limit, 0.f, 180.f);
        // Handed to Bullet, inverted, when the constraint is added to its world.
        f.Field("enableCollision", &CharacterJoint::enableCollision);
    });

}  // namespace

}  // namespace platform
