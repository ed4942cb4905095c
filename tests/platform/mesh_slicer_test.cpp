// The mesh slicer on closed inputs cut every way a blade can meet them: both pieces closed, the
// volume kept, the cut faces flat, in their own sub-mesh and on the plane; misses make nothing.
#include "platform/mesh_slicer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/gtx/string_cast.hpp>
#include <iomanip>
#include <limits>
#include <sstream>
#include <tuple>

#include "mesh_checks.h"
#include "platform/primitives.h"
#include "platform/random.h"

namespace platform {
namespace {

// An L-shaped prism: the L (0,0)-(2,0)-(2,1)-(1,1)-(1,2)-(0,2) in x, y, extruded over z 0..1,
// every face with its own vertices (flat shading, as the game's props are).
Mesh LPrism() {
    const std::vector<Vector2> outline = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    Mesh m;
    std::vector<int32_t> tris;
    auto quad = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
        const int32_t base = static_cast<int32_t>(m.vertices.size());
        const Vector3 n = Normalize(Cross(b - a, c - a));
        for (const Vector3& p : {a, b, c, d}) {
            m.vertices.push_back(p);
            m.normals.push_back(n);
            m.uv.emplace_back(p.x, p.y);
        }
        tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    for (size_t i = 0; i < outline.size(); ++i) {
        const Vector2 a = outline[i], b = outline[(i + 1) % outline.size()];
        quad({a.x, a.y, 1}, {a.x, a.y, 0}, {b.x, b.y, 0}, {b.x, b.y, 1});
    }
    // Caps: the concave L as four triangles from (0,0), front (z=1) counter-clockwise.
    for (float z : {0.f, 1.f}) {
        const int32_t base = static_cast<int32_t>(m.vertices.size());
        for (const Vector2& p : outline) {
            m.vertices.emplace_back(p.x, p.y, z);
            m.normals.emplace_back(0, 0, z > 0 ? 1 : -1);
            m.uv.push_back(p);
        }
        for (int k = 1; k < 5; ++k) {
            if (z > 0)
                tris.insert(tris.end(), {base, base + k, base + k + 1});
            else
                tris.insert(tris.end(), {base, base + k + 1, base + k});
        }
    }
    m.subMeshes.assign(1, tris);
    m.RecalculateBounds();
    return m;
}

// A box whose faces belong to three sub-meshes (x faces, y faces, z faces).
Mesh MultiBox() {
    Mesh m = Primitives::Box({2, 1, 1});
    std::vector<std::vector<int32_t>> subs(3);
    const auto& t = m.subMeshes[0];
    for (size_t i = 0; i < t.size(); i += 3) {
        const Vector3 n = m.normals[t[i]];
        const int s = std::abs(n.x) > 0.5f ? 0 : (std::abs(n.y) > 0.5f ? 1 : 2);
        subs[s].insert(subs[s].end(), {t[i], t[i + 1], t[i + 2]});
    }
    m.subMeshes = subs;
    return m;
}

// A box with a box-shaped hollow inside (faces pointing into the hollow), and optionally a solid
// block floating in the hollow: sections with holes, and islands in the holes.
Mesh Hollow(bool withIsland) {
    const Mesh outer = Primitives::Box(Vector3(2.f));
    Mesh inner = Primitives::Box(Vector3(1.f), {0.1f, 0, 0});
    for (auto& n : inner.normals) n = -n;
    for (size_t i = 0; i < inner.subMeshes[0].size(); i += 3)
        std::swap(inner.subMeshes[0][i + 1], inner.subMeshes[0][i + 2]);
    const Mesh island = Primitives::Box(Vector3(0.4f), {0.1f, 0.1f, 0});
    std::vector<CombineInstance> parts{{&outer, 0, Matrix4x4(1.f)}, {&inner, 0, Matrix4x4(1.f)}};
    if (withIsland) parts.push_back({&island, 0, Matrix4x4(1.f)});
    Mesh m;
    m.CombineMeshes(parts);
    return m;
}

struct Shape {
    const char* name;
    std::function<Mesh()> make;
};
const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"box",
         [] {
             return Primitives::Box({1, 2, 1});
         }},
        {"sphere", [] { return Primitives::Sphere(0.5f, 2); }},
        {"capsule", [] { return Primitives::Capsule(0.3f, 1.5f, 12, 4); }},
        {"lprism", LPrism},
        {"multibox", MultiBox},
        {"hollow", [] { return Hollow(false); }},
        {"nested", [] { return Hollow(true); }},
    };
    return shapes;
}
Mesh MakeShape(const std::string& name) {
    for (const auto& s : Shapes())
        if (name == s.name) return s.make();
    throw std::runtime_error("no shape " + name);
}

double SubMeshArea(const Mesh& m, int sub) {
    return meshcheck::AreaAndFlatArea(m, sub).first;
}

