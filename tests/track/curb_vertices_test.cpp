// Curb builder: profile rules (back-face vertices skipped, faces only where a triangle is shared,
// runs kept apart, other sub-meshes folded into the first), the sweep's layout, texture
// coordinates and widening, the shipped profile mesh, and the small geometry helpers.
#include "track/curb_vertices.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "mesh_checks.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/curb_vertices_geometry.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

using platform::GameObject;
using platform::LogCapture;
using platform::LogType;
using platform::Material;
using platform::Mesh;
using platform::MeshFilter;
using platform::MeshRenderer;
using platform::Ref;
using platform::Vector2;

// A profile mesh as content authors it: every point of a run gets a front (z = 0.5) and a back
// (z = -0.5) vertex, interleaved, and the points of a run are joined by quads of the run's
// sub-mesh. `skip` leaves out the quad of one edge: {sub-mesh, edge}.
Mesh ProfileMesh(const std::vector<std::vector<Vector2>>& runs,
                 std::pair<int, int> skip = {-1, -1}) {
    Mesh m;
    for (size_t r = 0; r < runs.size(); ++r) {
        // Runs never share vertices, even where they meet at the same position. In kTwoRuns the
        // first run fills vertices 0 to 5, so the second starts at base 6.
        const int base = static_cast<int>(m.vertices.size());
        std::vector<int32_t> tris;
        for (const Vector2& p : runs[r]) {
            m.vertices.emplace_back(p.x, p.y, 0.5f);
            m.vertices.emplace_back(p.x, p.y, -0.5f);
        }
        // A run of n points gives n - 1 quads. The size is cast to int so that the comparison with
        // k stays signed.
        for (int k = 0; k + 1 < static_cast<int>(runs[r].size()); ++k) {
            if (skip == std::make_pair(static_cast<int>(r), k)) continue;
            const int f0 = base + 2 * k, b0 = f0 + 1, f1 = f0 + 2, b1 = f0 + 3;
            // Only the first triangle holds both front vertices, f0 and f1; the second has just
            // f1. That first triangle is what makes two neighbouring front points count as sharing
            // one.
            tris.insert(tris.end(), {f0, f1, b0, f1, b1, b0});
        }
        // Added even when the run produced no triangles, so the sub-mesh number stays equal to the
        // run number.
        m.subMeshes.push_back(std::move(tris));
    }
    m.RecalculateNormals();
    return m;
}

// A path holder standing for any code-built road.
class FixedPath : public Path {
  public:
    // Left open to the tests so they can edit the samples in place; until it is set, path()
    // returns null.
    std::shared_ptr<VertexPath> sampled;
    const VertexPath* path() override { return sampled.get(); }
};

class CurbTest : public TrackTest {
  protected:
    // Each call makes its own road and builder, so one test can hold two curbs side by side.
    // Nothing is swept here: the test calls CreateReadVerticesV2 itself, and can change the path,
    // profile or materials first.
    CurbVertices& MakeCurb(const std::vector<Vector3>& anchors, Mesh profile) {
        auto& road = engine->CreateGameObject("Road").AddComponent<FixedPath>();
        road.sampled = std::make_shared<VertexPath>(BezierPath(anchors), nullptr, 0.3f, 1.f);
        auto& curb = engine->CreateGameObject("Curb Builder").AddComponent<CurbVertices>();
        curb.pathCreator = Ref<Path>(&road);
        curb.CurbMesh(std::make_shared<Mesh>(std::move(profile)));
        return curb;
    }
};

// Runs along +Z, where the path normal is +X and up is +Y, which makes expected positions easy to
// work out by hand.
const std::vector<Vector3> kStraight = {{0, 0, 0}, {0, 0, 40}};
// Shifts sideways by 20 between two stretches along Z, so tangents and normals differ from ring to
// ring.
const std::vector<Vector3> kBend = {{0, 0, 0}, {0, 0, 30}, {20, 0, 60}, {20, 0, 90}};
// The runs have three and four points and meet at (2, 1), which therefore appears twice among the
// seven extracted points.
const std::vector<std::vector<Vector2>> kTwoRuns = {
    {{0.5f, 1.f}, {1.f, 1.f}, {2.f, 1.f}}, {{2.f, 1.f}, {2.f, 0.f}, {1.f, 0.f}, {0.5f, 0.f}}};

