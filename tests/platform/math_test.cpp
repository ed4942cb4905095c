// Rotation conventions of the maths layer: Euler order (z, then x, then y), Euler angles back
// from a rotation, look and from-to rotations.
#include <gtest/gtest.h>

#include "platform/math.h"

using namespace platform;

namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

struct EulerCase {
    Vector3 euler;
    Vector3 input;
    Vector3 expected;
};

class EulerTest : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerTest, RotatesAsTheEngineConventionSays) {
    const auto& c = GetParam();
    ExpectNear(Euler(c.euler) * c.input, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, EulerTest,
    ::testing::Values(
        // Positive y turns forward to the right; positive x pitches forward down.
        EulerCase{{0, 90, 0}, vec3::forward, vec3::right},
        EulerCase{{90, 0, 0}, vec3::forward, vec3::down},
        EulerCase{{0, 0, 90}, vec3::right, vec3::up},
        // z first, then x, then y: right -(z 90)-> up -(x 90)-> forward -(y 90)-> right.
        EulerCase{{90, 90, 90}, vec3::right, vec3::right},
        // up -(z 90)-> left -(x 90)-> left -(y 90)-> forward.
        EulerCase{{90, 90, 90}, vec3::up, vec3::forward}));

TEST(EulerAnglesTest, RoundTripsAndStaysInRange) {
    const Vector3 cases[] = {{10, 20, 30},  {-45, 170, -100}, {89, 0, 45},   {0, -90, 0},
                             {30, 400, 10}, {-10, 5, 359},    {60, 120, 200}, {0, 0, 0}};
    for (const Vector3& e : cases) {
        const Quaternion q = Euler(e);
        const Vector3 back = EulerAngles(q);
        for (float v : {back.x, back.y, back.z}) {
            EXPECT_GE(v, 0.f);
            EXPECT_LT(v, 360.f);
        }
        EXPECT_LT(Angle(Euler(back), q), 0.05f) << e.x << ", " << e.y << ", " << e.z;
    }
    // Straight up or down (gimbal lock) still gives a rotation that matches.
    for (float pitch : {90.f, -90.f}) {
        const Quaternion q = Euler(pitch, 30.f, 20.f);
        EXPECT_LT(Angle(Euler(EulerAngles(q)), q), 0.1f) << pitch;
    }
}

TEST(LookRotationTest, PointsForwardAndKeepsUpAsCloseAsItCan) {
    const Vector3 dirs[] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {1, 1, 1}, {-3, 0.5f, 2}};
    for (const Vector3& d : dirs) {
        const Quaternion q = LookRotation(d);
        ExpectNear(q * vec3::forward, Normalize(d));
        EXPECT_NEAR(Dot(q * vec3::right, vec3::up), 0.f, 1e-5f) << "rolled";
        EXPECT_GT(Dot(q * vec3::up, vec3::up), 0.f);
    }
    // Forward along up has no unique answer, but must still point forward.
    ExpectNear(LookRotation(vec3::up) * vec3::forward, vec3::up);
    EXPECT_LT(Angle(LookRotation(vec3::zero), kIdentity), 1e-3f);
}

TEST(FromToRotationTest, TakesOneDirectionOntoAnother) {
    const std::pair<Vector3, Vector3> pairs[] = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 2}, {0, 0, 5}}, {{1, 2, 3}, {-2, 0.5f, 1}}, {{0, 0, 1}, {0, 0, -1}}};
    for (auto [from, to] : pairs) ExpectNear(FromToRotation(from, to) * Normalize(from), Normalize(to));
}

TEST(RotateTowardsTest, StepsByAtMostTheGivenAngle) {
    const Quaternion to = Euler(0, 90, 0);
    const Quaternion step = RotateTowards(kIdentity, to, 30.f);
    EXPECT_NEAR(Angle(kIdentity, step), 30.f, 0.05f);
    EXPECT_NEAR(Angle(step, to), 60.f, 0.05f);
    EXPECT_LT(Angle(RotateTowards(kIdentity, to, 200.f), to), 1e-3f);
}

TEST(VectorTest, AnglesAndProjections) {
    EXPECT_NEAR(Angle(vec3::forward, vec3::right), 90.f, 1e-4f);
    EXPECT_NEAR(Angle(vec3::forward, Vector3(0, 0, -3)), 180.f, 1e-3f);
    EXPECT_EQ(Angle(vec3::zero, vec3::up), 0.f);
    ExpectNear(ProjectOnPlane({1, 2, 3}, {0, 2, 0}), {1, 0, 3});
    ExpectNear(MoveTowards({0, 0, 0}, {10, 0, 0}, 3.f), {3, 0, 0});
    ExpectNear(MoveTowards({0, 0, 0}, {1, 0, 0}, 3.f), {1, 0, 0});
    ExpectNear(Normalize({1e-7f, 0, 0}), vec3::zero);
}

}  // namespace
