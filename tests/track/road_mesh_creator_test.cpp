// Road mesh builder: slab layout, winding and caps, ground-reaching bottoms, sidewalk and verge
// offsets, holders, materials and colliders, the finish object, the level markers and the curb
// road, plus the authored content that goes with it.
#include "track/road_mesh_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mesh_checks.h"
#include "platform/content.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/curb_vertices.h"
#include "track/path_creator.h"
#include "track/path_follower.h"
#include "track/road_mesh_creator_vertex_path.h"
#include "track/vertex_path_utility.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

using platform::GameObject;
using platform::LogCapture;
using platform::LogType;
using platform::Material;
using platform::MaterialPtr;
using platform::Mesh;
using platform::MeshCollider;
using platform::MeshFilter;
using platform::MeshRenderer;
using platform::Ref;

// Sampled to just its two end vertices, which keeps the expected counts and index lists short.
// With a length of 100, tiling per unit is easy to work out as well.
const std::vector<Vector3> kStraight = {{0, 0, 0}, {0, 0, 100}};
// Two turns, for tests that need more than one segment or a normal that changes along the road.
const std::vector<Vector3> kBend = {{0, 0, 0}, {0, 0, 30}, {20, 0, 60}, {20, 0, 90}};
// Ends heading along +x: the final direction differs from world +Z.
const std::vector<Vector3> kTurnRight = {{0, 0, 0}, {0, 0, 40}, {20, 0, 60}, {60, 0, 60}};

// Most tests give the builder a sampled path and call CreatePath, which builds at once; a frame is
// run just where removal or start-up matters.
class RoadMeshTest : public TrackTest {
  protected:
    static std::shared_ptr<const VertexPath> Sample(const std::vector<Vector3>& anchors) {
        return std::make_shared<VertexPath>(BezierPath(anchors), nullptr, 0.3f, 1.f);
    }
    // The caller sets its switches on the returned builder before CreatePath; nothing has been
    // built yet when this returns.
    RoadMeshCreatorVertexPath& MakeBuilder(const std::vector<Vector3>& anchors) {
        auto& builder =
            engine->CreateGameObject("Road Builder").AddComponent<RoadMeshCreatorVertexPath>();
        builder.vertexPath = Sample(anchors);
        return builder;
    }
    // On a straight road along +Z the path normal is +X, so x is the sideways distance. Blocks of
    // vertices can be picked out because each strip is stored in one piece.
    static std::vector<float> Xs(const Mesh& m, size_t first, size_t count) {
        std::vector<float> xs;
        for (size_t i = first; i < first + count; ++i) xs.push_back(m.vertices[i].x);
        return xs;
    }
    // Both helpers dereference the iterator they find, so the list must not be empty.
    static float Min(const std::vector<float>& v) { return *std::min_element(v.begin(), v.end()); }
    static float Max(const std::vector<float>& v) { return *std::max_element(v.begin(), v.end()); }
};

// --- the slab ----------------------------------------------------------------------------------

struct CapCase {
    bool closeOnStart, closeOnEnd;
};

class SlabCapsTest : public RoadMeshTest, public ::testing::WithParamInterface<CapCase> {};

// The index buffer keeps room for both caps whatever the switches say. An open end leaves its six
// indices at 0, which gives triangles without area and the same buffer size in all four cases.
TEST_P(SlabCapsTest, TwoVertexPathLayoutAndReservedCapSlots) {
    auto& b = MakeBuilder(kStraight);
    ASSERT_EQ(b.vertexPath->NumPoints(), 2);
    b.closeOnStart = GetParam().closeOnStart;
    b.closeOnEnd = GetParam().closeOnEnd;
    b.CreatePath();
    const Mesh& m = *b.mesh();
    ExpectValidMesh(m, "slab");
    // Two path vertices give two rings of eight, 0 to 15, followed by the cap slots 16 to 23.
    EXPECT_EQ(m.vertices.size(), 24u);  // 8 per path vertex + 8 cap slots
    ASSERT_EQ(m.subMeshCount(), 3);
    ASSERT_EQ(m.subMeshes[0].size(), 18u);  // 6 for the segment, 12 reserved for the caps
    EXPECT_EQ(m.subMeshes[1].size(), 6u);
    EXPECT_EQ(m.subMeshes[2].size(), 12u);
    // After the six indices of the one segment come six for the start cap and six for the end cap.
    const std::vector<int32_t> start(m.subMeshes[0].begin() + 6, m.subMeshes[0].begin() + 12);
    const std::vector<int32_t> end(m.subMeshes[0].begin() + 12, m.subMeshes[0].end());
    const std::vector<int32_t> none(6, 0);
    // The start cap uses slots 16 to 19 and the end cap 20 to 23. Their triangles turn in opposite
    // directions because the two ends face opposite ways.
    EXPECT_EQ(start,
              GetParam().closeOnStart ? std::vector<int32_t>({16, 17, 18, 17, 19, 18}) : none);
    EXPECT_EQ(end, GetParam().closeOnEnd ? std::vector<int32_t>({20, 22, 21, 21, 22, 23}) : none);
    // A closed end faces away from the road: -T at the start, +T at the end.
    if (GetParam().closeOnStart) {
        // Triangles 0 and 1 are the segment's top, 2 and 3 the start cap, 4 and 5 the end cap.
        EXPECT_LT(FaceNormal(m, 0, 2).z, 0.f);
    }
    if (GetParam().closeOnEnd) {
        EXPECT_GT(FaceNormal(m, 0, 4).z, 0.f);
    }
}

INSTANTIATE_TEST_SUITE_P(Caps, SlabCapsTest,
                         ::testing::Values(CapCase{false, false}, CapCase{true, false},
                                           CapCase{false, true}, CapCase{true, true}));

TEST_F(RoadMeshTest, SlabFacesOutwardsAndFlipSideReversesTopUndersideAndSides) {
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipSide" : "default");
        auto& b = MakeBuilder(kStraight);
        b.flipSide = flip;
        b.CreatePath();
        const Mesh& m = *b.mesh();
        // Index 8 is the first vertex of the second ring, so these two triangles join the top edge
        // of ring 0 to that of ring 1.
        const std::vector<int32_t> firstTop(m.subMeshes[0].begin(), m.subMeshes[0].begin() + 6);
        // flipSide swaps the first and last index of each triangle: 0, 8, 1 becomes 1, 8, 0 and 1,
        // 8, 9 becomes 9, 8, 1.
        EXPECT_EQ(firstTop, flip ? std::vector<int32_t>({1, 8, 0, 9, 8, 1})
                                 : std::vector<int32_t>({0, 8, 1, 1, 8, 9}));
        // On a level road along +Z the normal points to +X: top up, underside down, the left side
        // (-X) and the right side (+X) outwards, all turned round by flipSide.
        const float s = flip ? -1.f : 1.f;
        for (int t = 0; t < 2; ++t) {
            EXPECT_GT(s * FaceNormal(m, 0, t).y, 0.f);
            // Submesh 1 is the underside. Submesh 2 holds both sides, the left one in its first
            // two triangles and the right one in the next two.
            EXPECT_LT(s * FaceNormal(m, 1, t).y, 0.f);
            EXPECT_LT(s * FaceNormal(m, 2, t).x, 0.f);
            EXPECT_GT(s * FaceNormal(m, 2, t + 2).x, 0.f);
        }
        // The shading normals agree with the default winding whatever flipSide says.
        EXPECT_EQ(m.normals[0], Vector3(0, 1, 0));
        // Each corner is stored once per face it belongs to, with that face's normal: slots 0 and
        // 1 are the top, 2 and 3 the underside, 4 and 5 the upper corners of the sides.
        EXPECT_EQ(m.normals[2], Vector3(0, -1, 0));
        EXPECT_EQ(m.normals[4], Vector3(-1, 0, 0));
        EXPECT_EQ(m.normals[5], Vector3(1, 0, 0));
    }
}

