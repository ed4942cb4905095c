// Local and world frames of a path holder: points scale by the mean of the holder's world scale
// factors, directions turn with its rotation only; flat spaces drop the off-plane parts.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"
#include "track/bezier_path.h"

namespace twinblade {

using platform::Quaternion;

namespace MathUtility {

// A holder's placement reduced to what a path space keeps; identity for no holder.
struct Placement {
    Vector3 position{0.f};
    Quaternion rotation = platform::kIdentity;
    float scale = 1.f;
};
Placement GetPlacement(const platform::Transform* t, PathSpace space);

inline Vector3 TransformPoint(const Vector3& p, const Placement& pl) {
    return pl.position + pl.rotation * (p * pl.scale);
}
inline Vector3 InverseTransformPoint(const Vector3& p, const Placement& pl) {
    const Vector3 v = glm::inverse(pl.rotation) * (p - pl.position);
    return pl.scale == 0.f ? Vector3(0.f) : v / pl.scale;
}
inline Vector3 TransformDirection(const Vector3& d, const Placement& pl) {
    return pl.rotation * d;
}
inline Vector3 InverseTransformDirection(const Vector3& d, const Placement& pl) {
    return glm::inverse(pl.rotation) * d;
}

Vector3 TransformPoint(const Vector3& p, const platform::Transform* t, PathSpace space);
Vector3 InverseTransformPoint(const Vector3& p, const platform::Transform* t, PathSpace space);
Vector3 TransformDirection(const Vector3& d, const platform::Transform* t, PathSpace space);
Vector3 InverseTransformDirection(const Vector3& d, const platform::Transform* t, PathSpace space);

// The point of segment a..b nearest to p.
Vector3 ClosestPointOnLineSegment(const Vector3& p, const Vector3& a, const Vector3& b);
// Angle in degrees from `from` to `to` seen about `axis` (-180..180).
float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
// Shortest signed difference from angle a to angle b, degrees (-180..180].
float DeltaAngle(float a, float b);

}  // namespace MathUtility
}  // namespace twinblade