// --- profile extraction ------------------------------------------------------------------------

TEST(CurbProfileTest, FrontFacePointsRunBySubMeshWithAFaceWhereTrianglesAreShared) {
    const ProTwoDShape s = CurbVertices::CreateTwoDShapeBySubMesh(ProfileMesh(kTwoRuns));
    // Back-face vertices (negative z) sit between the front ones and are all skipped.
    ASSERT_EQ(s.Vertices.size(), 7u);
    // Front vertices have the even numbers: 0, 2, 4 from the first run and 6 to 12 from the
    // second.
    EXPECT_EQ(s.VerticesIndex, std::vector<int>({0, 2, 4, 6, 8, 10, 12}));
    // The first point of the second run, at the same place as point 2 but kept as its own entry.
    EXPECT_EQ(s.Vertices[3], Vector3(2.f, 1.f, 0.5f));
    // The last point of each run starts no face: the two runs are not joined.
    EXPECT_EQ(s.SubMeshIndex, std::vector<int>({0, 0, -1, 1, 1, 1, -1}));
    EXPECT_EQ(s.FlipUv, std::vector<bool>({true, true, false, true, true, true, false}));
    // Both extremes are taken together with 0.
    EXPECT_FLOAT_EQ(s.ShapeWidth, 2.f);
    // The x values run from 0.5 to 2. Taking in 0 widens that to 0 to 2, so the width is 2 and not
    // 1.5.
    EXPECT_FLOAT_EQ(s.Center, -2.f);
}

TEST(CurbProfileTest, PointsThatShareNoTriangleGetNoFace) {
    // {1, 1} drops the quad between the second and third points of the second run, which are
    // points 4 and 5 overall. Only entry 4 loses its face; both points stay in the list.
    const ProTwoDShape s = CurbVertices::CreateTwoDShapeBySubMesh(ProfileMesh(kTwoRuns, {1, 1}));
    EXPECT_EQ(s.SubMeshIndex, std::vector<int>({0, 0, -1, 1, -1, 1, -1}));
    EXPECT_EQ(s.FlipUv, std::vector<bool>({true, true, false, true, false, true, false}));
}

TEST(CurbProfileTest, ANegativeZVertexInsideARunIsSkippedAndItsNeighboursMeet) {
    Mesh m = ProfileMesh({{{0.f, 0.f}, {1.f, 0.f}, {2.f, 0.f}, {3.f, 0.f}}});
    // Any z below zero excludes a vertex, not just the -0.5 of a real back face.
    m.vertices[2].z = -0.1f;  // the front vertex of the second point
    const ProTwoDShape s = CurbVertices::CreateTwoDShapeBySubMesh(m);
    // Vertex 2 is gone, so point 0 is now followed by the point from vertex 4, although no
    // triangle joins them.
    EXPECT_EQ(s.VerticesIndex, std::vector<int>({0, 4, 6}));
    // Points 0 and 2 share no triangle; points 2 and 3 do.
    EXPECT_EQ(s.SubMeshIndex, std::vector<int>({-1, 0, -1}));
    EXPECT_FLOAT_EQ(s.ShapeWidth, 3.f);
}

TEST(CurbProfileTest, OneEntryPerPointWhateverTheSubMeshCount) {
    // Each pass adds one more two-point run, so the expected point count is twice the number of
    // runs.
    for (size_t runs = 1; runs <= 3; ++runs) {
        std::vector<std::vector<Vector2>> r;
        for (size_t i = 0; i < runs; ++i)
            r.push_back({{static_cast<float>(i), 0.f}, {static_cast<float>(i), 1.f}});
        const ProTwoDShape s = CurbVertices::CreateTwoDShapeBySubMesh(ProfileMesh(r));
        EXPECT_EQ(s.Vertices.size(), 2 * runs);
        EXPECT_EQ(s.SubMeshIndex.size(), s.Vertices.size());
        EXPECT_EQ(s.FlipUv.size(), s.Vertices.size());
        // The last point of the whole profile has no successor and so never starts a face.
        EXPECT_EQ(s.SubMeshIndex.back(), -1);
    }
}