// Every property a slice must have, whatever the input and the plane.
void ExpectSoundSlice(const Mesh& in, const Vector3& point, const Vector3& normalIn, const Mesh& up,
                      const Mesh& lo) {
    const Vector3 n = Normalize(normalIn);
    const float tol = 1e-4f * std::max(1.f, Magnitude(in.bounds.extents));
    const int cap = in.subMeshCount();
    for (const Mesh* piece : {&up, &lo}) {
        const bool upper = piece == &up;
        SCOPED_TRACE(upper ? "upper" : "lower");
        EXPECT_EQ(meshcheck::ClosedProblem(*piece), "");
        ASSERT_EQ(piece->subMeshCount(), cap + 1);
        EXPECT_GT(meshcheck::SignedVolume(*piece), 0.0);
        for (const Vector3& v : piece->vertices) {
            const float d = Dot(v - point, n);
            if (upper) {
                ASSERT_GE(d, -tol);
            } else {
                ASSERT_LE(d, tol);
            }
        }
        // The cut faces: their own sub-mesh, on the plane, facing out of the piece, flat.
        const auto& faces = piece->subMeshes[cap];
        ASSERT_FALSE(faces.empty());
        glm::dvec3 facing(0.0);
        for (size_t i = 0; i < faces.size(); i += 3) {
            const Vector3 a = piece->vertices[faces[i]], b = piece->vertices[faces[i + 1]],
                          c = piece->vertices[faces[i + 2]];
            facing += glm::dvec3(Cross(b - a, c - a));
            for (int k = 0; k < 3; ++k) {
                ASSERT_LT(std::abs(Dot(piece->vertices[faces[i + k]] - point, n)), tol);
                ASSERT_LT(Distance(piece->normals[faces[i + k]], upper ? -n : n), 1e-5f);
            }
        }
        EXPECT_LT(glm::dot(facing, glm::dvec3(n)) * (upper ? 1 : -1), 0.0);
        const auto [area, flat] = meshcheck::AreaAndFlatArea(*piece, cap);
        EXPECT_NEAR(area, flat, 1e-4 * std::max(1.0, area)) << "cut faces fold over each other";
    }
    const double volume = meshcheck::SignedVolume(in);
    EXPECT_NEAR(meshcheck::SignedVolume(up) + meshcheck::SignedVolume(lo), volume, 1e-4 * volume);
    // The original surfaces are kept, each in its own sub-mesh.
    for (int s = 0; s < cap; ++s) {
        const double a = SubMeshArea(in, s);
        EXPECT_NEAR(SubMeshArea(up, s) + SubMeshArea(lo, s), a, 1e-4 * std::max(1.0, a))
            << "sub-mesh " << s;
    }
    // Both pieces' cut faces are the same region.
    EXPECT_NEAR(SubMeshArea(up, cap), SubMeshArea(lo, cap),
                1e-5 * std::max(1.0, SubMeshArea(up, cap)));
}

struct CutCase {
    const char* shape;
    const char* what;
    Vector3 point;
    Vector3 normal;
    bool hits;
    double upperVolume = -1;  // checked when >= 0
    double capArea = -1;
};

std::ostream& operator<<(std::ostream& os, const CutCase& c) {
    return os << c.shape << "_" << c.what;
}

class SliceTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(SliceTable, PiecesAreClosedAndAddUpOrNothingIsMade) {
    const CutCase& c = GetParam();
    const Mesh in = MakeShape(c.shape);
    ASSERT_EQ(meshcheck::ClosedProblem(in), "");
    MeshSlicer slicer;
    Mesh up, lo;
    up.name = "untouched";
    const bool hit = slicer.Slice(in, c.point, c.normal, up, lo);
    if (!c.hits) {
        EXPECT_FALSE(hit);
        EXPECT_EQ(up.name, "untouched");
        EXPECT_TRUE(up.vertices.empty() && lo.vertices.empty());
        return;
    }
    ASSERT_TRUE(hit);
    ExpectSoundSlice(in, c.point, c.normal, up, lo);
    if (c.upperVolume >= 0) {
        EXPECT_NEAR(meshcheck::SignedVolume(up), c.upperVolume, 1e-5);
    }
    if (c.capArea >= 0) {
        EXPECT_NEAR(SubMeshArea(up, in.subMeshCount()), c.capArea, 1e-5);
    }
}

const float kS2 = std::sqrt(0.5f);
// Height of the icosahedron's upper corners, (+-1, phi, 0) on the sphere, scaled to radius 0.5.
const float kIcoTop = 0.5f * 1.6180340f / std::sqrt(1.f + 1.6180340f * 1.6180340f);

