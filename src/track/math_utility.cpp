// Frame conversions and small angle helpers for the path model.
#include "track/math_utility.h"

#include <cmath>

namespace twinblade::MathUtility {

// Flattens a placement to the plane of a path space, converts points and directions through it,
// and measures segments and angles. The Transform overloads fetch the placement again at each
// call, so a loop over many points can call GetPlacement once and use the Placement overloads.
Placement FlatPlacement(Placement pl, PathSpace space) {
    if (space == PathSpace::xy) {
        pl.rotation = platform::Euler(0.f, 0.f, platform::EulerAngles(pl.rotation).z);
        pl.position.z = 0.f;
    } else if (space == PathSpace::xz) {
        pl.rotation = platform::Euler(0.f, platform::EulerAngles(pl.rotation).y, 0.f);
        pl.position.y = 0.f;
    }
    return pl;
}

Vector3 TransformPoint(const Vector3& p, const platform::Transform* t, PathSpace space) {
    return TransformPoint(p, GetPlacement(t, space));
}
Vector3 InverseTransformPoint(const Vector3& p, const platform::Transform* t, PathSpace space) {
    return InverseTransformPoint(p, GetPlacement(t, space));
}
Vector3 TransformDirection(const Vector3& d, const platform::Transform* t, PathSpace space) {
    return TransformDirection(d, GetPlacement(t, space));
}
Vector3 InverseTransformDirection(const Vector3& d, const platform::Transform* t, PathSpace space) {
    return InverseTransformDirection(d, GetPlacement(t, space));
}

Vector3 ClosestPointOnLineSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    const float len2 = platform::Dot(ab, ab);
    // Both ends coincide; dividing by the zero length would give NaN.
    if (len2 == 0.f) return a;
    // Clamping holds the result between the ends: on one axis, a = 0, b = 10, p = 14 gives 140 /
    // 100, cut to 1, so b.
    const float t = platform::Clamp01(platform::Dot(p - a, ab) / len2);
    return a + ab * t;
}

float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
    const float unsignedAngle = platform::Angle(from, to);
    const float sign = platform::Dot(axis, platform::Cross(from, to)) < 0.f ? -1.f : 1.f;
    return unsignedAngle * sign;
}

float DeltaAngle(float a, float b) {
    // fmod keeps the sign of b - a: from 350 to 10 it gives -340, raised to 20; from 10 to 350,
    // 340 drops to -20.
    float d = std::fmod(b - a, 360.f);
    if (d < 0.f) d += 360.f;
    if (d > 180.f) d -= 360.f;
    return d;
}

}  // namespace twinblade::MathUtility
