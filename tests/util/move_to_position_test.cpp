// One-shot interpolators: the frame-by-frame values and the frame that removes the behaviour,
// each member's driven value, a moving target, a zero duration, restarts, and content fields.
#include "util/move_to_position.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/content.h"
#include "platform/log.h"

namespace twinblade {
namespace {

using platform::Engine;
using platform::EngineOptions;
using platform::GameObject;

// Steps the one-shot interpolators through whole runs and checks the driven value after chosen
// frames, then that the component has gone. With frames of 0.25 s, a duration of 1 s advances by a
// quarter per frame, which floats hold exactly, so many results are compared for equality. A run
// ends in two stages: a frame that passes the duration still holds the end value, and the
// following frame removes the component. References to a component are therefore unusable after
// that frame, and the tests look it up again through the object.
class OneShotTest : public ::testing::Test {
  protected:
    OneShotTest() : engine(EngineOptions{.headlessFrameTime = 0.25f}) {}
    platform::LogCapture log;
    Engine engine;
    GameObject& object = engine.CreateGameObject("Icon");
};

TEST_F(OneShotTest, MoveToPositionLandsOnTheFrameAfterItsDurationAndRemovesItself) {
    auto& m = object.AddComponent<MoveToPosition>();
    m.endPosition = {10.f, 0.f, 0.f};
    m.duration = 1.f;
    std::vector<float> xs;
    for (int i = 0; i < 5; ++i) {
        engine.Step();
        xs.push_back(object.transform().position().x);
    }
    EXPECT_EQ(xs, (std::vector<float>{2.5f, 5.f, 7.5f, 10.f, 10.f}));
    // Frame 4 only reaches the duration and frame 5 passes it, so the component is still present
    // after five frames. Frame 6 removes it.
    EXPECT_NE(object.GetComponent<MoveToPosition>(), nullptr);
    engine.Step();
    EXPECT_EQ(object.GetComponent<MoveToPosition>(), nullptr);
    EXPECT_EQ(object.transform().position(), Vector3(10.f, 0.f, 0.f));
    // Only the component goes; its object stays active at the end position.
    EXPECT_TRUE(object.activeSelf());
}

TEST_F(OneShotTest, EachMemberDrivesItsOwnValue) {
    auto& scale = object.AddComponent<ScaleTo>();
    scale.starScale = Vector3(1.f);
    scale.endScale = Vector3(3.f);
    scale.duration = 1.f;
    auto& turn = object.AddComponent<RotationTo>();
    turn.EulerRotationEnd({0.f, 90.f, 0.f});
    turn.duration = 1.f;
    // Two frames are half of both durations: scale 1 to 3 gives 2, and yaw 0 to 90 gives 45. The
    // two components share an object without disturbing each other.
    engine.RunFrames(2);
    EXPECT_EQ(object.transform().localScale, Vector3(2.f));
    EXPECT_NEAR(platform::Angle(object.transform().localRotation, platform::Euler(0.f, 45.f, 0.f)),
                0.f, 0.05f);
    EXPECT_NEAR(turn.EulerRotationEnd().y, 90.f, 1e-3f);
    // Copied now because the component, and the reference to it, are gone after the next four
    // frames.
    const Quaternion end = turn.rotationEnd;
    engine.RunFrames(4);
    EXPECT_EQ(object.GetComponent<ScaleTo>(), nullptr);
    EXPECT_EQ(object.GetComponent<RotationTo>(), nullptr);
    EXPECT_EQ(object.transform().localScale, Vector3(3.f));
    EXPECT_EQ(object.transform().localRotation, end);
}

TEST_F(OneShotTest, MoveToTargetFollowsAMovingTargetFromTheFlatStart) {
    GameObject& counter = engine.CreateGameObject("Counter");
    counter.transform().SetPosition({4.f, 8.f, 2.f});
    object.transform().SetPosition({9.f, 9.f, 9.f});
    auto& m = object.AddComponent<MoveToTarget>();
    // The start has only x and y, so z begins at 0, and the object's own position of (9, 9, 9)
    // plays no part. A quarter of the way from (2, 4, 0) to (4, 8, 2) is (2.5, 5, 0.5).
    m.starPosition = {2.f, 4.f};
    m.target = &counter.transform();
    m.duration = 1.f;
    engine.Step();
    EXPECT_EQ(object.transform().position(), Vector3(2.5f, 5.f, 0.5f));
    // The blend runs from the fixed start to wherever the target is now, not from the current
    // position. Half way from (2, 4, 0) to (6, 8, 2) is (4, 6, 1).
    counter.transform().SetPosition({6.f, 8.f, 2.f});
    engine.Step();
    EXPECT_EQ(object.transform().position(), Vector3(4.f, 6.f, 1.f));
    engine.RunFrames(4);
    EXPECT_EQ(object.transform().position(), Vector3(6.f, 8.f, 2.f));
    EXPECT_EQ(object.GetComponent<MoveToTarget>(), nullptr);
}

TEST_F(OneShotTest, AZeroDurationLandsOnTheFirstFrameAndGoesOnTheSecond) {
    auto& m = object.AddComponent<MoveToPosition>();
    m.starPosition = {1.f, 1.f, 1.f};
    m.endPosition = {2.f, 2.f, 2.f};
    // With no duration to divide the time by, the first frame must still give the end value.
    // Removal waits for the next frame, as in a timed run.
    engine.Step();
    EXPECT_EQ(object.transform().position(), Vector3(2.f));
    EXPECT_NE(object.GetComponent<MoveToPosition>(), nullptr);
    engine.Step();
    EXPECT_EQ(object.GetComponent<MoveToPosition>(), nullptr);
}

TEST_F(OneShotTest, ResetRestartsFromTheStartTakenOnTheFirstFrame) {
    object.transform().SetPosition({0.f, 4.f, 0.f});
    auto& m = object.AddComponent<MoveToPosition>();
    m.useTransformPosition = true;
    m.starPosition = {100.f, 0.f, 0.f};  // ignored: the object's own position is the start
    m.endPosition = {0.f, 0.f, 0.f};
    m.duration = 1.f;
    engine.RunFrames(2);
    EXPECT_EQ(object.transform().position(), Vector3(0.f, 2.f, 0.f));
    // Reset moves the object back at once, without a frame, to the captured y of 4 and not to the
    // current 2. The clock restarts too, so the next frame gives 4 x 0.75 = 3.
    m.Reset();
    EXPECT_EQ(object.transform().position(), Vector3(0.f, 4.f, 0.f));
    EXPECT_EQ(m._timer, 0.f);
    engine.Step();
    EXPECT_EQ(object.transform().position(), Vector3(0.f, 3.f, 0.f));
}

TEST_F(OneShotTest, FieldsBindFromContent) {
    const char* text = R"({"objects": [{"name": "Coin", "components": [
        {"type": "MoveToPosition", "starPosition": [1, 2, 3], "endPosition": [4, 5, 6],
         "duration": 0.5, "useTransformPosition": false},
        {"type": "RotationTo", "rotationEnd": [0, 90, 0], "duration": 2},
        {"type": "ScaleTo", "endScale": [2, 2, 2], "duration": 1},
        {"type": "MoveToTarget", "starPosition": [1, 1], "target": "Coin", "duration": 3}]}]})";
    // No frame is stepped after loading, so the checks below see the bound fields before any
    // interpolation.
    auto roots =
        platform::LoadSceneDocument(engine, platform::ParseJson(text, "coin.json"), "coin.json");
    const GameObject& coin = *roots.at(0);
    EXPECT_EQ(coin.GetComponent<MoveToPosition>()->endPosition, Vector3(4.f, 5.f, 6.f));
    EXPECT_FLOAT_EQ(coin.GetComponent<RotationTo>()->duration, 2.f);
    // The text has no starScale, so the field keeps its default of zero.
    EXPECT_EQ(coin.GetComponent<ScaleTo>()->starScale, Vector3(0.f));
    // The target is given as an object name and resolves to that object's transform, here the
    // component's own object.
    EXPECT_EQ(coin.GetComponent<MoveToTarget>()->target.get(), &coin.transform());
}

}  // namespace
}  // namespace twinblade