TEST_F(RoadMeshTest, SlabWithBothCapsIsClosedOnABendingClimbingRoad) {
    // The heights rise to 5 and fall again while the road bends, so rings are tilted and turned
    // against each other; a level straight road would hide gaps between them.
    const std::vector<Vector3> hill = {{0, 0, 0}, {0, 2, 30}, {15, 5, 60}, {30, 1, 90}};
    struct Case {
        const char* name;
        bool flipSide, planXZ;
    };
    for (const Case& c : {Case{"default", false, false}, Case{"flipSide", true, false},
                          Case{"planXZ", false, true}}) {
        auto& b = MakeBuilder(hill);
        ASSERT_GT(b.vertexPath->NumPoints(), 4);
        // Both caps are needed: with one end open the surface has a rim and encloses no volume.
        b.closeOnStart = b.closeOnEnd = true;
        b.flipSide = c.flipSide;
        b.planXZ = c.planXZ;
        // Takes effect in the planXZ case alone. It lies below the lowest anchor, so there the
        // slab has to reach down to it along its whole length.
        b.planXZpositionY = -3.f;
        b.CreatePath();
        ExpectValidMesh(*b.mesh(), c.name);
        // The sign of the volume follows the winding: positive when the faces point outwards,
        // negative when they point inwards.
        const double volume = ExpectClosedSurface(*b.mesh(), c.name);
        if (c.flipSide)
            EXPECT_LT(volume, 0.0) << c.name;  // the same surface turned inside out
        else
            EXPECT_GT(volume, 0.0) << c.name;
    }
}

TEST_F(RoadMeshTest, SlabWithoutCapsIsOpenAtBothEnds) {
    auto& b = MakeBuilder(kBend);
    b.CreatePath();
    const Mesh& m = *b.mesh();
    ExpectValidMesh(m, "open slab");
    // The faces have their own copies of shared corners, so vertices are merged by position first.
    // Otherwise the seams between top and sides would count as open edges.
    const std::vector<int> id = WeldByPosition(m);
    std::map<std::pair<int, int>, int> edges;
    for (const auto& sub : m.subMeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            const int v[3] = {id[sub[i]], id[sub[i + 1]], id[sub[i + 2]]};
            // The empty cap slots and other triangles that collapse after merging have no area,
            // and their edges would spoil the count.
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
            // The smaller index goes first, so the edge from 3 to 7 and the edge from 7 to 3 are
            // counted as the same one.
            for (int k = 0; k < 3; ++k)
                ++edges[{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])}];
        }
    int boundary = 0;
    // An edge inside the surface belongs to two triangles; one counted once lies on a rim.
    for (const auto& [e, count] : edges) boundary += count == 1;
    EXPECT_EQ(boundary, 8);  // the four edges of each open end
}

TEST_F(RoadMeshTest, PlanXZReachesDownToTheGroundButNeverLifts) {
    struct Case {
        float roadY;
        bool planXZ;
        float expectedBottom;
    };
    const float thickness = 0.15f;
    // From height 0 the underside goes down to -3. A road at -5 is already below the ground level,
    // so it keeps its own thickness and ends at -5.15 instead of being pulled up.
    for (const Case& c : {Case{0.f, true, -3.f}, Case{-5.f, true, -5.f - thickness},
                          Case{0.f, false, -thickness}}) {
        SCOPED_TRACE(c.roadY);
        auto& b = MakeBuilder({{0, c.roadY, 0}, {0, c.roadY, 60}});
        b.planXZ = c.planXZ;
        b.planXZpositionY = -3.f;
        // With both ends closed the cap slots form the third ring checked below, and the caps must
        // reach as deep as the slab or a gap would stay under them.
        b.closeOnStart = b.closeOnEnd = true;
        b.CreatePath();
        const Mesh& m = *b.mesh();
        for (int ring = 0; ring < 3; ++ring) {  // two path vertices and the cap slots
            // Slots 0, 1, 4 and 5 are the upper corners of a ring, once for the top and once for
            // the sides; 2, 3, 6 and 7 are the lower ones.
            for (int k : {0, 1, 4, 5}) EXPECT_NEAR(m.vertices[8 * ring + k].y, c.roadY, 1e-5f);
            for (int k : {2, 3, 6, 7})
                EXPECT_NEAR(m.vertices[8 * ring + k].y, c.expectedBottom, 1e-5f);
        }
    }
}

TEST_F(RoadMeshTest, FlipNormalNegatesEveryShadingNormalOnly) {
    auto& plain = MakeBuilder(kBend);
    plain.closeOnStart = plain.closeOnEnd = true;
    plain.CreatePath();
    // A second builder is needed because a builder writes each build into the same mesh, which
    // would overwrite the plain result.
    auto& flipped = MakeBuilder(kBend);
    flipped.closeOnStart = flipped.closeOnEnd = true;
    flipped.flipNormal = true;
    flipped.CreatePath();
    const Mesh& a = *plain.mesh();
    const Mesh& f = *flipped.mesh();
    ASSERT_EQ(a.normals.size(), f.normals.size());
    for (size_t i = 0; i < a.normals.size(); ++i) EXPECT_EQ(f.normals[i], -a.normals[i]) << i;
    // Unlike flipSide, flipNormal leaves the winding alone, so the faces still point the same way
    // and just the shading changes.
    EXPECT_EQ(f.subMeshes, a.subMeshes);
    EXPECT_EQ(f.vertices, a.vertices);
}

