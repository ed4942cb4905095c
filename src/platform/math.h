// Vector maths with the engine's conventions: +y up, roads along +z, rotations as unit
// quaternions, Euler angles in degrees applied z, then x, then y. Thin over glm.
#pragma once

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace platform {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;  // w, x, y, z
using Matrix4x4 = glm::mat4;

inline constexpr float Deg2Rad = 0.017453292519943295f;
inline constexpr float Rad2Deg = 57.29577951308232f;
inline constexpr float Epsilon = 1.17549435e-38f;

namespace vec3 {
inline constexpr Vector3 zero{0.f, 0.f, 0.f};
inline constexpr Vector3 one{1.f, 1.f, 1.f};
inline constexpr Vector3 up{0.f, 1.f, 0.f};
inline constexpr Vector3 down{0.f, -1.f, 0.f};
inline constexpr Vector3 right{1.f, 0.f, 0.f};
inline constexpr Vector3 left{-1.f, 0.f, 0.f};
inline constexpr Vector3 forward{0.f, 0.f, 1.f};
inline constexpr Vector3 back{0.f, 0.f, -1.f};
}  // namespace vec3

inline const Quaternion kIdentity{1.f, 0.f, 0.f, 0.f};

// The matrix that scales, then turns, then moves (a placement of an object or of a part).
inline Matrix4x4 TRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
    Matrix4x4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vector4(position, 1.f);
    return m;
}

// RGBA in 0..1.
struct Color {
    float r = 1.f, g = 1.f, b = 1.f, a = 1.f;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

inline Color Lerp(const Color& a, const Color& b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

inline float Clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
inline float InverseLerp(float a, float b, float v) {
    return a == b ? 0.f : Clamp01((v - a) / (b - a));
}
inline Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline float Dot(const Vector3& a, const Vector3& b) {
    return glm::dot(a, b);
}
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return glm::cross(a, b);
}
inline float Magnitude(const Vector3& v) {
    return glm::length(v);
}
inline float SqrMagnitude(const Vector3& v) {
    return glm::dot(v, v);
}
inline float Distance(const Vector3& a, const Vector3& b) {
    return glm::length(a - b);
}
// Unit vector, or zero for a vector too short to normalise (as game engines do).
inline Vector3 Normalize(const Vector3& v) {
    float m = glm::length(v);
    return m > 1e-5f ? v / m : Vector3(0.f);
}
// Angle in degrees between two vectors, 0..180.
inline float Angle(const Vector3& a, const Vector3& b) {
    float d = std::sqrt(SqrMagnitude(a) * SqrMagnitude(b));
    if (d < 1e-15f) return 0.f;
    return std::acos(std::clamp(Dot(a, b) / d, -1.f, 1.f)) * Rad2Deg;
}
inline Vector3 ProjectOnPlane(const Vector3& v, const Vector3& n) {
    float s = SqrMagnitude(n);
    return s < Epsilon ? v : v - n * (Dot(v, n) / s);
}
inline Vector3 MoveTowards(const Vector3& from, const Vector3& to, float maxDelta) {
    Vector3 d = to - from;
    float m = glm::length(d);
    if (m <= maxDelta || m == 0.f) return to;
    return from + d / m * maxDelta;
}

// Rotation from Euler angles in degrees: z first, then x, then y (about world axes).
inline Quaternion Euler(float x, float y, float z) {
    Quaternion qx = glm::angleAxis(x * Deg2Rad, vec3::right);
    Quaternion qy = glm::angleAxis(y * Deg2Rad, vec3::up);
    Quaternion qz = glm::angleAxis(z * Deg2Rad, vec3::forward);
    return qy * qx * qz;
}
inline Quaternion Euler(const Vector3& e) {
    return Euler(e.x, e.y, e.z);
}
// Euler angles in degrees (each 0..360) that Euler() turns back into q.
Vector3 EulerAngles(const Quaternion& q);
inline Quaternion AngleAxis(float degrees, const Vector3& axis) {
    return glm::angleAxis(degrees * Deg2Rad, Normalize(axis));
}
// Rotation whose forward (+z) is `forward` and whose up is as close to `up` as possible.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = vec3::up);
// Shortest rotation taking direction `from` onto direction `to`.
Quaternion FromToRotation(const Vector3& from, const Vector3& to);
inline Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return glm::slerp(a, b, Clamp01(t));
}
// Normalised linear blend along the shorter arc (t clamped to 0..1): cheaper than Slerp.
inline Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
    t = Clamp01(t);
    const Quaternion c = glm::dot(a, b) < 0.f ? -b : b;
    return glm::normalize(a * (1.f - t) + c * t);
}
inline Quaternion Inverse(const Quaternion& q) {
    return glm::inverse(q);
}
// Angle in degrees between two rotations.
float Angle(const Quaternion& a, const Quaternion& b);
Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees);

}  // namespace platform
