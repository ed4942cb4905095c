// The editable form of a road: an open cubic Bézier spline whose control points are placed
// automatically from its anchors. Also the stored form of a path, so every field is kept.
#pragma once

#include <vector>

#include "platform/math.h"
#include "platform/mesh.h"
#include "track/notification.h"

namespace twinblade {

using platform::Vector3;

enum class PathSpace { xyz = 0, xy = 1, xz = 2 };

class BezierPath {
  public:
    enum class ControlMode { Aligned = 0, Mirrored = 1, Free = 2, Automatic = 3 };

    // The most a spline read from content may hold, so that the road sampled along it stays
    // within what its meshes and colliders can take (RoadMeshCreator::kMaxPathVertices).
    static constexpr float kMaxLength = 10000.f;  // ApproximateLength()
    static constexpr int kMaxSegments = 1000;

    // Stored fields, in their stored order.
    Notification OnModified;
    // Anchors and controls interleaved: anchor, control, control, anchor, ... (local frame).
    std::vector<Vector3> points;
    bool isClosed = false;
    PathSpace space = PathSpace::xyz;
    ControlMode controlMode = ControlMode::Aligned;
    float autoControlLength = 0.3f;
    bool boundsUpToDate = false;
    platform::Bounds bounds;
    std::vector<float> perAnchorNormalsAngle;  // degrees, one per anchor
    float globalNormalsAngle = 0.f;            // degrees
    bool flipNormals = false;

    // An empty spline (the stored form before its fields are read).
    BezierPath() = default;
    // A spline through `anchors` with automatic control points; fewer than two anchors log an
    // error and leave the spline without points.
    BezierPath(const std::vector<Vector3>& anchors, bool isClosed = false,
               PathSpace space = PathSpace::xyz);

    int NumPoints() const { return static_cast<int>(points.size()); }
    int NumSegments() const { return static_cast<int>(points.size() / 3); }
    int NumAnchorPoints() const;
    const Vector3& operator[](int i) const { return points[static_cast<size_t>(LoopIndex(i))]; }
    // The four points of segment s: anchor, control, control, next anchor.
    void GetPointsInSegment(int s, Vector3 out[4]) const;
    // Twist of anchor k in degrees (0 for an anchor without a stored angle).
    float GetAnchorNormalAngle(int k) const;
    // The length along the spline, each segment taken as the mean of its chord and its control
    // polygon (within a few percent for road bends; never more than the control polygon).
    float ApproximateLength() const;

    // Appends a segment ending at `anchor`: two control points and the anchor (open splines).
    void AddSegmentToEnd(const Vector3& anchor);
    void SetSpace(PathSpace s);
    void SetIsClosed(bool closed);
    void SetControlMode(ControlMode mode);
    // Re-places every control point by the automatic rule.
    void AutoSetAllControlPoints();
    // The spline's bounds (cached until the next edit).
    const platform::Bounds& PathBounds();
    // Raises OnModified and drops the cached bounds; call after editing fields by hand.
    void NotifyPathModified();

  private:
    int LoopIndex(int i) const;
    void AutoSetAffectedControlPoints(int anchorPointIndex);
    void AutoSetAnchorControlPoints(int anchorPointIndex);
    void AutoSetStartAndEndControls();
};

// Cubic Bézier polynomial of one segment and its derivative.
namespace CubicBezierUtility {
// Not clamped: the splitter's look-ahead samples a little past the end of a segment, where the
// polynomial carries on smoothly.
inline Vector3 EvaluateCurve(const Vector3 p[4], float t) {
    const float u = 1.f - t;
    return u * u * u * p[0] + 3.f * u * u * t * p[1] + 3.f * u * t * t * p[2] + t * t * t * p[3];
}
inline Vector3 EvaluateCurveDerivative(const Vector3 p[4], float t) {
    const float u = 1.f - t;
    return 3.f * u * u * (p[1] - p[0]) + 6.f * u * t * (p[2] - p[1]) + 3.f * t * t * (p[3] - p[2]);
}
// |p0 - p3| + (|p0 - p1| + |p1 - p2| + |p2 - p3|) / 2
float EstimateCurveLength(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                          const Vector3& p3);
// Tight bounds of one segment (its end points and the extremes between them).
platform::Bounds CalculateSegmentBounds(const Vector3 p[4]);
}  // namespace CubicBezierUtility

}  // namespace twinblade
