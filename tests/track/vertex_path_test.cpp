// Sampling a spline into a polyline and querying it. Expected values come from the geometry
// (straight runs, a bend that is its own mirror image, the Bézier polynomial written out here),
// not from the code under test.
#include "track/vertex_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "track_fixture.h"

namespace twinblade::testing {
namespace {

using platform::Cross;
using platform::Dot;
using platform::Normalize;

// Compares sampled paths with geometry rebuilt independently by the helpers. The hand-written
// control points and the polynomial feed a dense copy of the bend, while BendPath samples the same
// three anchors through the spline classes, so the two can be held against each other.
// ReferenceSplit plays the same part for the splitter, walking the keep-or-skip rule slowly so
// that its vertices can be matched exactly. The query tests share one static direction, which
// their fixture sets before and after each test. The placement tests need an engine because their
// paths follow the transform of a holder object.
constexpr auto Loop = EndOfPathInstruction::Loop;
constexpr auto Reverse = EndOfPathInstruction::Reverse;
constexpr auto Stop = EndOfPathInstruction::Stop;

// The L-shaped bend (0,0,0) -> (0,0,50) -> (50,0,50) with its automatic controls worked out by
// hand; it is its own mirror image across the plane x + z = 50.
const float kArm = 15.f / std::sqrt(2.f);
// kArm is about 10.607, so the two controls beside the middle anchor lie 15 units from it, on
// opposite sides along the diagonal. Each outer control is halfway between its end anchor and the
// nearer inner control. Entries 0 to 3 form the first segment and 3 to 6 the second, sharing entry
// 3.
const Vector3 kBend[7] = {{0, 0, 0},
                          {-kArm / 2, 0, (50 - kArm) / 2},
                          {-kArm, 0, 50 - kArm},
                          {0, 0, 50},
                          {kArm, 0, 50 + kArm},
                          {(50 + kArm) / 2, 0, (100 + kArm) / 2},
                          {50, 0, 50}};

// Reads four points from p. At t = 0.5 their weights are 1/8, 3/8, 3/8 and 1/8. t is not clamped,
// and ReferenceSplit relies on that to look a step past the end of a segment.
Vector3 Bernstein(const Vector3* p, float t) {
    const float u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
}

// Dense samples of the hand-written bend.
std::vector<Vector3> DenseBend() {
    std::vector<Vector3> out;
    // The middle anchor comes out twice, as sample 4000 at the end of the first segment and as
    // sample 4001 at the start of the second. Code that walks the 8002 samples must therefore cope
    // with one pair of zero length.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i <= 4000; ++i) out.push_back(Bernstein(kBend + 3 * s, i / 4000.f));
    return out;
}

// Distance from p to the polyline through the samples.
float DistanceToSamples(const Vector3& p, const std::vector<Vector3>& samples) {
    // Starts above any distance in these tests; fewer than two samples would return this value
    // unchanged.
    float best = 1e9f;
    for (size_t i = 1; i < samples.size(); ++i) {
        const Vector3 a = samples[i - 1], ab = samples[i] - a;
        const float len2 = Dot(ab, ab);
        // Projects p onto the segment and clamps to its ends. With a at the origin, ab = (0, 0, 2)
        // and p = (1, 0, 3), the raw value is 6 / 4 = 1.5, so the end point at t = 1 is used. The
        // doubled middle sample has zero length and takes t = 0 instead of dividing by zero.
        const float t = len2 > 0 ? std::clamp(Dot(p - a, ab) / len2, 0.f, 1.f) : 0.f;
        best = std::min(best, platform::Distance(p, a + ab * t));
    }
    return best;
}

// Uses the anchors behind kBend, so its vertices can be checked against DenseBend. With no holder,
// the queries answer in the spline's own coordinates. The limits are a 0.3 degree bend and a
// spacing of 1, as in TestRoad.
VertexPath BendPath() {
    return VertexPath(BezierPath({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}), nullptr, 0.3f, 1.f);
}

TEST(VertexPathSamplingTest, StraightRunsKeepOnlyTheirEnds) {
    struct Case {
        const char* name;
        std::vector<Vector3> anchors;
    };
    // The anchors of each case lie on one line but are unevenly spaced where there are more than
    // two. The diagonal ones are 0, 1, 3 and 4 times (10, 5, 20). No sample bends, so just the
    // start and the forced last sample remain.
    const Case cases[] = {
        {"along z", {{0, 0, 0}, {0, 0, 30}, {0, 0, 60}, {0, 0, 100}}},
        {"diagonal, climbing", {{0, 0, 0}, {10, 5, 20}, {30, 15, 60}, {40, 20, 80}}},
        {"two anchors", {{0, 0, 0}, {0, 0, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VertexPath path(BezierPath(c.anchors), nullptr, 0.3f, 1.f);
        ASSERT_EQ(path.NumPoints(), 2);
        ExpectNear(path.localPoints[0], c.anchors.front());
        ExpectNear(path.localPoints[1], c.anchors.back());
        EXPECT_NEAR(path.length, platform::Distance(c.anchors.front(), c.anchors.back()), 1e-3f);
        EXPECT_EQ(path.times, (std::vector<float>{0.f, 1.f}));
        // Crossing world up with the direction of travel gives the expected normal: for +z it is
        // (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
        const Vector3 dir = Normalize(c.anchors.back() - c.anchors.front());
        for (int i = 0; i < 2; ++i) {
            ExpectNear(path.localTangents[i], dir);
            ExpectNear(path.localNormals[i], Normalize(Cross({0, 1, 0}, dir)));
        }
    }
}

TEST(VertexPathSamplingTest, StraightRoadAlongZHasItsNormalToTheRight) {
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 100}}), nullptr);
    ExpectNear(path.localNormals[0], {1, 0, 0});
    ExpectNear(path.bounds.center, {0, 0, 50});
    ExpectNear(path.bounds.size(), {0, 0, 100});
    ExpectNear(path.up, {0, 1, 0});
}

TEST(VertexPathSamplingTest, BendVerticesLieOnTheCurveWithUnitTangentsAndLevelNormals) {
    const VertexPath path = BendPath();
    const std::vector<Vector3> curve = DenseBend();
    // Stops the test if the bend collapsed to a few vertices, since the loops below would then
    // have hardly anything to check.
    ASSERT_GT(path.NumPoints(), 10);
    for (int i = 0; i < path.NumPoints(); ++i) {
        SCOPED_TRACE(i);
        const Vector3 p = path.localPoints[i], t = path.localTangents[i], n = path.localNormals[i];
        EXPECT_LT(DistanceToSamples(p, curve), 1e-3f);
        EXPECT_NEAR(platform::Magnitude(t), 1.f, 1e-5f);
        EXPECT_NEAR(platform::Magnitude(n), 1.f, 1e-5f);
        EXPECT_NEAR(Dot(n, t), 0.f, 1e-5f);
        // On a level road the rotation-minimising normal stays level, to the right of travel.
        ExpectNear(n, Normalize(Cross({0, 1, 0}, t)), 1e-4f);
    }
    // The tangent follows the chord between neighbouring vertices.
    for (int i = 1; i + 1 < path.NumPoints(); ++i) {
        // The chord from the vertex before to the vertex after approximates the tangent between
        // them, so the loop leaves out both ends, which lack a neighbour. A dot product of 0.999
        // allows a difference of about 2.6 degrees.
        const Vector3 chord = Normalize(path.localPoints[i + 1] - path.localPoints[i - 1]);
        EXPECT_GT(Dot(chord, path.localTangents[i]), 0.999f) << i;
    }
}

TEST(VertexPathSamplingTest, BendIsSymmetricAndAsLongAsTheCurve) {
    const VertexPath path = BendPath();
    const std::vector<Vector3> curve = DenseBend();
    // Adds up the dense chords, passing over index 4001, where the two halves repeat the middle
    // anchor. The tolerance below is relative, one part in ten thousand, because the sampled path
    // cuts the curve with longer chords and comes out slightly short.
    float arc = 0.f;
    for (size_t i = 1; i < curve.size(); ++i)
        if (i % 4001 != 0) arc += platform::Distance(curve[i], curve[i - 1]);
    EXPECT_NEAR(path.length, arc, arc * 1e-4f);
    // Halfway along, the road crosses its mirror plane heading diagonally.
    const Vector3 mid = path.GetPointAtTime(0.5f, Stop);
    // Points on the mirror plane satisfy x + z = 50, as the middle anchor (0, 0, 50) does.
    EXPECT_NEAR(mid.x + mid.z, 50.f, 0.05f);
    ExpectNear(Normalize(path.GetDirection(0.5f, Stop)), Normalize(Vector3(1, 0, 1)), 0.01f);
    // Mirrored times map onto mirrored points.
    for (float t : {0.1f, 0.3f, 0.45f}) {
        // Reflection in the plane sends (x, z) to (50 - z, 50 - x), so the far end (50, 0, 50)
        // lands on the origin. Reflecting the point at 1 - t must therefore give the point at t.
        const Vector3 a = path.GetPointAtTime(t, Stop), b = path.GetPointAtTime(1 - t, Stop);
        ExpectNear(Vector3(50 - b.z, 0, 50 - b.x), a, 0.05f);
    }
}

TEST(VertexPathSamplingTest, TimesRiseFromZeroToOneAlongTheCumulativeLength) {
    const VertexPath path = BendPath();
    const int n = path.NumPoints();
    // Exact comparison is possible here: the first time is zero over the length and the last is
    // the length over itself.
    EXPECT_EQ(path.times.front(), 0.f);
    EXPECT_EQ(path.times.back(), 1.f);
    float sum = 0.f;
    for (int i = 1; i < n; ++i) {
        // The growth must be strict, so that no two vertices share a time and a time between two
        // of them belongs to a single segment.
        EXPECT_GT(path.times[i], path.times[i - 1]) << i;
        sum += platform::Distance(path.localPoints[i], path.localPoints[i - 1]);
        EXPECT_NEAR(path.cumulativeLengthAtEachVertex[i], sum, 1e-3f) << i;
        EXPECT_NEAR(path.times[i], path.cumulativeLengthAtEachVertex[i] / path.length, 1e-6f);
    }
    EXPECT_EQ(path.length, path.cumulativeLengthAtEachVertex.back());
}

TEST(VertexPathSamplingTest, VerticesKeepTheMinimumSpacingOnBends) {
    const VertexPath coarse = BendPath();
    // The last vertex is left out because the end of the path is kept whatever its spacing. The
    // rule adds up travel along the samples, and the straight gap can be a little shorter than
    // that, so the bound is 0.99 and not 1.
    for (int i = 1; i + 1 < coarse.NumPoints(); ++i)
        EXPECT_GE(platform::Distance(coarse.localPoints[i], coarse.localPoints[i - 1]), 0.99f) << i;
    // An authored holder's finer spacing keeps more of the bend.
    const VertexPath fine(BezierPath({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}), nullptr, 0.3f, 0.01f);
    EXPECT_GE(fine.NumPoints(), coarse.NumPoints());
}

TEST(VertexPathSamplingTest, SplitMapsEachSegmentToItsLastVertex) {
    const BezierPath spline({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}, {50, 0, 100}});
    const auto split = VertexPathUtility::SplitBezierPathByAngleError(spline, 0.3f, 1.f, 10.f);
    // Three segments give four entries: index 0 for the start, then the newest vertex at the end
    // of each segment. An inner anchor need not be a vertex itself. A straight run over two
    // segments gives 0, 0, 1, which is why the check below accepts equal neighbours.
    ASSERT_EQ(split.anchorVertexMap.size(), 4u);
    EXPECT_EQ(split.anchorVertexMap.front(), 0);
    EXPECT_EQ(split.anchorVertexMap.back(), static_cast<int>(split.vertices.size()) - 1);
    for (size_t i = 1; i < split.anchorVertexMap.size(); ++i)
        EXPECT_GE(split.anchorVertexMap[i], split.anchorVertexMap[i - 1]);
    for (const Vector3& v : split.vertices) {
        EXPECT_GE(v.x, split.minMax.Min.x);
        EXPECT_LE(v.z, split.minMax.Max.z);
    }
}