TEST_F(RoadMeshTest, SlabFollowsThePlacedHolderWithItsTextureAlongThePathAndTheOffset) {
    // The road's holder is moved, turned and tilted: the slab is built in world coordinates.
    TestRoad& road = MakeRoad(kBend);
    road.transform().SetPosition({3, 1, -4});
    road.transform().SetEulerAngles({10, 40, 0});
    // The holder is placed before the step that builds its path, so the path's points already
    // include the move and both turns.
    engine->Step();
    auto& b = engine->CreateGameObject("Builder").AddComponent<RoadMeshCreatorVertexPath>();
    b.vertexPath = road.vertexPath;
    b.offsetP = Vector3(1, 2, 3);
    b.thickness = 0.5f;
    b.CreatePath();
    const Mesh& m = *b.mesh();
    const VertexPath& p = *b.vertexPath;
    for (int i = 0; i < p.NumPoints(); ++i) {
        const size_t r = static_cast<size_t>(8 * i);
        const Vector3 right = p.GetNormal(i);
        // Tangent cross normal gives the up direction of the ring; on a level road that is +Z
        // cross +X, which is +Y. Here it is tilted with the holder.
        const Vector3 up = glm::cross(p.GetTangent(i), right);
        // The slab reaches its road width, 0.4 by default, to each side of the path. The offset is
        // added in world axes and does not turn with the road.
        ExpectNear(m.vertices[r], p.GetPoint(i) - right * 0.4f + Vector3(1, 2, 3));
        ExpectNear(m.vertices[r + 1], p.GetPoint(i) + right * 0.4f + Vector3(1, 2, 3));
        // Thickness is measured along the ring's own up axis, so the underside of a tilted road is
        // not straight below its top.
        ExpectNear(m.vertices[r + 2], m.vertices[r] - up * 0.5f);
        ExpectNear(m.normals[r], up);
        ExpectNear(m.normals[r + 5], right);
        EXPECT_EQ(m.vertices[r + 5], m.vertices[r + 1]);
        // The texture runs with the path's times, which makes its spacing follow distance along
        // the road and not the vertex count.
        EXPECT_FLOAT_EQ(m.uv[r].y, p.times[static_cast<size_t>(i)]);
        EXPECT_EQ(m.uv[r + 1], platform::Vector2(1.f, p.times[static_cast<size_t>(i)]));
        EXPECT_EQ(m.uv[r + 6], platform::Vector2(0.f, 1.f));
    }
}

// --- sidewalks and verges ----------------------------------------------------------------------

TEST_F(RoadMeshTest, RoadWidth44SlabSidewalksAndVergesSitAtTheirOffsets) {
    auto& b = MakeBuilder({{0, 0, 0}, {0, 0, 50}});
    // With this width the slab spans 4.4 to each side. Sidewalks start at half the width, 2.2, and
    // are 0.4 wide, so they end at 2.6, where the verges begin and run to 3.0.
    b.roadWidth = 4.4f;
    b.useSidewalk = true;
    b.useGazon = true;
    b.CreatePath();
    const int n = b.vertexPath->NumPoints();
    ASSERT_EQ(n, 2);

    const Mesh& slab = *b.mesh();
    // Only the 8 * n ring vertices are measured; the cap slots behind them are left out.
    EXPECT_NEAR(Min(Xs(slab, 0, 8 * n)), -4.4f, 1e-5f);
    EXPECT_NEAR(Max(Xs(slab, 0, 8 * n)), 4.4f, 1e-5f);

    // The right sidewalk (+X, the path normal) first, then the left one, then 16 cap vertices.
    const Mesh& walk = *b.meshWalk();
    ExpectValidMesh(walk, "sidewalks");
    // Eight vertices per path vertex for each sidewalk, plus four for each of the four caps: 16 *
    // 2 + 16 = 48.
    ASSERT_EQ(walk.vertices.size(), static_cast<size_t>(16 * n + 16));
    ASSERT_EQ(walk.subMeshCount(), 1);
    // Per segment each sidewalk has three faces of two triangles, so 18 indices and 36 for both.
    // Four caps of two triangles add 24, which makes 60 here.
    EXPECT_EQ(walk.subMeshes[0].size(), static_cast<size_t>(36 * (n - 1) + 24));
    const size_t block = static_cast<size_t>(8 * n);
    EXPECT_NEAR(Min(Xs(walk, 0, block)), 2.2f, 1e-5f);
    EXPECT_NEAR(Max(Xs(walk, 0, block)), 2.6f, 1e-5f);
    EXPECT_NEAR(Min(Xs(walk, block, block)), -2.6f, 1e-5f);
    EXPECT_NEAR(Max(Xs(walk, block, block)), -2.2f, 1e-5f);
    // Works out to 0.496 for the upper edge, and to 0.016 for the lower one two lines on.
    const float top = 0.1f + 0.99f * 0.4f;
    EXPECT_NEAR(walk.vertices[0].y, top, 1e-5f);
    EXPECT_NEAR(walk.vertices[2].y, top - 1.2f * 0.4f, 1e-5f);
    // Sidewalk caps face away from the road at either end.
    const auto& tris = walk.subMeshes[0];
    // The caps follow the strips in the same submesh, so with one segment the first cap triangle
    // is number 12.
    const int firstCap = 36 * (n - 1) / 3;
    EXPECT_LT(FaceNormal(walk, 0, firstCap).z, 0.f);
    // The first two cap triangles close the start of one sidewalk and the next two its end, hence
    // the step of 2.
    EXPECT_GT(FaceNormal(walk, 0, firstCap + 2).z, 0.f);
    // Caps have vertices of their own, starting behind both strips at 16 * 2 = 32, so they can be
    // shaded flat.
    EXPECT_EQ(tris[static_cast<size_t>(3 * firstCap)], 16 * n);
    // The sidewalk tops face up.
    EXPECT_GT(FaceNormal(walk, 0, 0).y, 0.f);

    const Mesh& gazon = *b.meshGazon();
    ExpectValidMesh(gazon, "verges");
    // A verge is a flat ribbon with two vertices per path vertex on each side of the road, and it
    // has no caps.
    ASSERT_EQ(gazon.vertices.size(), static_cast<size_t>(4 * n));
    EXPECT_EQ(gazon.subMeshes[0].size(), static_cast<size_t>(12 * (n - 1)));
    EXPECT_NEAR(Min(Xs(gazon, 0, 2 * n)), 2.6f, 1e-5f);
    EXPECT_NEAR(Max(Xs(gazon, 0, 2 * n)), 3.0f, 1e-5f);
    EXPECT_NEAR(Min(Xs(gazon, 2 * n, 2 * n)), -3.0f, 1e-5f);
    EXPECT_NEAR(Max(Xs(gazon, 2 * n, 2 * n)), -2.6f, 1e-5f);
    for (const auto& v : gazon.vertices) EXPECT_NEAR(v.y, 0.1f, 1e-5f);
    // Both ribbons are checked in full: the left one mirrors the right one, and with the same
    // index order it would face down.
    for (int t = 0; t < static_cast<int>(gazon.subMeshes[0].size() / 3); ++t)
        EXPECT_GT(FaceNormal(gazon, 0, t).y, 0.f) << t;
}

