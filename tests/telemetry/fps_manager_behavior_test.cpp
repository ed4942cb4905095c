// The frame-rate window: averaging by truncation over the last 20 frames, the event raised each
// frame, and frames of a stopped game left out.
#include "telemetry/fps_manager_behavior.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/loop.h"
#include "telemetry_scene.h"

namespace {

using namespace Orn::GameEventProto;
using telemetry_test::FrameTimeFor;

class FpsManagerTest : public ::testing::Test {
  protected:
    platform::Engine engine;
    // Initialised from engine, so it must stay declared after it. The reference is to the
    // component on the engine's object and owns nothing.
    FpsManagerBehavior& fps = engine.CreateGameObject("Fps").AddComponent<FpsManagerBehavior>();
};

TEST_F(FpsManagerTest, ZeroBeforeTheFirstFrame) {
    EXPECT_EQ(fps.GetFps(), 0);
}

TEST_F(FpsManagerTest, TwentyFramesAtFiftyGiveFifty) {
    for (int i = 0; i < 20; ++i) engine.Step(0.02f);
    EXPECT_EQ(fps.GetFps(), 50);
}

// A first frame that stands out shows which value the 21st frame drops.
TEST_F(FpsManagerTest, The21stFrameDropsTheFirst) {
    // The argument is a frame time, and FrameTimeFor turns a rate into one, so this frame counts
    // as 25 frames per second.
    engine.Step(FrameTimeFor(25.f));
    for (int i = 0; i < 19; ++i) engine.Step(0.02f);
    // (25 + 19 * 50) / 20 = 48.75, truncated.
    EXPECT_EQ(fps.GetFps(), 48);
    ASSERT_EQ(fps.WindowForTests().size(), 20u);
    engine.Step(0.02f);
    EXPECT_EQ(fps.WindowForTests().size(), 20u);
    // The front is the oldest entry. It was 25 and is now 50, so the oldest frame made room for
    // the new one.
    EXPECT_EQ(fps.WindowForTests().front(), 50.f);
    EXPECT_EQ(fps.GetFps(), 50);
}

TEST(FpsManagerWindow, ShortWindowAveragesTheFramesSeenSoFar) {
    struct Case {
        std::vector<float> rates;
        int32_t expected;
    };
    // The sum is truncated first, then divided with the fraction dropped.
    for (const Case& c : {Case{{40.f}, 40}, Case{{40.f, 20.f}, 30}, Case{{45.f, 29.f}, 37},
                          Case{{20.5f, 20.5f, 20.5f}, 20}, Case{{10.f, 11.f, 11.f}, 10}}) {
        // A new engine per case, so each window starts empty.
        platform::Engine e;
        auto& monitor = e.CreateGameObject("Fps").AddComponent<FpsManagerBehavior>();
        // Worked through: 45 + 29 = 74, halved is 37. Three times 20.5 is 61.5, cut to 61, and 61
        // / 3 gives 20. 10 + 11 + 11 = 32, and 32 / 3 gives 10.
        for (float r : c.rates) e.Step(FrameTimeFor(r));
        EXPECT_EQ(monitor.GetFps(), c.expected) << c.rates.size() << " rates from " << c.rates[0];
    }
}

TEST_F(FpsManagerTest, RaisesTheAverageEveryFrameToEachListener) {
    std::vector<int32_t> a, b;
    // Only this id is kept, since the second listener stays subscribed to the end.
    const auto first = fps.SubscribeFpsEvent([&](int32_t v) { a.push_back(v); });
    fps.SubscribeFpsEvent([&](int32_t v) { b.push_back(v); });
    engine.Step(FrameTimeFor(40.f));
    engine.Step(FrameTimeFor(20.f));
    fps.UnsubscribeFpsEvent(first);
    engine.Step(FrameTimeFor(45.f));
    EXPECT_EQ(a, (std::vector<int32_t>{40, 30}));
    // The averages are 40, then 60 / 2 = 30, then 105 / 3 = 35. The first listener misses the last
    // one because it was removed before that frame.
    EXPECT_EQ(b, (std::vector<int32_t>{40, 30, 35}));
}

TEST_F(FpsManagerTest, ListenerMayUnsubscribeWhileBeingCalled) {
    int calls = 0;
    // Declared first and captured by reference, because the id is known only once
    // SubscribeFpsEvent returns. The listener first runs in a later frame, when it is set.
    FpsManager::Subscription id = 0;
    id = fps.SubscribeFpsEvent([&](int32_t) {
        ++calls;
        fps.UnsubscribeFpsEvent(id);
    });
    engine.RunFrames(3);
    EXPECT_EQ(calls, 1);
}

TEST_F(FpsManagerTest, FramesOfAStoppedGameAreLeftOut) {
    std::vector<int32_t> raised;
    fps.SubscribeFpsEvent([&](int32_t v) { raised.push_back(v); });
    for (int i = 0; i < 5; ++i) engine.Step(FrameTimeFor(25.f));
    // With a scale of zero the 30 frames below still run, but they must add nothing to the window.
    platform::Time::SetTimeScale(0.f);
    engine.RunFrames(30);
    EXPECT_EQ(fps.GetFps(), 25);
    EXPECT_EQ(fps.WindowForTests().size(), 5u);
    EXPECT_EQ(raised.size(), 5u) << "nothing is published while game time stands still";
    platform::Time::SetTimeScale(1.f);
    engine.Step(FrameTimeFor(50.f));
    EXPECT_EQ(fps.WindowForTests().size(), 6u);
    // The old five frames still count after the pause: (125 + 50) / 6 = 29 with the fraction
    // dropped.
    EXPECT_EQ(fps.GetFps(), (5 * 25 + 50) / 6);
}

}  // namespace