// The split as the rule reads, step by step: every sample and look-ahead evaluated afresh and
// the bend measured with the platform's angle. The fast splitter must keep the same vertices.
VertexPathUtility::PathSplitData ReferenceSplit(const BezierPath& path, float maxAngleError,
                                                float minVertexDst) {
    VertexPathUtility::PathSplitData d;
    Vector3 seg[4];
    path.GetPointsInSegment(0, seg);
    // The start is kept without any test, and all four lists begin with an entry for it, so
    // vertices, tangents and lengths stay matched by index.
    d.vertices.push_back(seg[0]);
    d.tangents.push_back(Normalize(CubicBezierUtility::EvaluateCurveDerivative(seg, 0)));
    d.cumulativeLength.push_back(0);
    d.anchorVertexMap.push_back(0);
    Vector3 last = seg[0], prev = seg[0];
    float length = 0, sinceLast = 0;
    for (int s = 0; s < path.NumSegments(); ++s) {
        path.GetPointsInSegment(s, seg);
        const float estimate =
            CubicBezierUtility::EstimateCurveLength(seg[0], seg[1], seg[2], seg[3]);
        // Takes ten samples per estimated unit, rounded up: an estimate of 50.02 gives 501. The
        // minimum of 1 keeps a segment of no length from dividing by zero. The factor must equal
        // the last argument the tests pass to SplitBezierPathByAngleError, or the two would sample
        // different points.
        const int divisions = std::max(1, static_cast<int>(std::ceil(estimate * 10.f)));
        for (int i = 1; i <= divisions; ++i) {
            // Just the last sample of the last segment is forced in, so the polyline ends on the
            // final anchor. The ends of earlier segments stay only if the bend and spacing rule
            // picks them.
            const bool final = i == divisions && s == path.NumSegments() - 1;
            const float t = final ? 1.f : static_cast<float>(i) / static_cast<float>(divisions);
            const Vector3 x = Bernstein(seg, t);
            // The look-ahead stays on the current segment. At the last of 500 divisions it is
            // evaluated at 501 / 500 = 1.002, which extends this cubic past its end and does not
            // move to the next one.
            const Vector3 y =
                Bernstein(seg, static_cast<float>(i + 1) / static_cast<float>(divisions));
            // Three points in line make an angle of 180 degrees and so a bend of 0; an angle of
            // 179.5 gives 0.5, which exceeds a limit of 0.3. The second angle is taken from the
            // last kept vertex, so a gentle curve whose single steps turn too little still builds
            // up to the limit.
            const float bend = std::max(180.f - platform::Angle(prev - x, y - x),
                                        180.f - platform::Angle(last - x, y - x));
            // Both conditions must hold at the same sample. A bend found too soon after a vertex
            // is passed over, and later samples are measured again. sinceLast does not yet include
            // the step to x, so a kept vertex lies one step beyond the minimum travel.
            if (final || (bend > maxAngleError && sinceLast >= minVertexDst)) {
                // Adds the straight distance from the last kept vertex, so the total is the length
                // of the polyline and not that of the curve.
                length += platform::Distance(last, x);
                d.cumulativeLength.push_back(length);
                d.vertices.push_back(x);
                d.tangents.push_back(
                    Normalize(CubicBezierUtility::EvaluateCurveDerivative(seg, t)));
                sinceLast = 0;
                last = x;
            } else {
                sinceLast += platform::Distance(x, prev);
            }
            // Moves on at every sample, while last moves only when a vertex is kept; the two bend
            // angles depend on that difference.
            prev = x;
        }
        d.anchorVertexMap.push_back(static_cast<int>(d.vertices.size()) - 1);
    }
    return d;
}

