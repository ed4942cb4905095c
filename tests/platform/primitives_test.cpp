// Primitive meshes: closed, facing out, the sizes asked for; meshes and primitives in content.
#include "platform/primitives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh_checks.h"
#include "platform/content.h"
#include "platform/render.h"

namespace platform {
namespace {

constexpr double kPi = 3.14159265358979;

// One table row. The build pointer takes lambdas without captures, so each mesh is made inside the
// test body rather than when the table is registered, and the same checks run on each shape.
struct PrimitiveCase {
    const char* name;
    Mesh (*build)();
    Vector3 min, max;      // expected bounds
    double volume;         // expected enclosed volume
    // Multiplied by volume before use: the Capsule row expects about 2.094 with 0.02, so it
    // accepts roughly 0.042 either way.
    double volumeTolerance;  // relative: round shapes are polygons
    int triangles;         // expected count, or -1
};

// GoogleTest prints the parameter through this when a case fails; without it the output would be
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const PrimitiveCase& c) { return os << c.name; }

class PrimitiveShapes : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(PrimitiveShapes, AreClosedFaceOutAndHaveTheirSize) {
    const PrimitiveCase& c = GetParam();
    const Mesh m = c.build();
    // These three are fatal because the code below reads subMeshes[0] and indexes normals with
    // vertex indices.
    ASSERT_EQ(m.subMeshCount(), 1);
    ASSERT_EQ(m.normals.size(), m.vertices.size());
    ASSERT_EQ(m.uv.size(), m.vertices.size());
    EXPECT_EQ(meshcheck::ClosedProblem(m), "");
    EXPECT_NEAR(meshcheck::SignedVolume(m), c.volume, c.volume * c.volumeTolerance);
    if (c.triangles >= 0) {
        EXPECT_EQ(static_cast<int>(m.subMeshes[0].size() / 3), c.triangles);
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(m.bounds.min()[axis], c.min[axis], 1e-5);
        EXPECT_NEAR(m.bounds.max()[axis], c.max[axis], 1e-5);
    }
    // Every face and every corner normal points away from the centre, and corner normals agree
    // with their faces (smooth where smooth, split where hard).
    const auto& t = m.subMeshes[0];
    for (size_t i = 0; i < t.size(); i += 3) {
        const Vector3 a = m.vertices[t[i]], b = m.vertices[t[i + 1]], d = m.vertices[t[i + 2]];
        // Left unnormalised: its length is twice the triangle's area, and the dot products below
        // need only its sign. Slivers of almost no area are skipped because their direction is
        // meaningless.
        const Vector3 n = Cross(b - a, d - a);
        if (Magnitude(n) < 1e-9f) continue;
        const Vector3 centroid = (a + b + d) / 3.f;
        // Measured from the centre of the bounds, not the origin: OffCentreBox has a face on x =
        // 0, where a dot product taken from the origin would be 0 and fail. The test holds for
        // convex shapes; a correct concave one could fail it.
        ASSERT_GT(Dot(n, centroid - m.bounds.center), 0.f) << "triangle " << i / 3;
        for (int k = 0; k < 3; ++k) ASSERT_GT(Dot(m.normals[t[i + k]], n), 0.f) << "triangle " << i / 3;
    }
    for (const auto& n : m.normals) EXPECT_NEAR(Magnitude(n), 1.f, 1e-5f);
}

// Area of a regular n-gon inscribed in a circle of radius r, as n triangles of area r * r * sin(2
// * pi / n) / 2. For r = 0.5 and n = 24 it gives 0.7765 against 0.7854 for the circle, a gap of
// over 1%, so the cylinder and cone rows can use a tolerance of 1e-5 only with this.
double RegularPolygonArea(double r, int n) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

// Geodesic spheres have 20 * 4^s triangles, hence 20, 320, 1280 and 5120, and their tolerance
// shrinks as they near the true ball. The icosahedron's bounds stop at 0.850651 because no corner
// lies on an axis. CapsuleThatIsASphere asks for a height of 0.5, less than its diameter of 1, and
// expects a full sphere. Names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PrimitiveShapes,
    ::testing::Values(
        PrimitiveCase{"Box", [] { return Primitives::Box({1, 2, 3}); }, {-0.5f, -1, -1.5f}, {0.5f, 1, 1.5f}, 6.0, 1e-6, 12},
        PrimitiveCase{"OffCentreBox", [] { return Primitives::Box({2, 2, 2}, {1, 0, 0}); }, {0, -1, -1}, {2, 1, 1}, 8.0, 1e-6, 12},
        PrimitiveCase{"Cylinder", [] { return Primitives::Cylinder(0.5f, 2.f, 24); }, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f},
                      RegularPolygonArea(0.5, 24) * 2.0, 1e-5, 24 * 4},
        PrimitiveCase{"Cone", [] { return Primitives::Cone(1.f, 3.f, 32); }, {-1, -1.5f, -1}, {1, 1.5f, 1},
                      RegularPolygonArea(1.0, 32) * 3.0 / 3.0, 1e-5, 64},
        PrimitiveCase{"Capsule", [] { return Primitives::Capsule(0.5f, 3.f, 24, 8); }, {-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f},
                      kPi * 0.25 * 2.0 + 4.0 / 3.0 * kPi * 0.125, 0.02, -1},
        PrimitiveCase{"CapsuleThatIsASphere", [] { return Primitives::Capsule(0.5f, 0.5f, 16, 6); }, {-0.5f, -0.5f, -0.5f},
                      {0.5f, 0.5f, 0.5f}, 4.0 / 3.0 * kPi * 0.125, 0.06, -1},
        PrimitiveCase{"LatitudeSphere", [] { return Primitives::LatitudeSphere(1.f, 32, 16); }, {-1, -1, -1}, {1, 1, 1},
                      4.0 / 3.0 * kPi, 0.02, 32 * 14 * 2 + 64},
        PrimitiveCase{"Icosahedron", [] { return Primitives::Sphere(1.f, 0); }, {-0.850651f, -0.850651f, -0.850651f}, {0.850651f, 0.850651f, 0.850651f},
                      2.536, 0.01, 20},
        PrimitiveCase{"Sphere320", [] { return Primitives::Sphere(0.5f, 2); }, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f},
                      4.0 / 3.0 * kPi * 0.125, 0.05, 320},
        PrimitiveCase{"Sphere1280", [] { return Primitives::Sphere(0.5f, 3); }, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f},
                      4.0 / 3.0 * kPi * 0.125, 0.02, 1280},
        PrimitiveCase{"Sphere5120", [] { return Primitives::Sphere(0.5f, 4); }, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f},
                      4.0 / 3.0 * kPi * 0.125, 0.005, 5120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Primitives, GeodesicSphereRepeatsVerticesOnlyAlongTheTextureSeam) {
    const Mesh m = Primitives::Sphere(1.f, 3);
    // 642 distinct points; copies along the seam carry u shifted by one turn, and each pole has
    // one per triangle, so no triangle's u spans the seam.
    EXPECT_GT(m.vertices.size(), 642u);
    // The upper limit catches a mesh that shares nothing: 1280 triangles with their own corners
    // would have 3840 vertices and still pass the lower limit.
    EXPECT_LT(m.vertices.size(), 642u + 128u);
    const auto& t = m.subMeshes[0];
    for (size_t i = 0; i < t.size(); i += 3) {
        const float u0 = m.uv[t[i]].x, u1 = m.uv[t[i + 1]].x, u2 = m.uv[t[i + 2]].x;
        // A triangle crossing the seam without shifted copies would have u values such as 0.97 and
        // 0.02, a spread of 0.95, and would smear the whole texture across itself.
        EXPECT_LT(std::max({u0, u1, u2}) - std::min({u0, u1, u2}), 0.5f) << "triangle " << i / 3;
    }
}

