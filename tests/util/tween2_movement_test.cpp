// Back-and-forth movers: legs relative to the enabled position, the turn after the overshooting
// frame with its clamped curve, Switch, Reset, and the local mover's random phase.
#include "util/tween2_movement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"

namespace twinblade {
namespace {

using platform::Vector3;
using Type = TweenScaleFunctions::TypeScaleFunctions;

class Tween2MovementTest : public ::testing::Test {
  protected:
    Tween2MovementTest() : engine(platform::EngineOptions{.headlessFrameTime = 0.25f}) {}

    template <class T>
    T& Add(Type curve) {
        engine.BeginBatch();  // fields are set before OnEnable, as content does
        auto& m = object.AddComponent<T>();
        m.TweenFunction = curve;
        m.duration = 1.f;
        m.startP = {0.f, 0.f, 0.f};
        m.endP = {4.f, 0.f, 0.f};
        engine.EndBatch();
        return m;
    }
    std::vector<float> Xs(int frames, bool local = false) {
        std::vector<float> xs;
        for (int i = 0; i < frames; ++i) {
            engine.Step();
            const platform::Transform& t = object.transform();
            xs.push_back(local ? t.localPosition.x : t.position().x);
        }
        return xs;
    }

    platform::LogCapture log;
    platform::Engine engine;
    platform::GameObject& object = engine.CreateGameObject("Buoy");
};

TEST_F(Tween2MovementTest, SwingsBothWaysAroundWhereItWasEnabled) {
    object.transform().SetPosition({1.f, 1.f, 1.f});
    auto& m = Add<Tween2Movement>(Type::Linear);
    EXPECT_EQ(m._startPosition, Vector3(1.f, 1.f, 1.f));
    EXPECT_EQ(Xs(10), (std::vector<float>{2, 3, 4, 5, 5, 4, 3, 2, 1, 1}));
    EXPECT_EQ(object.transform().position().y, 1.f);
}

TEST_F(Tween2MovementTest, TheOvershootingFrameClampsTheCurve) {
    auto& m = Add<Tween2Movement>(Type::CubicEaseInOut);
    EXPECT_EQ(m._scaleFunctions, &TweenScaleFunctions::CubicEaseInOut);
    const std::vector<float> xs = Xs(5);
    EXPECT_FLOAT_EQ(xs[0], 4.f * 0.0625f);
    EXPECT_FLOAT_EQ(xs[4], 4.f);  // the curve at 1.25 gives 1.0625, used as 1
    EXPECT_FLOAT_EQ(m._currentProgress, 1.0625f);
    EXPECT_TRUE(m._inLeft);
    EXPECT_EQ(m._currentTime, 0.f);
}

TEST_F(Tween2MovementTest, SwitchAndResetTurnTheCurrentLeg) {
    auto& m = Add<Tween2Movement>(Type::Linear);
    Xs(2);  // x = 2, halfway out
    m.Switch();
    EXPECT_EQ(Xs(1), (std::vector<float>{3.f}));  // coming back from endP
    object.transform().SetPosition({10.f, 0.f, 0.f});
    m.Reset();
    EXPECT_EQ(m._startPosition, Vector3(10.f, 0.f, 0.f));
    EXPECT_FALSE(m._inLeft);
    EXPECT_GE(m._currentTime, 0.f);  // a random phase of up to one second
    EXPECT_LE(m._currentTime, 1.f);
}

TEST_F(Tween2MovementTest, TheLocalMoverStartsAtARandomPhaseInLocalSpace) {
    platform::GameObject& parent = engine.CreateGameObject("Dock");
    parent.transform().SetPosition({0.f, 0.f, 50.f});
    object.transform().SetParent(&parent.transform(), false);
    platform::Random::InitState(7);
    const float r = platform::Random::value();  // the phase the mover will draw
    platform::Random::InitState(7);
    Add<Tween2MovementLocal>(Type::Linear);
    EXPECT_FLOAT_EQ(Xs(1, true)[0], 4.f * std::min(r + 0.25f, 1.f));
    EXPECT_EQ(object.transform().position().z, 50.f);
}

}  // namespace
}  // namespace twinblade
