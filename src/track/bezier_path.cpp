// Spline construction, automatic control points and segment evaluation.
#include "track/bezier_path.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace twinblade {

using platform::Distance;
using platform::Normalize;

// Keeps a road's cubic spline as one flat point list and recomputes its control points and bounds
// as it is edited. Anchors sit at indices 0, 3, 6 and so on, with two controls between neighbours;
// a closed spline ends with two more controls that lead back to point 0. Edits change the points
// first, then re-place the controls when the mode is Automatic, and last call NotifyPathModified,
// which drops the cached bounds and tells the listeners. Length and bounds are worked out segment
// by segment through GetPointsInSegment.
BezierPath::BezierPath(const std::vector<Vector3>& anchors, bool closed, PathSpace s) {
    if (anchors.size() < 2) {
        platform::Log::Error("Path requires at least 2 anchor points.");
    } else {
        // Set before any segment is added, since AddSegmentToEnd places controls automatically
        // only in this mode.
        controlMode = ControlMode::Automatic;
        autoControlLength = 0.3f;
        // The two zero vectors only hold the places of the controls; AutoSetStartAndEndControls
        // fills them in.
        points = {anchors[0], Vector3(0.f), Vector3(0.f), anchors[1]};
        perAnchorNormalsAngle = {0.f, 0.f};
        AutoSetStartAndEndControls();
        for (size_t i = 2; i < anchors.size(); ++i) AddSegmentToEnd(anchors[i]);
    }
    if (s != PathSpace::xyz) SetSpace(s);
    // Closing comes last because the segments above are appended to an open spline. Without points
    // this does nothing.
    if (closed) SetIsClosed(true);
}

int BezierPath::NumAnchorPoints() const {
    const int n = NumPoints();
    // Open, 7 points are 3 anchors: (7 + 2) / 3. Closed, 9 points are also 3, as the closing
    // controls fill the last group.
    return isClosed ? n / 3 : (n + 2) / 3;
}

int BezierPath::LoopIndex(int i) const {
    const int n = NumPoints();
    // The % operator keeps the sign of its left side, hence the second step: -1 among 6 points
    // gives 5.
    return n == 0 ? 0 : ((i % n) + n) % n;
}

void BezierPath::GetPointsInSegment(int s, Vector3 out[4]) const {
    s = std::clamp(s, 0, std::max(0, NumSegments() - 1));
    out[0] = points[static_cast<size_t>(s * 3)];
    out[1] = points[static_cast<size_t>(s * 3 + 1)];
    out[2] = points[static_cast<size_t>(s * 3 + 2)];
    // Only the last point can wrap: in a closed spline of 6 points, segment 1 takes points 3, 4, 5
    // and then 0.
    out[3] = points[static_cast<size_t>(LoopIndex(s * 3 + 3))];
}

float BezierPath::ApproximateLength() const {
    double length = 0.0;  // a sum of many segments, each up to a few hundred thousand units
    Vector3 p[4];
    for (int s = 0; s < NumSegments(); ++s) {
        GetPointsInSegment(s, p);
        const float net = Distance(p[0], p[1]) + Distance(p[1], p[2]) + Distance(p[2], p[3]);
        // A chord of 10 and a control polygon of 14 count as 12.
        length += 0.5 * (static_cast<double>(Distance(p[0], p[3])) + net);
    }
    return static_cast<float>(length);
}

float BezierPath::GetAnchorNormalAngle(int k) const {
    if (k < 0 || static_cast<size_t>(k) >= perAnchorNormalsAngle.size()) return 0.f;
    return perAnchorNormalsAngle[static_cast<size_t>(k)];
}

