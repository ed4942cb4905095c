// Hot paths of the path model: sampling a level's road once per load, and the per-frame
// point + rotation lookup every moving object makes. Allocations are counted by the shared
// counting allocator; a query that allocates fails its benchmark.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "counting_allocator.h"
#include "platform/loop.h"
#include "track/bezier_path.h"
#include "track/vertex_path.h"

namespace {

using platform::Vector3;
using twinblade::BezierPath;
using twinblade::EndOfPathInstruction;
using twinblade::VertexPath;

// A winding, gently climbing road of about 500 units through 12 anchors, shaped like the
// generated ones (steps along the road, drifting sideways and up).
std::vector<Vector3> RoadAnchors() {
    std::vector<Vector3> anchors;
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        anchors.push_back({9.f * std::sin(f * 1.3f), 3.f * std::sin(f * 0.7f), f * 500.f / 11.f});
    }
    return anchors;
}

void BM_BuildVertexPath500Units12Anchors(benchmark::State& state) {
    platform::Engine engine;
    auto& holder = engine.CreateGameObject("Road");
    const BezierPath spline(RoadAnchors());
    int vertices = 0;
    float length = 0.f;
    const size_t before = bench::Allocations();
    for (auto _ : state) {
        VertexPath path(spline, platform::Ref<platform::Transform>(&holder.transform()), 0.3f, 1.f);
        vertices = path.NumPoints();
        length = path.length;
        benchmark::DoNotOptimize(path.localPoints.data());
    }
    state.counters["vertices"] = vertices;
    state.counters["length"] = length;
    // The build's own arrays (reserved once per array, a few regrowths on long roads).
    state.counters["allocs_per_build"] =
        benchmark::Counter(static_cast<double>(bench::Allocations() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BuildVertexPath500Units12Anchors)->Unit(benchmark::kMicrosecond);

// A 300-vertex sampled road, built directly from its vertices.
VertexPath Road300(platform::Transform& holder) {
    twinblade::VertexPathUtility::PathSplitData split;
    float cumulative = 0.f;
    for (int i = 0; i < 300; ++i) {
        const float z = static_cast<float>(i) * 2.f;
        const Vector3 p{10.f * std::sin(z * 0.02f), 2.f * std::sin(z * 0.01f), z};
        const Vector3 tangent = platform::Normalize(
            Vector3(10.f * 0.02f * std::cos(z * 0.02f), 2.f * 0.01f * std::cos(z * 0.01f), 1.f));
        if (i > 0) cumulative += platform::Distance(p, split.vertices.back());
        split.vertices.push_back(p);
        split.tangents.push_back(tangent);
        split.cumulativeLength.push_back(cumulative);
        split.minMax.AddValue(p);
    }
    split.anchorVertexMap = {0, 299};
    return VertexPath(BezierPath{}, split, platform::Ref<platform::Transform>(&holder));
}

struct QueryFixture {
    platform::Engine engine;
    platform::GameObject& holder = engine.CreateGameObject("Road");
    VertexPath path = Road300(holder.transform());
    std::vector<float> distances = std::vector<float>(1024);
    QueryFixture() {
        holder.transform().SetPosition({3.f, 0.f, -2.f});
        // Distances spread over the road and a little past its end, as riders ask for them.
        for (size_t i = 0; i < distances.size(); ++i)
            distances[i] = std::fmod(static_cast<float>(i) * 37.77f, path.length * 1.05f);
    }
};

void ReportAllocations(benchmark::State& state, long allocations, int vertices) {
    state.counters["vertices"] = vertices;
    state.counters["allocs_per_query"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    if (allocations != 0) state.SkipWithError("a query allocated");
}

// The two queries as separate calls.
void BM_PointAndRotationAtDistance300Vertices(benchmark::State& state) {
    QueryFixture f;
    size_t i = 0;
    const long before = static_cast<long>(bench::Allocations());
    for (auto _ : state) {
        const float d = f.distances[i++ & 1023];
        float t = 0.f;
        Vector3 p = f.path.GetPointAtDistance(d, t, EndOfPathInstruction::Stop);
        platform::Quaternion q = f.path.GetRotationAtDistance(d, EndOfPathInstruction::Stop);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(t);
    }
    ReportAllocations(state, static_cast<long>(bench::Allocations()) - before, f.path.NumPoints());
}
BENCHMARK(BM_PointAndRotationAtDistance300Vertices);

// The same pair in one call, as PathFollower::Follow makes it.
void BM_PointAndRotationInOneCall300Vertices(benchmark::State& state) {
    QueryFixture f;
    size_t i = 0;
    const long before = static_cast<long>(bench::Allocations());
    for (auto _ : state) {
        const float d = f.distances[i++ & 1023];
        float t = 0.f;
        Vector3 p;
        platform::Quaternion q;
        f.path.GetPointAndRotationAtDistance(d, EndOfPathInstruction::Stop, p, q, t);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(t);
    }
    ReportAllocations(state, static_cast<long>(bench::Allocations()) - before, f.path.NumPoints());
}
BENCHMARK(BM_PointAndRotationInOneCall300Vertices);

}  // namespace

BENCHMARK_MAIN();
