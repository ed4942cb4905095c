// Tween-driven movers: legs of one setting both ways, alternating legs of two settings, the
// rotation between Euler angles, Reset after an odd number of legs, the shared key per target,
// and a mover removed while its tween runs.
#include "util/movement_tween.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/log.h"
#include "platform/loop.h"

namespace twinblade {
namespace {

using platform::Vector3;
using Type = TweenScaleFunctions::TypeScaleFunctions;

// Runs the tween-driven movers against a separate target object and watches the target's local
// transform. The first step starts a leg without advancing it, so n frames give (n - 1) x 0.25 s
// of motion. When a leg ends, the mover swaps its own start and end fields and runs back, which
// means those fields describe the current leg and not the authored setting. Running tweens are
// held in a shared registry under a key made from the target's id, and the tests query it to see
// whether motion has really stopped.
class MovementTweenTest : public ::testing::Test {
  protected:
    MovementTweenTest() : engine(platform::EngineOptions{.headlessFrameTime = 0.25f}) {}
    platform::Transform& target() { return platform_target.transform(); }

    platform::LogCapture log;
    platform::Engine engine;
    platform::GameObject& mover = engine.CreateGameObject("Mover");
    platform::GameObject& platform_target = engine.CreateGameObject("Platform");
};

TEST_F(MovementTweenTest, CoupleLegsAlternateBetweenTheTwoDurations) {
    auto& m = mover.AddComponent<MovementTweenCouple>();
    m.target = &target();
    m.startPosition = {0.f, 0.f, 0.f};
    m.endPosition = {0.f, 0.f, 6.f};
    m.duration1 = 1.f;
    m.duration2 = 3.f;
    m.TweenFunction2 = Type::Linear;
    engine.Step();  // the first leg starts here
    const float started = platform::Time::time();
    std::vector<float> legEnds;
    std::vector<float> landings;
    // Four legs take 8 s, or 32 frames. The limit of 40 ends the loop if legs stop finishing.
    for (int i = 0; i < 40 && legEnds.size() < 4; ++i) {
        const Vector3 before = m.startPosition;
        engine.Step();
        // A changed start position is the sign that a leg has ended, since the swap happens then.
        // Legs of 1, 3, 1 and 3 s end at 1, 4, 5 and 8 s.
        if (m.startPosition != before) {
            legEnds.push_back(platform::Time::time() - started);
            landings.push_back(target().localPosition.z);
        }
    }
    EXPECT_EQ(legEnds, (std::vector<float>{1.f, 4.f, 5.f, 8.f}));
    EXPECT_EQ(landings, (std::vector<float>{6.f, 0.f, 6.f, 0.f}));
    EXPECT_FLOAT_EQ(m.duration1, 1.f);  // four swaps: back to the authored order
    EXPECT_EQ(m.TweenFunction2, Type::Linear);
}

TEST_F(MovementTweenTest, ResetStopsTheMotionOnTheCurrentStart) {
    auto& m = mover.AddComponent<MovementTween>();
    m.target = &target();
    m.endPosition = {0.f, 2.f, 0.f};
    m.duration = 1.f;
    m.TweenFunction = Type::Linear;
    engine.RunFrames(3);
    EXPECT_EQ(target().localPosition, Vector3(0.f, 1.f, 0.f));
    // Rebuilds the key the mover registers under, so the prefix and the id must match the mover's
    // own.
    const std::string key = "MovementCircle" + InstanceId(target());
    EXPECT_TRUE(platform::Tweens::Get().IsRunning(key));
    // Six advancing frames make 1.5 s: 1 s out to y = 2, then half of the way back to 1.
    engine.RunFrames(4);  // one leg done, halfway back
    EXPECT_EQ(target().localPosition, Vector3(0.f, 1.f, 0.f));
    m.Reset();
    EXPECT_EQ(target().localPosition, Vector3(0.f, 2.f, 0.f));  // the authored end, now the start
    EXPECT_FALSE(platform::Tweens::Get().IsRunning(key));
    // A tween still running would have moved the target during these four frames.
    engine.RunFrames(4);
    EXPECT_EQ(target().localPosition, Vector3(0.f, 2.f, 0.f));
}

TEST_F(MovementTweenTest, RotationTweenTurnsBetweenItsEulerAngles) {
    auto& r = mover.AddComponent<RotationTween>();
    r.target = &target();
    r.endAngle = {0.f, 90.f, 0.f};
    r.duration = 1.f;
    r.TweenFunction = Type::Linear;
    // One starting frame and two advancing ones reach 0.5 s of 1, so the yaw is 45.
    engine.RunFrames(3);
    EXPECT_NEAR(platform::Angle(target().localRotation, platform::Euler(0.f, 45.f, 0.f)), 0.f,
                0.05f);
    EXPECT_TRUE(platform::Tweens::Get().IsRunning("RotateCircle" + InstanceId(target())));
    engine.RunFrames(2);  // the leg ends: ends swapped
    EXPECT_NEAR(r.EulerRotationStar().y, 90.f, 1e-3f);
    // After one leg the start angle is 90, so Reset leaves the target there and not at its first
    // rotation.
    r.Reset();
    EXPECT_NEAR(platform::Angle(target().localRotation, platform::Euler(0.f, 90.f, 0.f)), 0.f,
                0.05f);
}

TEST_F(MovementTweenTest, ASecondMoverOnTheSameTargetTakesOverAndARemovedMoverStops) {
    auto& first = mover.AddComponent<MovementTween>();
    first.target = &target();
    first.endPosition = {10.f, 0.f, 0.f};
    // Both movers have the same target and so the same key; starting the second tween replaces the
    // first. They pull along different axes, which shows whose motion reached the target.
    auto& second = mover.AddComponent<MovementTween>();
    second.target = &target();
    second.endPosition = {0.f, 0.f, -10.f};
    engine.RunFrames(3);
    EXPECT_EQ(target().localPosition.x, 0.f);
    EXPECT_LT(target().localPosition.z, 0.f);
    EXPECT_FALSE(first._movementTween.IsRunning());
    engine.DestroyImmediate(&second);
    // Taken after the removal, so any later change would come from a tween that outlived its
    // mover, or from the first mover resuming.
    const Vector3 left = target().localPosition;
    engine.RunFrames(20);
    EXPECT_EQ(target().localPosition, left);
    EXPECT_EQ(platform::Tweens::Get().runningCount(), 0u);
}

}  // namespace
}  // namespace twinblade