INSTANTIATE_TEST_SUITE_P(
    Table, SliceTable,
    ::testing::Values(
        // box 1 x 2 x 1 about the origin
        CutCase{"box", "middle", {0, 0, 0}, {0, 1, 0}, true, 1.0, 1.0},
        CutCase{"box", "oblique", {0.1f, 0.2f, 0}, {1, 2, 3}, true},
        CutCase{"box", "downwards", {0, 0.5f, 0}, {0, -1, 0}, true, 1.5, 1.0},
        CutCase{"box",
                "diagonal_through_vertical_edges",
                {0, 0, 0},
                {1, 0, -1},
                true,
                1.0,
                2.0 * std::sqrt(2.0)},
        CutCase{"box", "through_opposite_edges", {0, 0, 0}, {2, -1, 0}, true, 1.0},
        CutCase{"box", "tangent_at_corner_diagonally", {0.5f, 1, 0.5f}, {1, 1, 1}, false},
        CutCase{"box", "through_three_corners", {0.5f, 1, -0.5f}, {1, 0.5f, 1}, true, 1.0 / 3.0},
        CutCase{"box", "thin_slice", {0, 0.999f, 0}, {0, 1, 0}, true, 0.001, 1.0},
        CutCase{"box", "along_top_face", {0, 1, 0}, {0, 1, 0}, false},
        CutCase{"box", "along_side_face_facing_in", {0.5f, 0, 0}, {-1, 0, 0}, false},
        CutCase{"box", "tangent_at_corner", {0.5f, 1, 0.5f}, {1, 2, 1}, false},
        CutCase{"box", "tangent_along_edge", {0.5f, 1, 0}, {1, 1, 0}, false},
        CutCase{"box", "missing", {0, 5, 0}, {0, 1, 0}, false},
        // sphere r 0.5, 320 triangles
        CutCase{"sphere", "equator", {0, 0, 0}, {0, 1, 0}, true},
        CutCase{"sphere", "oblique_off_centre", {0.1f, 0.2f, -0.1f}, {0.3f, 1, 0.2f}, true},
        CutCase{"sphere", "through_vertices", {0, 0, 0}, {0, 0, 1}, true},
        CutCase{"sphere", "small_cap", {0, 0.49f, 0}, {0, 1, 0}, true},
        CutCase{"sphere", "through_the_upper_vertex_ring", {0, kIcoTop, 0}, {0, 1, 0}, true},
        CutCase{"sphere", "tangent_at_the_pole_vertex", {0, 0.5f, 0}, {0, 1, 0}, false},
        CutCase{"sphere", "missing", {0, 0.6f, 0}, {0, 1, 0}, false},
        // capsule r 0.3, 1.5 long
        CutCase{"capsule", "middle", {0, 0, 0}, {0, 1, 0}, true},
        CutCase{"capsule", "through_the_ring_vertices", {0, 0.45f, 0}, {0, 1, 0}, true},
        CutCase{"capsule", "along_the_axis", {0, 0, 0}, {1, 0, 0}, true},
        CutCase{"capsule", "across_a_hemisphere", {0, -0.6f, 0}, {0.2f, 1, 0.1f}, true},
        CutCase{"capsule", "tangent_at_the_pole", {0, 0.75f, 0}, {0, 1, 0}, false},
        CutCase{"capsule", "missing", {1, 0, 0}, {1, 0, 0}, false},
        // the concave L
        CutCase{"lprism", "along_the_inner_face", {1, 0, 0}, {1, 0, 0}, true, 1.0, 1.0},
        CutCase{"lprism", "along_the_inner_face_reversed", {1, 0, 0}, {-1, 0, 0}, true, 2.0, 1.0},
        CutCase{"lprism", "along_the_other_inner_face", {0, 1, 0}, {0, 1, 0}, true, 1.0, 1.0},
        CutCase{"lprism", "concave_section", {0, 0, 0.5f}, {0, 0, 1}, true, 1.5, 3.0},
        CutCase{"lprism",
                "both_arms_in_two_loops",
                {1.25f, 1.25f, 0},
                {kS2, kS2, 0},
                true,
                0.25,
                2.0 * std::sqrt(0.5)},
        CutCase{"lprism", "both_arms_in_one_loop", {0.75f, 0.75f, 0}, {1, 1, 0}, true},
        CutCase{"lprism", "through_the_inner_corner", {1, 1, 0}, {1, -1, 0}, true},
        CutCase{"lprism", "tilted_concave_section", {1, 1, 0.5f}, {0.1f, -0.2f, 1}, true},
        CutCase{"lprism", "along_an_outer_face", {0, 1, 0}, {-1, 0, 0}, false},
        CutCase{"lprism", "tangent_along_the_outer_corner_edge", {2, 0, 0}, {1, -1, 0}, false},
        CutCase{"lprism", "missing", {0, 0, 3}, {0, 0, 1}, false},
        // three sub-meshes
        CutCase{"multibox", "across_x", {0.3f, 0, 0}, {1, 0, 0}, true, 0.7, 1.0},
        CutCase{"multibox", "oblique", {0, 0, 0}, {1, 1, 1}, true},
        CutCase{"multibox", "missing", {2, 2, 2}, {1, 1, 1}, false},
        // sections with a hole, and with an island in the hole
        CutCase{"hollow", "through_the_hollow", {0, 0, 0}, {0, 1, 0}, true, 3.5, 3.0},
        CutCase{"hollow", "tilted_through_the_hollow", {0, 0.1f, 0}, {0.2f, 1, -0.3f}, true},
        CutCase{"hollow", "above_the_hollow", {0, 0.75f, 0}, {0, 1, 0}, true, 1.0, 4.0},
        CutCase{"hollow", "along_the_hollow_ceiling", {0, 0.5f, 0}, {0, 1, 0}, true, 2.0, 3.0},
        CutCase{"nested",
                "through_the_island",
                {0, 0, 0},
                {0, 1, 0},
                true,
                3.5 + 0.4 * 0.4 * 0.3,
                3.16},
        CutCase{"nested", "tilted_through_the_island", {0.1f, 0.1f, 0}, {0.1f, 1, 0.2f}, true}),
    [](const auto& info) { return std::string(info.param.shape) + "_" + info.param.what; });

