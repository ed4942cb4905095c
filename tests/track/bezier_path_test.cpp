// The spline through a list of anchors: automatic control points worked out by hand, the
// two-anchor case, edits and bounds.
#include "track/bezier_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/log.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

// Covers the layout of the point list as well as the positions: anchors sit at 0, 3 and 6, with
// two control points between neighbours.
TEST(BezierPathTest, ControlPointsOfABend) {
    // Interior anchor (0,0,50) between (0,0,0) and (50,0,50): u = normalise((0,0,-1) - (1,0,0)),
    // arms 0.3 x 50 = 15 long; end arms halfway to the neighbouring control point.
    const BezierPath path({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}});
    // u is (-1,0,-1) / sqrt(2), so an arm of 15 moves x and z by about 10.607 each. The control
    // point before the bend is then (-10.607, 0, 39.393) and the one after it (10.607, 0, 60.607).
    const float arm = 15.f / std::sqrt(2.f);
    // Three anchors make two segments, and 3 x 2 + 1 = 7 points. The assertion stops the test
    // before the indexing below could run past the end.
    ASSERT_EQ(path.NumPoints(), 7);
    ExpectNear(path.points[0], {0, 0, 0});
    ExpectNear(path.points[2], {-arm, 0, 50 - arm});
    ExpectNear(path.points[4], {arm, 0, 50 + arm});
    ExpectNear(path.points[1], {-arm / 2, 0, (50 - arm) / 2});
    ExpectNear(path.points[5], {(50 + arm) / 2, 0, (50 + 50 + arm) / 2});
    ExpectNear(path.points[6], {50, 0, 50});
    EXPECT_EQ(path.controlMode, BezierPath::ControlMode::Automatic);
    EXPECT_FLOAT_EQ(path.autoControlLength, 0.3f);
    EXPECT_EQ(path.perAnchorNormalsAngle, (std::vector<float>{0.f, 0.f, 0.f}));
    EXPECT_EQ(path.NumSegments(), 2);
    EXPECT_EQ(path.NumAnchorPoints(), 3);
}

// The interior controls are 10 - 3 = 7 and 10 + 9 = 19. The outer ones are midpoints: (0 + 7) / 2
// = 3.5 and (40 + 19) / 2 = 29.5.
TEST(BezierPathTest, ArmsScaleWithTheDistanceToEachNeighbour) {
    // Collinear, unequal spacing: arms of 0.3 x 10 backwards and 0.3 x 30 forwards.
    const BezierPath path({{0, 0, 0}, {0, 0, 10}, {0, 0, 40}});
    ExpectNear(path.points[2], {0, 0, 7});
    ExpectNear(path.points[4], {0, 0, 19});
    ExpectNear(path.points[1], {0, 0, 3.5f});
    ExpectNear(path.points[5], {0, 0, 29.5f});
    Vector3 seg[4];
    // Segment 1 starts at the anchor that segment 0 ends on, so its first point is the middle
    // anchor.
    path.GetPointsInSegment(1, seg);
    ExpectNear(seg[0], {0, 0, 10});
    ExpectNear(seg[3], {0, 0, 40});
}

// There is no interior anchor to derive arms from, so the control points fall at a quarter and
// three quarters of the line: 10 and 30 of 40.
TEST(BezierPathTest, TwoAnchorsMakeAStraightSegment) {
    const BezierPath path({{0, 0, 0}, {0, 0, 40}});
    ASSERT_EQ(path.NumPoints(), 4);
    ExpectNear(path.points[1], {0, 0, 10});
    ExpectNear(path.points[2], {0, 0, 30});
    EXPECT_EQ(path.perAnchorNormalsAngle.size(), 2u);
}

// Construction still succeeds with too few anchors, so a caller has to look at the point list;
// each attempt logs its own error.
TEST(BezierPathTest, FewerThanTwoAnchorsLogAnErrorAndLeaveNoPoints) {
    platform::LogCapture log;
    const BezierPath one({{1, 2, 3}});
    const BezierPath none(std::vector<Vector3>{});
    EXPECT_TRUE(one.points.empty());
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(log.Messages(platform::LogType::Error),
              (std::vector<std::string>{"Path requires at least 2 anchor points.",
                                        "Path requires at least 2 anchor points."}));
}

// Appending turns the old last anchor into an interior one, so the control points on both sides of
// it have to be worked out again. Comparing every point would expose an end arm left over from the
// shorter path.
TEST(BezierPathTest, AppendingASegmentEqualsBuildingThroughAllAnchors) {
    const std::vector<Vector3> anchors{{0, 0, 0}, {5, 0, 30}, {-5, 2, 60}, {0, 0, 100}};
    BezierPath grown({anchors[0], anchors[1], anchors[2]});
    int modified = 0;
    // Subscribed after construction, so the count covers the append alone.
    grown.OnModified.Subscribe([&] { ++modified; });
    grown.AddSegmentToEnd(anchors[3]);
    const BezierPath direct(anchors);
    ASSERT_EQ(grown.NumPoints(), direct.NumPoints());
    for (int i = 0; i < grown.NumPoints(); ++i) ExpectNear(grown.points[i], direct.points[i]);
    EXPECT_EQ(grown.perAnchorNormalsAngle.size(), 4u);
    EXPECT_EQ(modified, 1);
}

TEST(BezierPathTest, FlatSpaceDropsTheOffPlaneAxis) {
    const BezierPath path({{0, 3, 0}, {4, 5, 20}, {0, -2, 40}}, false, PathSpace::xz);
    EXPECT_EQ(path.space, PathSpace::xz);
    // Control points are checked along with the anchors, and exactly: the y values 3, 5 and -2
    // must become 0, not merely come close.
    for (const Vector3& p : path.points) EXPECT_EQ(p.y, 0.f);
}

// Bounds taken from the control points would be too large here, since those reach x = -10.6 and z
// = 60.6 without the curve touching them. Dense sampling gives the true extent to compare with.
TEST(BezierPathTest, BoundsEncloseTheCurveTightly) {
    BezierPath path({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}});
    // Starts inside out, so the first sample replaces both corners.
    Vector3 mn(1e9f), mx(-1e9f);
    for (int s = 0; s < path.NumSegments(); ++s) {
        Vector3 seg[4];
        path.GetPointsInSegment(s, seg);
        for (int i = 0; i <= 2000; ++i) {
            const Vector3 p = CubicBezierUtility::EvaluateCurve(seg, static_cast<float>(i) / 2000.f);
            mn = glm::min(mn, p);
            mx = glm::max(mx, p);
        }
    }
    const platform::Bounds& b = path.PathBounds();
    ExpectNear(b.min(), mn, 1e-3f);
    ExpectNear(b.max(), mx, 1e-3f);
    // Asking for the bounds also leaves them marked as current.
    EXPECT_TRUE(path.boundsUpToDate);
}

TEST(BezierPathTest, EstimatedSegmentLength) {
    // |p0 - p3| + (|p0 - p1| + |p1 - p2| + |p2 - p3|) / 2 = 1 + 3 / 2
    EXPECT_FLOAT_EQ(CubicBezierUtility::EstimateCurveLength({0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                                            {0, 1, 0}),
                    2.5f);
}

}  // namespace
}  // namespace twinblade::testing
