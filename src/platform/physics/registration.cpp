// How colliders and rigidbodies are read from content files.
#include "platform/content.h"
#include "platform/physics/internal.h"

namespace platform {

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
