// Rotation helpers that need more than one line.
#include "platform/math.h"

namespace platform {

// Builds rotations from directions and takes them apart into Euler angles, an angle between two,
// or a limited turn. Here an orthonormal right, up, forward basis becomes a quaternion: +z with up
// +y gives right +x, hence the identity.
Quaternion LookRotation(const Vector3& forwardIn, const Vector3& upIn) {
    Vector3 f = Normalize(forwardIn);
    if (SqrMagnitude(f) < 1e-12f) return kIdentity;
    Vector3 r = Cross(upIn, f);
    if (SqrMagnitude(r) < 1e-12f) {
        // forward parallel to up: pick any perpendicular right axis
        r = Cross(std::abs(f.y) < 0.99f ? vec3::up : vec3::forward, f);
    }
    r = Normalize(r);
    Vector3 u = Cross(f, r);
    glm::mat3 m(r, u, f);  // columns: right, up, forward
    return glm::normalize(glm::quat_cast(m));
}

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
    Vector3 a = Normalize(from), b = Normalize(to);
    // Normalize returns exactly zero for a vector too short to have a direction, so comparing with
    // 0 is enough.
    if (SqrMagnitude(a) == 0.f || SqrMagnitude(b) == 0.f) return kIdentity;
    return glm::rotation(a, b);
}

Vector3 EulerAngles(const Quaternion& qIn) {
    // Inverse of q = qy * qx * qz, from the rotation matrix.
    glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
    // m[col][row]
    float sx = -m[2][1];
    // Rounding can push the sine just past 1, where asin would give NaN.
    sx = std::clamp(sx, -1.f, 1.f);
    float x = std::asin(sx), y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Near x = ±90 degrees, y and z turn about the same axis, so z is set to 0 and y carries
        // both: Euler(90, 30, 10) comes back as about (90, 20, 0).
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.f;
    }
    auto wrap = [](float d) {
        // fmod keeps the sign, so -30 needs the added turn to become 330.
        d = std::fmod(d * Rad2Deg, 360.f);
        return d < 0.f ? d + 360.f : d;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

float Angle(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, hence the absolute value.
    float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.f);
    return d > 1.f - 1e-6f ? 0.f : std::acos(d) * 2.f * Rad2Deg;
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.f) return to;
    // With 90 degrees between them and a limit of 30, t is 1/3; a limit above the angle stops at
    // `to`.
    return glm::slerp(from, to, std::min(1.f, maxDegrees / angle));
}

}  // namespace platform