// --- the sweep ---------------------------------------------------------------------------------

TEST_F(CurbTest, SweepMakesSRingsOfNPointsOnANewCurbsObject) {
    // The bend gives a path of several rings, so the triangle check below covers more than one
    // gap.
    CurbVertices& curb = MakeCurb(kBend, ProfileMesh(kTwoRuns));
    auto m0 = std::make_shared<Material>("first");
    auto m1 = std::make_shared<Material>("second");
    curb.CurbMaterial(m0);
    curb.CurbMaterial2(m1);
    GameObject* curbs = curb.CreateReadVerticesV2(1.f, 10.f, 0.f);
    ASSERT_NE(curbs, nullptr);
    EXPECT_EQ(curbs->name, "Curbs");
    EXPECT_EQ(curbs->transform().parent(), nullptr);
    ExpectNear(curbs->transform().position(), Vector3(0.f));
    const Mesh& m = *curb.curbsMesh;
    EXPECT_EQ(curbs->GetComponent<MeshFilter>()->sharedMesh, curb.curbsMesh);
    EXPECT_EQ(curbs->GetComponent<MeshRenderer>()->sharedMaterials,
              (std::vector<platform::MaterialPtr>{m0, m1}));

    const int n = curb.path()->NumPoints();
    const int s = 7;
    ExpectValidMesh(m, "curbs");
    EXPECT_EQ(m.vertices.size(), static_cast<size_t>(s * n));
    ASSERT_EQ(m.subMeshCount(), 2);
    // The run of three points has 2 faces and the run of four has 3. Each face becomes two
    // triangles, or 6 indices, in each of the n - 1 gaps between rings.
    EXPECT_EQ(m.subMeshes[0].size(), static_cast<size_t>(2 * 6 * (n - 1)));
    EXPECT_EQ(m.subMeshes[1].size(), static_cast<size_t>(3 * 6 * (n - 1)));

    // Faces join point k to k + 1 of successive rings, only where the profile has a face.
    const ProTwoDShape& shape = *curb.curbMeshTowDShap;
    for (int sub = 0; sub < 2; ++sub)
        for (size_t t = 0; t < m.subMeshes[sub].size(); t += 3) {
            std::set<int> rings, points;
            for (int j = 0; j < 3; ++j) {
                // Vertices are stored ring after ring, so division by s gives the ring and the
                // remainder gives the profile point: vertex 16 is ring 2, point 2.
                rings.insert(m.subMeshes[sub][t + j] / s);
                points.insert(m.subMeshes[sub][t + j] % s);
            }
            ASSERT_EQ(rings.size(), 2u);
            EXPECT_EQ(*rings.rbegin(), *rings.begin() + 1);
            ASSERT_EQ(points.size(), 2u);
            // The lower point of the pair owns the face, so its entry must name the sub-mesh in
            // which the triangle was found.
            const int k = *points.begin();
            EXPECT_EQ(*points.rbegin(), k + 1);
            EXPECT_EQ(shape.SubMeshIndex[static_cast<size_t>(k)], sub);
        }
}

