// The interface canvas per frame: the layout refresh, the triangles of a HUD-sized canvas with a
// 30-row ranking list, and one pointer hit test; with the heap allocations of each.
#include <benchmark/benchmark.h>

#include <string>

#include "counting_allocator.h"
#include "platform/canvas.h"

using namespace platform;

namespace {

// Builds one fixed interface scene in an engine and measures three operations on it: refreshing
// the canvas system, building the canvas geometry and finding the topmost element under a point.
// Each benchmark constructs its own scene before its timed loop, so setup is not timed. Each also
// reads the global allocation count just before the loop and hands it to a shared helper, which
// reports the average per iteration.
struct Hud {
    Engine engine;
    GameObject* canvas;
    Hud() {
        Screen::SetSize(720, 1280);
        canvas = &engine.CreateGameObject("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        // Head bar, counters and labels: 20 images and 20 texts.
        for (int i = 0; i < 20; ++i) {
            // Counters step 50 units right and cycle through four heights, so i = 5 lands at (270,
            // -50). At 200 wide they overlap their neighbours.
            GameObject& g = Element("Counter", {0, 1}, {0, 1}, {0, 1},
                                    {20.f + 50 * i, -20.f - 30 * (i % 4)}, {200, 80});
            auto& img = g.AddComponent<Image>();
            img.type = Image::Type::Filled;
            // Odd counters fill radially and even ones horizontally, ten of each, so both fill
            // paths are part of the measured geometry.
            img.fillMethod = i % 2 ? Image::FillMethod::Radial360 : Image::FillMethod::Horizontal;
            img.fillAmount = 0.6f;
            GameObject& label = Element("Label", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, &g);
            auto& t = label.AddComponent<Text>();
            t.text = "Level " + std::to_string(i + 1);
            t.fontSize = 48;
            t.alignment = TextAnchor::MiddleCenter;
        }
        // A ranking list: 30 rows of rank, name and score under a scroll view.
        GameObject& view = Element("Scroll", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-100, -600});
        view.AddComponent<Image>().color = {0, 0, 0, 0.3f};
        auto& scroll = view.AddComponent<ScrollRect>();
        // Anchored across the top edge of the view with a top pivot, so the content hangs down
        // from there.
        GameObject& content = Element("Content", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0}, &view);
        content.AddComponent<VerticalLayoutGroup>().spacing = 8;
        scroll.content = content.GetComponent<RectTransform>();
        for (int i = 0; i < 30; ++i) {
            GameObject& row = Element("Row", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 110}, &content);
            row.AddComponent<Image>();
            const char* texts[] = {"23", " Opponent with a long name", "12345"};
            for (int k = 0; k < 3; ++k) {
                // Anchors split the row into thirds: k = 1 spans 1/3 to 2/3 of its width, and the
                // zero size delta adds nothing to that.
                GameObject& cell = Element("Cell", {k / 3.f, 0}, {(k + 1) / 3.f, 1}, {0.5f, 0.5f},
                                           {0, 0}, {0, 0}, &row);
                auto& t = cell.AddComponent<Text>();
                t.text = texts[k];
                t.fontSize = 40;
                t.alignment = TextAnchor::MiddleLeft;
            }
        }
        // Runs after the whole tree exists, so the work of the first frames stays out of the
        // measurements.
        engine.RunFrames(2);
    }
    GameObject& Element(const char* name, Vector2 amin, Vector2 amax, Vector2 pivot, Vector2 pos,
                        Vector2 size, GameObject* parent = nullptr) {
        // Without a parent the element goes directly under the canvas, so canvas must be set
        // before the first call.
        GameObject& g = engine.CreateGameObject(name, &(parent ? parent : canvas)->transform());
        auto& rt = g.AddComponent<RectTransform>();
        rt.anchorMin = amin;
        rt.anchorMax = amax;
        rt.pivot = pivot;
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        return g;
    }
};

// Call after the timed loop, when iterations() is final: 600 allocations over 200 iterations
// report 3. The count is read before the counter entry is created, so that entry's own allocations
// are left out.
void Allocs(benchmark::State& state, size_t start) {
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(static_cast<double>(bench::Allocations() - start) /
                           static_cast<double>(state.iterations()));
}

void BM_CanvasRefresh(benchmark::State& state) {
    Hud hud;
    auto& system = hud.engine.Service<CanvasSystem>();
    // An untimed first refresh keeps one-time work out of both the timing and the count.
    system.Refresh();
    const size_t start = bench::Allocations();
    for (auto _ : state) system.Refresh();
    Allocs(state, start);
}
BENCHMARK(BM_CanvasRefresh)->Unit(benchmark::kMicrosecond);

void BM_CanvasGeometry(benchmark::State& state) {
    Hud hud;
    CanvasGeometry geo;
    // The same geo is filled here and in every iteration, so growing its buffers from empty is not
    // counted.
    BuildCanvasGeometry(hud.engine, geo);
    const size_t start = bench::Allocations();
    for (auto _ : state) {
        BuildCanvasGeometry(hud.engine, geo);
        benchmark::DoNotOptimize(geo.vertices.data());
    }
    Allocs(state, start);
    state.counters["vertices"] = static_cast<double>(geo.vertices.size());
    state.counters["batches"] = static_cast<double>(geo.batches.size());
}
BENCHMARK(BM_CanvasGeometry)->Unit(benchmark::kMicrosecond);

void BM_PointerHit(benchmark::State& state) {
    Hud hud;
    const size_t start = bench::Allocations();
    // Probes the centre of the 720 by 1280 screen. No warm-up call precedes the loop, so anything
    // the first hit test allocates is included in the average.
    for (auto _ : state) benchmark::DoNotOptimize(RaycastTopmost(hud.engine, {360, 640}));
    Allocs(state, start);
}
BENCHMARK(BM_PointerHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