TEST(VertexPathSamplingTest, FastSplitKeepsExactlyTheVerticesOfTheRule) {
    // Twelve anchors about 45.5 units apart along z, from 0 to 500, swaying up to 9 units sideways
    // and 3 in height, so that bends in both directions and slopes occur in one road.
    std::vector<Vector3> winding;
    for (int i = 0; i < 12; ++i)
        winding.push_back({9.f * std::sin(i * 1.3f), 3.f * std::sin(i * 0.7f), i * 500.f / 11.f});
    struct Case {
        const char* name;
        std::vector<Vector3> anchors;
        float maxAngleError, minVertexDst;
    };
    const Case cases[] = {
        {"bend, generated settings", {{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}, 0.3f, 1.f},
        {"bend, authored settings", {{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}, 0.3f, 0.01f},
        {"winding road", winding, 0.3f, 1.f},
        {"winding road, coarse", winding, 5.f, 2.f},
        {"climbing s-bend", {{0, 0, 0}, {10, 5, 30}, {-10, 10, 60}, {0, 20, 100}}, 0.3f, 1.f},
        {"straight", {{0, 0, 0}, {0, 0, 30}, {0, 0, 100}}, 0.3f, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BezierPath spline(c.anchors);
        const auto fast = VertexPathUtility::SplitBezierPathByAngleError(spline, c.maxAngleError,
                                                                         c.minVertexDst, 10.f);
        const auto reference = ReferenceSplit(spline, c.maxAngleError, c.minVertexDst);
        // Sizes are asserted first because the loop indexes both results with one counter. The
        // values are then compared without tolerance, so even a change in the order of float
        // operations in the splitter can show up here.
        ASSERT_EQ(fast.vertices.size(), reference.vertices.size());
        for (size_t i = 0; i < fast.vertices.size(); ++i) {
            EXPECT_EQ(fast.vertices[i], reference.vertices[i]) << i;
            EXPECT_EQ(fast.tangents[i], reference.tangents[i]) << i;
            EXPECT_EQ(fast.cumulativeLength[i], reference.cumulativeLength[i]) << i;
        }
        EXPECT_EQ(fast.anchorVertexMap, reference.anchorVertexMap);
    }
}

// Past about 1.7e6 units a float sum of the step no longer grows; counted steps always end.
TEST(VertexPathSamplingTest, AVeryLongSegmentStillEnds) {
    const BezierPath spline({{0, 0, 0}, {0, 0, 3e6f}});
    const auto split = VertexPathUtility::SplitBezierPathByAngleError(spline, 0.3f, 1.f, 10.f);
    // Fixes where the split ends and not how many vertices it keeps on the way. Floats near 3e6
    // are 0.25 apart, so the length tolerance of 1 below is just four such steps.
    ASSERT_GE(split.vertices.size(), 2u);
    EXPECT_EQ(split.vertices.back(), Vector3(0, 0, 3e6f));
    EXPECT_NEAR(split.cumulativeLength.back(), 3e6f, 1.f);
}

TEST(VertexPathSamplingTest, ClimbingRoadHasUnitNormalsAtRightAnglesToTravel) {
    const VertexPath path(BezierPath({{0, 0, 0}, {10, 5, 30}, {-10, 10, 60}, {0, 20, 100}}),
                          nullptr, 0.3f, 1.f);
    // The starting normal is level, but on a climbing bend later ones may roll about the direction
    // of travel. They are therefore checked only for unit length and a right angle to the tangent.
    ExpectNear(path.localNormals[0], Normalize(Cross({0, 1, 0}, path.localTangents[0])));
    for (int i = 0; i < path.NumPoints(); ++i) {
        EXPECT_NEAR(platform::Magnitude(path.localTangents[i]), 1.f, 1e-5f) << i;
        EXPECT_NEAR(platform::Magnitude(path.localNormals[i]), 1.f, 1e-5f) << i;
        EXPECT_NEAR(Dot(path.localNormals[i], path.localTangents[i]), 0.f, 1e-4f) << i;
    }
}

TEST(VertexPathSamplingTest, AnchorTwistsAndFlipTurnTheNormals) {
    struct Case {
        const char* name;
        std::vector<float> angles;
        float global;
        bool flip;
        Vector3 first, last;
    };
    // Travel is along +z with an untwisted normal of (1, 0, 0). Turning it 90 degrees about the
    // tangent gives (0, 1, 0) and 180 degrees gives (-1, 0, 0), the same result as a flip. In the
    // blend case each end takes the angle of its own anchor.
    const Case cases[] = {
        {"none", {0, 0}, 0, false, {1, 0, 0}, {1, 0, 0}},
        {"quarter on both", {90, 90}, 0, false, {0, 1, 0}, {0, 1, 0}},
        {"blend to a quarter", {0, 90}, 0, false, {1, 0, 0}, {0, 1, 0}},
        {"global half turn", {0, 0}, 180, false, {-1, 0, 0}, {-1, 0, 0}},
        {"flipped", {0, 0}, 0, true, {-1, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BezierPath spline({{0, 0, 0}, {0, 0, 100}});
        // One angle in degrees per anchor. The settings have to be on the spline before the path
        // is built from it below, because the path's normals are checked straight after
        // construction.
        spline.perAnchorNormalsAngle = c.angles;
        spline.globalNormalsAngle = c.global;
        spline.flipNormals = c.flip;
        const VertexPath path(spline, nullptr);
        ExpectNear(path.localNormals.front(), c.first);
        ExpectNear(path.localNormals.back(), c.last);
    }
}

TEST(VertexPathSamplingTest, FlatSpaceNormalsAreLevel) {
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}, false, PathSpace::xz),
                          nullptr, 0.3f, 1.f);
    for (int i = 0; i < path.NumPoints(); ++i)
        ExpectNear(path.localNormals[i], -Cross(path.localTangents[i], {0, 1, 0}));
}

TEST(VertexPathSamplingTest, ASplineWithoutSegmentsCannotBeSampled) {
    platform::LogCapture log;
    // One anchor forms no segment, so there is nothing to sample and construction throws.
    EXPECT_THROW(VertexPath(BezierPath({{0, 0, 0}}), nullptr), std::invalid_argument);
}

// --- queries ---------------------------------------------------------------------------------

// The shared end-of-path direction starts (and is left) at its start-up value.
class VertexPathQueryTest : public ::testing::Test {
  protected:
    void SetUp() override { VertexPath::endOfVertexPathDirection = Vector3(0, 0, 1); }
    // This also runs when an assertion ends a test early, so a direction set halfway through
    // cannot reach the next test.
    void TearDown() override { VertexPath::endOfVertexPathDirection = Vector3(0, 0, 1); }
};

TEST_F(VertexPathQueryTest, EndOfPathInstructionsOnAStraightRoad) {
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 100}}), nullptr);
    struct Case {
        float t;
        EndOfPathInstruction end;
        float z;
    };
    // Loop keeps the fractional part, so -0.25 becomes 0.75 and exactly 1 returns to the start.
    // Reverse runs back and forth: 1.25 becomes 0.75 and 2.25 becomes 0.25. Stop rows end at 1,
    // since a distance past the end runs on, as the next test shows.
    const Case cases[] = {
        {0.25f, Stop, 25},    {1.f, Stop, 100},    {-0.5f, Stop, 0},      {1.25f, Loop, 25},
        {-0.25f, Loop, 75},   {1.f, Loop, 0},      {2.5f, Loop, 50},      {1.25f, Reverse, 75},
        {2.25f, Reverse, 25}, {0.5f, Reverse, 50}, {-0.25f, Reverse, 25}, {1.f, Reverse, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t=" << c.t << " end=" << static_cast<int>(c.end));
        ExpectNear(path.GetPointAtTime(c.t, c.end), {0, 0, c.z}, 1e-3f);
        ExpectNear(path.GetPointAtDistance(c.t * 100.f, c.end), {0, 0, c.z}, 1e-3f);
    }
}

