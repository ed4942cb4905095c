// Frame-time overlay: interval measurement in real time and the shadowed label.
#include "util/performance_indicator.h"

#include <cstdio>

#include "platform/canvas.h"
#include "platform/content.h"

namespace twinblade {

// Measures mean frame time against the real-time clock and draws the latest result. Spawn puts the
// component on a persistent object, and Start opens the first interval. Update counts frames and,
// when an interval is over, writes the text that OnGUI draws until the next one replaces it.
PerformanceIndicator& PerformanceIndicator::Spawn(platform::Engine& engine) {
    platform::GameObject& o = engine.CreateGameObject("PerformanceIndicator");
    engine.DontDestroyOnLoad(o);
    return o.AddComponent<PerformanceIndicator>();
}

void PerformanceIndicator::Start() {
    frames = 0;
    lastInterval = platform::Time::realtimeSinceStartup();
    _startFrame = platform::Time::frameCount();
}

void PerformanceIndicator::Update() {
    // The frame that started the overlay ended before the first interval began: not counted.
    if (platform::Time::frameCount() == _startFrame) return;
    // Counted before the interval test, so the division below never sees zero frames.
    ++frames;
    const double now = platform::Time::realtimeSinceStartup();
    if (lastInterval + updateInterval < now) {
        // Divides the time that really passed, which is a little over updateInterval: 60 frames in
        // 1.002 s give 16.7 ms.
        const double ms = (now - lastInterval) / frames * 1000.0;
        char text[48];
        std::snprintf(text, sizeof text, "Perf: %.1fms", ms);
        display = text;
        // The next interval starts from now, so a long stall is not followed by a run of short
        // intervals to catch up.
        lastInterval = now;
        frames = 0;
    }
}

void PerformanceIndicator::OnGUI() {
    if (display.empty()) return;
    const platform::Matrix4x4 saved = platform::GUI::matrix();
    // Doubles everything drawn below: the label at 5, 5 lands at 10, 10, and the shadow's offset
    // of 1 becomes 2. The saved matrix is put back so that later drawing is not scaled.
    platform::GUI::SetMatrix(glm::scale(platform::Matrix4x4(1.f), platform::Vector3(2.f)));
    const platform::Rect rect{5.f, 5.f, 1000.f, 20.f};
    platform::GUIStyle style;
    style.textColor = platform::Color::Black();
    // The black copy goes first so that the white text covers it.
    platform::GUI::Label({rect.x + 1.f, rect.y + 1.f, rect.width, rect.height}, display, style);
    style.textColor = platform::Color::White();
    platform::GUI::Label(rect, display, style);
    platform::GUI::SetMatrix(saved);
}

namespace {
const bool kRegistered = platform::RegisterComponent<PerformanceIndicator>(
    "PerformanceIndicator", [](platform::Fields<PerformanceIndicator>& f) {
        f.Field("updateInterval", &PerformanceIndicator::updateInterval);
        f.Field("lastInterval", &PerformanceIndicator::lastInterval);
        f.Field("frames", &PerformanceIndicator::frames);
        f.Field("display", &PerformanceIndicator::display);
    });
}  // namespace

}  // namespace twinblade
