// A long autoplay run's memory: the game scene headless with the bot playing level after level
// (tapping NEXT after a win, REPLAY after a loss) in one engine, as `--autoplay --frames N` runs
// it, the resident set and the heap in use sampled every 10 levels. Memory must stay flat once
// the first levels have filled the caches: the counters give the growth after level 10.
//
// The run starts at level TWINBLADE_LONGPLAY_FROM, 25 unless set: the catalogue's first 24
// levels grow in length and density (419 to 1,320 units of road), so memory there follows the
// level; from level 25 on every level is drawn from the whole catalogue alike. The smoke run
// plays TWINBLADE_LONGPLAY_LEVELS levels, 2 unless set. The full drill, by hand, on a release
// build:
//
//   TWINBLADE_LONGPLAY_LEVELS=100 build/release/bench/longplay_bench
//
// prints one line per sample ("level 10: rss 52.1 MB, heap 20.3 MB") and the counters
// rss_growth_mb and heap_growth_mb (largest minus smallest sample from level 10 on), both to
// stay within 2 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "game/autoplay.h"
#include "game/game_manager.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "telemetry/telemetry_overrides.h"

namespace {

using namespace twinblade;

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double HeapMegabytes() {
    return static_cast<double>(::mallinfo2().uordblks) / 1048576.0;
}

int FromEnvironment(const char* name, int otherwise) {
    const char* env = std::getenv(name);
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : otherwise;
}

struct Sample {
    int level;
    double rss, heap;
};

void BM_LongAutoplay(benchmark::State& state) {
    ::setenv("ALSOFT_DRIVERS", "null", 0);  // no sound card needed
    platform::Log::SetConsoleLevel(platform::LogType::Error);
    const int levels = FromEnvironment("TWINBLADE_LONGPLAY_LEVELS", 2);
    const int from = FromEnvironment("TWINBLADE_LONGPLAY_FROM", 25);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("twinblade-longplay-" + std::to_string(::getpid()));
    std::vector<Sample> samples;
    int played = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        platform::Files::SetPersistentDataPath(dir);
        platform::Settings::SetInt(GameManager::kLevelKey, from);
        platform::Settings::Save();
        auto engine = std::make_unique<platform::Engine>();
        Orn::GameEventProto::TelemetryOverrides o;
        o.offline = true;
        Orn::GameEventProto::ApplyTelemetryOverrides(*engine, o);
        platform::Random::InitState(3);
        platform::Resources::LoadScene(*engine, "game");
        engine->Service<platform::SceneManager>().Adopt("game");
        engine->CreateGameObject("Autoplay").AddComponent<AutoplayDriver>();
        // A level is played once it ends (won or lost); each ending is one level.
        bool inPlay = false;
        played = 0;
        samples.clear();
        // Five minutes of game time per level at most: a bot stuck somewhere ends the drill.
        const int64_t frameLimit = static_cast<int64_t>(levels) * 60 * 300;
        for (int64_t frame = 0; played < levels && frame < frameLimit; ++frame) {
            engine->Step();
            const bool now = GameManager::GameStart();
            if (inPlay && !now && ++played % 10 == 0) {
                samples.push_back({played, ResidentMegabytes(), HeapMegabytes()});
                std::fprintf(stderr, "level %d: rss %.1f MB, heap %.1f MB\n", played,
                             samples.back().rss, samples.back().heap);
            }
            inPlay = now;
        }
        engine->SendApplicationQuit();
        engine.reset();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    auto growth = [&](double Sample::*field) {
        double lo = 1e30, hi = -1e30;
        for (const Sample& s : samples) {
            lo = std::min(lo, s.*field);
            hi = std::max(hi, s.*field);
        }
        return samples.empty() ? 0.0 : hi - lo;
    };
    state.counters["levels"] = played;
    state.counters["from_level"] = from;
    state.counters["rss_mb"] = ResidentMegabytes();
    state.counters["rss_growth_mb"] = growth(&Sample::rss);
    state.counters["heap_growth_mb"] = growth(&Sample::heap);
}
BENCHMARK(BM_LongAutoplay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
