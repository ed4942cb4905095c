// Building the sampled path (times, bounds, rotation-minimising normals, anchor twists) and
// its queries.
#include "track/vertex_path.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace twinblade {

using platform::Cross;
using platform::Dot;
using platform::Normalize;

VertexPath::VertexPath(const BezierPath& bezierPath, platform::Ref<platform::Transform> place,
                       float maxAngleError, float minVertexDst)
    : VertexPath(bezierPath,
                 VertexPathUtility::SplitBezierPathByAngleError(bezierPath, maxAngleError,
                                                                minVertexDst, accuracy),
                 place) {}

VertexPath::VertexPath(const BezierPath& bezierPath, VertexPathUtility::PathSplitData split,
                       platform::Ref<platform::Transform> place)
    : placement(place) {
    if (split.vertices.size() < 2)
        throw std::invalid_argument("a sampled path needs a spline of at least one segment");
    Build(bezierPath, split);
}

void VertexPath::Build(const BezierPath& bezierPath, VertexPathUtility::PathSplitData& split) {
    space = bezierPath.space;
    isClosedLoop = bezierPath.isClosed;
    const size_t n = split.vertices.size();
    // The split's arrays become the path's own.
    localPoints = std::move(split.vertices);
    localTangents = std::move(split.tangents);
    localNormals.assign(n, Vector3(0.f));
    cumulativeLengthAtEachVertex = std::move(split.cumulativeLength);
    length = cumulativeLengthAtEachVertex.back();
    times.resize(n);
    for (size_t i = 0; i < n; ++i)
        // A path of zero length has no times of its own; spreading them keeps lookups defined.
        times[i] = length > 0.f ? cumulativeLengthAtEachVertex[i] / length
                                : static_cast<float>(i) / static_cast<float>(n - 1);
    bounds = platform::Bounds::FromMinMax(split.minMax.Min, split.minMax.Max);
    up = Vector3(0.f, 1.f, 0.f);

    if (space != PathSpace::xyz) {
        for (size_t i = 0; i < n; ++i) {
            const Vector3 c = Cross(localTangents[i], up);
            localNormals[i] = bezierPath.flipNormals ? c : -c;
        }
        return;
    }

    // Rotation-minimising frames by double reflection: reflect the reference axis and the
    // tangent across the plane between two vertices, then across the plane that takes the
    // reflected tangent onto the real one.
    Vector3 lastRotationAxis = up;
    localNormals[0] = Normalize(Cross(up, localTangents[0]));
    for (size_t i = 1; i < n; ++i) {
        const Vector3 a = localPoints[i] - localPoints[i - 1];
        const float ka = Dot(a, a);
        Vector3 rL = lastRotationAxis, tL = localTangents[i - 1];
        if (ka > 0.f) {  // coincident vertices: nothing to reflect across
            rL = lastRotationAxis - (2.f / ka) * Dot(a, lastRotationAxis) * a;
            tL = localTangents[i - 1] - (2.f / ka) * Dot(a, localTangents[i - 1]) * a;
        }
        const Vector3 b = localTangents[i] - tL;
        const float kb = Dot(b, b);
        lastRotationAxis = kb > 0.f ? rL - (2.f / kb) * Dot(b, rL) * b : rL;
        localNormals[i] = Normalize(Cross(lastRotationAxis, localTangents[i]));
    }

    if (isClosedLoop) {
        // Spread the mismatch between the last and the first normal over the whole loop.
        const float correction =
            MathUtility::SignedAngle(localNormals[n - 1], localNormals[0], localTangents[0]);
        if (std::abs(correction) > 0.1f)
            for (size_t i = 1; i < n; ++i) {
                const float t = static_cast<float>(i) / static_cast<float>(n - 1);
                localNormals[i] =
                    platform::AngleAxis(correction * t, localTangents[i]) * localNormals[i];
            }
    }

    // Per-anchor twists, blended across each segment's vertices.
    const size_t mapSize = split.anchorVertexMap.size();
    const int numSegments = bezierPath.NumSegments();
    for (size_t anchor = 0; anchor + 1 < mapSize; ++anchor) {
        const int next = isClosedLoop && numSegments > 0
                             ? static_cast<int>(anchor + 1) % numSegments
                             : static_cast<int>(anchor + 1);
        const float startAngle = bezierPath.GetAnchorNormalAngle(static_cast<int>(anchor)) +
                                 bezierPath.globalNormalsAngle;
        const float endAngle =
            bezierPath.GetAnchorNormalAngle(next) + bezierPath.globalNormalsAngle;
        const float delta = MathUtility::DeltaAngle(startAngle, endAngle);
        const int startVert = split.anchorVertexMap[anchor];
        int count = split.anchorVertexMap[anchor + 1] - startVert;
        if (anchor == mapSize - 2) count += 1;  // the last segment owns its end vertex
        for (int j = 0; j < count; ++j) {
            const size_t v = static_cast<size_t>(startVert + j);
            if (v >= n) break;
            const float t =
                count == 1 ? 1.f : static_cast<float>(j) / static_cast<float>(count - 1);
            const float angle = startAngle + delta * t;
            Vector3 normal = localNormals[v];
            if (angle != 0.f) normal = platform::AngleAxis(angle, localTangents[v]) * normal;
            localNormals[v] = bezierPath.flipNormals ? -normal : normal;
        }
    }
}