TEST_F(RoadMeshTest, SidewalkAndVergeStripsNeverJoinAcrossTheRoadOnABend) {
    auto& b = MakeBuilder(kBend);
    b.roadWidth = 4.4f;
    b.useSidewalk = b.useGazon = true;
    b.CreatePath();
    const int n = b.vertexPath->NumPoints();
    // With two vertices there would be a single segment; more are needed to test the joints along
    // each strip.
    ASSERT_GT(n, 2);
    // Every triangle stays within one strip (or one cap): no face spans the road.
    auto strip = [](int index, int perStrip) { return index / perStrip; };
    const auto& w = b.meshWalk()->subMeshes[0];
    for (size_t i = 0; i < w.size(); i += 3) {
        // Indices below 8 * n are the right sidewalk, those below 16 * n the left one, and the
        // caps behind them count as block 2. With n = 10 that is 0 to 79, 80 to 159 and 160 to
        // 175.
        const int s = std::min(strip(w[i], 8 * n), 2);
        EXPECT_EQ(std::min(strip(w[i + 1], 8 * n), 2), s);
        EXPECT_EQ(std::min(strip(w[i + 2], 8 * n), 2), s);
    }
    const auto& g = b.meshGazon()->subMeshes[0];
    for (size_t i = 0; i < g.size(); i += 3) {
        // No limit is needed here, since the verge mesh holds its two strips of 2 * n vertices and
        // nothing after them.
        EXPECT_EQ(strip(g[i], 2 * n), strip(g[i + 1], 2 * n));
        EXPECT_EQ(strip(g[i], 2 * n), strip(g[i + 2], 2 * n));
    }
    ExpectValidMesh(*b.meshWalk(), "sidewalks");
    ExpectValidMesh(*b.meshGazon(), "verges");
}

// --- holders, materials, colliders --------------------------------------------------------------

TEST_F(RoadMeshTest, HoldersAreNamedChildrenAtTheOriginReusedByEveryBuild) {
    auto& b = MakeBuilder(kBend);
    // The builder is moved and turned on purpose. The meshes are in world coordinates, so the
    // holders must stand at the world origin although their parent does not.
    b.transform().SetPosition({5, 1, -2});
    b.transform().SetEulerAngles({0, 30, 0});
    b.useSidewalk = b.useGazon = true;
    b.CreatePath();
    GameObject* road = b.meshHolder();
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->name, "Road Mesh Holder");
    EXPECT_EQ(b.meshHolderWalk()->name, "Road Mesh sideWalk");
    EXPECT_EQ(b.objGazon()->name, "Road Mesh Gazon");
    for (GameObject* h : {road, b.meshHolderWalk(), b.objGazon()}) {
        EXPECT_EQ(h->transform().parent(), &b.transform()) << h->name;
        // This is the world position; the local one has to cancel out the parent's placement, or
        // the road would be shifted by it a second time.
        ExpectNear(h->transform().position(), Vector3(0.f));
        ExpectSameRotation(h->transform().rotation(), platform::kIdentity);
        ASSERT_NE(h->GetComponent<MeshFilter>(), nullptr);
        ASSERT_NE(h->GetComponent<MeshRenderer>(), nullptr);
    }
    EXPECT_EQ(road->GetComponent<MeshFilter>()->sharedMesh, b.mesh());
    EXPECT_EQ(b.meshRoadRenderer(), road->GetComponent<MeshRenderer>());
    EXPECT_EQ(b.meshHolderWalkRenderer(), b.meshHolderWalk()->GetComponent<MeshRenderer>());

    // Kept to compare identities: whoever shares the mesh sees the new road without being handed
    // another mesh.
    const Mesh* meshBefore = b.mesh().get();
    b.vertexPath = Sample(kStraight);
    b.CreatePath();
    EXPECT_EQ(b.meshHolder(), road);
    EXPECT_EQ(b.mesh().get(), meshBefore);  // rebuilt in place
    EXPECT_EQ(b.mesh()->vertices.size(), 24u);
    // Road, sidewalks and verges. A build that added holders instead of finding the old ones would
    // leave six.
    EXPECT_EQ(b.transform().childCount(), 3);
}

TEST_F(RoadMeshTest, AHolderClearedThisFrameIsReplacedNotBuiltInto) {
    auto& b = MakeBuilder(kBend);
    b.useSidewalk = true;
    b.CreatePath();
    // These references turn false when the objects are really gone, which lets the test tell the
    // frame of the request from the removal itself.
    Ref<GameObject> road(b.meshHolder());
    Ref<GameObject> walk(b.meshHolderWalk());
    // A level clear removes the builder's children at the end of the frame...
    platform::Destroy(road.get());
    platform::Destroy(walk.get());
    // ...and the next road is built in the same frame.
    b.vertexPath = Sample(kStraight);
    // The old holders are still children under the same names at this moment. Building into them
    // would make the new road vanish with them at the end of the frame.
    b.CreatePath();
    // Compared before the step, while the old objects can still be reached through their
    // references.
    EXPECT_NE(b.meshHolder(), road.get());
    EXPECT_NE(b.meshHolderWalk(), walk.get());
    engine->Step();
    EXPECT_FALSE(road);
    ASSERT_NE(b.meshHolder(), nullptr);
    EXPECT_EQ(b.meshHolder()->GetComponent<MeshFilter>()->sharedMesh, b.mesh());
    EXPECT_EQ(b.mesh()->vertices.size(), 24u);
    EXPECT_EQ(b.meshHolderWalk()->GetComponent<MeshCollider>()->sharedMesh, b.meshWalk());
    // Just the two new holders are left: the old ones are gone and the new ones were not swept
    // away with them.
    EXPECT_EQ(b.transform().childCount(), 2);
}

TEST_F(RoadMeshTest, SlabMaterialsAreOneRoadCopyTwiceAndAnUndersideCopy) {
    auto& b = MakeBuilder(kStraight);
    auto road = std::make_shared<Material>("asphalt");
    auto under = std::make_shared<Material>("under");
    auto walk = std::make_shared<Material>("walk");
    b.roadMaterial = road;
    b.undersideMaterial = under;
    b.walkSideMaterial = walk;
    b.useSidewalk = true;
    // 0.25 repeats per unit on a road of 100 units gives the 25 expected below.
    b.textureTilingParDistance = 0.25f;
    b.CreatePath();
    // A reference to the renderer's live list, so it changes with the next build; the later part
    // takes a copy before it builds again.
    const auto& mats = b.meshRoadRenderer()->sharedMaterials;
    ASSERT_EQ(mats.size(), 3u);
    // The renderer must get copies, because the tiling is written to the material and would
    // otherwise reach every road that uses the same asset.
    EXPECT_NE(mats[0], road);
    EXPECT_NE(mats[1], under);
    // The order follows the submeshes: top, underside, sides. Top and sides share one copy, so a
    // change to the road's material shows on both.
    EXPECT_EQ(mats[0], mats[2]);
    EXPECT_EQ(mats[0]->name, "asphalt");
    EXPECT_EQ(mats[1]->name, "under");
    EXPECT_EQ(mats[0]->mainTextureScale, platform::Vector2(1.f, 25.f));
    EXPECT_EQ(road->mainTextureScale, platform::Vector2(1.f, 1.f));  // the asset is untouched
    const auto& walkMats = b.meshHolderWalkRenderer()->sharedMaterials;
    ASSERT_EQ(walkMats.size(), 1u);
    EXPECT_NE(walkMats[0], walk);
    EXPECT_EQ(walkMats[0]->mainTextureScale, platform::Vector2(1.f, 25.f));

    // Without an underside material the renderer keeps what it had.
    const auto before = mats;
    b.undersideMaterial = nullptr;
    b.roadMaterial = std::make_shared<Material>("other");
    // The three materials are set together or not at all, so without an underside even a new road
    // material is not taken over.
    b.CreatePath();
    EXPECT_EQ(b.meshRoadRenderer()->sharedMaterials, before);
}