// Many planes at random, half of them through a vertex of the mesh: whatever is made is sound.
TEST(SliceRandomPlanes, EveryHitIsSound) {
    MeshSlicer slicer;  // one slicer for all: scratch reused across very different cuts
    Rng rng(20240607);
    for (const auto& shape : Shapes()) {
        const Mesh in = shape.make();
        int hits = 0;
        for (int i = 0; i < 150; ++i) {
            Vector3 point = in.bounds.center + in.bounds.extents * Vector3(rng.Range(-1.f, 1.f),
                                                                           rng.Range(-1.f, 1.f),
                                                                           rng.Range(-1.f, 1.f));
            if (i % 2) point = in.vertices[rng.Range(0, static_cast<int>(in.vertices.size()))];
            Vector3 normal = rng.OnUnitSphere();
            if (i % 3 == 0) normal = Vector3(0.f);
            if (i % 3 == 0)
                normal[rng.Range(0, 3)] = 1.f;  // axis planes meet faces and rows of vertices
            Mesh up, lo;
            SCOPED_TRACE(std::string(shape.name) + " plane " + std::to_string(i) + " point " +
                         glm::to_string(point) + " normal " + glm::to_string(normal));
            if (!slicer.Slice(in, point, normal, up, lo)) continue;
            ++hits;
            ExpectSoundSlice(in, point, normal, up, lo);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(hits, 40) << shape.name;
    }
}

TEST(SliceCutFaces, SpanTheTextureRegion) {
    MeshSlicer slicer;
    Mesh up, lo;
    const TextureRegion region{0.25f, 0.5f, 0.75f, 1.f};
    ASSERT_TRUE(slicer.Slice(LPrism(), {0, 0, 0.5f}, {0, 0, 1}, region, up, lo));
    for (const Mesh* piece : {&up, &lo}) {
        Vector2 mn(1e9f), mx(-1e9f);
        for (int32_t i : piece->subMeshes.back()) {
            mn = glm::min(mn, piece->uv[i]);
            mx = glm::max(mx, piece->uv[i]);
        }
        EXPECT_NEAR(mn.x, 0.25f, 1e-6f);
        EXPECT_NEAR(mn.y, 0.5f, 1e-6f);
        EXPECT_NEAR(mx.x, 0.75f, 1e-6f);
        EXPECT_NEAR(mx.y, 1.f, 1e-6f);
    }
    // Side vertices made by the cut carry the texture coordinates of where they cut.
    for (size_t i = 0; i < up.vertices.size(); ++i) {
        if (up.normals[i].z != 0.f) continue;  // cut faces and the prism's ends
        EXPECT_NEAR(up.uv[i].x, up.vertices[i].x, 1e-5f);
        EXPECT_NEAR(up.uv[i].y, up.vertices[i].y, 1e-5f);
    }
}

TEST(SliceBadInput, NeverCrashes) {
    MeshSlicer slicer;
    Mesh up, lo;
    Mesh empty;
    EXPECT_FALSE(slicer.Slice(empty, {0, 0, 0}, {0, 1, 0}, up, lo));
    const Mesh box = Primitives::Box();
    EXPECT_FALSE(slicer.Slice(box, {0, 0, 0}, {0, 0, 0}, up, lo));
    EXPECT_FALSE(slicer.Slice(box, {0, 0, 0}, {NAN, 1, 0}, up, lo));
    EXPECT_FALSE(slicer.Slice(box, {INFINITY, 0, 0}, {0, 1, 0}, up, lo));
    Mesh broken = box;
    broken.subMeshes[0].insert(broken.subMeshes[0].end(),
                               {99, -4, 0, 1});  // bad indices, half a triangle
    broken.normals.pop_back();                   // attributes that do not match the vertices
    broken.uv.clear();
    EXPECT_TRUE(slicer.Slice(broken, {0, 0, 0}, {0, 1, 0}, up, lo));
    EXPECT_EQ(meshcheck::ClosedProblem(up), "");
    // An open surface: pieces, but nothing to close them with.
    Mesh quad;
    quad.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    quad.subMeshes = {{0, 2, 1, 0, 3, 2}};
    ASSERT_TRUE(slicer.Slice(quad, {0, 0, 0}, {1, 0, 0}, up, lo));
    EXPECT_TRUE(up.subMeshes.back().empty());
    EXPECT_NEAR(SubMeshArea(up, 0) + SubMeshArea(lo, 0), 4.0, 1e-5);
    // Two boxes touching along a face: the shared face is not a cut face of either.
    Mesh pair;
    const Mesh a = Primitives::Box(Vector3(1.f), {0, 0, 0}),
               b = Primitives::Box(Vector3(1.f), {1, 0, 0});
    pair.CombineMeshes({{&a, 0, Matrix4x4(1.f)}, {&b, 0, Matrix4x4(1.f)}});
    ASSERT_TRUE(slicer.Slice(pair, {0, 0, 0}, {0, 1, 0}, up, lo));
    EXPECT_NEAR(meshcheck::SignedVolume(up) + meshcheck::SignedVolume(lo), 2.0, 1e-5);
}

// --- objects ----------------------------------------------------------------------------------

class SliceObjects : public ::testing::Test {
  protected:
    Engine engine;
    MaterialPtr body = std::make_shared<Material>("body");
    MaterialPtr trim = std::make_shared<Material>("trim");
    MaterialPtr cut = std::make_shared<Material>("cut");

    GameObject& Prop(Mesh mesh, std::vector<MaterialPtr> materials) {
        GameObject& g = engine.CreateGameObject("Crate");
        g.tag = "Obstacle";
        g.AddComponent<MeshFilter>().sharedMesh = std::make_shared<Mesh>(std::move(mesh));
        g.AddComponent<MeshRenderer>().sharedMaterials = std::move(materials);
        return g;
    }
};

TEST_F(SliceObjects, MakeTwoPlacedPiecesWithTheMaterialsAndTheCutMaterial) {
    GameObject& crate = Prop(MultiBox(), {body, trim});  // one material short: the last repeats
    crate.transform().SetPosition({10, 2, 30});
    crate.transform().SetRotation(Euler(0, 90, 0));
    crate.transform().localScale = {1, 2, 1};
    const size_t rootsBefore = engine.roots().size();

    // World plane y = 2.5 facing up: in the crate's space y = 0.25 (its scale is 2 in y).
    const SlicedPieces pieces = MeshSlicer::SliceInstantiate(crate, {10, 2.5f, 30}, {0, 1, 0}, cut);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(engine.roots().size(), rootsBefore + 2);
    for (GameObject* piece : {pieces.upperHull, pieces.lowerHull}) {
        EXPECT_EQ(piece->transform().position(), crate.transform().position());
        EXPECT_LT(Angle(piece->transform().rotation(), crate.transform().rotation()), 1e-3f);
        EXPECT_EQ(piece->transform().localScale, Vector3(1, 2, 1));
        EXPECT_EQ(piece->tag, "Untagged");
        const auto* r = piece->GetComponent<MeshRenderer>();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sharedMaterials, (std::vector<MaterialPtr>{body, trim, trim, cut}));
        const MeshPtr mesh = piece->GetComponent<MeshFilter>()->sharedMesh;
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(meshcheck::ClosedProblem(*mesh), "");
        const bool upper = piece == pieces.upperHull;
        for (const Vector3& v : mesh->vertices) {
            const float y = piece->transform().TransformPoint(v).y;
            if (upper) {
                EXPECT_GE(y, 2.5f - 1e-4f);
            } else {
                EXPECT_LE(y, 2.5f + 1e-4f);
            }
        }
    }
    // In mesh space the upper piece's box is the higher one (the game throws that one).
    EXPECT_GT(pieces.upperHull->GetComponent<MeshFilter>()->sharedMesh->bounds.center.y,
              pieces.lowerHull->GetComponent<MeshFilter>()->sharedMesh->bounds.center.y);
    // The sliced object itself is left for its owner to remove.
    EXPECT_EQ(crate.GetComponent<MeshFilter>()->sharedMesh->subMeshCount(), 3);
}