TEST_F(VertexPathQueryTest, StopPastTheEndRunsOnAlongTheSharedDirection) {
    const VertexPath path = BendPath();  // ends heading along +x
    const Vector3 last = path.localPoints.back();
    ExpectNear(path.GetPointAtDistance(path.length, Stop), last);
    // Start-up direction: world +z, whatever the road's last tangent.
    ExpectNear(path.GetPointAtDistance(path.length + 5.f, Stop), last + Vector3(0, 0, 5));
    // Past the end only the position moves on. The rotation stays that of the last vertex, even
    // where the shared direction points elsewhere.
    const Quaternion atEnd =
        platform::LookRotation(path.localTangents.back(), path.localNormals.back());
    ExpectSameRotation(path.GetRotationAtDistance(path.length + 5.f, Stop), atEnd);
    ExpectSameRotation(path.GetRotationAtDistance(path.length, Stop), atEnd);
    float t = 0.f;
    // The time handed back is not clamped: one and a half lengths give 1.5, which tells a caller
    // how far past the end it is.
    path.GetPointAtDistance(path.length * 1.5f, t, Stop);
    EXPECT_FLOAT_EQ(t, 1.5f);
    // A negative distance stays at the first vertex.
    ExpectNear(path.GetPointAtDistance(-7.f, Stop), path.localPoints.front());

    // The direction is read when the query is made, so a path that already exists follows the
    // change without being rebuilt.
    VertexPath::endOfVertexPathDirection = Vector3(1, 0, 0);
    ExpectNear(path.GetPointAtDistance(path.length + 5.f, Stop), last + Vector3(5, 0, 0));
}

