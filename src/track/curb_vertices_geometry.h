// Small geometry types kept beside the curb builder (a mesh record, 2D segment and index
// helpers, a line on the ground plane, a placed point). The sweep itself needs none of them.
#pragma once

#include <vector>

#include "platform/math.h"

namespace twinblade {

using platform::Quaternion;
using platform::Vector2;
using platform::Vector3;

class ProMesh {
  public:
    std::vector<Vector3> Vertices;
    std::vector<int> Triangles;
    std::vector<Vector2> Uvs;
};

struct Line {
    Vector2 p0{0.f};
    Vector2 p1{0.f};
    // The end points lifted onto the ground plane: (x, 0, y).
    Vector3 P0() const { return Vector3(p0.x, 0.f, p0.y); }
    Vector3 P1() const { return Vector3(p1.x, 0.f, p1.y); }
};

class OrientedPoint {
  public:
    Vector3 Position{0.f};
    Quaternion Rotation = platform::kIdentity;

    OrientedPoint(const Vector3& position, const Quaternion& rotation)
        : Position(position), Rotation(rotation) {}
    // Rotation as Euler angles in degrees.
    OrientedPoint(const Vector3& position, const Vector3& eulerDegrees)
        : Position(position), Rotation(platform::Euler(eulerDegrees)) {}
};

namespace Helper {

// Intersection of the segments p1-p2 and p3-p4 in 2D (only x and y of p4 are used); false for
// parallel or disjoint segments. `intersects` is (0, 0) unless they meet.
bool LineInsterection(const Vector2& p1, const Vector2& p2, const Vector2& p3, const Vector3& p4,
                      Vector2& intersects);
// a_percentage percent of a_maxValue.
inline float GetPercentage(float a_maxValue, float a_percentage) {
    return a_percentage / 100.f * a_maxValue;
}
// What percentage of a_maxValue a_number is.
inline float GetPercentageOfNumber(float a_maxValue, float a_number) {
    return a_number / a_maxValue * 100.f;
}
// Next and previous index of a cyclic range 0..a_maxV-1, and an index moved by a_av.
inline int ALoopIndex(int a_v, int a_maxV) {
    return (a_v + a_maxV + 1) % a_maxV;
}
inline int SLoopIndex(int a_v, int a_maxV) {
    return (a_v + a_maxV - 1) % a_maxV;
}
inline int LoopIndex(int a_v, int a_av, int a_maxV) {
    return (a_v + a_av + a_maxV) % a_maxV;
}
inline Vector3 ReturnVector3(const Vector2& a_vector) {
    return Vector3(a_vector.x, 0.f, a_vector.y);
}
inline Vector2 ReturnVector2(const Vector3& a_vector) {
    return Vector2(a_vector.x, a_vector.z);
}

}  // namespace Helper
}  // namespace twinblade