namespace {

// Road holders are usually placed without a turn. Turning by the identity changes nothing (to
// the bit), so the per-query point and rotation skip the quaternion products then.
inline bool IsIdentity(const Quaternion& q) {
    return q.w == 1.f && q.x == 0.f && q.y == 0.f && q.z == 0.f;
}
inline Vector3 PlacePoint(const Vector3& p, const MathUtility::Placement& pl) {
    return IsIdentity(pl.rotation) ? pl.position + p * pl.scale
                                   : MathUtility::TransformPoint(p, pl);
}
inline Quaternion Turn(const Quaternion& turn, const Quaternion& q) {
    return IsIdentity(turn) ? q : turn * q;
}

}  // namespace

Vector3 VertexPath::GetPoint(int i) const {
    return MathUtility::TransformPoint(localPoints.at(static_cast<size_t>(i)), CurrentPlacement());
}
Vector3 VertexPath::GetTangent(int i) const {
    return CurrentRotation() * localTangents.at(static_cast<size_t>(i));
}
Vector3 VertexPath::GetNormal(int i) const {
    return CurrentRotation() * localNormals.at(static_cast<size_t>(i));
}

Vector3 VertexPath::GetPointAtTime(float t, EndOfPathInstruction end) const {
    if (t > 1.f && end == EndOfPathInstruction::Stop) {
        // Past the end the point runs straight on, at the same speed, along the shared direction.
        return GetPoint(NumPoints() - 1) + endOfVertexPathDirection * ((t - 1.f) * length);
    }
    // The placement first: its reads are calls, and nothing of the lookup is live across them.
    const MathUtility::Placement pl = CurrentPlacement();
    const TimeOnPathData& d = Lookup(t, end);
    const Vector3 p =
        glm::mix(localPoints[static_cast<size_t>(d.previousIndex)],
                 localPoints[static_cast<size_t>(d.nextIndex)], d.percentBetweenIndices);
    return PlacePoint(p, pl);
}

Vector3 VertexPath::GetDirection(float t, EndOfPathInstruction end) const {
    const TimeOnPathData& d = Lookup(t, end);
    const Vector3 dir =
        glm::mix(localTangents[static_cast<size_t>(d.previousIndex)],
                 localTangents[static_cast<size_t>(d.nextIndex)], d.percentBetweenIndices);
    return CurrentRotation() * dir;
}

Vector3 VertexPath::GetNormal(float t, EndOfPathInstruction end) const {
    const TimeOnPathData& d = Lookup(t, end);
    const Vector3 normal =
        glm::mix(localNormals[static_cast<size_t>(d.previousIndex)],
                 localNormals[static_cast<size_t>(d.nextIndex)], d.percentBetweenIndices);
    return CurrentRotation() * normal;
}