void BezierPath::AddSegmentToEnd(const Vector3& anchor) {
    // The first anchor stands alone; the next call adds two controls and an anchor, which makes
    // the first segment.
    if (points.empty()) {
        points.push_back(anchor);
        perAnchorNormalsAngle.assign(1, 0.f);
        NotifyPathModified();
        return;
    }
    const bool wasClosed = isClosed;
    // With the closing controls gone, the last point is an anchor again, as the code below
    // expects.
    if (wasClosed) points.resize(points.size() - 2);  // the closing controls come back below
    const size_t last = points.size() - 1;
    // Until the automatic rule (or the author) places them: the old end's arm mirrored, and a
    // control halfway from there to the new anchor.
    const Vector3 arm = last > 0 ? points[last] - points[last - 1] : Vector3(0.f);
    const Vector3 secondControl = points[last] + arm;
    points.push_back(secondControl);
    points.push_back((anchor + secondControl) * 0.5f);
    points.push_back(anchor);
    if (wasClosed) {
        // The new closing controls mirror the arms on the far sides of the last and the first
        // anchor, so the curve passes both without a kink.
        points.push_back(anchor * 2.f - points[points.size() - 2]);
        points.push_back(points[0] * 2.f - points[1]);
    }
    // Must follow the closing controls, because NumAnchorPoints divides the full point count.
    while (perAnchorNormalsAngle.size() < static_cast<size_t>(NumAnchorPoints()))
        perAnchorNormalsAngle.push_back(0.f);
    if (controlMode == ControlMode::Automatic) {
        // In a closed spline the last point is a control, not the new anchor, so the index passed
        // in the open case would not fit.
        if (wasClosed)
            AutoSetAllControlPoints();
        else
            AutoSetAffectedControlPoints(static_cast<int>(points.size()) - 1);
    }
    NotifyPathModified();
}

void BezierPath::SetSpace(PathSpace s) {
    if (s == space) return;
    space = s;
    // Flattening discards the coordinate: going back to xyz later does not restore it.
    for (auto& p : points) {
        if (space == PathSpace::xy) p.z = 0.f;
        if (space == PathSpace::xz) p.y = 0.f;
    }
    // Moved anchors change the directions and distances from which the automatic controls were
    // derived.
    if (controlMode == ControlMode::Automatic) AutoSetAllControlPoints();
    NotifyPathModified();
}

void BezierPath::SetIsClosed(bool closed) {
    // Closing needs at least one whole segment, that is 4 points.
    if (closed == isClosed || points.size() < 4) return;
    isClosed = closed;
    if (closed) {
        const size_t last = points.size() - 1;
        // Each new control mirrors its anchor's existing arm. Two points are added and no anchor,
        // so the stored angles still match.
        points.push_back(points[last] * 2.f - points[last - 1]);
        points.push_back(points[0] * 2.f - points[1]);
    } else {
        points.resize(points.size() - 2);
    }
    if (controlMode == ControlMode::Automatic) AutoSetAllControlPoints();
    NotifyPathModified();
}

void BezierPath::SetControlMode(ControlMode mode) {
    if (mode == controlMode) return;
    controlMode = mode;
    // Leaving Automatic moves nothing: the controls stay where the rule last put them.
    if (controlMode == ControlMode::Automatic) AutoSetAllControlPoints();
    NotifyPathModified();
}

void BezierPath::AutoSetAllControlPoints() {
    if (points.size() < 4) return;
    for (int i = 0; i < NumPoints(); i += 3) AutoSetAnchorControlPoints(i);
    // Has to come after the loop: the end controls are derived from the neighbouring anchors'
    // controls.
    AutoSetStartAndEndControls();
}

void BezierPath::AutoSetAffectedControlPoints(int anchorPointIndex) {
    // An anchor's arms depend on the anchors next to it, so a changed anchor affects itself and
    // one neighbour on either side. For a new end at index 9 of 10 points, only anchor 6 gets new
    // arms here.
    for (int i = anchorPointIndex - 3; i <= anchorPointIndex + 3; i += 3)
        if (isClosed || (i >= 0 && i < NumPoints())) AutoSetAnchorControlPoints(LoopIndex(i));
    AutoSetStartAndEndControls();
}

// Interior anchor A between P and Q: both arms lie on u = normalise(normalise(P - A) -
// normalise(Q - A)), each as long as 0.3 of the distance to its neighbour.
void BezierPath::AutoSetAnchorControlPoints(int i) {
    const int n = NumPoints();
    if (!isClosed && (i <= 0 || i >= n - 1)) return;  // the end arms follow their own rule
    const Vector3 a = points[static_cast<size_t>(i)];
    const Vector3 prev = points[static_cast<size_t>(LoopIndex(i - 3))];
    const Vector3 next = points[static_cast<size_t>(LoopIndex(i + 3))];
    // With P 10 units away along -x and Q 20 units away along +z, u is (-0.71, 0, -0.71), so the
    // road crosses A on the diagonal of the bend.
    const Vector3 u = Normalize(Normalize(prev - a) - Normalize(next - a));
    // The arms point in opposite directions, which keeps the curve smooth at A. In the example
    // above they are 3 and 6 units long.
    points[static_cast<size_t>(LoopIndex(i - 1))] = a + u * Distance(prev, a) * autoControlLength;
    points[static_cast<size_t>(LoopIndex(i + 1))] = a - u * Distance(next, a) * autoControlLength;
}