TEST_F(VertexPathQueryTest, WrappingOnABend) {
    const VertexPath path = BendPath();
    // Loop takes 1.25 to 0.25 and Reverse takes it to 0.75, which on a bend are different places,
    // unlike a check of length alone.
    ExpectNear(path.GetPointAtTime(1.25f, Loop), path.GetPointAtTime(0.25f, Stop));
    ExpectNear(path.GetPointAtTime(1.25f, Reverse), path.GetPointAtTime(0.75f, Stop));
    ExpectNear(path.GetPointAtTime(-0.25f, Loop), path.GetPointAtTime(0.75f, Stop));
    ExpectNear(path.GetPointAtTime(1.f, Loop), path.localPoints.front());
    // Times of vertices land on the vertices themselves.
    for (int i = 0; i < path.NumPoints(); i += 3)
        ExpectNear(path.GetPointAtTime(path.times[i], Stop), path.localPoints[i]);
}

TEST_F(VertexPathQueryTest, TimeLookupFindsTheVerticesAroundEveryTime) {
    // Vertices crowd on the bends and thin out on the straights, so times are far from even.
    const VertexPath path(
        BezierPath({{0, 0, 0}, {0, 0, 80}, {3, 0, 84}, {3, 0, 200}, {60, 0, 210}}), nullptr, 0.3f,
        1.f);
    const int n = path.NumPoints();
    for (int i = 0; i <= 2000; ++i) {
        const float t = static_cast<float>(i) / 2000.f;
        const auto d = path.CalculatePercentOnPathData(t, Stop);
        // No vertex time lies below 0, so the rule used below has no answer here; the lookup has
        // to give the first vertex with nothing blended in.
        if (t == 0.f) {
            EXPECT_EQ(d.previousIndex, 0);
            EXPECT_EQ(d.percentBetweenIndices, 0.f);
            continue;
        }
        int expected = 0;  // the last vertex whose time is below t
        while (expected + 1 < n - 1 && path.times[expected + 1] < t) ++expected;
        // Assertions end the test at the first wrong time, where up to 2000 further samples could
        // repeat the same failure.
        ASSERT_EQ(d.previousIndex, expected) << t;
        ASSERT_EQ(d.nextIndex, expected + 1) << t;
        EXPECT_GE(d.percentBetweenIndices, 0.f);
        EXPECT_LE(d.percentBetweenIndices, 1.f);
    }
    // On a vertex's own time the lookup lands on that vertex.
    for (int k = 1; k < n; ++k) {
        const auto d = path.CalculatePercentOnPathData(path.times[k], Stop);
        // A vertex's own time belongs to the segment that ends there. With times 0, 0.4 and 1,
        // looking up 0.4 gives previous 0, next 1 and a percentage of 1. Vertex 0 has no segment
        // before it, so k starts at 1.
        EXPECT_EQ(d.nextIndex, k);
        EXPECT_EQ(d.percentBetweenIndices, 1.f);
    }
}