TEST_F(CurbTest, RingsFollowThePathWithUAlongTheProfileAndVAsPathTime) {
    CurbVertices& curb = MakeCurb(kBend, ProfileMesh(kTwoRuns));
    // The widening of 1.5 and the lift of -0.6 both differ from the neutral 1 and 0, so leaving
    // either out would show.
    curb.CreateReadVerticesV2(1.5f, 10.f, -0.6f);
    const Mesh& m = *curb.curbsMesh;
    const VertexPath& p = *curb.path();
    const auto& pts = curb.curbMeshTowDShap->Vertices;
    const size_t s = pts.size();
    // Profile distances between successive points: 0.5, 1, 0 (the runs meet), 1, 1, 0.5.
    const float u[7] = {0.f, 0.025f, 0.075f, 0.075f, 0.125f, 0.175f, 0.2f};
    for (int i = 0; i < p.NumPoints(); ++i) {
        // This order of the cross product gives up: for tangent +Z and normal +X it yields +Y.
        const Vector3 up = glm::cross(p.GetTangent(i), p.GetNormal(i));
        for (size_t j = 0; j < s; ++j) {
            const size_t v = static_cast<size_t>(i) * s + j;
            // Profile x goes against the normal and is the only widened part; profile z is not
            // used at all. Point (2, 1) lands 3 to the side and 1 - 0.6 = 0.4 above the path
            // point.
            const Vector3 expected =
                p.GetPoint(i) + up * -0.6f - p.GetNormal(i) * (pts[j].x * 1.5f) + up * pts[j].y;
            ExpectNear(m.vertices[v], expected);
            EXPECT_NEAR(m.uv[v].x, u[j], 1e-6f);
            EXPECT_FLOAT_EQ(m.uv[v].y, p.times[static_cast<size_t>(i)]);
        }
    }
    EXPECT_FLOAT_EQ(m.uv.back().y, 1.f);
}

TEST_F(CurbTest, WideningStretchesAcrossTheRoadOnly) {
    CurbVertices& narrow = MakeCurb(kBend, ProfileMesh(kTwoRuns));
    narrow.CreateReadVerticesV2(1.f, 10.f, 0.f);
    // Built from the same anchors and profile, so vertex v means the same ring and profile point
    // in both meshes.
    CurbVertices& wide = MakeCurb(kBend, ProfileMesh(kTwoRuns));
    wide.CreateReadVerticesV2(3.f, 10.f, 0.f);
    const Mesh& a = *narrow.curbsMesh;
    const Mesh& b = *wide.curbsMesh;
    const VertexPath& p = *narrow.path();
    const size_t s = narrow.curbMeshTowDShap->Vertices.size();
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (size_t v = 0; v < a.vertices.size(); ++v) {
        // Integer division gives the ring; both offsets are then measured from that ring's own
        // path point.
        const int i = static_cast<int>(v / s);
        const Vector3 da = a.vertices[v] - p.GetPoint(i), db = b.vertices[v] - p.GetPoint(i);
        const Vector3 side = p.GetNormal(i), up = glm::cross(p.GetTangent(i), side);
        EXPECT_NEAR(glm::dot(db, side), 3.f * glm::dot(da, side), 1e-4f);
        EXPECT_NEAR(glm::dot(db, up), glm::dot(da, up), 1e-4f);
        // Every ring lies in the plane across the path, with no shift along the tangent.
        EXPECT_NEAR(glm::dot(db, p.GetTangent(i)), 0.f, 1e-4f);
        // Texture coordinates come from the profile before widening, so they match exactly.
        EXPECT_EQ(a.uv[v], b.uv[v]);
    }
}

TEST_F(CurbTest, FaceWindingFollowsTheProfileFlag) {
    CurbVertices& curb = MakeCurb(kStraight, ProfileMesh({{{0.f, 0.f}, {1.f, 0.f}}}));
    // A shape set by hand is used as it is, because the sweep extracts one from the profile mesh
    // only when none is present. This gives one face of each flag side by side.
    curb.curbMeshTowDShap = std::make_shared<ProTwoDShape>(
        std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, std::vector<int>{0, 1, 2},
        std::vector<int>{0, 0, -1}, std::vector<bool>{true, false, false}, 2.f, -2.f);
    curb.CreateReadVerticesV2(1.f, 10.f, 0.f);
    const auto& tris = curb.curbsMesh->subMeshes[0];
    // Two faces of 6 indices fill a single gap, so the straight path was sampled to just two
    // rings.
    ASSERT_EQ(tris.size(), 12u);
    const int s = 3;
    // With s = 3, the flagged face is (4, 3, 0) and (1, 4, 0), and the unflagged one is (1, 4, 5)
    // and (1, 5, 2).
    EXPECT_EQ(std::vector<int32_t>(tris.begin(), tris.begin() + 6),
              std::vector<int32_t>({s + 1, s, 0, 1, s + 1, 0}));
    EXPECT_EQ(std::vector<int32_t>(tris.begin() + 6, tris.end()),
              std::vector<int32_t>({1, s + 1, s + 2, 1, s + 2, 2}));
    // The two windings face opposite ways.
    EXPECT_LT(glm::dot(FaceNormal(*curb.curbsMesh, 0, 0), FaceNormal(*curb.curbsMesh, 0, 2)), 0.f);
}

