// Parsing content: a scene of N small objects through the loader's own parse, which checks every
// object's keys and how deep values nest (target: time in proportion to N, within a small factor
// of the JSON library's plain parse, shown beside it).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/content.h"

namespace {

// {"objects": [{"name": "Crate 0", "tag": "Obstacle", "position": [0, 0.5, 0]}, ...]}
std::string Scene(int64_t objects) {
    std::string text = R"({"objects": [)";
    for (int64_t i = 0; i < objects; ++i) {
        if (i) text += ", ";
        text += R"({"name": "Crate )" + std::to_string(i) + R"(", "tag": "Obstacle", "position": [)" +
                std::to_string(i % 7) + R"(, 0.5, )" + std::to_string(i) + "]}";
    }
    return text + "]}";
}

void BM_ContentParseObjects(benchmark::State& state) {
    const std::string text = Scene(state.range(0));
    for (auto _ : state) {
        platform::Json doc = platform::ParseJson(text, "scenes/bench.json");
        benchmark::DoNotOptimize(doc.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ContentParseObjects)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond);

// The JSON library's parse of the same text, without the checks: the floor.
void BM_PlainParseObjects(benchmark::State& state) {
    const std::string text = Scene(state.range(0));
    for (auto _ : state) {
        platform::Json doc = platform::Json::parse(text);
        benchmark::DoNotOptimize(doc.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainParseObjects)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
