// One rendered frame of the level scene at 720x1280 on whatever GL ES 3 the machine has (Mesa's
// llvmpipe here: no GPU, no display), timed to glFinish, with the frame's draw calls, instances
// and culled renderers as counters. The engine's own frame is not timed: only the drawing (the
// 3D view and the interface over it).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gl/renderer.h"
#include "platform/gl/window.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"

namespace {

using namespace platform;

struct LevelView {
    std::unique_ptr<gl::GameWindow> window;
    std::unique_ptr<Engine> engine;
    gl::GlRenderer* renderer = nullptr;

    LevelView() {
        Log::SetConsoleLevel(LogType::Warning);
        gl::WindowOptions o;
        o.offscreen = true;  // 720x1280
        std::string error;
        window = gl::GameWindow::Open(o, error);
        if (!window) {
            std::fprintf(stderr, "render_bench: %s\n", error.c_str());
            return;
        }
        EngineOptions eo;
        eo.hasRenderer = true;
        engine = std::make_unique<Engine>(eo);
        renderer = &engine->Service<gl::GlRenderer>();
        renderer->Init();
        renderer->SetViewport(window->pixelWidth(), window->pixelHeight());
        Random::InitState(2024);
        Resources::LoadScene(*engine, "level");
        engine->RunFrames(10);  // the road, its objects, the camera in place; meshes uploaded
    }
};

void BM_LevelFrame(benchmark::State& state) {
    static LevelView view;
    if (!view.renderer) {
        state.SkipWithError("no GL ES 3 context");
        return;
    }
    for (auto _ : state) {
        view.renderer->Render(*view.engine);
        view.renderer->RenderInterface(*view.engine);  // the level's title
        glFinish();
    }
    const auto& s = view.renderer->stats();
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["instances"] = s.instances;
    state.counters["culled"] = s.culled;
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
