// Engine core hot paths: a frame of many Updates, many routines resumed each frame, Instantiate
// of a template, and the heap allocations of a steady frame (counted by the global operator new
// below; a steady frame should make none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "counting_allocator.h"
#include "platform/loop.h"

namespace {
using bench::g_allocations;
}  // namespace

using namespace platform;

namespace {

constexpr int kObjects = 10000;
constexpr int kRoutines = 10000;

struct Spinner : Component {
    float angle = 0.f;
    void Update() override { angle += Time::deltaTime(); }
};

struct RoutineOwner : Component {};

Routine EveryFrame(int* counter) {
    for (;;) {
        co_await wait::NextFrame();
        ++*counter;
    }
}

// Allocations per frame over the timed loop, as a counter.
struct AllocationMeter {
    size_t start = g_allocations.load();
    void Report(benchmark::State& state) const {
        state.counters["allocs_per_frame"] = benchmark::Counter(
            static_cast<double>(g_allocations.load() - start) / static_cast<double>(state.iterations()));
    }
};

void BM_FrameOfUpdates(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < kObjects; ++i) engine.CreateGameObject("Spinner").AddComponent<Spinner>();
    engine.RunFrames(3);  // every Start done, lists settled
    AllocationMeter meter;
    for (auto _ : state) engine.Step();
    meter.Report(state);
    // Frame time over the Updates it made: FixedUpdate/LateUpdate walks are in the figure too.
    state.counters["time_per_update"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kObjects,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOfUpdates)->Unit(benchmark::kMicrosecond);

void BM_RoutinesAfterNextFrame(benchmark::State& state) {
    Engine engine;
    // A hundred owners with a hundred routines each, so the frame is mostly routine resumes.
    std::vector<RoutineOwner*> owners;
    for (int i = 0; i < 100; ++i)
        owners.push_back(&engine.CreateGameObject("Owner").AddComponent<RoutineOwner>());
    int counter = 0;
    for (int i = 0; i < kRoutines; ++i) owners[i % owners.size()]->StartRoutine(EveryFrame(&counter));
    engine.RunFrames(3);
    const int before = counter;
    AllocationMeter meter;
    for (auto _ : state) engine.Step();
    meter.Report(state);
    if (counter - before != static_cast<int>(state.iterations()) * kRoutines)
        state.SkipWithError("not every routine resumed once per frame");
    state.counters["time_per_resume"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRoutines,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutinesAfterNextFrame)->Unit(benchmark::kMicrosecond);

// A part that points at its neighbours, so the copy has handles to remap.
struct Part : Component {
    Ref<GameObject> parent;
    Ref<Part> sibling;
    float weight = 1.f;
};

GameObject& BuildTemplate(Engine& engine) {
    GameObject& root = engine.CreateTemplate("Rig");
    root.AddComponent<Part>();
    // 1 root + 3 limbs + 16 segments = 20 objects.
    std::vector<GameObject*> all{&root};
    for (int limb = 0; limb < 3; ++limb) {
        GameObject& l = engine.CreateGameObject("Limb", &root.transform());
        all.push_back(&l);
        const int segments = limb == 0 ? 6 : 5;
        for (int s = 0; s < segments; ++s) all.push_back(&engine.CreateGameObject("Segment", &l.transform()));
    }
    for (size_t i = 1; i < all.size(); ++i) {
        auto& p = all[i]->AddComponent<Part>();
        p.parent = Ref<GameObject>(all[i]->parentObject());
        p.sibling = Ref<Part>(all[i - 1]->GetComponent<Part>());
    }
    return root;
}

void BM_Instantiate20Objects(benchmark::State& state) {
    Engine engine;
    GameObject& tmpl = BuildTemplate(engine);
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = g_allocations.load();
        GameObject& copy = engine.Instantiate(tmpl);
        allocations += g_allocations.load() - before;
        benchmark::DoNotOptimize(&copy);
        state.PauseTiming();
        engine.DestroyImmediate(&copy);
        state.ResumeTiming();
    }
    state.counters["allocs_per_copy"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Instantiate20Objects)->Unit(benchmark::kMicrosecond);

void BM_InstantiateAndDestroy20Objects(benchmark::State& state) {
    Engine engine;
    GameObject& tmpl = BuildTemplate(engine);
    for (auto _ : state) {
        GameObject& copy = engine.Instantiate(tmpl);
        engine.Destroy(&copy);
        engine.Step();
    }
}
BENCHMARK(BM_InstantiateAndDestroy20Objects)->Unit(benchmark::kMicrosecond);

// Tearing down an engine that holds N root objects: the time per root should not grow with N.
void BM_TeardownManyRoots(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        for (int i = 0; i < n; ++i) engine->CreateGameObject("Root");
        state.ResumeTiming();
        engine.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TeardownManyRoots)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A steady frame with a bit of everything: Updates, routines waiting on every kind of wait,
// fixed steps. Only the allocation counter matters here.
struct Waiter : Component {
    int ticks = 0;
    bool flag = false;
    void Start() override {
        StartRoutine(Seconds());
        StartRoutine(Fixed());
        StartRoutine(End());
        StartRoutine(Flag());
    }
    void Update() override { flag = !flag; }
    Routine Seconds() {
        for (;;) {
            co_await wait::Seconds(0.05f);
            ++ticks;
        }
    }
    Routine Fixed() {
        for (;;) {
            co_await wait::FixedStep();
            ++ticks;
        }
    }
    Routine End() {
        for (;;) {
            co_await wait::EndOfFrame();
            ++ticks;
        }
    }
    Routine Flag() {
        for (;;) {
            // Waits for the next flip (a condition that already holds does not wait). The
            // capture fits std::function's small buffer: no allocation per wait.
            const bool seen = flag;
            co_await wait::Until([this, seen] { return flag != seen; });
            ++ticks;
        }
    }
};

void BM_SteadyFrameAllocations(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < 1000; ++i) {
        GameObject& g = engine.CreateGameObject("Busy");
        g.AddComponent<Spinner>();
        g.AddComponent<Waiter>();
    }
    engine.RunFrames(5);
    AllocationMeter meter;
    for (auto _ : state) engine.Step();
    meter.Report(state);
    state.counters["routines"] = static_cast<double>(engine.routineCount());
}
BENCHMARK(BM_SteadyFrameAllocations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
