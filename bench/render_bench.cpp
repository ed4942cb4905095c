// One rendered frame of the level scene at 720x1280 on whatever GL ES 3 the machine has (Mesa's
// llvmpipe here: no GPU, no display), timed to glFinish, with the frame's draw calls (the shadow
// map's among them), instances and culled renderers as counters; with the sun's shadow map, with
// no shadows and with blob shadows. The engine's own frame is not timed: only the drawing (the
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
#include "platform/render.h"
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

// The level as the shared light setup has it (the sun's shadow map on), then with the
// shadows the setting can choose instead: none, or blobs under the figures.
void LevelFrame(benchmark::State& state, ShadowMode shadows) {
    static LevelView view;
    if (!view.renderer) {
        state.SkipWithError("no GL ES 3 context");
        return;
    }
    auto& rs = view.engine->Service<RenderSettings>();
    const ShadowMode before = rs.shadows;
    rs.shadows = shadows;
    for (auto _ : state) {
        view.renderer->Render(*view.engine);
        view.renderer->RenderInterface(*view.engine);  // the level's title
        glFinish();
    }
    rs.shadows = before;
    const auto& s = view.renderer->stats();
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["shadow_draws"] = s.shadowDrawCalls;
    state.counters["instances"] = s.instances;
    state.counters["culled"] = s.culled;
}

void BM_LevelFrame(benchmark::State& state) {
    LevelFrame(state, ShadowMode::Map);
}
void BM_LevelFrameShadowsOff(benchmark::State& state) {
    LevelFrame(state, ShadowMode::Off);
}
void BM_LevelFrameBlobShadows(benchmark::State& state) {
    LevelFrame(state, ShadowMode::Blob);
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelFrameShadowsOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelFrameBlobShadows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