TEST_F(SliceObjects, ScaledAndTurnedObjectsAreCutAlongTheWorldPlane) {
    GameObject& crate = Prop(Primitives::Box(), {body});
    crate.transform().SetRotation(Euler(0, 0, 45));
    crate.transform().localScale = {3, 1, 1};
    const Vector3 n = Normalize(Vector3(1, 0.2f, 0));
    const SlicedPieces pieces = MeshSlicer::SliceInstantiate(crate, {0.4f, 0, 0}, n, cut);
    ASSERT_TRUE(pieces);
    const auto* upper = pieces.upperHull;
    const MeshPtr mesh = upper->GetComponent<MeshFilter>()->sharedMesh;
    const auto& capFaces = mesh->subMeshes.back();
    ASSERT_FALSE(capFaces.empty());
    for (int32_t i : capFaces)
        EXPECT_NEAR(
            Dot(upper->transform().TransformPoint(mesh->vertices[i]) - Vector3(0.4f, 0, 0), n), 0.f,
            1e-4f);
}

TEST_F(SliceObjects, AMissLeavesEverythingAsItWas) {
    GameObject& crate = Prop(Primitives::Box(), {body});
    const size_t roots = engine.roots().size();
    EXPECT_FALSE(MeshSlicer::SliceInstantiate(crate, {0, 3, 0}, {0, 1, 0}, cut));
    EXPECT_FALSE(
        MeshSlicer::SliceInstantiate(crate, {0, 0.5f, 0}, {0, 1, 0}, cut));  // along a face
    EXPECT_EQ(MeshSlicer::SliceInstantiate(crate, {0, 3, 0}, {0, 1, 0}, cut).size(), 0u);
    GameObject& bare = engine.CreateGameObject("NoMesh");
    EXPECT_FALSE(MeshSlicer::SliceInstantiate(bare, {0, 0, 0}, {0, 1, 0}, cut));
    EXPECT_EQ(engine.roots().size(), roots + 1);
}

TEST_F(SliceObjects, TheTextureRegionReachesTheCutFaces) {
    GameObject& trunk = Prop(Primitives::Cylinder(0.3f, 2.f, 12), {body});
    const SlicedPieces pieces = MeshSlicer::SliceInstantiate(trunk, {0, 0.2f, 0}, {0.1f, 1, 0},
                                                             TextureRegion{0, 0, 0.5f, 0.5f}, cut);
    ASSERT_TRUE(pieces);
    const MeshPtr mesh = pieces.lowerHull->GetComponent<MeshFilter>()->sharedMesh;
    float maxU = 0.f;
    for (int32_t i : mesh->subMeshes.back()) maxU = std::max(maxU, mesh->uv[i].x);
    EXPECT_NEAR(maxU, 0.5f, 1e-6f);
}

TEST_F(SliceObjects, ASkinnedRigIsCutInItsCurrentPose) {
    // A torso with an arm raised sideways on a shoulder bone.
    GameObject& enemy = engine.CreateGameObject("Enemy");
    enemy.transform().SetPosition({0, 0, 50});
    GameObject& torsoObject = engine.CreateGameObject("Body", &enemy.transform());
    GameObject& shoulder = engine.CreateGameObject("Shoulder", &torsoObject.transform());
    shoulder.transform().localPosition = {0.5f, 1.5f, 0};
    auto& skin = torsoObject.AddComponent<SkinnedMeshRenderer>();
    skin.sharedMaterials = {body, trim};
    auto torso = std::make_shared<Mesh>(Primitives::Box({0.8f, 1.6f, 0.4f}));
    auto arm = std::make_shared<Mesh>(Primitives::Box({0.2f, 0.8f, 0.2f}));
    skin.parts.push_back({torso, Ref<Transform>(), {0, 0.8f, 0}, kIdentity, Vector3(1.f), 0});
    skin.parts.push_back(
        {arm, Ref<Transform>(&shoulder.transform()), {0, 0.4f, 0}, kIdentity, Vector3(1.f), 1});
    shoulder.transform().localRotation = Euler(0, 0, -90);  // the arm now points along +x

    Mesh pose;
    skin.BakeMesh(pose);
    ASSERT_EQ(pose.subMeshCount(), 2);
    EXPECT_NEAR(pose.bounds.max().x, 0.5f + 0.8f, 1e-5f);  // the raised arm reaches out sideways
    EXPECT_NEAR(pose.bounds.max().y, 1.6f, 1e-5f);

    // A vertical cut at world x = 1 takes only the arm's end.
    const SlicedPieces pieces =
        MeshSlicer::SliceSkinnedInstantiate(enemy, {1, 0, 50}, {1, 0, 0}, cut);
    ASSERT_TRUE(pieces);
    const MeshPtr tip = pieces.upperHull->GetComponent<MeshFilter>()->sharedMesh;
    EXPECT_EQ(meshcheck::ClosedProblem(*tip), "");
    EXPECT_NEAR(meshcheck::SignedVolume(*tip), 0.3 * 0.2 * 0.2, 1e-5);
    EXPECT_TRUE(tip->subMeshes[0].empty());  // nothing of the torso
    EXPECT_EQ(pieces.upperHull->GetComponent<MeshRenderer>()->sharedMaterials,
              (std::vector<MaterialPtr>{body, trim, cut}));
    EXPECT_EQ(pieces.upperHull->transform().position(), Vector3(0, 0, 50));
    const MeshPtr rest = pieces.lowerHull->GetComponent<MeshFilter>()->sharedMesh;
    EXPECT_NEAR(meshcheck::SignedVolume(*rest), 0.8 * 1.6 * 0.4 + 0.5 * 0.2 * 0.2, 1e-5);
    GameObject& statue = engine.CreateGameObject("Statue");
    EXPECT_FALSE(MeshSlicer::SliceSkinnedInstantiate(statue, {0, 0, 0}, {1, 0, 0}, cut));
}