TEST_F(CurbTest, FacesOfOtherSubMeshesLandInTheFirst) {
    // Runs of two, three and four points have 1, 2 and 3 faces, so each sub-mesh can be recognised
    // by its count.
    CurbVertices& curb =
        MakeCurb(kStraight, ProfileMesh({{{0.f, 0.f}, {1.f, 0.f}},
                                         {{1.f, 0.f}, {1.f, 1.f}, {1.f, 2.f}},
                                         {{2.f, 0.f}, {3.f, 0.f}, {4.f, 0.f}, {5.f, 0.f}}}));
    curb.CreateReadVerticesV2(1.f, 10.f, 0.f);
    EXPECT_EQ(curb.curbMeshTowDShap->SubMeshIndex,
              std::vector<int>({0, -1, 1, 1, -1, 2, 2, 2, -1}));
    const Mesh& m = *curb.curbsMesh;
    // The curb mesh has two sub-meshes even though the profile has three. The extracted shape
    // still records the number 2, so the folding happens during the sweep.
    ASSERT_EQ(m.subMeshCount(), 2);
    EXPECT_EQ(m.subMeshes[0].size(), (1u + 3u) * 6u);  // sub-mesh 0 and sub-mesh 2 faces
    EXPECT_EQ(m.subMeshes[1].size(), 2u * 6u);
}

TEST_F(CurbTest, ASingleVertexPathGivesOneRingAndNoFaces) {
    CurbVertices& curb = MakeCurb(kStraight, ProfileMesh(kTwoRuns));
    auto* road = static_cast<FixedPath*>(curb.pathCreator.get());
    VertexPath& p = *road->sampled;
    // All per-vertex lists are cut to the same length, because the sweep reads them by one shared
    // index.
    for (auto* v : {&p.localPoints, &p.localTangents, &p.localNormals}) v->resize(1);
    p.times.resize(1);
    p.cumulativeLengthAtEachVertex.resize(1);
    curb.CreateReadVerticesV2(1.f, 10.f, 0.f);
    const Mesh& m = *curb.curbsMesh;
    EXPECT_EQ(m.vertices.size(), 7u);
    // A face needs a ring on each side, so one ring of seven points gives no triangles.
    EXPECT_EQ(m.indexCount(), 0u);
    ExpectValidMesh(m, "one ring");
}

TEST_F(CurbTest, TheProfileIsKeptUntilRevalidatedAndEverySweepMakesANewObject) {
    CurbVertices& curb = MakeCurb(kStraight, ProfileMesh(kTwoRuns));
    Ref<GameObject> first(curb.CreateReadVerticesV2(1.f, 10.f, 0.f));
    const platform::MeshPtr firstMesh = curb.curbsMesh;
    // Setting another mesh does not drop the shape already extracted, so the next sweep still uses
    // the first profile.
    curb.CurbMesh(std::make_shared<Mesh>(ProfileMesh({{{0.f, 0.f}, {1.f, 0.f}}})));
    Ref<GameObject> second(curb.CreateReadVerticesV2(1.f, 10.f, 0.f));
    EXPECT_TRUE(first);  // the builder never removes its earlier objects
    EXPECT_NE(second.get(), first.get());
    EXPECT_NE(curb.curbsMesh, firstMesh);
    EXPECT_EQ(curb.curbMeshTowDShap->Vertices.size(), 7u);  // still the first profile
    // Extracts again at once from the mesh now set, which has two front points.
    curb.OnValidateCreateTwoDShape();
    EXPECT_EQ(curb.curbMeshTowDShap->Vertices.size(), 2u);
}