TEST(Primitives, ShapesFromContentAreCheckedAndBuilt) {
    Engine engine;
    const Json doc = Json::parse(R"({"objects": [
        {"name": "Crate", "components": [
            {"type": "MeshFilter", "mesh": {"primitive": "box", "size": [1, 2, 1]}},
            {"type": "MeshRenderer", "materials": [{"color": "#FF0000"}]}]},
        {"name": "Ball", "components": [
            {"type": "MeshFilter", "mesh": {"primitive": "sphere", "radius": 2, "subdivisions": 3}}]},
        {"name": "Pole", "components": [{"type": "MeshFilter", "mesh": "cylinder"}]},
        {"name": "Tri", "components": [{"type": "MeshFilter", "mesh":
            {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, 1, 2]}}]}]})");
    LoadSceneDocument(engine, doc, "scenes/shapes.json");
    // The name must belong to an object in doc with a MeshFilter, since both lookups are
    // dereferenced directly.
    auto meshOf = [&](const char* name) { return engine.Find(name)->GetComponent<MeshFilter>()->sharedMesh; };
    EXPECT_EQ(meshOf("Crate")->bounds.size(), Vector3(1, 2, 1));
    EXPECT_EQ(meshOf("Ball")->subMeshes[0].size(), 1280u * 3u);
    EXPECT_NEAR(meshOf("Ball")->bounds.extents.x, 2.f, 1e-5f);
    // Named by a bare string, the cylinder takes its default size: 1 across and 2 high.
    EXPECT_EQ(meshOf("Pole")->bounds.size(), Vector3(1, 2, 1));
    EXPECT_EQ(meshOf("Tri")->normals.size(), 3u);  // recalculated
    auto* renderer = engine.Find("Crate")->GetComponent<MeshRenderer>();
    ASSERT_EQ(renderer->sharedMaterials.size(), 1u);
    // Six hex digits carry no alpha, and the colour is expected to come out opaque.
    EXPECT_EQ(renderer->sharedMaterial()->color, Color(1, 0, 0, 1));
}

