// Road mesh builds on a 500-unit generated road: the slab with caps, sidewalks and verges with
// their colliders, the finish object and the markers; and the curb road sweep. A build runs once
// per level load; rebuilding the same road reuses the mesh storage, so the heap allocations per
// rebuild are counted (through a replaced global operator new) and reported.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/log.h"
#include "platform/loop.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/bezier_path.h"
#include "track/curb_vertices.h"
#include "track/road_mesh_creator_vertex_path.h"
#include "track/vertex_path.h"

#include "counting_allocator.h"

namespace {
using bench::g_allocations;
}  // namespace

namespace {

using platform::Vector3;
using twinblade::BezierPath;
using twinblade::VertexPath;

// A winding, gently climbing road of about 500 units, shaped like the generated ones.
std::shared_ptr<const VertexPath> Road500(platform::Transform& holder) {
    std::vector<Vector3> anchors;
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        anchors.push_back({9.f * std::sin(f * 1.3f), 3.f * std::sin(f * 0.7f), f * 500.f / 11.f});
    }
    return std::make_shared<VertexPath>(BezierPath(anchors),
                                        platform::Ref<platform::Transform>(&holder), 0.3f, 1.f);
}

void BM_FullRoadBuild500Units(benchmark::State& state) {
    platform::Log::SetConsoleEnabled(false);
    platform::Engine engine;
    auto& road = engine.CreateGameObject("Road");
    auto& gate = engine.CreateTemplate("Finish");
    gate.AddComponent<platform::MeshFilter>();
    gate.AddComponent<platform::MeshRenderer>();
    engine.CreateGameObject("End").tag = "EndOfLevel";
    engine.CreateGameObject("Start").tag = "StartOfLevel";
    auto& b =
        engine.CreateGameObject("Builder").AddComponent<twinblade::RoadMeshCreatorVertexPath>();
    b.vertexPath = Road500(road.transform());
    b.roadWidth = 4.4f;
    b.closeOnStart = b.closeOnEnd = true;
    b.useSidewalk = b.useGazon = true;
    b.addFinalPathObj = true;
    b.SetGeneratorFinalPathOb(platform::Ref<platform::GameObject>(&gate));
    b.roadMaterial = std::make_shared<platform::Material>("road");
    b.undersideMaterial = std::make_shared<platform::Material>("under");
    b.walkSideMaterial = std::make_shared<platform::Material>("walk");
    b.gazonMaterial = std::make_shared<platform::Material>("verge");
    b.CreatePath();  // first build: holders, meshes, colliders
    engine.Step();
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load(std::memory_order_relaxed);
        b.CreatePath();
        allocations = g_allocations.load(std::memory_order_relaxed) - before;
        state.PauseTiming();
        engine.Step();  // the replaced finish object goes at the end of the frame
        state.ResumeTiming();
    }
    state.counters["pathVertices"] = b.vertexPath->NumPoints();
    state.counters["meshVertices"] = static_cast<double>(
        b.mesh()->vertices.size() + b.meshWalk()->vertices.size() + b.meshGazon()->vertices.size());
    state.counters["allocsPerRebuild"] = static_cast<double>(allocations);
}
BENCHMARK(BM_FullRoadBuild500Units)->Unit(benchmark::kMicrosecond);

// A path holder for the curb builder to read.
class BenchRoad : public twinblade::Path {
  public:
    std::shared_ptr<const VertexPath> sampled;
    const VertexPath* path() override { return sampled.get(); }
};

void BM_CurbSweep500Units(benchmark::State& state) {
    platform::Log::SetConsoleEnabled(false);
    platform::Engine engine;
    auto& road = engine.CreateGameObject("Road").AddComponent<BenchRoad>();
    road.sampled = Road500(road.transform());
    auto& curb = engine.CreateGameObject("Curb").AddComponent<twinblade::CurbVertices>();
    curb.pathCreator = platform::Ref<twinblade::Path>(&road);
    curb.CurbMesh(platform::Resources::Load<platform::Mesh>("meshes/curb_profile"));
    if (!curb.CurbMesh()) {
        state.SkipWithError("no curb profile mesh");
        return;
    }
    size_t vertices = 0;
    for (auto _ : state) {
        platform::GameObject* curbs = curb.CreateReadVerticesV2(2.2f, 10.f, -0.6f);
        vertices = curb.curbsMesh->vertices.size();
        state.PauseTiming();
        platform::DestroyImmediate(curbs);
        state.ResumeTiming();
    }
    state.counters["meshVertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_CurbSweep500Units)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