TEST_F(VertexPathQueryTest, OneCallGivesWhatTheTwoQueriesGive) {
    const VertexPath path = BendPath();
    // Covers a distance before the start, the start itself, two inside, the exact end and one
    // beyond it, because clamping and running on have to agree between the combined call and the
    // separate ones.
    for (float d : {-3.f, 0.f, 12.5f, 40.f, path.length, path.length + 7.f}) {
        SCOPED_TRACE(d);
        Vector3 point;
        Quaternion rotation;
        float t = -1.f, expectedT = -1.f;
        path.GetPointAndRotationAtDistance(d, Stop, point, rotation, t);
        ExpectNear(point, path.GetPointAtDistance(d, expectedT, Stop), 1e-6f);
        EXPECT_EQ(t, expectedT);
        ExpectSameRotation(rotation, path.GetRotationAtDistance(d, Stop), 1e-6f);
    }
}

TEST_F(VertexPathQueryTest, RotationFacesAlongTheRoadWithUpAlongTheNormal) {
    const VertexPath path = BendPath();
    for (float t : {0.f, 0.2f, 0.5f, 0.9f}) {
        // The normal of a level road points to its right, so an object given this rotation has its
        // own up axis pointing to the right of the road, not skywards.
        const Quaternion q = path.GetRotation(t, Stop);
        ExpectNear(q * platform::vec3::forward, Normalize(path.GetDirection(t, Stop)), 1e-4f);
        ExpectNear(q * platform::vec3::up, Normalize(path.GetNormal(t, Stop)), 1e-3f);
    }
}