void BezierPath::AutoSetStartAndEndControls() {
    // Every anchor of a closed spline has two neighbours, so none needs the end rule.
    if (isClosed || points.size() < 4) return;
    const size_t n = points.size();
    if (NumAnchorPoints() == 2) {
        // A single segment is straight: anchors at 0 and 20 get controls at 5 and 15.
        points[1] = points[0] + (points[3] - points[0]) * 0.25f;
        points[2] = points[3] + (points[0] - points[3]) * 0.25f;
    } else {
        // Each end control lies halfway between its anchor and the other control of the same
        // segment.
        points[1] = (points[0] + points[2]) * 0.5f;
        points[n - 2] = (points[n - 1] + points[n - 3]) * 0.5f;
    }
}

const platform::Bounds& BezierPath::PathBounds() {
    if (!boundsUpToDate) {
        // Starts inside out, at the largest float values, so the first segment replaces both
        // corners.
        Vector3 mn(3.4028235e38f), mx(-3.4028235e38f);
        for (int s = 0; s < NumSegments(); ++s) {
            Vector3 p[4];
            GetPointsInSegment(s, p);
            const platform::Bounds b = CubicBezierUtility::CalculateSegmentBounds(p);
            mn = glm::min(mn, b.min());
            mx = glm::max(mx, b.max());
        }
        // Without segments the corners would still be inside out, so a default box is used.
        bounds = NumSegments() > 0 ? platform::Bounds::FromMinMax(mn, mx) : platform::Bounds{};
        boundsUpToDate = true;
    }
    return bounds;
}

void BezierPath::NotifyPathModified() {
    // Cleared before the listeners run, so one that asks for PathBounds gets the new box.
    boundsUpToDate = false;
    OnModified.Invoke();
}

namespace CubicBezierUtility {

float EstimateCurveLength(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                          const Vector3& p3) {
    const float controlNetLength = Distance(p0, p1) + Distance(p1, p2) + Distance(p2, p3);
    // The chord counts whole here, unlike in ApproximateLength: a straight segment of 10 units
    // with evenly spaced controls gives 15, not 10.
    return Distance(p0, p3) + controlNetLength / 2.f;
}

platform::Bounds CalculateSegmentBounds(const Vector3 p[4]) {
    Vector3 mn = glm::min(p[0], p[3]), mx = glm::max(p[0], p[3]);
    // Extremes lie where a component of the derivative (a quadratic) is zero.
    const Vector3 a = 3.f * (-p[0] + 3.f * p[1] - 3.f * p[2] + p[3]);
    const Vector3 b = 6.f * (p[0] - 2.f * p[1] + p[2]);
    // The derivative is a*t^2 + b*t + c, taken for each axis separately.
    const Vector3 c = 3.f * (p[1] - p[0]);
    auto consider = [&](float t) {
        // EvaluateCurve does not clamp, so a root outside the segment would stretch the box beyond
        // the curve. The ends are already in it.
        if (t > 0.f && t < 1.f) {
            const Vector3 v = EvaluateCurve(p, t);
            mn = glm::min(mn, v);
            mx = glm::max(mx, v);
        }
    };
    for (int axis = 0; axis < 3; ++axis) {
        // Without a square term the derivative is linear, and dividing by `a` would fail.
        // Coordinates 0, 4, 4, 0 give a = 0, b = -24, c = 12, so t = 0.5 and the extreme is 3.
        if (std::abs(a[axis]) < 1e-8f) {
            if (std::abs(b[axis]) > 1e-8f) consider(-c[axis] / b[axis]);
            continue;
        }
        const float disc = b[axis] * b[axis] - 4.f * a[axis] * c[axis];
        // No real root: this coordinate only rises or only falls, so the end points bound it.
        if (disc < 0.f) continue;
        const float root = std::sqrt(disc);
        consider((-b[axis] + root) / (2.f * a[axis]));
        consider((-b[axis] - root) / (2.f * a[axis]));
    }
    return platform::Bounds::FromMinMax(mn, mx);
}

}  // namespace CubicBezierUtility

}  // namespace twinblade
