// Merging a prop's parts for a cut: copies of one prop share one merged mesh, however they stand
// on the road, so cutting a prop again and again does not add to what the engine keeps.
#include "runner/mesh_combiner.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/loop.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"

namespace twinblade::testing {
namespace {

using platform::Quaternion;
using platform::Vector3;

TEST(MeshCombinerTest, CopiesOfAPropShareOneMergedMeshWhereverTheyStand) {
    platform::Engine engine;
    platform::Random::InitState(5);
    for (const char* prop : {"Barrier", "TrafficCone", "Domino", "CrateStack"}) {
        platform::GameObject& source = platform::Resources::LoadTemplate(engine, prop);
        const size_t before = MeshCombiner::CachedMeshes(engine);
        std::shared_ptr<platform::Mesh> first;
        int mergedAnew = 0;
        for (int i = 0; i < 200; ++i) {
            // Anywhere along a winding, rolling road: any heading, some slope and roll.
            const Vector3 at(platform::Random::Range(-2000.f, 2000.f),
                             platform::Random::Range(-50.f, 50.f),
                             platform::Random::Range(-2000.f, 2000.f));
            const Quaternion turn = platform::Euler(platform::Random::Range(-15.f, 15.f),
                                                    platform::Random::Range(-180.f, 180.f),
                                                    platform::Random::Range(-10.f, 10.f));
            platform::GameObject& copy = engine.Instantiate(source, at, turn);
            copy.GetComponent<MeshCombiner>()->Combine();
            auto* filter = copy.GetComponentInChildren<platform::MeshFilter>();
            ASSERT_NE(filter, nullptr) << prop;
            if (!first) first = filter->sharedMesh;
            if (filter->sharedMesh != first) ++mergedAnew;
            platform::Destroy(&copy);
            engine.Step();
        }
        EXPECT_EQ(mergedAnew, 0) << prop;
        EXPECT_EQ(MeshCombiner::CachedMeshes(engine), before + 1) << prop;
    }
}

// Parts that differ from copy to copy (a part scaled at random) cannot share a merge; the cache
// keeps the last ones used and no more.
TEST(MeshCombinerTest, MergesOfPartsThatDifferPerCopyStayWithinTheBound) {
    platform::Engine engine;
    platform::GameObject& source = platform::Resources::LoadTemplate(engine, "Barrier");
    for (int i = 0; i < 3 * static_cast<int>(MeshCombiner::kMaxCachedMeshes); ++i) {
        platform::GameObject& copy = engine.Instantiate(source);
        copy.transform().GetChild(0)->localScale = Vector3(1.f + 0.01f * static_cast<float>(i));
        copy.GetComponent<MeshCombiner>()->Combine();
        platform::Destroy(&copy);
        engine.Step();
        ASSERT_LE(MeshCombiner::CachedMeshes(engine), MeshCombiner::kMaxCachedMeshes);
    }
    EXPECT_EQ(MeshCombiner::CachedMeshes(engine), MeshCombiner::kMaxCachedMeshes);
}

}  // namespace
}  // namespace twinblade::testing