TEST_F(RoadMeshTest, SidewalkAndVergeCollidersFollowTheirSwitches) {
    for (bool colliders : {true, false}) {
        auto& b = MakeBuilder(kBend);
        b.useSidewalk = b.useGazon = true;
        // Both switches are set before the build, as the colliders are added or left out while it
        // runs.
        b.sidewalkUseCollider = b.gazonUseCollider = colliders;
        b.CreatePath();
        auto* walk = b.meshHolderWalk()->GetComponent<MeshCollider>();
        auto* gazon = b.objGazon()->GetComponent<MeshCollider>();
        if (!colliders) {
            EXPECT_EQ(walk, nullptr);
            EXPECT_EQ(gazon, nullptr);
            continue;
        }
        ASSERT_NE(walk, nullptr);
        ASSERT_NE(gazon, nullptr);
        EXPECT_EQ(walk->sharedMesh, b.meshWalk());
        EXPECT_EQ(gazon->sharedMesh, b.meshGazon());
        // The strips are bent, and a convex hull around one would also fill the space inside the
        // bend.
        EXPECT_FALSE(walk->convex);
        b.CreatePath();  // a rebuild keeps the one collider
        std::vector<MeshCollider*> all;
        // Counts the components on the holder, since a second collider added by the rebuild would
        // not show in GetComponent.
        b.meshHolderWalk()->GetComponents(all);
        EXPECT_EQ(all.size(), 1u);
    }
}

TEST_F(RoadMeshTest, SidewalksThatComeWithTheCurbRoadAreNotBuilt) {
    auto& b = MakeBuilder(kBend);
    auto& cube = engine->CreateGameObject("Cube");
    auto& cubeRenderer = cube.AddComponent<MeshRenderer>();
    b.SetCube(Ref<GameObject>(&cube));
    b.useSidewalk = true;
    // Takes precedence over useSidewalk: no holder is made, and the renderer of the cube set above
    // is reported as the sidewalk renderer.
    b.sideWalkByCurbVertice = true;
    b.CreatePath();
    EXPECT_EQ(b.meshHolderWalk(), nullptr);
    EXPECT_EQ(b.transform().Find("Road Mesh sideWalk"), nullptr);
    EXPECT_EQ(b.meshHolderWalkRenderer(), &cubeRenderer);
}

TEST_F(RoadMeshTest, EachBuildLogsInitAndABuilderWithoutAPathIgnoresTheRequest) {
    LogCapture log;
    auto& b = engine->CreateGameObject("Builder").AddComponent<RoadMeshCreatorVertexPath>();
    b.CreatePath();
    // A request without a path must return before it logs or creates a holder.
    EXPECT_EQ(log.Count(LogType::Info), 0u);
    EXPECT_EQ(b.transform().childCount(), 0);
    b.vertexPath = Sample(kStraight);
    b.PathUpdated();  // the vertex-path builder only builds on request
    EXPECT_EQ(b.meshHolder(), nullptr);
    b.CreatePath();
    EXPECT_TRUE(log.Has(LogType::Info, "init"));
    EXPECT_NE(b.meshHolder(), nullptr);
}

TEST_F(RoadMeshTest, APathOfMoreVerticesThanARoadTakesBuildsNothingAndSaysSo) {
    // A straight road sampled every 0.1 unit, one vertex past the most: its sidewalks would be
    // a collider of more triangles than Bullet numbers in one mesh.
    const int n = RoadMeshCreator::kMaxPathVertices + 1;
    // The sampled data is filled in by hand, because sampling a straight line would give two
    // vertices and here the exact number matters.
    VertexPathUtility::PathSplitData split;
    for (int i = 0; i < n; ++i) {
        split.vertices.push_back({0.f, 0.f, 0.1f * static_cast<float>(i)});
        split.tangents.push_back({0.f, 0.f, 1.f});
        split.cumulativeLength.push_back(0.1f * static_cast<float>(i));
        // The bounds have to take in each point, as they are handed to the path together with the
        // vertices.
        split.minMax.AddValue(split.vertices.back());
    }
    // The two anchors of the line belong to the first and the last sampled vertex, so this must
    // agree with the curve built next.
    split.anchorVertexMap = {0, n - 1};
    const BezierPath line({{0.f, 0.f, 0.f}, {0.f, 0.f, 0.1f * static_cast<float>(n - 1)}});
    auto& builder = engine->CreateGameObject("Long Road").AddComponent<RoadMeshCreatorVertexPath>();
    builder.useSidewalk = true;
    // split is moved into the path and must not be used after this.
    builder.vertexPath = std::make_shared<VertexPath>(line, std::move(split), nullptr);
    LogCapture log;
    builder.CreatePath();
    EXPECT_TRUE(log.Has(LogType::Error,
                        "RoadMeshCreator on 'Long Road': the path has 170001 vertices, more than "
                        "a road is built along (170000); no road is built"));
    // The refusal comes before any holder is made, so no empty road objects are left in the scene.
    EXPECT_EQ(builder.meshHolder(), nullptr);
    EXPECT_EQ(builder.meshHolderWalk(), nullptr);
}

TEST_F(RoadMeshTest, AuthoredBuilderRebuildsAlongItsPathCreatorOnTriggerUpdate) {
    auto& go = engine->CreateGameObject("Section");
    auto& creator = go.AddComponent<PathCreator>();
    creator.SetBezierPath(BezierPath(kBend));
    auto& b = go.AddComponent<RoadMeshCreator>();
    // TriggerUpdate without a path creator must do nothing quietly; the creator on the same object
    // is not picked up by itself.
    b.TriggerUpdate();
    EXPECT_EQ(b.meshHolder(), nullptr);  // no path holder set: nothing to build along
    b.pathCreator = Ref<PathCreator>(&creator);
    b.TriggerUpdate();
    ASSERT_NE(b.mesh(), nullptr);
    // Eight vertices for each path vertex and eight cap slots, the same layout as for the builder
    // that is handed its path.
    EXPECT_EQ(b.mesh()->vertices.size(), static_cast<size_t>(8 * creator.path()->NumPoints() + 8));
    EXPECT_EQ(b.path(), creator.path());
}

