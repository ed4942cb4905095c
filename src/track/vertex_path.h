// The form of a road used in play: vertices with unit tangents, rotation-minimising normals,
// cumulative lengths and normalised times, sampled once from a spline. Data stay in the
// holder's local frame; every query answers in world coordinates through the holder's current
// placement, so moving the holder moves the whole road.
#pragma once

#include <vector>

#include "platform/mesh.h"
#include "platform/scene.h"
#include "track/bezier_path.h"
#include "track/math_utility.h"
#include "track/vertex_path_utility.h"

namespace twinblade {

// How a time or distance beyond the path is treated.
enum class EndOfPathInstruction { Loop = 0, Reverse = 1, Stop = 2 };

class VertexPath {
  public:
    // Where a time or a point falls between two vertices.
    struct TimeOnPathData {
        int previousIndex = 0;
        int nextIndex = 0;
        float percentBetweenIndices = 0.f;
    };

    static constexpr int accuracy = 10;
    static constexpr float minVertexSpacing = 0.01f;
    // World direction in which a point past the end of any path (with Stop) keeps moving; the
    // road mesh builder sets it to the final direction of the last road it built.
    static inline Vector3 endOfVertexPathDirection{0.f, 0.f, 1.f};

    PathSpace space = PathSpace::xyz;
    bool isClosedLoop = false;
    std::vector<Vector3> localPoints;
    std::vector<Vector3> localTangents;
    std::vector<Vector3> localNormals;
    std::vector<float> times;
    float length = 0.f;
    std::vector<float> cumulativeLengthAtEachVertex;
    platform::Bounds bounds;
    Vector3 up{0.f, 1.f, 0.f};
    // The holder whose placement every query converts through (none: identity).
    platform::Ref<platform::Transform> placement;

    // Splits `bezierPath` by angle error (see VertexPathUtility) and builds from the split.
    // Throws std::invalid_argument for a spline without a segment.
    VertexPath(const BezierPath& bezierPath, platform::Ref<platform::Transform> placement,
               float maxAngleError = 0.3f, float minVertexDst = 0.f);
    VertexPath(const BezierPath& bezierPath, const VertexPathUtility::PathSplitData& split,
               platform::Ref<platform::Transform> placement);

    int NumPoints() const { return static_cast<int>(localPoints.size()); }

    // Vertex i in world coordinates (std::out_of_range outside 0..N-1).
    Vector3 GetPoint(int i) const;
    Vector3 GetTangent(int i) const;
    Vector3 GetNormal(int i) const;

    // Normalised-time queries; t beyond 0..1 is treated by `end`.
    Vector3 GetPointAtTime(float t, EndOfPathInstruction end) const;
    Vector3 GetDirection(float t, EndOfPathInstruction end) const;
    Vector3 GetNormal(float t, EndOfPathInstruction end) const;
    // Forward along the direction, up along the normal.
    Quaternion GetRotation(float t, EndOfPathInstruction end) const;

    // Distance queries: the time query at dst / length.
    Vector3 GetPointAtDistance(float dst, EndOfPathInstruction end) const;
    Vector3 GetPointAtDistance(float dst, float& time01, EndOfPathInstruction end) const;
    Vector3 GetDirectionAtDistance(float dst, EndOfPathInstruction end) const;
    Vector3 GetNormalAtDistance(float dst, EndOfPathInstruction end) const;
    Quaternion GetRotationAtDistance(float dst, EndOfPathInstruction end) const;
    // GetPointAtDistance(dst, time01, end) and GetRotationAtDistance(dst, end) in one lookup
    // and one read of the placement: what a rider asks for every frame. Same results.
    void GetPointAndRotationAtDistance(float dst, EndOfPathInstruction end, Vector3& point,
                                       Quaternion& rotation, float& time01) const;

    // Nearest point of the polyline to a world point (a linear scan: set-up only).
    Vector3 GetClosestPointOnPath(const Vector3& worldPoint) const;
    float GetClosestTimeOnPath(const Vector3& worldPoint) const;
    float GetClosestDistanceAlongPath(const Vector3& worldPoint) const;

    // The two vertices around time t and where t falls between them.
    TimeOnPathData CalculatePercentOnPathData(float t, EndOfPathInstruction end) const;
    // The segment nearest to a point of the local frame (the first one on a tie).
    TimeOnPathData CalculateClosestPointOnPathData(const Vector3& localPoint) const;

    MathUtility::Placement CurrentPlacement() const {
        return MathUtility::GetPlacement(placement.get(), space);
    }
    // The rotation part alone (what directions need).
    Quaternion CurrentRotation() const {
        if (space != PathSpace::xyz) return CurrentPlacement().rotation;
        const platform::Transform* t = placement.get();
        return t ? t->rotation() : platform::kIdentity;
    }

  private:
    void Build(const BezierPath& bezierPath, const VertexPathUtility::PathSplitData& split);
    float TimeAtDistance(float dst) const { return length > 0.f ? dst / length : 0.f; }
    // Riders ask for the point and then the rotation at the same distance: the second asks for
    // the same time, so the last lookup is kept. A path never changes, so it stays valid.
    const TimeOnPathData& Lookup(float t, EndOfPathInstruction end) const {
        if (!(t == _lastTime && end == _lastEnd)) {
            _lastData = CalculatePercentOnPathData(t, end);
            _lastTime = t;
            _lastEnd = end;
        }
        return _lastData;
    }
    mutable float _lastTime = -1.f;  // NaN never matches, so nothing is kept for it
    mutable EndOfPathInstruction _lastEnd = EndOfPathInstruction::Loop;
    mutable TimeOnPathData _lastData;
};

}  // namespace twinblade
