// Animation system bookkeeping: enabling, then disabling, many clip players and animators (a
// level of star rows enables one player per star). Each costs the same whatever the count.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/animation.h"
#include "platform/loop.h"

namespace {

using namespace platform;

void BM_EnableAndDisablePlayersAndAnimators(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Engine engine;
            std::vector<GameObject*> objects;
            objects.reserve(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                GameObject& g = engine.CreateGameObject("Star");
                g.SetActive(false);
                g.AddComponent<ClipPlayer>();
                g.AddComponent<Animator>();
                objects.push_back(&g);
            }
            state.ResumeTiming();
            for (GameObject* g : objects) g->SetActive(true);
            for (GameObject* g : objects) g->SetActive(false);
            benchmark::DoNotOptimize(engine.Service<AnimationSystem>().count());
            state.PauseTiming();
        }  // the engine goes untimed
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_EnableAndDisablePlayersAndAnimators)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