TEST_F(RoadMeshTest, ACopiedSectionBuildsItsOwnMeshesAndLeavesTheOriginalAlone) {
    auto& go = engine->CreateGameObject("Section");
    auto& creator = go.AddComponent<PathCreator>();
    creator.SetBezierPath(BezierPath(kBend));
    auto& b = go.AddComponent<RoadMeshCreator>();
    b.pathCreator = Ref<PathCreator>(&creator);
    b.useSidewalk = true;
    b.TriggerUpdate();
    // Shared pointers hold on to the original meshes, so they can be compared after the copy has
    // built its own.
    const platform::MeshPtr original = b.mesh();
    const platform::MeshPtr originalWalk = b.meshWalk();
    const size_t before = original->vertices.size();

    GameObject& copy = engine->Instantiate(go);
    // The copy gets another road on purpose: 24 vertices against the bend's larger count shows
    // which mesh was written.
    copy.GetComponent<PathCreator>()->SetBezierPath(BezierPath(kStraight));
    auto* c = copy.GetComponent<RoadMeshCreator>();
    ASSERT_NE(c, nullptr);
    c->TriggerUpdate();
    EXPECT_EQ(c->meshHolder()->transform().parent(), &copy.transform());
    // Builds rewrite a mesh in place, so a copy that kept the original's pointer would put its
    // road into the original's renderer and collider.
    EXPECT_NE(c->mesh(), original);
    EXPECT_NE(c->meshWalk(), originalWalk);
    EXPECT_EQ(c->mesh()->vertices.size(), 24u);
    EXPECT_EQ(c->meshHolder()->GetComponent<MeshFilter>()->sharedMesh, c->mesh());
    EXPECT_EQ(c->meshHolderWalk()->GetComponent<MeshCollider>()->sharedMesh, c->meshWalk());
    // The size taken before the copy was made must still hold, which proves that the original mesh
    // was not written to.
    EXPECT_EQ(original->vertices.size(), before);
    EXPECT_EQ(b.meshHolder()->GetComponent<MeshFilter>()->sharedMesh, original);
    EXPECT_EQ(b.meshHolderWalk()->GetComponent<MeshCollider>()->sharedMesh, originalWalk);
}

TEST_F(RoadMeshTest, DestroyingTheBuilderRaisesOnDestroyed) {
    auto& b = MakeBuilder(kStraight);
    int calls = 0;
    b.onDestroyed.Subscribe([&] { ++calls; });
    // Destroyed at once instead of at the end of the frame, so the call can be counted without
    // running a step. The handler refers to the local counter and runs while that still exists.
    platform::DestroyImmediate(&b.gameObject());
    EXPECT_EQ(calls, 1);
}

// --- finish object and level markers ------------------------------------------------------------

TEST_F(RoadMeshTest, FinishObjectStandsFiftyBeforeTheEndAndWrapsOnShortRoads) {
    GameObject& gate = engine->CreateTemplate("Finish");
    // The renderer sits on a child and the gate itself has none, so the builder has to search
    // below the finish object to find it.
    GameObject& banner = engine->CreateGameObject("Banner", &gate.transform());
    banner.AddComponent<MeshRenderer>();
    struct Case {
        float length, expectedZ;
    };
    // 120 - 50 is 70. On 30 units the result is -20, which wraps round by the length of the road
    // to 10.
    for (const Case& c : {Case{120.f, 70.f}, Case{30.f, 10.f}}) {
        SCOPED_TRACE(c.length);
        auto& b = MakeBuilder({{0, 0, 0}, {0, 0, c.length}});
        b.addFinalPathObj = true;
        b.SetGeneratorFinalPathOb(Ref<GameObject>(&gate));
        b.CreatePath();
        GameObject* finish = b.gObjPathFinal();
        ASSERT_NE(finish, nullptr);
        EXPECT_NE(finish, &gate);
        // Being a child of the road's holder, the finish object goes away when that holder is
        // removed.
        EXPECT_EQ(finish->transform().parent(), &b.meshHolder()->transform());
        ExpectNear(finish->transform().position(), Vector3(0, 0, c.expectedZ));
        // Upright and facing along the road.
        ExpectNear(finish->transform().forward(), Vector3(0, 0, 1));
        ExpectNear(finish->transform().up(), Vector3(0, 1, 0));
        ASSERT_NE(b.meshFinalPathObRenderer(), nullptr);
        EXPECT_EQ(b.meshFinalPathObRenderer()->gameObject().name, "Banner");
        EXPECT_EQ(b.meshFinalPathObRenderer()->transform().parent(), &finish->transform());
    }
}

TEST_F(RoadMeshTest, ARebuildLeavesOneFinishObject) {
    GameObject& gate = engine->CreateTemplate("Finish");
    auto& b = MakeBuilder({{0, 0, 0}, {0, 0, 100}});
    b.addFinalPathObj = true;
    b.SetGeneratorFinalPathOb(Ref<GameObject>(&gate));
    b.CreatePath();
    // Follows the first finish object, so that its removal can be checked after the second build
    // has replaced it.
    Ref<GameObject> first(b.gObjPathFinal());
    b.vertexPath = Sample({{0, 0, 0}, {0, 0, 200}});
    b.CreatePath();
    engine->Step();
    EXPECT_FALSE(first);
    ASSERT_NE(b.gObjPathFinal(), nullptr);
    // 200 - 50: the object is placed by the new road's length and not left where the old one had
    // it.
    ExpectNear(b.gObjPathFinal()->transform().position(), Vector3(0, 0, 150));
    EXPECT_EQ(b.meshHolder()->transform().childCount(), 1);
}

TEST_F(RoadMeshTest, WithoutTheSwitchOrATemplateThereIsNoFinishObject) {
    GameObject& gate = engine->CreateTemplate("Finish");
    auto& off = MakeBuilder(kStraight);
    // A template without the switch here and the switch without a template below: either one alone
    // must give no finish object, and neither may fail.
    off.SetGeneratorFinalPathOb(Ref<GameObject>(&gate));
    off.CreatePath();
    EXPECT_EQ(off.gObjPathFinal(), nullptr);
    auto& none = MakeBuilder(kStraight);
    none.addFinalPathObj = true;
    none.CreatePath();
    EXPECT_EQ(none.gObjPathFinal(), nullptr);
    EXPECT_EQ(none.meshFinalPathObRenderer(), nullptr);
}

