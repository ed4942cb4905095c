// Tweens: stepping with easing and scaled time, the exact end value and one completion, a tween
// replaced under its key, a stopped tween leaving its value, chained legs, rotations, and a
// tween whose target goes away.
#include "platform/tween.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log.h"

using namespace platform;

namespace {

// Runs tweens on an engine whose every frame lasts 0.25 seconds, so each step's value can be
// worked out by hand and compared exactly. A tween is started on a target object under a key,
// hands its value to a step callback once per frame, and calls its completion after the last step.
// Most tests go through Track, which collects the x values and counts completions; the others call
// Start directly to move an object, chain legs, rotate or throw.
class TweenTest : public ::testing::Test {
  protected:
    TweenTest() : engine(EngineOptions{.headlessFrameTime = 0.25f}) {}

    // A tween on `target` that records every step's x and counts completions.
    TweenHandle Track(const std::string& key, float fromX, float toX, float duration,
                      std::vector<float>& xs, int& completions, EaseFunction ease = {}) {
        // Both callbacks hold references to the caller's variables, so those must outlive the
        // running tween.
        return tweens().Start(
            target, key, Vector3(fromX, 0.f, 0.f), Vector3(toX, 0.f, 0.f), duration,
            std::move(ease), [&xs](const Vector3& v) { xs.push_back(v.x); },
            [&completions] { ++completions; });
    }
    Tweens& tweens() { return Tweens::Get(); }