TEST_F(CurbTest, WithoutAnyProfileTheCurbsStayEmpty) {
    LogCapture log;
    CurbVertices& curb = MakeCurb(kStraight, Mesh());
    // Removes the empty mesh given above, so the sweep has neither a shape nor a mesh to extract
    // one from.
    curb.CurbMesh(nullptr);
    GameObject* curbs = curb.CreateReadVerticesV2(1.f, 10.f, 0.f);
    // The object is created all the same; only its mesh is empty, and a single warning is logged.
    ASSERT_NE(curbs, nullptr);
    EXPECT_TRUE(curb.curbsMesh->vertices.empty());
    EXPECT_EQ(log.Count(LogType::Warning), 1u);
}

// The shipped profile: an asphalt top between two curbs, closed underneath, every face pointing
// out of the cross-section once swept.
TEST_F(CurbTest, ShippedProfileSweepsIntoAnOutwardFacingCurbRoad) {
    auto profile = platform::Resources::Load<Mesh>("meshes/curb_profile");
    ASSERT_NE(profile, nullptr);
    const ProTwoDShape shape = CurbVertices::CreateTwoDShapeBySubMesh(*profile);
    ASSERT_EQ(shape.Vertices.size(), 11u);
    // Three asphalt points give 2 faces and eight curb points give 7; each run ends in -1.
    EXPECT_EQ(shape.SubMeshIndex, std::vector<int>({0, 0, -1, 1, 1, 1, 1, 1, 1, 1, -1}));
    // The runs meet where the asphalt ends, so the cross-section is closed.
    EXPECT_EQ(shape.Vertices[2], shape.Vertices[3]);
    EXPECT_EQ(shape.Vertices[0], shape.Vertices[10]);
    EXPECT_FLOAT_EQ(shape.ShapeWidth, 2.f);

    CurbVertices& curb = MakeCurb(kStraight, *profile);
    const float w = 2.2f;
    // The lift of -0.6 is already part of the heights checked below: asphalt at 1.0 in the world
    // is 1.6 in the profile.
    curb.CreateReadVerticesV2(w, 10.f, -0.6f);
    const Mesh& m = *curb.curbsMesh;
    ExpectValidMesh(m, "shipped curb road");
    // Along +Z the path normal is +X, so profile x runs to world -X.
    for (int sub = 0; sub < 2; ++sub)
        for (int t = 0; t < static_cast<int>(m.subMeshes[sub].size() / 3); ++t) {
            const Vector3 nrm = glm::normalize(FaceNormal(m, sub, t));
            const auto& s = m.subMeshes[sub];
            // The middle of the triangle tells which part of the cross-section it belongs to.
            const Vector3 c =
                (m.vertices[s[3 * t]] + m.vertices[s[3 * t + 1]] + m.vertices[s[3 * t + 2]]) / 3.f;
            // On a straight road along Z, swept faces run parallel to the path, so no normal may
            // lean along it.
            EXPECT_NEAR(nrm.z, 0.f, 1e-5f);
            // Sorts the faces: a mostly vertical normal means a top or the bottom, anything else a
            // side.
            if (std::abs(nrm.y) > 0.5f) {
                // Tops face up (asphalt at 1.0, curb tops at 1.25), the bottom (at 0) down.
                EXPECT_EQ(nrm.y > 0.f, c.y > 0.5f) << sub << "/" << t;
            } else if (std::abs(std::abs(c.x) - w) < 1e-3f) {
                // The product is positive when the normal points away from the centre line, on the
                // left and right sides alike.
                EXPECT_GT(nrm.x * c.x, 0.f) << "outer side " << t;
            } else {
                // The inner curb faces stand at 0.8 x 2.2 = 1.76 from the centre line, and their
                // normals point back towards it.
                EXPECT_NEAR(std::abs(c.x), 0.8f * w, 1e-3f);
                EXPECT_LT(nrm.x * c.x, 0.f) << "curb face towards the road " << t;
            }
        }
    // The asphalt is sub-mesh 0 and lies flat.
    for (int32_t i : m.subMeshes[0]) EXPECT_NEAR(m.vertices[static_cast<size_t>(i)].y, 1.f, 1e-5f);
}

// --- the geometry helpers ----------------------------------------------------------------------