TEST_F(VertexPathQueryTest, ClosestPointLevelWithASegment) {
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 100}}), nullptr);
    EXPECT_NEAR(path.GetClosestDistanceAlongPath({3, 0, 40}), 40.f, 1e-3f);
    EXPECT_NEAR(path.GetClosestTimeOnPath({-2, 1, 40}), 0.4f, 1e-5f);
    ExpectNear(path.GetClosestPointOnPath({3, 0, 40}), {0, 0, 40}, 1e-3f);
    // Unlike a distance query with Stop, the nearest point does not run on past the end: z = 130
    // is held at the last vertex, 100.
    EXPECT_NEAR(path.GetClosestDistanceAlongPath({0, 0, 130}), 100.f, 1e-3f);
}

TEST_F(VertexPathQueryTest, EquidistantSegmentsGiveTheEarlierOne) {
    // (10,0,0) is 10 away from both legs of the corner (0,0,0) -> (0,0,10) -> (10,0,10).
    VertexPathUtility::PathSplitData split;
    // Vertices are given by hand because sampling a spline through these anchors would round the
    // corner off. Tangents and lengths need one entry per vertex, and the bounds must be fed each
    // vertex as well.
    split.vertices = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
    split.tangents = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    split.cumulativeLength = {0, 10, 20};
    split.anchorVertexMap = {0, 2};
    for (const Vector3& v : split.vertices) split.minMax.AddValue(v);
    const VertexPath corner(BezierPath{}, split, nullptr);
    // The nearest point of the first leg is its start (0, 0, 0) and that of the second is its end
    // (10, 0, 10), both 10 away. Taking the later leg would turn the distance along the path from
    // 0 into 20.
    const auto data = corner.CalculateClosestPointOnPathData({10, 0, 0});
    EXPECT_EQ(data.previousIndex, 0);
    EXPECT_EQ(data.nextIndex, 1);
    EXPECT_FLOAT_EQ(corner.GetClosestDistanceAlongPath({10, 0, 0}), 0.f);
}

TEST_F(VertexPathQueryTest, VertexIndexOutOfRangeIsAnError) {
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 100}}), nullptr);
    // Two vertices make 0 and 1 the valid indices. Others are neither clamped nor wrapped, unlike
    // times and distances.
    EXPECT_THROW(path.GetPoint(2), std::out_of_range);
    EXPECT_THROW(path.GetNormal(-1), std::out_of_range);
}

