// Cutting: one physics step in which a blade leaves ten objects of 320 to 5,120 triangles (the
// slices, the labels, the score) and the step after it (the pieces' colliders and bodies); the
// worst frame of whole levels played by the bot; a steady headless frame of the game scene in
// fire mode with pieces flying, and the particles' share of it; and levels played by the bot per
// second of wall time (headless, release: at least 20).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#include "game/autoplay.h"
#include "game/game_manager.h"
#include "game/level_manager.h"
#include "game/simulation.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/settings.h"
#include "runner/cuttable.h"
#include "runner/player.h"
#include "runner/sword.h"
#include "telemetry/telemetry_overrides.h"

namespace {

using namespace twinblade;
using platform::Vector3;

// In memory where the system has it, as the command line's simulation does: the game saves its
// settings on every score change, and waiting for a disk is not what is measured.
std::filesystem::path ScratchRoot() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

struct DataFolder {
    std::filesystem::path dir =
        ScratchRoot() / ("twinblade-cut-bench-" + std::to_string(::getpid()));
    DataFolder() {
        ::setenv("ALSOFT_DRIVERS", "null", 0);  // no sound card needed
        platform::Log::SetConsoleLevel(platform::LogType::Error);
        std::filesystem::remove_all(dir);
        platform::Files::SetPersistentDataPath(dir);
    }
    ~DataFolder() {
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
};

// Ten spheres in a row along x, one long blade lying through all of them.
std::string TenObjects(int subdivisions) {
    std::string objects;
    for (int i = 0; i < 10; ++i)
        objects += R"(, {"name": "Ball)" + std::to_string(i) + R"(", "position": [)" +
                   std::to_string(i * 2) + R"(, 1, 0], "components": [
          {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
          {"type": "SphereCollider", "radius": 0.5},
          {"type": "Obstacle", "enableCutMultiColors": true}],
         "children": [{"name": "Mesh", "components": [
          {"type": "MeshFilter", "mesh": {"primitive": "sphere", "radius": 0.5, "subdivisions": )" +
                   std::to_string(subdivisions) + R"(}},
          {"type": "MeshRenderer", "material": {"name": "paint", "color": "#3366FF"}}]}]})";
    return R"({"objects": [
  {"name": "Game", "components": [{"type": "GameManager", "levelManager": "Level"}]},
  {"name": "Level", "components": [{"type": "LevelManager", "cutColors": ["#FF0000", "#00FF00"],
    "scoreText": "Label"}]},
  {"name": "Label", "active": false, "components": [{"type": "Text"}]},
  {"name": "Runner", "position": [0, 0, -60], "components": [
    {"type": "Player", "rightSword": "Blade", "leftSword": "Blade", "upCutForce": 300}]},
  {"name": "Blade", "position": [-2, 1.1, -3], "rotation": [0, 90, 0], "components": [
    {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
    {"type": "CapsuleCollider", "isTrigger": true, "radius": 0.05, "height": 24,
     "direction": 2, "center": [0, 0, 12]},
    {"type": "Sword", "player": "Runner", "swordEnd": "Blade/Tip", "capsuleCollider": "Blade"}],
   "children": [{"name": "Sweep", "position": [0, 0, 2], "rotation": [90, 0, 0]},
                {"name": "Tip", "position": [0, 0, 24]}]})" +
           objects + "]}";
}

// The scene of ten objects, stepped until the blade lies through every one of them; the next
// step's blade leaves them all at once and cuts them.
struct TenObjectsBeforeCut {
    std::unique_ptr<platform::Engine> engine = std::make_unique<platform::Engine>();

