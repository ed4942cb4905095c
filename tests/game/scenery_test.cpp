// The scenery beside a winding road: the same random state gives the same world, nothing stands
// on the road or its verges (a bend that brings the road back is checked too), nothing has a
// collider, and the world is a few merged meshes.
#include "game/scenery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/bezier_path.h"

namespace twinblade {
namespace {

using platform::Vector3;

// Every vertex of the object's meshes, in world space, object by object.
std::vector<std::vector<Vector3>> Meshes(platform::GameObject& root) {
    std::vector<std::vector<Vector3>> out;
    for (auto* f : root.GetComponentsInChildren<platform::MeshFilter>()) {
        const platform::Matrix4x4 m = f->transform().localToWorldMatrix();
        std::vector<Vector3> v;
        for (const Vector3& p : f->sharedMesh->vertices)
            v.push_back(Vector3(m * platform::Vector4(p, 1.f)));
        out.push_back(std::move(v));
    }
    return out;
}

TEST(Scenery, SameStateSameWorldAndNothingOnTheRoad) {
    platform::Engine engine;
    // A hairpin: the road comes back 30 units beside itself.
    const BezierPath spline({{0, 0, 0}, {0, 1, 120}, {30, 2, 160}, {60, 0, 120}, {60, 0, 0}},
                            false, PathSpace::xyz);
    const VertexPath path(spline, platform::Ref<platform::Transform>());
    const float vergeEdge = 4.4f;
    for (const char* name : {"themes/city", "themes/meadow", "themes/desert", "themes/snow"}) {
        SCOPED_TRACE(name);
        const auto theme = platform::Resources::Load<Theme>(name);
        ASSERT_NE(theme, nullptr);
        platform::GameObject& a = engine.CreateGameObject("A");
        platform::GameObject& b = engine.CreateGameObject("B");
        platform::Rng first(42), second(42);
        const SceneryStats sa = BuildScenery(a, path, vergeEdge, *theme, first);
        const SceneryStats sb = BuildScenery(b, path, vergeEdge, *theme, second);
        EXPECT_GT(sa.objects, 20);
        EXPECT_EQ(sa.objects, sb.objects);
        EXPECT_LE(sa.chunks, static_cast<int>(std::ceil(path.length / 120.f)));
        const auto ma = Meshes(a), mb = Meshes(b);
        ASSERT_EQ(ma.size(), mb.size());
        for (size_t i = 0; i < ma.size(); ++i) EXPECT_EQ(ma[i], mb[i]) << "mesh " << i;
        EXPECT_TRUE(a.GetComponentsInChildren<platform::Collider>(true).empty());

        // No scenery vertex within the verges of any part of the road (the ground's meshes,
        // the first, start under the verge's edge on purpose).
        std::vector<Vector3> road;
        for (float d = 0.f; d <= path.length; d += 1.f)
            road.push_back(path.GetPointAtDistance(d, EndOfPathInstruction::Stop));
        float closest = std::numeric_limits<float>::infinity();
        for (size_t i = 1; i < ma.size(); ++i)
            for (const Vector3& v : ma[i])
                for (const Vector3& p : road)
                    closest = std::min(closest, std::hypot(v.x - p.x, v.z - p.z));
        EXPECT_GE(closest, vergeEdge);
        engine.DestroyImmediate(&a);
        engine.DestroyImmediate(&b);
    }
}

}  // namespace
}  // namespace twinblade