TEST(CurbGeometryTest, SegmentIntersection) {
    // The last point is a Vector3 because the function takes it in that form.
    struct Case {
        Vector2 p1, p2, p3;
        Vector3 p4;
        bool hit;
        Vector2 point;
    };
    // In the fourth row the two lines meet at (1.5, 1.5), which is past the end of the first
    // segment at (1, 1), so it is no hit.
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0, 9}, true, {1, 1}},  // crossing; p4's z is ignored
        {{0, 0}, {2, 0}, {1, -1}, {1, 1, 0}, true, {1, 0}},
        {{0, 0}, {2, 0}, {0, 1}, {2, 1, 0}, false, {0, 0}},  // parallel
        {{0, 0}, {1, 1}, {3, 0}, {0, 3, 0}, false, {0, 0}},  // lines meet beyond p2
        {{0, 0}, {2, 2}, {5, 0}, {4, 1, 0}, false, {0, 0}},  // beyond the second segment
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a miss has to write (0, 0) and not just leave the
        // output alone.
        Vector2 at(7.f, 7.f);
        EXPECT_EQ(Helper::LineInsterection(c.p1, c.p2, c.p3, c.p4, at), c.hit);
        EXPECT_NEAR(at.x, c.point.x, 1e-6f);
        EXPECT_NEAR(at.y, c.point.y, 1e-6f);
    }
}

TEST(CurbGeometryTest, CyclicIndicesKeepTheDividendsSign) {
    // ALoopIndex steps forward and SLoopIndex steps back, each wrapping at the ends: 3 goes to 0,
    // and 0 goes to 3.
    EXPECT_EQ(Helper::ALoopIndex(3, 4), 0);
    EXPECT_EQ(Helper::ALoopIndex(1, 4), 2);
    EXPECT_EQ(Helper::SLoopIndex(0, 4), 3);
    EXPECT_EQ(Helper::SLoopIndex(2, 4), 1);
    EXPECT_EQ(Helper::LoopIndex(3, 2, 4), 1);
    EXPECT_EQ(Helper::LoopIndex(0, -1, 4), 3);
    // One cycle length is not enough to lift -9 above zero, so the result is negative and cannot
    // be used as an index. A step from 0 to -1 still wraps to 3.
    EXPECT_EQ(Helper::LoopIndex(-9, 0, 4), -1);  // remainder with the sign of the dividend
    // This takes a percentage and returns the share: 25 percent of 200 is 50. The next one goes
    // the other way: 50 is 25 percent of 200.
    EXPECT_FLOAT_EQ(Helper::GetPercentage(200.f, 25.f), 50.f);
    EXPECT_FLOAT_EQ(Helper::GetPercentageOfNumber(200.f, 50.f), 25.f);
}

TEST(CurbGeometryTest, GroundPlaneConversionsAndPlacedPoints) {
    // The second component of a flat point is world z, not y; going back to two components drops
    // the height.
    EXPECT_EQ(Helper::ReturnVector3(Vector2(1, 2)), Vector3(1, 0, 2));
    EXPECT_EQ(Helper::ReturnVector2(Vector3(1, 2, 3)), Vector2(1, 3));
    const Line line{{1, 2}, {3, 4}};
    EXPECT_EQ(line.P0(), Vector3(1, 0, 2));
    EXPECT_EQ(line.P1(), Vector3(3, 0, 4));
    const OrientedPoint byEuler(Vector3(1, 2, 3), Vector3(0, 90, 0));
    // Angles are in degrees; 90 about Y turns +Z into +X, as the next check shows.
    ExpectSameRotation(byEuler.Rotation, platform::Euler(0, 90, 0));
    ExpectNear(byEuler.Rotation * Vector3(0, 0, 1), Vector3(1, 0, 0));
    const OrientedPoint byQuat(Vector3(1, 2, 3), platform::kIdentity);
    EXPECT_EQ(byQuat.Position, Vector3(1, 2, 3));
    const ProMesh empty;
    EXPECT_TRUE(empty.Vertices.empty() && empty.Triangles.empty() && empty.Uvs.empty());
}

}  // namespace
}  // namespace twinblade::testing