TEST_F(RoadMeshTest, EndMarkerTakesTheLastVertexAndSetsTheSharedEndDirection) {
    GameObject& endMarker = engine->CreateGameObject("End");
    // Markers are found by tag; the object names play no part.
    endMarker.tag = "EndOfLevel";
    GameObject& startMarker = engine->CreateGameObject("Start");
    startMarker.tag = "StartOfLevel";
    TestRoad& road = MakeRoad(kTurnRight);
    engine->Step();
    ASSERT_NE(road.vertexPath, nullptr);
    const VertexPath& p = *road.vertexPath;
    const Vector3 finalDirection = p.GetTangent(p.NumPoints() - 1);
    // The road has to end well away from world +Z, or a marker left unturned would pass the
    // direction checks.
    ASSERT_GT(finalDirection.x, 0.9f);

    auto& b = engine->CreateGameObject("Builder").AddComponent<RoadMeshCreatorVertexPath>();
    b.vertexPath = road.vertexPath;
    b.CreatePath();
    ExpectNear(endMarker.transform().position(), p.GetPoint(p.NumPoints() - 1));
    ExpectNear(endMarker.transform().forward(), finalDirection);
    ExpectNear(endMarker.transform().up(), Vector3(0, 1, 0));
    // The direction is a static member shared by all paths, which is how a follower on another
    // road can use it further down.
    ExpectNear(VertexPath::endOfVertexPathDirection, finalDirection);
    // The start marker stands on vertex 0, upright, turned to face across the road.
    ExpectNear(startMarker.transform().position(), p.GetPoint(0));
    ExpectNear(startMarker.transform().up(), Vector3(0, 1, 0));
    // Vertex 0 heads along +Z, so its normal is +X: the start marker looks sideways and not down
    // the road.
    ExpectNear(startMarker.transform().forward(), p.GetNormal(0));

    // A follower past the end of any path runs on along the road's final direction.
    TestRoad& other = MakeRoad({{0, 0, 0}, {0, 0, 10}});
    auto& rider = engine->CreateGameObject("Rider").AddComponent<PathFollower>();
    rider.pathV = Ref<Path>(&other);
    // Equal to the length of this follower's road, so it starts right at the end and has no path
    // left to follow.
    rider.distanceTravelled = 10.f;
    rider.speed = 6.f;
    rider.move = true;
    engine->Step();  // the road builds, the rider is placed
    engine->Step();
    // Measured after the two steps, so that the first placement on the road does not count as
    // movement.
    const Vector3 before = rider.transform().position();
    engine->RunFrames(30);
    const Vector3 moved = rider.transform().position() - before;
    EXPECT_GT(rider.timer(), 1.f);
    // 30 frames at 60 per second are half a second, 3 units at speed 6. They point almost along +X
    // although the rider's own road runs along +Z.
    ExpectNear(moved, finalDirection * (6.f * 30.f / 60.f), 1e-3f);
}

TEST_F(RoadMeshTest, WithoutActiveMarkersTheEndDirectionStaysAsItWas) {
    GameObject& hidden = engine->CreateGameObject("End");
    hidden.tag = "EndOfLevel";
    // An inactive marker must be treated like none at all: it is not moved, and it does not cause
    // the shared direction to be written.
    hidden.SetActive(false);
    auto& b = MakeBuilder(kTurnRight);
    b.CreatePath();
    // This path ends heading towards +X, so a build that wrote the direction in spite of the
    // hidden marker would be noticed.
    ExpectNear(VertexPath::endOfVertexPathDirection, Vector3(0, 0, 1));
    ExpectNear(hidden.transform().position(), Vector3(0.f));
}

// --- the curb road -----------------------------------------------------------------------------

TEST_F(RoadMeshTest, CurbRoadReplacesTheHolderAndGetsTheFlatCollider) {
    TestRoad& road = MakeRoad(kBend);
    // The curb builder and the road builder both use the path that this step builds.
    engine->Step();
    // The curb builder is on an object of its own, so the parent check below proves that its
    // result is moved under the road builder.
    auto& curbObject = engine->CreateGameObject("Curb Builder");
    auto& curb = curbObject.AddComponent<CurbVertices>();
    curb.pathCreator = Ref<Path>(&road);
    curb.CurbMesh(platform::Resources::Load<Mesh>("meshes/curb_profile"));
    ASSERT_NE(curb.CurbMesh(), nullptr);

    auto& b = engine->CreateGameObject("Builder").AddComponent<RoadMeshCreatorVertexPath>();
    b.vertexPath = road.vertexPath;
    b.roadWidth = 4.4f;
    // An offset on two axes, to tell whether it reaches the holder and the collider alike.
    b.offsetP = Vector3(0.5f, 0.25f, 0.f);
    b.CreatePath();  // first a slab
    Ref<GameObject> slabHolder(b.meshHolder());
    ASSERT_TRUE(slabHolder);

    auto road_ = std::make_shared<Material>("asphalt");
    auto under = std::make_shared<Material>("under");
    b.roadMaterial = road_;
    b.undersideMaterial = under;
    b.textureTilingParDistance = 0.5f;
    b.roadByCurbVertice = true;
    b.useCollider = true;
    b.flipSide = true;
    b.colliderOffser = Vector3(0, -0.1f, 0);
    // The curb builder has to be set before CreatePath, because with roadByCurbVertice on it makes
    // the road in place of the slab.
    b.SetCurbVertices(Ref<CurbVertices>(&curb));
    b.CreatePath();

    EXPECT_FALSE(slabHolder);  // destroyed at once
    GameObject* holder = b.meshHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->name, "Curbs");
    EXPECT_EQ(holder->transform().parent(), &b.transform());
    // The offset is applied by placing the holder, one unit lower than offsetP says: 0.25 - 1 =
    // -0.75.
    ExpectNear(holder->transform().localPosition, Vector3(0.5f, 0.25f - 1.f, 0.f));
    EXPECT_TRUE(curb.flipUv);
    EXPECT_EQ(b.meshRoadRenderer(), holder->GetComponent<MeshRenderer>());
    const auto& mats = b.meshRoadRenderer()->sharedMaterials;
    // Two materials here against the slab's three. The underside copy alone is tiled with the road
    // length, while the road copy keeps a scale of 1.
    ASSERT_EQ(mats.size(), 2u);
    EXPECT_NE(mats[0], road_);
    EXPECT_EQ(mats[0]->name, "asphalt");
    EXPECT_EQ(mats[0]->mainTextureScale, platform::Vector2(1.f, 1.f));
    EXPECT_EQ(mats[1]->name, "under");
    EXPECT_FLOAT_EQ(mats[1]->mainTextureScale.y, road.vertexPath->length * 0.5f);
    EXPECT_EQ(holder->GetComponent<MeshFilter>()->sharedMesh, curb.curbsMesh);
    ExpectValidMesh(*curb.curbsMesh, "curb road");

    // The curb profile spans the road width: +-roadWidth/2 about the centre line.
    const VertexPath& p = *road.vertexPath;
    const Mesh& cm = *curb.curbsMesh;
    // The number of points in the profile is also the size of the first ring, so the first s
    // vertices are the cross-section at path vertex 0.
    const size_t s = curb.curbMeshTowDShap->Vertices.size();
    float widest = 0.f;
    for (size_t k = 0; k < s; ++k)
        widest =
            std::max(widest, std::abs(glm::dot(cm.vertices[k] - p.GetPoint(0), p.GetNormal(0))));
    // Half of 4.4 to each side, unlike the slab, which reaches the full roadWidth. The holder's
    // offset is not part of the mesh, so the plain path point serves as the centre.
    EXPECT_NEAR(widest, 2.2f, 1e-4f);

    auto* collider = holder->GetComponent<MeshCollider>();
    ASSERT_NE(collider, nullptr);
    const Mesh& flat = *collider->sharedMesh;
    ExpectValidMesh(flat, "flat collider");
    const int n = p.NumPoints();
    // The collider is a separate flat ribbon, two vertices per path vertex, and not the curb mesh
    // with its many faces.
    ASSERT_EQ(flat.vertices.size(), static_cast<size_t>(2 * n));
    ASSERT_EQ(flat.subMeshes[0].size(), static_cast<size_t>(6 * (n - 1)));
    // Default sidewalk width plus half the road width, 2.6, so the ribbon also carries whatever
    // walks on the curbs.
    const float k = 0.4f + 2.2f;
    for (int i = 0; i < n; ++i) {
        // offsetP and colliderOffser added together: 0.25 - 0.1 = 0.15. The one unit by which the
        // holder is lowered is not part of the collider's height.
        const Vector3 c = p.GetPoint(i) + Vector3(0.5f, 0.15f, 0.f);
        ExpectNear(flat.vertices[static_cast<size_t>(2 * i)], c - p.GetNormal(i) * k);
        ExpectNear(flat.vertices[static_cast<size_t>(2 * i + 1)], c + p.GetNormal(i) * k);
    }
    // The ribbon must face up even though flipSide is on in this test.
    EXPECT_GT(FaceNormal(flat, 0, 0).y, 0.f);

    // Every curb build replaces the curb object.
    Ref<GameObject> firstCurbs(holder);
    b.CreatePath();
    // Checked without a step in between: the old curb object is destroyed at once, so two roads
    // are not present in the same frame.
    EXPECT_FALSE(firstCurbs);
    EXPECT_NE(b.meshHolder(), nullptr);
    EXPECT_EQ(b.transform().childCount(), 1);
}

