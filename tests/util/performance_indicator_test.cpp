// Frame-time overlay: the mean frame time of an interval in real time, nothing before the first
// interval ends, time scale not mattering, and the shadowed label drawn at twice its size.
#include "util/performance_indicator.h"

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/log.h"

namespace twinblade {
namespace {

using platform::Engine;
using platform::EngineOptions;

TEST(PerformanceIndicator, ShowsTheMeanFrameTimeOfEachIntervalOfRealTime) {
    struct Case {
        float frameTime, timeScale;
        int frames;
        const char* expected;
    };
    const Case cases[] = {
        {1.f / 30.f, 1.f, 25, ""},  // still in the first interval
        {1.f / 30.f, 1.f, 33, "Perf: 33.3ms"},
        {1.f / 30.f, 0.f, 33, "Perf: 33.3ms"},  // paused game time: real time still runs
        {1.f / 60.f, 0.2f, 64, "Perf: 16.7ms"},
        {0.05f, 1.f, 50, "Perf: 50.0ms"},  // several intervals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        platform::LogCapture log;
        Engine engine(EngineOptions{.headlessFrameTime = c.frameTime});
        platform::Time::SetTimeScale(c.timeScale);
        PerformanceIndicator& p = PerformanceIndicator::Spawn(engine);
        engine.RunFrames(c.frames);
        EXPECT_EQ(p.display, c.expected);
    }
}

TEST(PerformanceIndicator, DrawsAShadowedLabelAtTwiceItsSizeOnceMeasured) {
    platform::LogCapture log;
    Engine engine(EngineOptions{.headlessFrameTime = 1.f / 30.f, .hasRenderer = true});
    PerformanceIndicator::Spawn(engine);
    engine.RunFrames(20);
    EXPECT_TRUE(platform::GUI::labels().empty());
    engine.RunFrames(20);
    const auto& labels = platform::GUI::labels();
    ASSERT_EQ(labels.size(), 2u);
    const platform::Rect shadow{6.f, 6.f, 1000.f, 20.f}, front{5.f, 5.f, 1000.f, 20.f};
    EXPECT_EQ(labels[0].rect, shadow);
    EXPECT_EQ(labels[0].style.textColor, platform::Color::Black());
    EXPECT_EQ(labels[1].rect, front);
    EXPECT_EQ(labels[1].style.textColor, platform::Color::White());
    for (const auto& l : labels) {
        EXPECT_EQ(l.text, "Perf: 33.3ms");
        EXPECT_EQ(l.matrix[0][0], 2.f);
        EXPECT_EQ(l.matrix[1][1], 2.f);
    }
    EXPECT_EQ(platform::GUI::matrix(), platform::Matrix4x4(1.f));  // left as found
}

}  // namespace
}  // namespace twinblade