// --- what a player sees -------------------------------------------------------------------------

// Boxes on a grid of cells (cell walls at xs, ys, zs) where `filled` says, as one closed surface:
// only the faces between a filled and an empty cell, each quad with its own four vertices.
Mesh Cells(const std::vector<float>& xs, const std::vector<float>& ys, const std::vector<float>& zs,
           const std::function<bool(int, int, int)>& filled) {
    const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1,
              nz = static_cast<int>(zs.size()) - 1;
    auto full = [&](int i, int j, int k) {
        return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz && filled(i, j, k);
    };
    Mesh m;
    std::vector<int32_t> tris;
    auto quad = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 d) {  // counter-clockwise from outside
        const int32_t base = static_cast<int32_t>(m.vertices.size());
        const Vector3 n = Normalize(Cross(b - a, c - a));
        for (const Vector3& p : {a, b, c, d}) {
            m.vertices.push_back(p);
            m.normals.push_back(n);
            m.uv.emplace_back(p.x + p.z, p.y);
        }
        tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                if (!full(i, j, k)) continue;
                const float x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1], z0 = zs[k],
                            z1 = zs[k + 1];
                if (!full(i + 1, j, k))
                    quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});
                if (!full(i - 1, j, k))
                    quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});
                if (!full(i, j + 1, k))
                    quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});
                if (!full(i, j - 1, k))
                    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});
                if (!full(i, j, k + 1))
                    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});
                if (!full(i, j, k - 1))
                    quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});
            }
    m.subMeshes.assign(1, tris);
    m.RecalculateBounds();
    return m;
}

// A solid as convex parts, each adding (+1) or taking away (-1) its section: the independent
// reference for the area a cut opens.
struct ConvexPart {
    Mesh hull;
    double sign;
};
using Solid = std::vector<ConvexPart>;

// A block with exactly the given walls (a primitive box's walls are rounded from its centre).
Mesh Block(float x0, float x1, float y0, float y1, float z0, float z1) {
    return Cells({x0, x1}, {y0, y1}, {z0, z1}, [](int, int, int) { return true; });
}
// The square ring of eight 0.4 cubes: a 3 x 3 layer without its centre cube.
const std::vector<float> kRingWalls = {-0.6f, -0.2f, 0.2f, 0.6f};
Mesh Ring() {
    return Cells(kRingWalls, {-0.2f, 0.2f}, kRingWalls,
                 [](int i, int, int k) { return i != 1 || k != 1; });
}
Solid RingParts() {
    Solid parts;
    const auto& w = kRingWalls;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (i != 1 || k != 1)
                parts.push_back({Block(w[i], w[i + 1], -0.2f, 0.2f, w[k], w[k + 1]), 1.0});
    return parts;
}
// A picture frame: a 1.2 x 1.6 plate, 0.25 thick, with a 0.6 x 0.9 window off its centre.
Mesh Frame() {
    return Cells({-0.6f, -0.3f, 0.3f, 0.6f}, {-0.8f, -0.5f, 0.4f, 0.8f}, {-0.125f, 0.125f},
                 [](int i, int j, int) { return i != 1 || j != 1; });
}
Solid FrameParts() {
    return {{Block(-0.6f, 0.6f, -0.8f, 0.8f, -0.125f, 0.125f), 1.0},
            {Block(-0.3f, 0.3f, -0.5f, 0.4f, -0.125f, 0.125f), -1.0}};
}
Mesh Moved(Mesh m, const Vector3& by) {
    for (Vector3& v : m.vertices) v += by;
    m.RecalculateBounds();
    return m;
}

