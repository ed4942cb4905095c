// The angle-error split of a spline into vertices, tangents and cumulative lengths.
#include "track/vertex_path_utility.h"

#include <algorithm>
#include <cmath>

namespace twinblade::VertexPathUtility {

using platform::Distance;
using platform::Normalize;

namespace {

// The most samples one segment takes (a segment 100,000 units long at accuracy 10).
constexpr double kMaxDivisions = 1e6;

// Whether 180 - Angle(a, b) > maxAngleError, with Angle as the platform defines it (0 for a
// vector too short to measure). A bend above the error means cos(angle) > cos(180 - error), a
// negative number, which squared products decide without a root or a division; only products
// within rounding distance of the threshold pay for the exact arc cosine, so the answer is
// the same either way.
struct BendTest {
    float maxAngleError;
    float cosThreshold;  // cos(180 - maxAngleError)
    float cosThresholdSquared;
    bool squaredTestHolds;  // the threshold is negative (errors below 90 degrees)
    explicit BendTest(float maxError)
        : maxAngleError(maxError),
          cosThreshold(std::cos((180.f - maxError) * platform::Deg2Rad)),
          cosThresholdSquared(cosThreshold * cosThreshold),
          squaredTestHolds(cosThreshold < 0.f) {}

    bool Exact(const Vector3& a, const Vector3& b) const {
        const float d = std::sqrt(platform::SqrMagnitude(a) * platform::SqrMagnitude(b));
        if (d < 1e-15f) return 180.f > maxAngleError;
        const float c = std::clamp(platform::Dot(a, b) / d, -1.f, 1.f);
        return 180.f - std::acos(c) * platform::Rad2Deg > maxAngleError;
    }
    bool Exceeds(const Vector3& a, const Vector3& b) const {
        const float product = platform::SqrMagnitude(a) * platform::SqrMagnitude(b);
        if (!squaredTestHolds || !(product > 1e-29f)) return Exact(a, b);
        const float dot = platform::Dot(a, b);
        if (dot >= 0.f) return true;  // the cosine is >= 0, above a negative threshold
        const float lhs = dot * dot, rhs = cosThresholdSquared * product;
        if (std::abs(lhs - rhs) <= 1e-6f * rhs) return Exact(a, b);
        return lhs < rhs;
    }
};

}  // namespace

PathSplitData SplitBezierPathByAngleError(const BezierPath& path, float maxAngleError,
                                          float minVertexDst, float accuracy) {
    PathSplitData data;
    const int numSegments = path.NumSegments();
    if (numSegments == 0) return data;
    data.vertices.reserve(static_cast<size_t>(numSegments) * 8);
    data.tangents.reserve(static_cast<size_t>(numSegments) * 8);
    data.cumulativeLength.reserve(static_cast<size_t>(numSegments) * 8);
    data.anchorVertexMap.reserve(static_cast<size_t>(numSegments) + 1);
    const BendTest bend(maxAngleError);

    Vector3 seg[4];
    path.GetPointsInSegment(0, seg);
    data.vertices.push_back(seg[0]);
    data.tangents.push_back(Normalize(CubicBezierUtility::EvaluateCurveDerivative(seg, 0.f)));
    data.cumulativeLength.push_back(0.f);
    data.anchorVertexMap.push_back(0);
    data.minMax.AddValue(seg[0]);

    Vector3 prevPointOnPath = seg[0];
    Vector3 lastAddedPoint = seg[0];
    float currentPathLength = 0.f;
    float dstSinceLastVertex = 0.f;

    for (int s = 0; s < numSegments; ++s) {
        path.GetPointsInSegment(s, seg);
        const float estimatedLength =
            CubicBezierUtility::EstimateCurveLength(seg[0], seg[1], seg[2], seg[3]);
        // A segment of zero length still takes one step, so the spline's end is always reached.
        // The count is worked out in double and bounded before it becomes an integer (content
        // keeps segments far shorter; this only keeps a wild value defined).
        const double wanted = std::ceil(static_cast<double>(estimatedLength) * accuracy);
        const int divisions = wanted >= 1.0 ? static_cast<int>(std::min(wanted, kMaxDivisions)) : 1;

        // Steps are counted, not accumulated: a float sum stops growing once the increment is
        // below its rounding step, and a long segment would then never end. The look-ahead of
        // one step is the next step's sample, so each sample is evaluated once.
        const float count = static_cast<float>(divisions);
        Vector3 lookAhead = CubicBezierUtility::EvaluateCurve(seg, 1.f / count);
        for (int step = 1; step <= divisions; ++step) {
            float t = static_cast<float>(step) / count;
            const bool isLastPointOnPath = (step == divisions && s == numSegments - 1);
            if (isLastPointOnPath) t = 1.f;
            const Vector3 pointOnPath =
                isLastPointOnPath ? CubicBezierUtility::EvaluateCurve(seg, t) : lookAhead;
            const Vector3 nextPointOnPath =
                CubicBezierUtility::EvaluateCurve(seg, static_cast<float>(step + 1) / count);
            lookAhead = nextPointOnPath;

            // bend = max(180 - angle(R, X, Y), 180 - angle(L, X, Y)); it only matters once the
            // distance since the last vertex is long enough.
            bool emit = isLastPointOnPath;
            if (!emit && dstSinceLastVertex >= minVertexDst) {
                const Vector3 toNext = nextPointOnPath - pointOnPath;
                emit = bend.Exceeds(prevPointOnPath - pointOnPath, toNext) ||
                       bend.Exceeds(lastAddedPoint - pointOnPath, toNext);
            }
            if (emit) {
                currentPathLength += Distance(lastAddedPoint, pointOnPath);
                data.cumulativeLength.push_back(currentPathLength);
                data.vertices.push_back(pointOnPath);
                data.tangents.push_back(
                    Normalize(CubicBezierUtility::EvaluateCurveDerivative(seg, t)));
                data.minMax.AddValue(pointOnPath);
                dstSinceLastVertex = 0.f;
                lastAddedPoint = pointOnPath;
            } else {
                dstSinceLastVertex += Distance(pointOnPath, prevPointOnPath);
            }
            prevPointOnPath = pointOnPath;
        }
        data.anchorVertexMap.push_back(static_cast<int>(data.vertices.size()) - 1);
    }
    return data;
}

}  // namespace twinblade::VertexPathUtility
