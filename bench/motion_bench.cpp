// Motion hot paths: a frame of many running tweens (tween-driven movers), a frame of many
// back-and-forth movers and followers, and a pointer window with many pointers; each reports
// its heap allocations per frame (a steady frame should make none).
#include <benchmark/benchmark.h>

#include "counting_allocator.h"
#include "interface/window_quest_pointer.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/loop.h"
#include "util/follow.h"
#include "util/movement_tween.h"
#include "util/tween2_movement.h"

using namespace platform;
using namespace twinblade;

namespace {

// Each benchmark builds a scene in its own Engine, runs some untimed frames, and only then
// constructs an AllocationMeter, which remembers the allocation count at that moment. The timed
// loop does nothing but Engine::Step, and Report spreads the growth of the count over the
// iterations. The order matters: a meter made before the scene or the warm-up frames would charge
// their allocations to the measured frames.
struct AllocationMeter {
    size_t start = bench::Allocations();
    void Report(benchmark::State& state) const {
        // Dividing as doubles keeps rare allocations visible: 50 over 1000 iterations reports
        // 0.05, where integer division would give 0.
        state.counters["allocs_per_frame"] =
            benchmark::Counter(static_cast<double>(bench::Allocations() - start) /
                               static_cast<double>(state.iterations()));
    }
};

void BM_FrameOfTweenMovers(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& g = engine.CreateGameObject("Platform");
        auto& m = g.AddComponent<MovementTween>();
        m.target = &g.transform();
        m.endPosition = {0.f, 1.f, 0.f};
        m.duration = 1e6f;  // one long leg: the steady stepping alone is measured
    }
    // Anything the first two frames allocate falls before the meter's starting count.
    engine.RunFrames(2);
    AllocationMeter meter;
    for (auto _ : state) engine.Step();
    meter.Report(state);
}
BENCHMARK(BM_FrameOfTweenMovers)->Arg(1000);

void BM_FrameOfMoversAndFollowers(benchmark::State& state) {
    Engine engine;
    GameObject& leader = engine.CreateGameObject("Leader");
    leader.AddComponent<FixMovement>().direction = {0.f, 0.f, 5.f};
    // Each pass adds one mover and one follower, so Arg(1000) steps 2001 objects, counting the
    // single leader that all followers share.
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& g = engine.CreateGameObject("Buoy");
        // The mover gets its duration and end position before the batch closes; the follower below
        // is set up outside it.
        engine.BeginBatch();
        auto& m = g.AddComponent<Tween2MovementLocal>();
        m.duration = 1.3f;
        m.endP = {0.f, 0.5f, 0.f};
        engine.EndBatch();
        auto& f = engine.CreateGameObject("Follower").AddComponent<FollowTransform>();
        f.targetToFollow = &leader.transform();
        f.speed = 1.f;
        f.x = f.z = true;
    }
    engine.RunFrames(2);
    AllocationMeter meter;
    for (auto _ : state) engine.Step();
    meter.Report(state);
}
BENCHMARK(BM_FrameOfMoversAndFollowers)->Arg(1000);

void BM_FrameOfPointerWindow(benchmark::State& state) {
    Engine engine;
    GameObject& cam = engine.CreateGameObject("Main Camera");
    cam.tag = "MainCamera";
    cam.AddComponent<Camera>();
    GameObject& canvasObject = engine.CreateGameObject("Canvas");
    canvasObject.AddComponent<Canvas>();
    auto& canvas = canvasObject.AddComponent<RectTransform>();
    auto& window = canvasObject.AddComponent<Window_QuestPointer>();
    window._canvasRectT = &canvas;
    for (int i = 0; i < state.range(0); ++i) {
        Window_QuestPointer::TargetPointer p;
        GameObject& t = engine.CreateGameObject("Enemy");
        // Spreads the targets in rows of 20: x runs from -10 to 9 while z grows by one per target,
        // so i = 25 lands at x = -5, z = 30.
        t.transform().SetPosition({static_cast<float>(i % 20) - 10.f, 0.f, 5.f + i});
        p.target = &t.transform();
        p.pointerRectTransformArrow = &engine.CreateGameObject("Arrow", &canvasObject.transform())
                                           .AddComponent<RectTransform>();
        p.pointerRectTransformText = &engine.CreateGameObject("Label", &canvasObject.transform())
                                          .AddComponent<RectTransform>();
        // The list stores a copy of p, so its three pointers must be set before this line.
        window.targetPointers.push_back(p);
    }
    // Every pointer aimed once (its first aim shows or hides its graphics): the steady state.
    engine.RunFrames(2 * static_cast<int>(state.range(0)) + 2);
    // The warm-up grows with the pointer count: 100 pointers get 2 * 100 + 2 = 202 frames before
    // counting starts.
    AllocationMeter meter;
    for (auto _ : state) engine.Step();
    meter.Report(state);
}
BENCHMARK(BM_FrameOfPointerWindow)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