// The area of a plane's section through a convex hull: the hull of where its edges cross.
double ConvexSectionArea(const Mesh& hull, const glm::dmat4& toWorld, const glm::dvec3& p,
                         const glm::dvec3& n) {
    const glm::dvec3 helper = std::abs(n.x) < 0.9 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
    const glm::dvec3 u = glm::normalize(glm::cross(helper, n)), w = glm::cross(n, u);
    std::vector<glm::dvec2> pts;
    auto world = [&](int32_t i) {
        return glm::dvec3(toWorld * glm::dvec4(glm::dvec3(hull.vertices[i]), 1.0));
    };
    auto add = [&](const glm::dvec3& q) {
        pts.emplace_back(glm::dot(q - p, u), glm::dot(q - p, w));
    };
    const auto& t = hull.subMeshes[0];
    for (size_t i = 0; i < t.size(); ++i) {
        const glm::dvec3 a = world(t[i]), b = world(t[i % 3 == 2 ? i - 2 : i + 1]);
        const double da = glm::dot(a - p, n), db = glm::dot(b - p, n);
        if (da == 0) add(a);
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) add(a + (b - a) * (da / (da - db)));
    }
    if (pts.size() < 3) return 0.0;
    std::sort(pts.begin(), pts.end(),
              [](auto& a, auto& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<glm::dvec2> h(2 * pts.size());
    size_t k = 0;
    auto turn = [](auto& o, auto& a, auto& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    double area = 0.0;
    for (size_t i = 0; i + 1 < k; ++i) area += h[i].x * h[i + 1].y - h[i + 1].x * h[i].y;
    return 0.5 * area;
}

// What a player would see wrong after a cut: a piece with a crack or a doubled sheet, a piece
// reaching across the blade's plane, a cut face larger or smaller than the section (drawn over a
// hole, or missing a part), or a cut face with triangles of no area. Positions are compared in
// world space; `size` is the object's size there.
void ExpectCleanCut(const SlicedPieces& pieces, const glm::dvec3& p, const glm::dvec3& n,
                    double size, double sectionArea) {
    ASSERT_TRUE(pieces);
    for (GameObject* piece : {pieces.upperHull, pieces.lowerHull}) {
        const bool upper = piece == pieces.upperHull;
        SCOPED_TRACE(upper ? "upper" : "lower");
        const Mesh& mesh = *piece->GetComponent<MeshFilter>()->sharedMesh;
        EXPECT_EQ(meshcheck::ClosedProblem(mesh), "");
        const glm::dmat4 toWorld(piece->transform().localToWorldMatrix());
        auto world = [&](int32_t i) {
            return glm::dvec3(toWorld * glm::dvec4(glm::dvec3(mesh.vertices[i]), 1.0));
        };
        double worst = 0.0;
        for (size_t i = 0; i < mesh.vertices.size(); ++i)
            worst = std::max(
                worst, glm::dot(world(static_cast<int32_t>(i)) - p, n) * (upper ? -1.0 : 1.0));
        EXPECT_LE(worst, 1e-5 * size) << "a vertex on the wrong side of the plane";
        double capArea = 0.0;
        int flat = 0;
        const auto& cap = mesh.subMeshes.back();
        for (size_t i = 0; i + 2 < cap.size(); i += 3) {
            const glm::dvec3 a = world(cap[i]), b = world(cap[i + 1]), c = world(cap[i + 2]);
            const double area = 0.5 * glm::length(glm::cross(b - a, c - a));
            capArea += area;
            // Three points in a row: a corner within a millionth of a straight angle.
            for (const auto& [x, y, z] :
                 {std::tuple(a, b, c), std::tuple(b, c, a), std::tuple(c, a, b)})
                flat += glm::dot(y - x, z - x) < 0.0 &&
                        2.0 * area <= 1e-6 * glm::distance(x, y) * glm::distance(x, z);
        }
        EXPECT_EQ(flat, 0) << "cut-face triangles without area";
        EXPECT_NEAR(capArea, sectionArea, 1e-4 * sectionArea) << "the cut face is not the section";
    }
}

struct SeenCase {
    const char* what;
    std::function<Mesh()> mesh;
    std::function<Solid()> parts;
    Vector3 point, normal;
    Vector3 parentScale{1.f};
    Quaternion rotation = kIdentity;  // of the object under its parent
};
std::ostream& operator<<(std::ostream& os, const SeenCase& c) {
    return os << c.what;
}

class CutAsSeen : public ::testing::TestWithParam<SeenCase> {
  protected:
    Engine engine;
    MaterialPtr cut = std::make_shared<Material>("cut");
};

// Slices `mesh` placed under a parent and checks the pieces against the convex parts' section.
// Planes along faces make the parts' sections ambiguous (a face between two parts is counted by
// both, a face on a hole by the part behind it), so the reference is the smaller of the sections
// a hair to either side: where the solid lies on both sides of the plane.
bool SliceAndCheck(Engine& engine, const MaterialPtr& cut, const Mesh& mesh, const Solid& parts,
                   const Vector3& parentScale, const Quaternion& rotation, const Vector3& point,
                   const Vector3& normal) {
    GameObject& parent = engine.CreateGameObject("Stand");
    parent.transform().localScale = parentScale;
    GameObject& object = engine.CreateGameObject("Prop", &parent.transform());
    object.transform().localRotation = rotation;
    object.AddComponent<MeshFilter>().sharedMesh = std::make_shared<Mesh>(mesh);
    const glm::dmat4 toWorld(object.transform().localToWorldMatrix());
    glm::dvec3 lo(1e300), hi(-1e300);
    for (const Vector3& v : mesh.vertices) {
        const glm::dvec3 w(toWorld * glm::dvec4(glm::dvec3(v), 1.0));
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
    }
    const double size = glm::distance(lo, hi);
    const glm::dvec3 p(point), n = glm::normalize(glm::dvec3(normal));
    double area = std::numeric_limits<double>::infinity();
    for (const double side : {-1e-9, 1e-9}) {
        double a = 0.0;
        for (const ConvexPart& part : parts)
            a += part.sign * ConvexSectionArea(part.hull, toWorld, p + n * (side * size), n);
        area = std::min(area, a);
    }
    const SlicedPieces pieces = MeshSlicer::SliceInstantiate(object, point, normal, cut);
    engine.DestroyImmediate(&parent);
    if (!pieces) {
        EXPECT_LT(area, 1e-6 * size * size) << "a plane across the mesh made no pieces";
        return false;
    }
    ExpectCleanCut(pieces, p, n, size, area);
    engine.DestroyImmediate(pieces.upperHull);
    engine.DestroyImmediate(pieces.lowerHull);
    return true;
}

TEST_P(CutAsSeen, PiecesAreClosedOnTheirSidesAndTheCutFaceIsTheSection) {
    const SeenCase& c = GetParam();
    EXPECT_TRUE(SliceAndCheck(engine, cut, c.mesh(), c.parts(), c.parentScale, c.rotation, c.point,
                              c.normal))
        << "the plane missed";
}

Solid Whole(Mesh m) {
    return {{std::move(m), 1.0}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutAsSeen,
    ::testing::Values(
        // Nearly along the top, through a top corner; the section's hole touches its outline at
        // the hole's corner.
        SeenCase{"ring_hole_touching_the_outline",
                 Ring,
                 RingParts,
                 {0.199999988f, 0.200000003f, -0.600000024f},
                 {0.0142633272f, 0.99979645f, 0.0142633272f}},
        SeenCase{"ring_steep_through_the_hole",
                 Ring,
                 RingParts,
                 {0.196832716f, 0.0920078009f, 0.420279622f},
                 {0.539418697f, -0.84203738f, 0.000581766886f}},
        SeenCase{"ring_along_the_hole_walls", Ring, RingParts, {0.2f, 0, 0}, {1, 0, 0}},
        SeenCase{"ring_flat_through_the_middle", Ring, RingParts, {0, 0, 0}, {0, 1, 0}},
        SeenCase{
            "frame_across_the_window", Frame, FrameParts, {0.05f, 0.1f, 0.02f}, {0.3f, 0.2f, 1}},
        SeenCase{"frame_through_the_window_corners",
                 Frame,
                 FrameParts,
                 {-0.3f, -0.5f, 0},
                 {0.9f, -0.6f, 0.2f}},
        // Scaled (2, 1, 0.5) above an object turned by 40 degrees: a shear no placement holds.
        SeenCase{"sheared_parent_box",
                 [] { return Primitives::Box(); },
                 [] { return Whole(Primitives::Box()); },
                 {0.1f, 0.05f, 0},
                 {1, 0.3f, 0.2f},
                 {2, 1, 0.5f},
                 AngleAxis(40, {0, 0, 1})},
        SeenCase{"sheared_parent_ring",
                 Ring,
                 RingParts,
                 {0.1f, 0.05f, 0.1f},
                 {0.2f, 1, 0.7f},
                 {2, 1, 0.5f},
                 AngleAxis(40, {1, 1, 0})},
        // Meshes far from their own origin: a shallow cut that clearly crosses, and oblique ones.
        SeenCase{"box_at_x_1000_shallow",
                 [] {
                     return Primitives::Box(Vector3(1.f), {1000, 0, 0});
                 },
                 [] {
                     return Whole(Primitives::Box(Vector3(1.f), {1000, 0, 0}));
                 },
                 {1000.496f, 0, 0},
                 {1, 0, 0}},
        SeenCase{"box_at_x_1000_oblique",
                 [] {
                     return Primitives::Box(Vector3(1.f), {1000, 0, 0});
                 },
                 [] {
                     return Whole(Primitives::Box(Vector3(1.f), {1000, 0, 0}));
                 },
                 {1000.1f, 0.05f, 0},
                 {1, 0.7f, 0.4f}},
        SeenCase{"sphere_at_x_100_shallow",
                 [] {
                     return Moved(Primitives::Sphere(0.5f, 2), {100, 0, 0});
                 },
                 [] {
                     return Whole(Moved(Primitives::Sphere(0.5f, 2), {100, 0, 0}));
                 },
                 {100.4993f, 0, 0},
                 {1, 0, 0}},
        SeenCase{"sphere_at_x_100_oblique",
                 [] {
                     return Moved(Primitives::Sphere(0.5f, 2), {100, 0, 0});
                 },
                 [] {
                     return Whole(Moved(Primitives::Sphere(0.5f, 2), {100, 0, 0}));
                 },
                 {100.05f, 0.1f, 0},
                 {0.9f, 0.4f, 0.2f}},
        // Just under a cone's tip, where the section's corners crowd together.
        SeenCase{"cone_just_under_the_tip",
                 [] { return Primitives::Cone(); },
                 [] { return Whole(Primitives::Cone()); },
                 {0, 0.4999f, 0},
                 {0.05f, 1, 0.02f}},
        // Steep planes through or near the tip also cross the base's spokes in a row of points.
        SeenCase{"cone_steep_through_the_tip",
                 [] { return Primitives::Cone(); },
                 [] { return Whole(Primitives::Cone()); },
                 {0, 0.5f, 0},
                 {-0.97876f, 0.021309f, 0.2039f}},
        SeenCase{"cone_steep_near_the_tip",
                 [] { return Primitives::Cone(); },
                 [] { return Whole(Primitives::Cone()); },
                 {0, 0.489349f, 0},
                 {-0.561393f, 0.028852f, 0.827047f}}),
    [](const auto& info) { return std::string(info.param.what); });

// Hundreds of seeded planes through the holed meshes: at random, through a vertex, square to an
// axis on a grid, through three vertices. A failure names its plane and replays with the seed.
TEST(CutAsSeenRandom, HoledMeshesCutCleanlyEveryWay) {
    Engine engine;
    const MaterialPtr cut = std::make_shared<Material>("cut");
    Rng rng(15'2026);
    const struct {
        const char* name;
        Mesh mesh;
        Solid parts;
    } shapes[] = {{"ring", Ring(), RingParts()}, {"frame", Frame(), FrameParts()}};
    for (const auto& shape : shapes) {
        for (int i = 0; i < 400; ++i) {
            const Bounds& b = shape.mesh.bounds;
            Vector3 point =
                b.center + b.extents * Vector3(rng.Range(-1.f, 1.f), rng.Range(-1.f, 1.f),
                                               rng.Range(-1.f, 1.f));
            Vector3 normal = rng.OnUnitSphere();
            auto vertex = [&] {
                return shape.mesh
                    .vertices[rng.Range(0, static_cast<int>(shape.mesh.vertices.size()))];
            };
            if (i % 4 == 1) point = vertex();
            if (i % 4 == 2) {
                normal = Vector3(0.f);
                normal[rng.Range(0, 3)] = 1.f;
                point = glm::round(point * 20.f) / 20.f;  // often along rows of vertices and faces
            }
            if (i % 4 == 3) {  // through three corners: rows of points in line everywhere
                point = vertex();
                const Vector3 across = Cross(vertex() - point, vertex() - point);
                if (Magnitude(across) > 1e-3f) normal = across;
            }
            std::ostringstream trace;
            trace << std::setprecision(9) << shape.name << " plane " << i << " point (" << point.x
                  << ", " << point.y << ", " << point.z << ") normal (" << normal.x << ", "
                  << normal.y << ", " << normal.z << ")";
            SCOPED_TRACE(trace.str());
            SliceAndCheck(engine, cut, shape.mesh, shape.parts, Vector3(1.f), kIdentity, point,
                          normal);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace platform