TEST_F(RoadMeshTest, CurbRoadWithoutACurbBuilderBuildsNoRoad) {
    LogCapture log;
    auto& b = MakeBuilder(kStraight);
    b.roadByCurbVertice = true;
    b.useCollider = true;
    b.CreatePath();
    // There is no fallback to the slab, and useCollider must not trip over the holder that was not
    // made; a warning names the switch.
    EXPECT_EQ(b.meshHolder(), nullptr);
    EXPECT_TRUE(log.Contains(LogType::Warning, "roadByCurbVertice"));
}

// --- content -----------------------------------------------------------------------------------

TEST_F(RoadMeshTest, AuthoredRoadBuilderFromContentWithTheShippedAssets) {
    // The builder finds its path creator through the name of its own object, and the materials and
    // the gate come from the shipped assets, so this also fails when one of those is renamed.
    const platform::Json doc = platform::ParseJson(R"({
        "name": "Section",
        "components": [
            {"type": "PathCreator", "editorData": {"_bezierPath": {"anchors": [
                [0, 0, 0], [0, 0, 40], [10, 0, 60], [10, 0, 90]]}}},
            {"type": "RoadMeshCreator", "pathCreator": "Section", "roadWidth": 4.4,
             "roadMaterial": "materials/road", "undersideMaterial": "materials/road_underside",
             "useSidewalk": true, "walkSideMaterial": "materials/sidewalk",
             "useGazon": true, "gazonMaterial": "materials/verge",
             "addFinalPathObj": true, "_generatorFinalPathOb": {"template": "FinishGate"},
             "closeOnStart": true, "closeOnEnd": true, "sideWalkWidht": 0.5}
        ]})",
                                                   "section.json");
    GameObject& section = platform::LoadObjectDocument(*engine, doc, "section.json", nullptr);
    auto* b = section.GetComponent<RoadMeshCreator>();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->roadWidth, 4.4f);
    // The spelling sideWalkWidht is the name the content has to use, because fields are matched
    // exactly.
    EXPECT_FLOAT_EQ(b->sideWalkWidht, 0.5f);
    ASSERT_NE(b->roadMaterial, nullptr);
    ASSERT_TRUE(b->generatorFinalPathOb());
    // Loading alone fills in the fields; the road is built by this call, without running a frame.
    b->TriggerUpdate();
    ASSERT_NE(b->mesh(), nullptr);
    ExpectValidMesh(*b->mesh(), "slab");
    // Holds because the content switches on both caps; with the caps off the slab would be open at
    // its ends.
    ExpectClosedSurface(*b->mesh(), "slab");
    ExpectValidMesh(*b->meshWalk(), "sidewalks");
    ExpectValidMesh(*b->meshGazon(), "verges");
    ASSERT_NE(b->gObjPathFinal(), nullptr);
    EXPECT_NE(b->meshFinalPathObRenderer(), nullptr);
    // The palette: grey road, darker underside, light sidewalks, green verges.
    const auto& road = b->meshRoadRenderer()->sharedMaterials;
    ASSERT_EQ(road.size(), 3u);
    // Brightness as the eye weighs it, with green counting most, so that colours of different hue
    // can be compared by one number.
    auto luminance = [](const platform::Color& c) {
        return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    };
    // Index 1 is the underside in the order top, underside, sides.
    EXPECT_LT(luminance(road[1]->color), luminance(road[0]->color));
    const platform::Color walk = b->meshHolderWalkRenderer()->sharedMaterials[0]->color;
    EXPECT_GT(luminance(walk), luminance(road[0]->color));
    const platform::Color verge =
        b->objGazon()->GetComponent<MeshRenderer>()->sharedMaterials[0]->color;
    EXPECT_GT(verge.g, verge.r);
    EXPECT_GT(verge.g, verge.b);
}

// An unknown field has to stop the load: if it were passed over, a misspelt width would leave the
// default in place without a word.
TEST_F(RoadMeshTest, UnknownBuilderFieldsAreContentErrorsNamingTheField) {
    const platform::Json doc = platform::ParseJson(
        R"({"name": "B", "components": [{"type": "RoadMeshCreatorVertexPath", "roadWidht": 3}]})",
        "bad.json");
    try {
        platform::LoadObjectDocument(*engine, doc, "bad.json", nullptr);
        // Reached only if the load went through, which is a failure here.
        FAIL() << "expected a content error";
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.file(), "bad.json");
        // The path in the error has to contain the misspelt field, so that an author can find it
        // in the file.
        EXPECT_NE(e.jsonPath().find("roadWidht"), std::string::npos) << e.jsonPath();
    }
}

TEST_F(RoadMeshTest, ShippedMarkersCarryTheirTags) {
    GameObject& end = platform::Resources::LoadTemplate(*engine, "EndOfLevel");
    GameObject& start = platform::Resources::LoadTemplate(*engine, "StartOfLevel");
    EXPECT_EQ(end.tag, "EndOfLevel");
    EXPECT_EQ(start.tag, "StartOfLevel");
    // Markers take effect as copies in the scene, so the templates loaded above are copied before
    // the build that looks for them.
    GameObject& endCopy = platform::Instantiate(end);
    platform::Instantiate(start);
    auto& b = MakeBuilder(kTurnRight);
    b.CreatePath();
    const VertexPath& p = *b.vertexPath;
    ExpectNear(endCopy.transform().position(), p.GetPoint(p.NumPoints() - 1));
    // The road's last stretch runs along +X, so a value near 1 means that the shipped end marker
    // was found by its tag and the direction written.
    EXPECT_GT(VertexPath::endOfVertexPathDirection.x, 0.9f);
}

}  // namespace
}  // namespace twinblade::testing
