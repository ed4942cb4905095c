// A whole random-pool level, as the level manager asks for one: a 500-unit noise road with the
// default densities (points, spline, sampled path, slab, sidewalks, verges, their colliders and
// every scattered object, vehicles placing themselves), from the generation request to the last
// object placed; its parts on their own; and the heap allocations of the steady frames after
// the build (counted by the global operator new below; they should be none); and the longest
// road content may ask for crowded with enemies, at a range of enemy counts, so that the time
// per enemy can be seen to stay the same as their number grows.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/level_data.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "track/level_generator_by_random_pool.h"
#include "track/road_mesh_creator_vertex_path.h"

#include "counting_allocator.h"

namespace {
using bench::g_allocations;
}  // namespace

using namespace twinblade;

namespace {

// The level scene with its random-pool generator set to a 500-unit road at default densities.
struct Level {
    platform::Engine engine;
    LevelGeneratorByRandomPool* generator = nullptr;
    PathNoise* noise = nullptr;
    RandomObjectInPath* scatter = nullptr;

    // 500 long, densities 5 / 3 / 2, speeds 5..10.
    static RandomPoolSetting DefaultEntry() {
        RandomPoolSetting entry;
        entry.noiseSetting = PathNoiseSetting(12.f, 6, 4.f, 9, 50.f);
        return entry;
    }
    explicit Level(const RandomPoolSetting& entry = DefaultEntry()) {
        platform::Log::SetConsoleLevel(platform::LogType::Warning);
        platform::Random::InitState(2024);
        platform::Resources::LoadScene(engine, "level");
        generator = engine.FindObjectOfType<LevelGeneratorByRandomPool>();
        noise = generator->_pathNoise.get();
        scatter = generator->_randomObjectInPath.get();
        generator->levelRandomSetting = entry;
        Build();  // templates, materials and the noise image are loaded once, at load
    }
    size_t Count(const char* group) const {
        size_t n = 0;
        for (const auto& o : scatter->origins()) n += o.group == group;
        return n;
    }
    // Request, the road one frame later, the vehicles' places the frame after.
    void Build() {
        generator->Init();
        engine.Step();
        engine.Step();
    }
    void Clear() {
        generator->ClearLevel();
        engine.Step();
    }
};

void BM_WholeRandomPoolLevel(benchmark::State& state) {
    Level level;
    size_t allocations = 0, objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        level.Clear();
        const size_t before = g_allocations.load();
        state.ResumeTiming();
        level.Build();
        state.PauseTiming();
        allocations += g_allocations.load() - before;
        objects += level.scatter->allObjects.size();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["objects"] = static_cast<double>(objects) / n;
    state.counters["road_length"] = level.noise->path()->length;
    state.counters["allocs_per_build"] = static_cast<double>(allocations) / n;
    state.counters["colliders"] =
        static_cast<double>(level.engine.Service<platform::PhysicsWorld>().colliderCount());
}
BENCHMARK(BM_WholeRandomPoolLevel)->Unit(benchmark::kMillisecond);

// A 10,000-unit road (the longest content may ask for) with enough enemies per 100 units for
// about `range(0)` of them, the other densities at their defaults: the whole build as above.
// The time per enemy should not grow with their number.
void BM_CrowdedRandomPoolLevel(benchmark::State& state) {
    RandomPoolSetting entry = Level::DefaultEntry();
    entry.pathLenght = 10000.f;
    entry.densiteEnemy = static_cast<float>(state.range(0)) / 100.f;
    Level level(entry);
    for (auto _ : state) {
        state.PauseTiming();
        level.Clear();
        state.ResumeTiming();
        level.Build();
    }
    const double enemies = static_cast<double>(level.Count(LevelGeneratorByRandomPool::kEnemyGroup));
    state.counters["enemies"] = enemies;
    state.counters["objects"] = static_cast<double>(level.scatter->allObjects.size());
    state.counters["per_enemy"] = benchmark::Counter(
        enemies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CrowdedRandomPoolLevel)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

// The road alone: points, spline and sampled path.
void BM_NoiseRoad(benchmark::State& state) {
    Level level;
    for (auto _ : state) benchmark::DoNotOptimize(level.noise->PathFromNoise());
    state.counters["vertices"] = level.noise->path()->NumPoints();
}
BENCHMARK(BM_NoiseRoad)->Unit(benchmark::kMicrosecond);

// The road mesh alone: slab, sidewalks, verges, finish object and markers.
void BM_RoadMesh(benchmark::State& state) {
    Level level;
    RoadMeshCreatorVertexPath& road = *level.noise->roadMeshCreatorVertexPath;
    for (auto _ : state) road.CreatePath();
    state.counters["mesh_vertices"] =
        static_cast<double>(road.mesh()->vertices.size() + road.meshWalk()->vertices.size() +
                            road.meshGazon()->vertices.size());
}
BENCHMARK(BM_RoadMesh)->Unit(benchmark::kMicrosecond);

// The scattering alone (the previous objects' removal, at the end of the frame, not included).
void BM_Scatter(benchmark::State& state) {
    Level level;
    for (auto _ : state) {
        level.scatter->OnPathCreated();
        state.PauseTiming();
        level.engine.Step();
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(level.scatter->allObjects.size());
}
BENCHMARK(BM_Scatter)->Unit(benchmark::kMillisecond);

// Frames after the build: parked vehicles, idle generators, the physics world with the level.
void BM_SteadyFrameAfterBuild(benchmark::State& state) {
    Level level;
    level.engine.RunFrames(10);
    const size_t before = g_allocations.load();
    for (auto _ : state) level.engine.Step();
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SteadyFrameAfterBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
