// Followers and orienters: the capped 3D step with disabled axes, plain following, turning
// toward a target or the camera, fixed movement, and the spin's random start.
#include "util/follow.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/log.h"
#include "platform/random.h"

namespace twinblade {
namespace {

using platform::GameObject;
using platform::Quaternion;

// Exercises the follower and orienter behaviours by stepping a headless engine and reading the
// resulting transforms. The fixture fixes the frame time at 0.25 s, so a per-second rate turns
// into an exact amount per frame. A test adds a component to one object, moves the leader by hand,
// then steps; nothing moves between steps. Fields are set after the component is added but before
// the first step that is checked.
class FollowTest : public ::testing::Test {
  protected:
    FollowTest() : engine(platform::EngineOptions{.headlessFrameTime = 0.25f}) {}
    float AngleTo(const Quaternion& a, const Quaternion& b) { return platform::Angle(a, b); }

    // Members are built in declaration order: the log capture outlives the engine, and the two
    // references below need an engine that already exists.
    platform::LogCapture log;
    platform::Engine engine;
    GameObject& object = engine.CreateGameObject("Follower");
    GameObject& target = engine.CreateGameObject("Leader");
};

TEST_F(FollowTest, FollowTransformSpendsItsStepIn3DBeforePuttingBackDisabledAxes) {
    auto& f = object.AddComponent<FollowTransform>();
    f.targetToFollow = &target.transform();
    f.speed = 0.4f;  // x 10 x 0.25 s = a step of 1
    f.x = true;
    for (int frame = 1; frame <= 3; ++frame) {
        const Vector3 before = object.transform().position();
        // The leader is placed again relative to the follower, so the gap is always (3, 4, 0), of
        // length 5. A step of 1 along it is (0.6, 0.8, 0); y is not followed, so only the 0.6
        // remains. Limiting the step on x alone would give 1.
        target.transform().SetPosition(before + Vector3(3.f, 4.f, 0.f));
        engine.Step();
        const Vector3 after = object.transform().position();
        EXPECT_NEAR(after.x - before.x, 0.6f, 1e-5f) << frame;
        EXPECT_EQ(after.y, 0.f);
    }
    // Closer than one step: lands on the goal (offset included) on the followed axes.
    f.y = f.z = true;
    f.offset = {0.f, 0.f, 0.5f};
    target.transform().SetPosition(object.transform().position() + Vector3(0.2f, 0.f, 0.f));
    // The gap is now (0.2, 0, 0.5), about 0.54 long and under the step of 1, so the follower must
    // land exactly and not overshoot. The second step checks that it rests there.
    const Vector3 goal = target.transform().position() + f.offset;
    engine.Step();
    EXPECT_EQ(object.transform().position(), goal);
    engine.Step();
    EXPECT_EQ(object.transform().position(), goal);
}

TEST_F(FollowTest, FollowSitsOnItsTargetAndFixMovementDrifts) {
    object.AddComponent<Follow>().targetToFollow = &target.transform();
    GameObject& drifter = engine.CreateGameObject("Cloud");
    drifter.AddComponent<FixMovement>().direction = {2.f, 0.f, -4.f};
    target.transform().SetPosition({5.f, 6.f, 7.f});
    // Two frames make 0.5 s, so the drifter covers half its direction vector: (2, 0, -4) gives (1,
    // 0, -2).
    engine.RunFrames(2);
    EXPECT_EQ(object.transform().position(), Vector3(5.f, 6.f, 7.f));
    EXPECT_EQ(drifter.transform().position(), Vector3(1.f, 0.f, -2.f));
}

TEST_F(FollowTest, LockAtFacesItsTargetThenTurnsTowardItAtItsSpeed) {
    target.transform().SetPosition({10.f, 0.f, 0.f});
    auto& l = object.AddComponent<LockAt>();
    l.targetToFollow = &target.transform();
    l.speed = 2.f;  // x 0.25 s: half way each frame
    // The first frame faces the target outright, a yaw of 90 degrees for a target on +x, even
    // though the speed alone would only turn half way.
    engine.Step();
    EXPECT_NEAR(AngleTo(object.transform().rotation(), platform::Euler(0.f, 90.f, 0.f)), 0.f,
                0.05f);
    target.transform().SetPosition({0.f, 0.f, 10.f});
    engine.Step();  // `update` off: stays
    EXPECT_NEAR(AngleTo(object.transform().rotation(), platform::Euler(0.f, 90.f, 0.f)), 0.f,
                0.05f);
    l.update = true;
    // The target on +z asks for yaw 0. A fraction of 2 x 0.25 = 0.5 from 90 leaves 45.
    engine.Step();
    EXPECT_NEAR(AngleTo(object.transform().rotation(), platform::Euler(0.f, 45.f, 0.f)), 0.f,
                0.05f);
}

TEST_F(FollowTest, LockAtCameraFacesTheMainCameraOrTurnsAway) {
    GameObject& camera = engine.CreateGameObject("Main Camera");
    camera.tag = "MainCamera";
    camera.AddComponent<platform::Camera>();
    camera.transform().SetPosition({0.f, 0.f, -10.f});
    auto& facing = object.AddComponent<LockAtCamera>();
    GameObject& sign = engine.CreateGameObject("Sign");
    sign.AddComponent<LockAtCamera>().inverse = true;
    // No camera was assigned to either component, so the step also has to find one. From the
    // origin the camera lies towards -z, which inverse flips to +z.
    engine.Step();
    EXPECT_EQ(facing.cameraa.get(), camera.GetComponent<platform::Camera>());
    EXPECT_NEAR(platform::Distance(object.transform().forward(), {0.f, 0.f, -1.f}), 0.f, 1e-5f);
    EXPECT_NEAR(platform::Distance(sign.transform().forward(), {0.f, 0.f, 1.f}), 0.f, 1e-5f);
}

TEST_F(FollowTest, FixRotationStartsAtItsAuthoredTurnOrOneSecondFurther) {
    std::set<int> firstFrameAngles;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        // Seeding comes before the spinner exists, so its random start depends on the seed alone.
        // The set needs both outcomes to turn up among the 24 seeds.
        platform::Random::InitState(seed);
        GameObject& spinner = engine.CreateGameObject("Spinner");
        spinner.AddComponent<FixRotation>().rotation = {0.f, 40.f, 0.f};
        engine.Step();
        // Rounding absorbs the small error of reading Euler angles back from a rotation.
        firstFrameAngles.insert(static_cast<int>(std::lround(spinner.transform().eulerAngles().y)));
        engine.DestroyImmediate(&spinner);
    }
    EXPECT_EQ(firstFrameAngles, (std::set<int>{10, 50}));  // 0 or 40, then 0.25 s at 40 deg/s
}

}  // namespace
}  // namespace twinblade