namespace {

// The look rotation of the platform (forward along f, up as close to u as possible), for the
// common case of a well-defined frame; degenerate frames go to the platform's own.
// With the basis r = R/|R|, u = F x R/(|F||R|), f = F/|F| (R = U x F), the usual quaternion of
// a basis with positive trace is proportional to (1 + trace, u.z - f.y, f.x - r.z, r.y - u.x).
// Scaled by |F||R| every term is linear in the two lengths, so both roots run side by side and
// the only sequential step left is the final normalisation: one root and one division instead
// of two of each.
Quaternion PathLookRotation(const Vector3& forward, const Vector3& upward) {
    const Vector3 right = Cross(upward, forward);
    const float f2 = Dot(forward, forward);
    const float r2 = Dot(right, right);
    if (!(f2 > 1e-12f) || !(r2 > 1e-12f * f2)) return platform::LookRotation(forward, upward);
    const float lf = std::sqrt(f2), lr = std::sqrt(r2);
    const Vector3 c = Cross(forward, right);  // u * |F||R|
    const float traceScaled = right.x * lf + c.y + forward.z * lr;
    if (traceScaled > 0.f) {
        const float v0 = lf * lr + traceScaled;
        const float v1 = c.z - forward.y * lr;
        const float v2 = forward.x * lr - right.z * lf;
        const float v3 = right.y * lf - c.x;
        // R = up x F is perpendicular to F, so the frame is orthogonal and the length of
        // (v0, v1, v2, v3) is known without summing squares: 2 sqrt(|F||R| v0).
        const float k = 0.5f / std::sqrt(lf * lr * v0);
        return Quaternion(v0 * k, v1 * k, v2 * k, v3 * k);
    }
    // Forward turned more than a half turn from the frame's own: the quaternion of the
    // normalised basis (columns r, u, f) by its largest diagonal term.
    const Vector3 f = forward * (1.f / lf);
    const Vector3 r = right * (1.f / lr);
    const Vector3 u = Cross(f, r);
    if (r.x > u.y && r.x > f.z) {
        const float s = std::sqrt(1.f + r.x - u.y - f.z) * 2.f;  // 4x
        return Quaternion((u.z - f.y) / s, 0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s);
    }
    if (u.y > f.z) {
        const float s = std::sqrt(1.f - r.x + u.y - f.z) * 2.f;  // 4y
        return Quaternion((f.x - r.z) / s, (u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s);
    }
    const float s = std::sqrt(1.f - r.x - u.y + f.z) * 2.f;  // 4z
    return Quaternion((r.y - u.x) / s, (f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s);
}

}  // namespace

Quaternion VertexPath::GetRotation(float t, EndOfPathInstruction end) const {
    // One lookup serves both axes. A placement turns the frame as a whole, so the look rotation
    // is taken in the local frame and turned once.
    const Quaternion turn = CurrentRotation();
    const TimeOnPathData& d = Lookup(t, end);
    const size_t a = static_cast<size_t>(d.previousIndex), b = static_cast<size_t>(d.nextIndex);
    const Vector3 dir = glm::mix(localTangents[a], localTangents[b], d.percentBetweenIndices);
    const Vector3 normal = glm::mix(localNormals[a], localNormals[b], d.percentBetweenIndices);
    return Turn(turn, PathLookRotation(dir, normal));
}

void VertexPath::GetPointAndRotationAtDistance(float dst, EndOfPathInstruction end, Vector3& point,
                                               Quaternion& rotation, float& time01) const {
    const float t = TimeAtDistance(dst);
    time01 = t;
    const MathUtility::Placement pl = CurrentPlacement();
    const TimeOnPathData d = CalculatePercentOnPathData(t, end);
    const size_t a = static_cast<size_t>(d.previousIndex), b = static_cast<size_t>(d.nextIndex);
    const float k = d.percentBetweenIndices;
    if (t > 1.f && end == EndOfPathInstruction::Stop)
        point = MathUtility::TransformPoint(localPoints.back(), pl) +
                endOfVertexPathDirection * ((t - 1.f) * length);
    else
        point = PlacePoint(glm::mix(localPoints[a], localPoints[b], k), pl);
    rotation = Turn(pl.rotation, PathLookRotation(glm::mix(localTangents[a], localTangents[b], k),
                                                  glm::mix(localNormals[a], localNormals[b], k)));
}

Vector3 VertexPath::GetPointAtDistance(float dst, EndOfPathInstruction end) const {
    return GetPointAtTime(TimeAtDistance(dst), end);
}
Vector3 VertexPath::GetPointAtDistance(float dst, float& time01, EndOfPathInstruction end) const {
    time01 = TimeAtDistance(dst);
    return GetPointAtTime(time01, end);
}
Vector3 VertexPath::GetDirectionAtDistance(float dst, EndOfPathInstruction end) const {
    return GetDirection(TimeAtDistance(dst), end);
}
Vector3 VertexPath::GetNormalAtDistance(float dst, EndOfPathInstruction end) const {
    return GetNormal(TimeAtDistance(dst), end);
}
Quaternion VertexPath::GetRotationAtDistance(float dst, EndOfPathInstruction end) const {
    return GetRotation(TimeAtDistance(dst), end);
}

VertexPath::TimeOnPathData VertexPath::CalculateClosestPointOnPathData(
    const Vector3& localPoint) const {
    float minSqrDst = 3.4028235e38f;
    Vector3 closestPoint(0.f);
    int closestSegmentA = 0, closestSegmentB = 0;
    const int n = NumPoints();
    for (int i = 0; i < n; ++i) {
        int next = i + 1;
        if (next >= n) {
            if (!isClosedLoop) break;
            next = 0;
        }
        const Vector3 onSegment =
            MathUtility::ClosestPointOnLineSegment(localPoint, localPoints[static_cast<size_t>(i)],
                                                   localPoints[static_cast<size_t>(next)]);
        const float sqrDst = platform::SqrMagnitude(localPoint - onSegment);
        if (sqrDst < minSqrDst) {
            minSqrDst = sqrDst;
            closestPoint = onSegment;
            closestSegmentA = i;
            closestSegmentB = next;
        }
    }
    const Vector3& a = localPoints[static_cast<size_t>(closestSegmentA)];
    const Vector3& b = localPoints[static_cast<size_t>(closestSegmentB)];
    const float segLength = platform::Distance(a, b);
    const float t = segLength > 0.f ? platform::Distance(closestPoint, a) / segLength : 0.f;
    return {closestSegmentA, closestSegmentB, t};
}

Vector3 VertexPath::GetClosestPointOnPath(const Vector3& worldPoint) const {
    const MathUtility::Placement pl = CurrentPlacement();
    const TimeOnPathData d =
        CalculateClosestPointOnPathData(MathUtility::InverseTransformPoint(worldPoint, pl));
    const Vector3 p =
        glm::mix(localPoints[static_cast<size_t>(d.previousIndex)],
                 localPoints[static_cast<size_t>(d.nextIndex)], d.percentBetweenIndices);
    return MathUtility::TransformPoint(p, pl);
}

float VertexPath::GetClosestTimeOnPath(const Vector3& worldPoint) const {
    const TimeOnPathData d = CalculateClosestPointOnPathData(
        MathUtility::InverseTransformPoint(worldPoint, CurrentPlacement()));
    return platform::LerpUnclamped(times[static_cast<size_t>(d.previousIndex)],
                                   times[static_cast<size_t>(d.nextIndex)],
                                   d.percentBetweenIndices);
}

float VertexPath::GetClosestDistanceAlongPath(const Vector3& worldPoint) const {
    const TimeOnPathData d = CalculateClosestPointOnPathData(
        MathUtility::InverseTransformPoint(worldPoint, CurrentPlacement()));
    return platform::LerpUnclamped(
        cumulativeLengthAtEachVertex[static_cast<size_t>(d.previousIndex)],
        cumulativeLengthAtEachVertex[static_cast<size_t>(d.nextIndex)], d.percentBetweenIndices);
}

}  // namespace twinblade