    LogCapture log;
    Engine engine;
    // Created from the engine, so it has to be declared after it; members are initialised in order
    // of declaration.
    GameObject& target = engine.CreateGameObject("Target");
};

TEST_F(TweenTest, StepsFromTheNextFrameAndEndsExactlyOnceOnTheEndValue) {
    std::vector<float> xs;
    int done = 0;
    // Progress runs 0.25, 0.5, 0.75, 1; squared and scaled by 10 this gives 0.625, 2.5, 5.625 and
    // 10. The two extra frames show that nothing follows the end.
    TweenHandle h = Track("Slide", 0.f, 10.f, 1.f, xs, done, [](float p) { return p * p; });
    EXPECT_TRUE(h.IsRunning());
    EXPECT_TRUE(xs.empty());  // nothing until a frame passes
    engine.RunFrames(6);
    EXPECT_EQ(xs, (std::vector<float>{0.625f, 2.5f, 5.625f, 10.f}));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(h.IsRunning());
    EXPECT_EQ(tweens().runningCount(), 0u);
}

TEST_F(TweenTest, FollowsTheGameTimeScale) {
    std::vector<float> xs;
    int done = 0;
    Track("Slow", 0.f, 1.f, 0.5f, xs, done);
    // At half speed a frame adds 0.125 of the 0.5 seconds, a quarter of the way.
    Time::SetTimeScale(0.5f);
    engine.RunFrames(3);
    EXPECT_EQ(xs, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    Time::SetTimeScale(0.f);
    engine.RunFrames(2);
    // Three moving steps plus two paused ones: the step callback still runs at time scale 0.
    EXPECT_EQ(xs.size(), 5u);
    EXPECT_EQ(xs.back(), 0.75f);  // paused: steps hold their value
    Time::SetTimeScale(1.f);
    // A full frame adds half the duration and would reach 1.25, so the value is held at the end,
    // 1.
    engine.Step();
    EXPECT_EQ(xs.back(), 1.f);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, ASecondTweenUnderARunningKeyReplacesTheFirst) {
    std::vector<float> first, second, other;
    int firstDone = 0, secondDone = 0, otherDone = 0;
    TweenHandle a = Track("Move7", 0.f, 1.f, 1.f, first, firstDone);
    Track("Move8", 0.f, 1.f, 0.5f, other, otherDone);
    engine.Step();
    // The first tween has taken one step, to 0.25, and gets neither another step nor a completion.
    // The new one starts from its own 5, not from where the first stopped.
    TweenHandle b = Track("Move7", 5.f, 6.f, 0.5f, second, secondDone);
    EXPECT_FALSE(a.IsRunning());
    EXPECT_TRUE(b.IsRunning());
    engine.RunFrames(6);
    EXPECT_EQ(first, (std::vector<float>{0.25f}));
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(second, (std::vector<float>{5.5f, 6.f}));
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(otherDone, 1);  // another key is left alone
}

TEST_F(TweenTest, AStoppedTweenLeavesItsValueAndNeverCompletes) {
    int done = 0;
    TweenHandle h = tweens().Start(
        target, "Lift", Vector3(0.f), Vector3(0.f, 4.f, 0.f), 1.f, {},
        [this](const Vector3& v) { target.transform().localPosition = v; }, [&done] { ++done; });
    engine.RunFrames(2);
    // Two frames are half of the one second, so the height is half of 4.
    EXPECT_EQ(target.transform().localPosition, Vector3(0.f, 2.f, 0.f));
    h.Stop();
    EXPECT_FALSE(h.IsRunning());
    engine.RunFrames(8);
    EXPECT_EQ(target.transform().localPosition, Vector3(0.f, 2.f, 0.f));
    EXPECT_EQ(done, 0);
    h.Stop();  // stopping again is harmless
    // A default handle refers to no tween, and stopping it does nothing.
    TweenHandle().Stop();
}

TEST_F(TweenTest, ACompletionMayStartTheNextLegUnderTheSameKey) {
    std::vector<int64_t> legEnds;
    // A std::function is used so that the lambda can call itself through the reference. The
    // completion copies from and to, because these parameters are gone by the time it runs.
    std::function<void(float, float)> leg = [&](float from, float to) {
        tweens().Start(
            target, "Loop", Vector3(from), Vector3(to), 0.5f, {}, [](const Vector3&) {},
            [&, from, to] {
                legEnds.push_back(Time::frameCount());
                if (legEnds.size() < 3) leg(to, from);
            });
    };
    leg(0.f, 1.f);
    engine.RunFrames(10);
    // Each leg takes two frames. A leg started inside a completion takes its first step on the
    // following frame, which gives ends at 2, 4 and 6, and the finishing leg must not remove its
    // successor under the same key.
    EXPECT_EQ(legEnds, (std::vector<int64_t>{2, 4, 6}));
    EXPECT_EQ(tweens().runningCount(), 0u);
}

TEST_F(TweenTest, RotationsBlendAlongTheShorterArc) {
    std::vector<Quaternion> steps;
    const Quaternion from = AngleAxis(10.f, vec3::up), to = AngleAxis(-80.f, vec3::up);
    // The same end rotation with the opposite sign must not send the blend the long way round.
    tweens().Start(target, "Turn", from, -to, 0.5f, {},
                   [&](const Quaternion& q) { steps.push_back(q); });
    engine.RunFrames(3);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(Angle(steps[0], AngleAxis(-35.f, vec3::up)), 0.f, 0.05f);
    EXPECT_NEAR(Angle(steps[1], to), 0.f, 0.05f);
}

TEST_F(TweenTest, EndsSilentlyWhenItsTargetGoesAwayOrAStepThrows) {
    int steps = 0, done = 0;
    GameObject& doomed = engine.CreateGameObject("Doomed");
    tweens().Start(
        doomed, "A", Vector3(0.f), Vector3(1.f), 1.f, {}, [&](const Vector3&) { ++steps; },
        [&] { ++done; });
    // The exception is caught within the step: it is logged with the tween's key, ends this tween
    // without completion, and leaves tween A running.
    tweens().Start(
        target, "B", Vector3(0.f), Vector3(1.f), 1.f, {},
        [](const Vector3&) { throw std::runtime_error("broken"); }, [&] { ++done; });
    engine.Step();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(log.Has(LogType::Error, "Tween 'B': broken"));
    // Tween A still has three quarters to go, so only the loss of its target can explain that no
    // step or completion follows.
    engine.DestroyImmediate(&doomed);
    engine.RunFrames(6);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(tweens().runningCount(), 0u);
}

}  // namespace
