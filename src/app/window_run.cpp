// Window loop: events, one engine frame of real time, the picture, pacing.
#include "app/window_run.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/gl/renderer.h"
#include "platform/gl/shader.h"
#include "platform/gl/window.h"
#include "platform/log.h"

namespace twinblade::app {
namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// A long stall (a dragged window, a debugger) advances the game by a tenth of a second at most.
constexpr float kMaxFrameTime = 0.1f;

// The screen facts the game reads follow the framebuffer.
void PublishScreen(Engine& engine, const gl::GameWindow& window, gl::GlRenderer& renderer) {
    // Runs once before the scene is built and again before each step, so a resized framebuffer
    // reaches the viewport, the screen size and the cameras within the same frame.
    const int w = window.pixelWidth(), h = window.pixelHeight();
    renderer.SetViewport(w, h);
    Screen::SetSize(w, h);
    for (Camera* c : engine.FindObjectsOfType<Camera>(true)) {
        c->pixelWidth = w;
        c->pixelHeight = h;
    }
}

// Local time down to the second. The stamp is 15 characters plus the terminator, so the 32-byte
// buffer holds it with room to spare.
std::string ScreenshotName() {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    return std::string("twinblade-") + stamp + ".png";
}

// Returns null after printing the reason to stderr; both runs turn that null into exit code 2,
// while a failure of the renderer gives 1.
std::unique_ptr<gl::GameWindow> OpenWindow(const Options& o, bool offscreen) {
    gl::WindowOptions wo;
    wo.width = o.windowWidth;
    wo.height = o.windowHeight;
    wo.offscreen = offscreen;
    std::string error;
    auto window = gl::GameWindow::Open(wo, error);
    if (!window) std::fprintf(stderr, "twinblade: %s\n", error.c_str());
    return window;
}

}  // namespace

int RunWindow(const Options& o, const GameSetup& setup) {
    // Declared before the engine, so it is destroyed after it: the renderer is one of the engine's
    // services and needs the window's GL context for as long as it lives.
    auto window = OpenWindow(o, false);
    if (!window) return 2;
    EngineOptions eo;
    eo.hasRenderer = true;
    Engine engine(eo);
    auto& renderer = engine.Service<gl::GlRenderer>();
    try {
        renderer.Init();
    } catch (const gl::GlError& e) {
        std::fprintf(stderr, "twinblade: %s\n", e.what());
        return 1;
    }
    // Called before setup so that code building the scene already finds the real screen size;
    // cameras that setup creates get theirs from the call ahead of the first step.
    PublishScreen(engine, *window, renderer);
    setup(engine);

    bool screenshotWanted = false;
    // Only notes the wish. The picture is read further down, once a step has drawn it. The hooks
    // hold references to locals here, so they must not be called after this function returns.
    window->hooks.screenshotKey = [&] { screenshotWanted = true; };
    window->hooks.pauseKey = [&] { engine.Service<PointerInput>().Escape(); };
    window->hooks.pointer = [&](gl::PointerPhase phase, Vector2 at, int id) {
        auto& input = engine.Service<PointerInput>();
        switch (phase) {
            case gl::PointerPhase::Press:
                input.Press(at, id);
                break;
            case gl::PointerPhase::Drag:
                input.Drag(at, id);
                break;
            case gl::PointerPhase::Release:
                input.Release(at, id);
                break;
        }
    };

    auto last = Clock::now();
    // A negative `o.frames` means no limit. Both ways out of the loop, the limit and PumpEvents
    // returning false, lead to the quit notification below.
    for (int frame = 0; o.frames < 0 || frame < o.frames; ++frame) {
        if (!window->PumpEvents(engine)) break;
        if (window->minimised()) {
            // Nothing to draw; the clock restarts when the window comes back.
            window->WaitEvent(100);
            last = Clock::now();
            // Cancels the loop's increment, so time spent minimised uses up none of the requested
            // frames.
            --frame;
            continue;
        }
        const auto start = Clock::now();
        // Measured from start to start: a 16 ms gap gives 0.016, a stall of 2 s gives 0.1.
        const float dt =
            std::min(std::chrono::duration<float>(start - last).count(), kMaxFrameTime);
        last = start;
        PublishScreen(engine, *window, renderer);
        try {
            engine.Step(dt);
        } catch (const gl::GlError& e) {
            std::fprintf(stderr, "twinblade: %s\n", e.what());
            return 1;
        }
        if (screenshotWanted) {
            screenshotWanted = false;
            // Read after the step and before SwapBuffers, because the back buffer's contents are
            // undefined after a swap. A folder that can't be created doesn't throw here.
            const auto file = Files::PersistentDataPath() / "screenshots" / ScreenshotName();
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            if (renderer.ReadPixels().WritePng(file)) Log::Info("Screenshot: " + file.string());
        }
        window->SwapBuffers();
        // Paced to the target frame rate (60 when the game sets none); vsync may already have
        // spent the time.
        const int target = Time::targetFrameRate() > 0 ? Time::targetFrameRate() : 60;
        // Counted from the frame's start, so work and swap are included: at 60 a frame that took
        // 10 ms sleeps about 6.7 ms. A late frame doesn't sleep, and the next deadline counts from
        // its own start, so lost time isn't caught up.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(1.0 / target));
        if (Clock::now() < due) std::this_thread::sleep_until(due);
    }
    window->Quit(engine);
    return 0;
}

int RunScreenshot(const Options& o, const GameSetup& setup) {
    auto window = OpenWindow(o, true);
    if (!window) return 2;
    EngineOptions eo;
    eo.hasRenderer = true;
    Engine engine(eo);
    auto& renderer = engine.Service<gl::GlRenderer>();
    try {
        renderer.Init();
        renderer.SetInterfaceShown(!o.noInterface);
        PublishScreen(engine, *window, renderer);
        setup(engine);
        // Negative means the default of 60, and 0 is raised to 1 so that there is a picture to
        // read.
        const int frames = o.frames < 0 ? 60 : std::max(o.frames, 1);
        for (int i = 0; i < frames; ++i) {
            // The result is ignored: this run has a fixed number of frames and isn't ended by
            // window events.
            window->PumpEvents(engine);
            PublishScreen(engine, *window, renderer);
            // No measured time is passed, unlike in the windowed run, so the clock of this loop
            // has no part in what is drawn.
            engine.Step();
        }
    } catch (const gl::GlError& e) {
        std::fprintf(stderr, "twinblade: %s\n", e.what());
        return 1;
    }
    if (!renderer.ReadPixels().WritePng(o.screenshot)) {
        std::fprintf(stderr, "twinblade: cannot write the screenshot %s\n", o.screenshot.c_str());
        return 1;
    }
    window->Quit(engine);
    return 0;
}

}  // namespace twinblade::app
