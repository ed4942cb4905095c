// The game scene while a generated level runs: one headless frame (logic, physics, triggers,
// followers, HUD updates) with its heap allocations (there should be none in a steady frame),
// and a level load, the level manager's Reload of a random-pool level, alone and with the frames
// that build its road and fill it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "counting_allocator.h"
#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/files.h"
#include "platform/input_script.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "runner/player.h"
#include "telemetry/telemetry_overrides.h"

namespace {

using namespace twinblade;
using bench::g_allocations;

// The game scene with telemetry offline, a throwaway data folder, on level `level`.
struct Game {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("twinblade-bench-" + std::to_string(::getpid()));
    std::unique_ptr<platform::Engine> engine;
    GameManager* gm = nullptr;
    LevelManager* lm = nullptr;

    explicit Game(int level) {
        platform::Log::SetConsoleLevel(platform::LogType::Error);
        std::filesystem::remove_all(dir);
        platform::Files::SetPersistentDataPath(dir);
        engine = std::make_unique<platform::Engine>();
        Orn::GameEventProto::TelemetryOverrides o;
        o.offline = true;
        Orn::GameEventProto::ApplyTelemetryOverrides(*engine, o);
        platform::Random::InitState(99);
        platform::Resources::LoadScene(*engine, "game");
        gm = GameManager::instant.get();
        lm = gm->levelManager.get();
        engine->RunFrames(3);
        GameManager::Level(level);
        gm->ReplayLevel();
        engine->RunFrames(5);
    }
    ~Game() {
        engine.reset();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    // Presses to start and drags a little to steer, as a finger does.
    void Run() {
        auto& script = engine->Service<platform::InputScript>();
        const int64_t f = platform::Time::frameCount() + 1;
        script.Press(f, {540, 700});
        for (int i = 1; i <= 30; ++i) script.Drag(f + i, {540.f + 4.f * i, 700});
        script.Release(f + 31, {660, 700});
        engine->RunFrames(120);
    }
};

void BM_RunningFrame(benchmark::State& state) {
    Game game(3);  // a random-pool level
    game.Run();
    size_t allocations = 0;
    for (auto _ : state) {
        // Keep the runner on the road: back to the start before it reaches the end.
        if (Player* p = game.lm->player(); p && p->progressionInPath() > 0.9f) {
            state.PauseTiming();
            p->pathFollower->distanceTravelled = 20.f;
            state.ResumeTiming();
        }
        const size_t before = g_allocations.load();
        game.engine->Step();
        allocations += g_allocations.load() - before;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["components"] = static_cast<double>(game.engine->componentCount());
}
BENCHMARK(BM_RunningFrame)->Unit(benchmark::kMicrosecond);

// Reload of a random-pool level: clearing, the entry's settings, the generation request, the
// new runner and camera binding.
void BM_ReloadRandomPool(benchmark::State& state) {
    Game game(3);
    for (auto _ : state) {
        game.lm->Reload(3);
        state.PauseTiming();
        game.engine->RunFrames(3);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReloadRandomPool)->Unit(benchmark::kMillisecond);

// The whole load: Reload and the two frames in which the road is built and filled.
void BM_ReloadRandomPoolWithBuild(benchmark::State& state) {
    Game game(3);
    for (auto _ : state) {
        game.lm->Reload(3);
        game.engine->RunFrames(2);
        state.PauseTiming();
        game.engine->Step();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReloadRandomPoolWithBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
