// Slicing closed spheres of 320, 1,280 and 5,120 triangles into two capped pieces: our slicer
// (geometry only, and with the two piece objects a cut makes in the game) against CGAL's
// Polygon_mesh_processing::clip run twice, once per half, keeping each half closed.
#include <benchmark/benchmark.h>

#include <map>
#include <tuple>

// The counting allocator is malloc/free underneath, which GCC cannot see through once CGAL's
// code is inlined around it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "counting_allocator.h"

#include "platform/loop.h"
#include "platform/mesh_slicer.h"
#include "platform/primitives.h"

#if TWINBLADE_HAS_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Surface_mesh.h>
#endif

namespace {

using namespace platform;

// A blade's cut: a little off the centre, tilted.
const Vector3 kPoint{0.03f, 0.05f, -0.02f};
const Vector3 kNormal = Normalize(Vector3(0.3f, 1.f, 0.2f));

Mesh SphereOf(int subdivisions) { return Primitives::Sphere(0.5f, subdivisions); }

void Label(benchmark::State& state, const Mesh& m) {
    state.counters["triangles"] = static_cast<double>(m.indexCount() / 3);
}

void BM_OurSlice(benchmark::State& state) {
    const Mesh sphere = SphereOf(static_cast<int>(state.range(0)));
    MeshSlicer slicer;
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = bench::Allocations();
        {
            Mesh upper, lower;  // fresh output meshes, as every cut makes
            const bool hit = slicer.Slice(sphere, kPoint, kNormal, upper, lower);
            benchmark::DoNotOptimize(hit);
            benchmark::DoNotOptimize(upper.vertices.data());
            benchmark::DoNotOptimize(lower.vertices.data());
            if (!hit) state.SkipWithError("the plane missed");
        }
        allocations = bench::Allocations() - before;
    }
    Label(state, sphere);
    // Per slice once warm: the two meshes' arrays (positions, normals, uvs, one list per
    // sub-mesh and the sub-mesh table), nothing of the slicer's own.
    state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_OurSlice)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

// The whole game operation: two new objects with their mesh slots and renderers (removed again
// inside the timing so the scene does not grow).
void BM_OurSliceToObjects(benchmark::State& state) {
    Engine engine;
    GameObject& target = engine.CreateGameObject("Ball");
    target.AddComponent<MeshFilter>().sharedMesh =
        std::make_shared<Mesh>(SphereOf(static_cast<int>(state.range(0))));
    target.AddComponent<MeshRenderer>().sharedMaterials = {std::make_shared<Material>("ball")};
    auto cut = std::make_shared<Material>("cut");
    for (auto _ : state) {
        const SlicedPieces pieces = MeshSlicer::SliceInstantiate(target, kPoint, kNormal, cut);
        if (!pieces) state.SkipWithError("the plane missed");
        engine.DestroyImmediate(pieces.upperHull);
        engine.DestroyImmediate(pieces.lowerHull);
    }
    Label(state, *target.GetComponent<MeshFilter>()->sharedMesh);
}
BENCHMARK(BM_OurSliceToObjects)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

#if TWINBLADE_HAS_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// CGAL wants one vertex per point: the sphere's texture-seam copies are welded.
SurfaceMesh ToSurfaceMesh(const Mesh& m) {
    SurfaceMesh out;
    std::map<std::tuple<float, float, float>, SurfaceMesh::Vertex_index> welded;
    std::vector<SurfaceMesh::Vertex_index> index(m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const Vector3& p = m.vertices[i];
        auto [it, added] = welded.try_emplace({p.x, p.y, p.z});
        if (added) it->second = out.add_vertex(Kernel::Point_3(p.x, p.y, p.z));
        index[i] = it->second;
    }
    for (const auto& sub : m.subMeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3)
            out.add_face(index[sub[i]], index[sub[i + 1]], index[sub[i + 2]]);
    return out;
}

void BM_CgalClipBothHalves(benchmark::State& state) {
    const Mesh sphere = SphereOf(static_cast<int>(state.range(0)));
    const SurfaceMesh input = ToSurfaceMesh(sphere);
    if (!CGAL::is_closed(input)) {
        state.SkipWithError("the sphere did not convert to a closed surface");
        return;
    }
    const Kernel::Point_3 p(kPoint.x, kPoint.y, kPoint.z);
    const Kernel::Vector_3 n(kNormal.x, kNormal.y, kNormal.z);
    // clip keeps the plane's negative side.
    const Kernel::Plane_3 keepUpper(p, -n), keepLower(p, n);
    auto halves = [&] {
        std::pair<SurfaceMesh, SurfaceMesh> out{input, input};
        PMP::clip(out.first, keepUpper, CGAL::parameters::clip_volume(true));
        PMP::clip(out.second, keepLower, CGAL::parameters::clip_volume(true));
        return out;
    };
    {
        const auto check = halves();
        if (!CGAL::is_closed(check.first) || !CGAL::is_closed(check.second) ||
            check.first.number_of_faces() == 0 || check.second.number_of_faces() == 0) {
            state.SkipWithError("CGAL did not make two closed halves");
            return;
        }
    }
    for (auto _ : state) {
        auto both = halves();
        benchmark::DoNotOptimize(both.first.number_of_faces());
        benchmark::DoNotOptimize(both.second.number_of_faces());
    }
    Label(state, sphere);
}
BENCHMARK(BM_CgalClipBothHalves)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
