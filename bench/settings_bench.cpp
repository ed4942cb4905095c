// Starting on a settings file of N keys (a damaged or hostile one past the key limit) and on
// one holding a long text: the time per key stays flat as N grows (target: 200000 keys load in
// well under a second), and the change after it rewrites only what the store keeps.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/log.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    // In memory where the system has one: the benchmark is about reading, not the disk.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("twinblade-settings-bench-" + std::to_string(::getpid()));
}

void Run(benchmark::State& state, const std::string& text) {
    const fs::path dir = Folder();
    fs::create_directories(dir);
    const fs::path file = dir / "settings.json";
    platform::LogCapture quiet;  // the damage warnings are expected
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(file, std::ios::binary) << text;
        state.ResumeTiming();
        platform::SettingsStore store(file);
        store.SetInt("level", store.GetInt("level", 1) + 1);
        benchmark::DoNotOptimize(store.Save());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    fs::remove_all(dir);
}

void BM_StartOnManyKeys(benchmark::State& state) {
    std::string text = "{";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "\"key" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"level\": 3}";
    Run(state, text);
    state.counters["per key"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StartOnManyKeys)->Arg(12500)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_StartOnALongText(benchmark::State& state) {
    Run(state, "{\"level\": 3, \"note\": \"" + std::string(state.range(0), 'x') + "\"}");
}
BENCHMARK(BM_StartOnALongText)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
