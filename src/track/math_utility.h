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
// The flat spaces' reduction of a full placement.
Placement FlatPlacement(Placement pl, PathSpace space);
// Inline: every query reads it.
inline Placement GetPlacement(const platform::Transform* t, PathSpace space) {
    Placement pl;
    if (!t) return pl;
    Vector3 s;
    // The parent test through the owner's own link: inline, where Transform::parent() is a call.
    if (!t->gameObject().parentObject()) {
        // A root's world placement is its local one (read at once).
        pl.position = t->localPosition;
        pl.rotation = t->localRotation;
        s = t->localScale;
    } else {
        pl.position = t->position();
        pl.rotation = t->rotation();
        s = t->lossyScale();
    }
    pl.scale = (s.x + s.y + s.z) * (1.f / 3.f);  // the mean factor
    return space == PathSpace::xyz ? pl : FlatPlacement(pl, space);
}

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