    explicit TenObjectsBeforeCut(const std::string& scene) {
        platform::LoadSceneDocument(*engine, platform::ParseJson(scene, "bench.json"),
                                    "bench.json");
        engine->RunFrames(3);
        platform::Transform& blade = engine->Find("Blade")->transform();
        for (float z = -0.3f; z <= 0.31f; z += 0.1f) {  // into the row, and through it
            blade.SetPosition(Vector3(-2.f, 1.1f, z));
            engine->Step();
            engine->Step();
        }
        blade.SetPosition(Vector3(-2.f, 1.1f, 3.f));  // out of every object at once
    }
    platform::PhysicsWorld& physics() { return engine->Service<platform::PhysicsWorld>(); }
};

void BM_BladeCutsTenObjectsInOneStep(benchmark::State& state) {
    DataFolder data;
    const std::string scene = TenObjects(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<TenObjectsBeforeCut>(scene);
        auto& physics = world->physics();
        state.ResumeTiming();
        physics.Simulate(0.02f);
        state.PauseTiming();
        if (GameManager::Score() == 0) state.SkipWithError("nothing was cut");
        world.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(20 << (2 * state.range(0)));
}
BENCHMARK(BM_BladeCutsTenObjectsInOneStep)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The physics step after that cut: the twenty pieces get their colliders and bodies, and fall
// for the first time (release: at most 0.5 / 1 / 2 ms for 320 / 1,280 / 5,120 triangles).
void BM_StepAfterCuttingTenObjects(benchmark::State& state) {
    DataFolder data;
    const std::string scene = TenObjects(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<TenObjectsBeforeCut>(scene);
        auto& physics = world->physics();
        physics.Simulate(0.02f);
        const auto pieces = world->engine->FindObjectsOfType<platform::MeshCollider>();
        if (pieces.size() < 20) state.SkipWithError("the objects were not cut in two");
        state.ResumeTiming();
        physics.Simulate(0.02f);
        state.PauseTiming();
        for (auto* c : pieces)
            if (!c->attachedRigidbody()) state.SkipWithError("a piece has no body");
        world.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(20 << (2 * state.range(0)));
}
BENCHMARK(BM_StepAfterCuttingTenObjects)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The game scene playing level 3 under the bot, kept in fire mode.
struct FireModeGame {
    DataFolder data;
    std::unique_ptr<platform::Engine> engine = std::make_unique<platform::Engine>();
    AutoplayBot bot;

    FireModeGame() {
        Orn::GameEventProto::TelemetryOverrides o;
        o.offline = true;
        Orn::GameEventProto::ApplyTelemetryOverrides(*engine, o);
        platform::Random::InitState(5);
        platform::Settings::SetInt(GameManager::kLevelKey, 3);
        platform::Resources::LoadScene(*engine, "game");
        for (int i = 0; i < 240; ++i) Frame();  // start and cut for a few seconds
    }
    static Player* Runner() {
        GameManager* gm = GameManager::instant.get();
        return gm && gm->levelManager ? gm->levelManager->player() : nullptr;
    }
    // Fills the gauge when fire mode is over (untimed).
    bool KeepFireMode(benchmark::State& state) {
        Player* p = Runner();
        if (!p) {
            state.SkipWithError("the runner is gone");
            return false;
        }
        if (!p->isInvulnerable()) {
            state.PauseTiming();
            for (int i = 0; i < 20; ++i) p->cutsCount(p->cutsCount() + 1.f);
            state.ResumeTiming();
        }
        return true;
    }
    void Frame() {
        bot.BeforeFrame(*engine);
        engine->Step();
    }
};

void BM_FireModeFrame(benchmark::State& state) {
    FireModeGame game;
    for (auto _ : state) {
        if (!game.KeepFireMode(state)) break;
        game.Frame();
    }
}
BENCHMARK(BM_FireModeFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

// The share of that frame the particles take: one simulation step of every live effect (the
// runner's flames, the cut bursts), with the live particles as a counter.
void BM_FireModeParticles(benchmark::State& state) {
    FireModeGame game;
    double particles = 0;
    for (auto _ : state) {
        if (!game.KeepFireMode(state)) break;
        state.PauseTiming();
        game.Frame();
        const auto effects = game.engine->FindObjectsOfType<platform::ParticleEffect>();
        state.ResumeTiming();
        for (auto* e : effects) {
            e->Simulate(1.f / 60.f);
            particles += e->particleCount();
        }
    }
    state.counters["particles"] = benchmark::Counter(particles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FireModeParticles)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The worst frame of whole levels 1 to 5 played headless by the bot, cuts included, as a
// counter in milliseconds (release: at most 2 ms). The first frame after a scene loads, which
// starts every object of the level, is the loading's and is counted apart. Frames are timed in
// this thread's processor time, so that other work on a busy machine does not count.
double ThreadMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void BM_WorstFrameOfLevels(benchmark::State& state) {
    double worst = 0, loading = 0, total = 0, frames = 0, cuts = 0;
    int worstLevel = 0;
#if defined(__SANITIZE_ADDRESS__)
    const int lastLevel = 1;  // the sanitizer build's smoke run: that it runs, not how fast
#else
    const int lastLevel = 5;
#endif
    for (auto _ : state) {
        for (int level = 1; level <= lastLevel; ++level) {
            DataFolder data;
            platform::Settings::SetInt(GameManager::kLevelKey, level);
            platform::EngineOptions eo;
            eo.headlessFrameTime = 0.02f;  // a frame per physics step, as the simulation plays
            eo.presentation = false;
            auto engine = std::make_unique<platform::Engine>(eo);
            Orn::GameEventProto::TelemetryOverrides t;
            t.offline = true;
            Orn::GameEventProto::ApplyTelemetryOverrides(*engine, t);
            platform::Random::InitState(static_cast<uint64_t>(level));
            platform::Resources::LoadScene(*engine, "game");
            AutoplayBot bot;
            bool started = false, first = true;
            int levelCuts = 0;
            const float start = platform::Time::time();
            while (platform::Time::time() - start < 400.f) {
                bot.BeforeFrame(*engine);
                const double t0 = ThreadMilliseconds();
                engine->Step();
                const double ms = ThreadMilliseconds() - t0;
                if (first) {
                    loading = std::max(loading, ms);
                    first = false;
                } else {
                    if (ms > worst) worstLevel = level;
                    worst = std::max(worst, ms);
                    total += ms;
                    ++frames;
                }
                Player* p = CurrentRunner();
                if (p) levelCuts = p->colorPick();
                if (GameManager::GameStart() && p && p->startMove()) started = true;
                if (started && !GameManager::GameStart()) break;
            }
            cuts += levelCuts;
            bot.Release(*engine);
            engine.reset();
        }
    }
    state.counters["worstFrameMs"] = worst;
    state.counters["worstLevel"] = worstLevel;
    state.counters["meanFrameMs"] = frames > 0 ? total / frames : 0.0;
    state.counters["loadingFrameMs"] = loading;
    state.counters["cuts"] = cuts;
}
BENCHMARK(BM_WorstFrameOfLevels)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Levels played by the bot per second of wall time: a whole simulation as the command line runs
// it (20 levels from level 1, seed 1), in this process (jobs 1) and with one worker per core.
void BM_SimulatedLevels(benchmark::State& state) {
    DataFolder data;
    SimulationOptions o;
#if defined(__SANITIZE_ADDRESS__)
    o.count = 2;  // the sanitizer build's smoke run: that it runs, not how fast
#else
    o.count = 20;
#endif
    o.seed = 1;
    o.jobs = state.range(0) > 0 ? static_cast<int>(state.range(0)) : AvailableCores();
    o.setup = [](platform::Engine& e) {
        Orn::GameEventProto::TelemetryOverrides t;
        t.offline = true;
        Orn::GameEventProto::ApplyTelemetryOverrides(e, t);
    };
    size_t levels = 0;
    for (auto _ : state) {
        std::ostringstream out;
        levels += SimulateLevels(o, out).size();
    }
    state.counters["levelsPerSecond"] =
        benchmark::Counter(static_cast<double>(levels), benchmark::Counter::kIsRate);
    state.counters["jobs"] = o.jobs;
}
BENCHMARK(BM_SimulatedLevels)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