struct BadMesh {
    const char* json;
    // Appended to the path of the mesh value; empty means the error points at the mesh value
    // itself.
    const char* path;  // where the error points
};

std::ostream& operator<<(std::ostream& os, const BadMesh& c) { return os << c.json; }

class BadMeshContent : public ::testing::TestWithParam<BadMesh> {};

TEST_P(BadMeshContent, IsAContentErrorNamingTheField) {
    Engine engine;
    // The row's text is pasted in unquoted, so it must be a complete JSON value; a mesh name
    // brings its own quotes.
    const std::string text = std::string(R"({"objects": [{"name": "A", "components": [{"type": "MeshFilter", "mesh": )") +
                             GetParam().json + "}]}]}";
    try {
        LoadSceneDocument(engine, Json::parse(text), "scenes/bad.json");
        // Reached only if loading succeeds. FAIL records the failure and returns, and an exception
        // of another type is not caught here, so it fails the test too.
        FAIL() << "no error";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.file(), "scenes/bad.json");
        EXPECT_EQ(e.jsonPath(), std::string("/objects/0/components/0/mesh") + GetParam().path) << e.what();
    }
}

// Paths go as deep as the fault allows: index 2 with only two vertices is reported at that
// element, while a list of two indices, not a multiple of three, is reported as the whole
// sub-mesh. An unknown key such as colour is an error at the key itself.
INSTANTIATE_TEST_SUITE_P(
    Table, BadMeshContent,
    ::testing::Values(BadMesh{R"({"primitive": "box", "size": [0, 1, 1]})", "/size"},
                      BadMesh{R"({"primitive": "sphere", "subdivisions": 9})", "/subdivisions"},
                      BadMesh{R"({"primitive": "cylinder", "segments": 2})", "/segments"},
                      BadMesh{R"({"primitive": "torus"})", "/primitive"},
                      BadMesh{R"({"primitive": "box", "colour": 1})", "/colour"},
                      BadMesh{R"("no_such_mesh")", ""},
                      BadMesh{R"({"vertices": [[0,0,0],[1,0,0]], "triangles": [0, 1, 2]})", "/triangles/2"},
                      BadMesh{R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "subMeshes": [[0, 1, 2], [0, 1]]})", "/subMeshes/1"},
                      BadMesh{R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "normals": [[0,0,1]], "triangles": [0,1,2]})", "/normals"}));

TEST(CombineMeshes, PlacesEachMeshAndKeepsItsFacesOutside) {
    const Mesh box = Primitives::Box(Vector3(1.f));
    Mesh combined;
    Matrix4x4 moved = glm::translate(Matrix4x4(1.f), Vector3(3, 0, 0));
    // The negative x scale has determinant -2: it doubles the volume and reverses the winding, so
    // the combined faces must be flipped to stay outside.
    Matrix4x4 mirrored = glm::scale(Matrix4x4(1.f), Vector3(-2, 1, 1));
    // With false each entry keeps its own sub-mesh; the call further down omits the argument and
    // gets a single one.
    combined.CombineMeshes({{&box, 0, Matrix4x4(1.f)}, {&box, 0, moved}, {&box, 0, mirrored}}, false);
    ASSERT_EQ(combined.subMeshCount(), 3);
    EXPECT_EQ(combined.vertices.size(), 72u);
    EXPECT_EQ(meshcheck::ClosedProblem(combined), "");
    // Volumes add even though the first box lies inside the mirrored one. Were the mirrored faces
    // left inside out, that box would count as -2 and the sum would be 0.
    EXPECT_NEAR(meshcheck::SignedVolume(combined), 1.0 + 1.0 + 2.0, 1e-5);
    EXPECT_EQ(combined.bounds.min(), Vector3(-1, -0.5f, -0.5f));
    EXPECT_EQ(combined.bounds.max(), Vector3(3.5f, 0.5f, 0.5f));
    // First vertex and count: each box has 24 vertices, four per face, so the second starts at 24
    // and the third at 48.
    EXPECT_EQ(combined.SubMeshVertexRange(1), std::make_pair(24, 24));
    // Normals follow the mirror: the +x face of the mirrored box faces -x.
    EXPECT_EQ(combined.normals[48], Vector3(-1, 0, 0));

    Mesh merged;
    // Sub-mesh -1 is expected to bring in the box's full set of triangles.
    merged.CombineMeshes({{&box, 0, Matrix4x4(1.f)}, {&box, -1, moved}});
    ASSERT_EQ(merged.subMeshCount(), 1);
    // Indices, not vertices: two boxes of 12 triangles with 3 corners each. The 72 vertices above
    // are three boxes of 24.
    EXPECT_EQ(merged.subMeshes[0].size(), 72u);
}

}  // namespace
}  // namespace platform
