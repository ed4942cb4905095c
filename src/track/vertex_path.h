// The form of a road used in play: vertices with unit tangents, rotation-minimising normals,
// cumulative lengths and normalised times, sampled once from a spline. Data stay in the
// holder's local frame; every query answers in world coordinates through the holder's current
// placement, so moving the holder moves the whole road.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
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
    VertexPath(const BezierPath& bezierPath, VertexPathUtility::PathSplitData split,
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
        if (!t) return platform::kIdentity;
        return t->gameObject().parentObject() ? t->rotation() : t->localRotation;
    }

  private:
    void Build(const BezierPath& bezierPath, VertexPathUtility::PathSplitData& split);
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
    mutable float _lastTime = std::numeric_limits<float>::quiet_NaN();  // matches no time
    mutable EndOfPathInstruction _lastEnd = EndOfPathInstruction::Loop;
    mutable TimeOnPathData _lastData;
};

// Inline: every rider's query starts here.
inline VertexPath::TimeOnPathData VertexPath::CalculatePercentOnPathData(
    float t, EndOfPathInstruction end) const {
    switch (end) {
        case EndOfPathInstruction::Loop:
            if (t < 0.f) t += std::ceil(std::abs(t));
            t = std::fmod(t, 1.f);
            break;
        case EndOfPathInstruction::Reverse: {
            // Triangle wave: 0..1 forwards, 1..2 back.
            float r = std::fmod(t, 2.f);
            if (r < 0.f) r += 2.f;
            t = 1.f - std::abs(r - 1.f);
            break;
        }
        case EndOfPathInstruction::Stop:
            t = platform::Clamp01(t);
            break;
    }

    // The pair the bisection over `times` lands on is the only one with
    // times[previous] < t <= times[next] (or vertex 0 alone at t = 0). It is found from the
    // same first probe, the index t would have on evenly spaced vertices, by galloping out to a
    // bracket and bisecting inside it: a step or two on real roads, logarithmic at worst.
    const int n = NumPoints();
    const float* tv = times.data();
    if (!(t > tv[0])) return {0, 0, 0.f};
    int lo, hi;  // tv[lo] < t <= tv[hi]
    const int probe = std::min(static_cast<int>(t * static_cast<float>(n - 1) + 0.5f), n - 1);
    if (t > tv[probe]) {
        lo = probe;
        hi = n - 1;  // t <= 1 = tv[n - 1]
        for (int step = 1; lo + step < n - 1; step *= 2) {
            if (!(t > tv[lo + step])) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    } else {
        hi = probe;
        lo = 0;
        for (int step = 1; hi - step > 0; step *= 2) {
            if (t > tv[hi - step]) {
                lo = hi - step;
                break;
            }
            hi -= step;
        }
    }
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t > tv[mid])
            lo = mid;
        else
            hi = mid;
    }
    const int prevIndex = lo, nextIndex = hi;

    const float t0 = times[static_cast<size_t>(prevIndex)];
    const float t1 = times[static_cast<size_t>(nextIndex)];
    const float abPercent = t1 == t0 ? 0.f : platform::Clamp01((t - t0) / (t1 - t0));
    return {prevIndex, nextIndex, abPercent};
}

}  // namespace twinblade
