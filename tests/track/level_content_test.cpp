// The shipped level content: the level scene's random-pool generator and section generator
// build whole, valid levels from the real templates, noise images and materials.
#include <gtest/gtest.h>

#include <filesystem>

#include "mesh_checks.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/level_generator_by_random_pool.h"
#include "track/level_generator_by_section.h"
#include "track/path_follower_obstacle.h"
#include "track/road_mesh_creator_vertex_path.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

class LevelContentTest : public TrackTest {
  protected:
    // The base set-up has to come first, and the resource root must point at the shipped assets
    // before the scene is loaded from it. Either generator stays null if the scene has none, so
    // each test asserts the one it uses.
    void SetUp() override {
        TrackTest::SetUp();
        platform::Resources::SetRoot(std::filesystem::path(TWINBLADE_SOURCE_DIR) / "assets");
        platform::Resources::LoadScene(*engine, "level");
        pool = engine->FindObjectOfType<LevelGeneratorByRandomPool>();
        section = engine->FindObjectOfType<LevelGeneratorBySection>();
    }
    // The root is cleared last, so that later tests in the same process do not pick up the shipped
    // assets.
    void TearDown() override {
        TrackTest::TearDown();
        platform::Resources::SetRoot({});
    }
    LevelGeneratorByRandomPool* pool = nullptr;
    LevelGeneratorBySection* section = nullptr;
};

TEST_F(LevelContentTest, EveryShippedTemplateLoads) {
    const auto dir = std::filesystem::path(TWINBLADE_SOURCE_DIR) / "assets" / "templates";
    // The folder is read at run time, so a newly added template is covered without a change here.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        // Templates are loaded by file name without the extension. A failed expectation does not
        // end the loop, so one run reports every template that fails.
        EXPECT_NO_THROW(platform::Resources::LoadTemplate(*engine, entry.path().stem().string()));
    }
}

TEST_F(LevelContentTest, TheRandomPoolGeneratorBuildsAWholeRoadRunningAlongWorldZ) {
    ASSERT_NE(pool, nullptr);
    // Clears the level first, so that what is checked below comes from this Init.
    pool->ClearLevel();
    pool->Init();
    // Lets the new objects take their start-up steps; vehicles set their place on the road in that
    // step.
    engine->RunFrames(3);
    const VertexPath* road = pool->mainPath()->path();
    ASSERT_NE(road, nullptr);
    EXPECT_GE(road->length, pool->levelRandomSetting.pathLenght);
    const Vector3 end = road->GetPoint(road->NumPoints() - 1);
    // Together with the next check this fixes the direction: far along Z, with little drift to the
    // side.
    EXPECT_GT(end.z, 500.f);
    EXPECT_LT(std::abs(end.x), 100.f);

    auto* builder = pool->_pathNoise->roadMeshCreatorVertexPath.get();
    ASSERT_NE(builder, nullptr);
    for (const auto* mesh : {&builder->mesh(), &builder->meshWalk(), &builder->meshGazon()}) {
        ASSERT_NE(*mesh, nullptr);
        ExpectValidMesh(**mesh, (*mesh)->name);
    }
    ASSERT_NE(builder->gObjPathFinal(), nullptr);  // the finish gate

    // Every object is on or beside the road; vehicles drive at the entry's speeds.
    const RandomObjectInPath& scatter = *pool->_randomObjectInPath;
    // Makes sure the loop below has plenty of objects to check and cannot pass on an empty list.
    ASSERT_GT(scatter.allObjects.size(), 60u);
    for (size_t i = 0; i < scatter.allObjects.size(); ++i) {
        const platform::GameObject& o = *scatter.allObjects[i];
        const Vector3 p = o.transform().position();
        const Vector3 nearest = road->GetClosestPointOnPath(p);
        // Measured in the ground plane only, so an object's height above the road does not count.
        EXPECT_LT(glm::length(glm::vec2(p.x - nearest.x, p.z - nearest.z)), 4.6f) << o.name;
        EXPECT_NE(o.GetComponentInChildren<platform::Renderer>(), nullptr) << o.name;
        // Entry i of origins() describes entry i of allObjects, and its group picks out the
        // vehicles.
        if (scatter.origins()[i].group == "Vecles") {
            const auto* car = o.GetComponent<PathFollowerObstacle>();
            ASSERT_NE(car, nullptr);
            EXPECT_GE(car->speed, pool->levelRandomSetting.speedVehicleMin);
            EXPECT_LE(car->speed, pool->levelRandomSetting.speedVehicleMax);
            EXPECT_GE(car->distanceTravelled, 10.f);  // placed itself on its start-up step
        }
    }

    // The markers stand at both ends of the road.
    auto* start = engine->FindGameObjectWithTag("StartOfLevel");
    auto* finish = engine->FindGameObjectWithTag("EndOfLevel");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(finish, nullptr);
    // Checked against the road's own first and last points, since a random road ends somewhere
    // else each time.
    ExpectNear(start->transform().position(), road->GetPoint(0), 1e-3f);
    ExpectNear(finish->transform().position(), end, 1e-3f);
}

TEST_F(LevelContentTest, TheSectionGeneratorBuildsTheAuthoredSection) {
    ASSERT_NE(section, nullptr);
    section->Init();
    ASSERT_NE(section->mainPath(), nullptr);
    const VertexPath* road = section->mainPath()->path();
    ASSERT_NE(road, nullptr);
    EXPECT_GT(road->length, 380.f);
    // The slab's builder sits on the level object itself, whereas the random pool's is reached
    // through its path noise.
    auto* builder = section->_levelObject->GetComponent<RoadMeshCreator>();
    ASSERT_NE(builder, nullptr);
    ASSERT_NE(builder->mesh(), nullptr);
    ExpectValidMesh(*builder->mesh(), "section slab");
    // Runs the vehicles' start-up before their state is read.
    engine->RunFrames(2);
    // The authored vehicles keep their places along the section's road.
    for (auto* car : section->_levelObject->GetComponentsInChildren<PathFollowerObstacle>()) {
        // Each vehicle must follow this section's own road, not another path in the loaded scene.
        EXPECT_TRUE(car->pathV == section->mainPath());
        EXPECT_TRUE(car->start());
    }
}

}  // namespace
}  // namespace twinblade::testing