class VertexPathPlacementTest : public TrackTest {};

TEST_F(VertexPathPlacementTest, MovingTheHolderMovesEveryPoint) {
    auto& holder = engine->CreateGameObject("Holder");
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}),
                          platform::Ref<platform::Transform>(&holder.transform()), 0.3f, 1.f);
    for (int i = 0; i < path.NumPoints(); ++i) ExpectNear(path.GetPoint(i), path.localPoints[i]);
    // These points are taken while the holder is still at the origin, unturned and unscaled, so
    // they equal local points and can be moved by hand below.
    const Vector3 beforeMove[3] = {path.GetPointAtDistance(0.f, Stop),
                                   path.GetPointAtDistance(path.length * 0.3f, Stop),
                                   path.GetPointAtDistance(path.length * 0.8f, Stop)};

    holder.transform().SetPosition({5, 1, -3});
    holder.transform().SetRotation(platform::Euler(0, 90, 0));
    holder.transform().localScale = {1, 2, 3};  // the mean factor, 2, scales points
    const Quaternion rot = platform::Euler(0, 90, 0);
    for (int i = 0; i < path.NumPoints(); ++i) {
        SCOPED_TRACE(i);
        // The order is scale, rotate, then move. Local (0, 0, 50) becomes (0, 0, 100), turns to
        // (100, 0, 0) and ends at (105, 1, -3).
        const Vector3 world = Vector3(5, 1, -3) + rot * (2.f * path.localPoints[i]);
        ExpectNear(path.GetPoint(i), world, 1e-3f);
        // Tangents and normals are only turned. Applying the scale or the offset would spoil their
        // unit length or direction.
        ExpectNear(path.GetTangent(i), rot * path.localTangents[i]);
        ExpectNear(path.GetNormal(i), rot * path.localNormals[i]);
        // A world point goes in, but the distance that comes back is in the path's unscaled local
        // units: a vertex 10 units along gives 10, though it is 20 world units along the scaled
        // road.
        EXPECT_NEAR(path.GetClosestDistanceAlongPath(world), path.cumulativeLengthAtEachVertex[i],
                    1e-2f);
    }
    for (float d : {0.f, path.length * 0.3f, path.length * 0.8f}) {
        const Vector3 before = beforeMove[d == 0.f ? 0 : d < path.length * 0.5f ? 1 : 2];
        ExpectNear(path.GetPointAtDistance(d, Stop), Vector3(5, 1, -3) + rot * (2.f * before),
                   1e-3f);
    }
}

TEST_F(VertexPathPlacementTest, AHolderUnderAParentUsesItsWorldPlacement) {
    auto& parent = engine->CreateGameObject("Generator");
    parent.transform().SetPosition({0, 0, 10});
    parent.transform().SetRotation(platform::Euler(0, 90, 0));
    auto& holder = engine->CreateGameObject("Road", &parent.transform());
    // The parent's quarter turn takes this offset to (0, 0, -1), so the holder stands at (0, 0, 9)
    // in the world. Using its local position alone would put the path at (1, 0, 0).
    holder.transform().localPosition = {1, 0, 0};
    const VertexPath path(BezierPath({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}),
                          platform::Ref<platform::Transform>(&holder.transform()), 0.3f, 1.f);
    for (int i = 0; i < path.NumPoints(); ++i)
        ExpectNear(path.GetPoint(i), holder.transform().TransformPoint(path.localPoints[i]), 1e-3f);
    ExpectSameRotation(path.GetRotation(0.f, Stop),
                       holder.transform().rotation() *
                           platform::LookRotation(path.localTangents[0], path.localNormals[0]));
}

TEST_F(VertexPathPlacementTest, FlatSpacesKeepOnlyTheirPartOfThePlacement) {
    auto& holder = engine->CreateGameObject("Holder");
    holder.transform().SetPosition({1, 7, 2});
    holder.transform().SetRotation(platform::Euler(30, 90, 10));
    // For the xz plane the placement drops the height of 7 and, of the three angles, keeps only
    // the 90 degree turn about y.
    const auto pl = MathUtility::GetPlacement(&holder.transform(), PathSpace::xz);
    ExpectNear(pl.position, {1, 0, 2});
    ExpectSameRotation(pl.rotation, platform::Euler(0, 90, 0));
    // The height of -1 lies off the plane, so the round trip also shows that a point's own height
    // survives both conversions.
    const Vector3 p{3, -1, 4};
    ExpectNear(MathUtility::InverseTransformPoint(MathUtility::TransformPoint(p, pl), pl), p);
}

}  // namespace
}  // namespace twinblade::testing
