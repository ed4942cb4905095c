// Level generators: the random-pool entry copied into the noise road and the scatterer (exact
// group names, the holder's own point spacing), the road one frame later, clearing one
// generator's level when the other builds, Reload, and missing scene pieces.
#include <gtest/gtest.h>

#include "noise_images.h"
#include "platform/log.h"
#include "platform/random.h"
#include "track/level_generator_by_random_pool.h"
#include "track/level_generator_by_section.h"
#include "track/path_creator.h"
#include "track/path_follower_obstacle.h"
#include "track/road_mesh_creator.h"
#include "track/road_mesh_creator_vertex_path.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

using platform::GameObject;
using platform::Ref;

// Builds one scene holding a random-pool generator and a section generator, then drives both
// through Init, ClearLevel and Reload. The random-pool side writes its entry into the noise road
// and scatterer at Init, and the road and its objects appear after the next engine step. The
// section side is finished when Init returns. Checks made after a clear or a rebuild first run a
// step, and SetUp ends with one so that the scatterer is listening before a test calls Init.
class LevelGeneratorTest : public TrackTest {
  protected:
    void SetUp() override {
        TrackTest::SetUp();
        // The random-pool generator with its noise road, road mesh and scatterer beneath it.
        GameObject& g = engine->CreateGameObject("RandomPool");
        pool = &g.AddComponent<LevelGeneratorByRandomPool>();
        GameObject& holder = engine->CreateGameObject("Noise", &g.transform());
        noise = &holder.AddComponent<PathNoise>();
        // With this off, start-up leaves the holder without a road, so a later test can see the
        // road come from Init.
        noise->createOnStart = false;
        // Grey runs through sixteenths of the pattern: pixel (1, 0) gives 5/15, and (3, 1) gives
        // 18 % 16 = 2, so 2/15. A varied image gives the noise different values to sample.
        noise->textureNoise = images.Make("speckled", 16, 16, [](int x, int y) {
            return static_cast<float>((x * 5 + y * 3) % 16) / 15.f;
        });
        auto& road = holder.AddComponent<RoadMeshCreatorVertexPath>();
        noise->roadMeshCreatorVertexPath = Ref<RoadMeshCreatorVertexPath>(&road);
        scatter = &holder.AddComponent<RandomObjectInPath>();
        scatter->pathV = Ref<Path>(noise);
        GameObject& crate = engine->CreateTemplate("Crate");
        GameObject& car = engine->CreateTemplate("Car");
        car.AddComponent<PathFollowerObstacle>();
        // The order matters, because the Init test reads these groups back by index 0 to 6.
        // "Obstacle" and "obstacle" differ in case alone, to show that names are matched exactly.
        for (const char* name : {"Obstacle", "obstacle", "Enemy", "Vecles", "Tree", "Star", "Wall"}) {
            RandomObjectInPath::RandomObject group;
            group.name = name;
            group.objectTemplates = {
                Ref<GameObject>(std::string(name) == "Vecles" ? &car : &crate)};
            group.densite = 1.5f;
            scatter->randomObjects.push_back(group);
        }
        scatter->BuildAllRandomObjects();
        pool->_pathNoise = Ref<PathNoise>(noise);
        pool->_randomObjectInPath = Ref<RandomObjectInPath>(scatter);

        // The section generator with an authored section template.
        GameObject& s = engine->CreateGameObject("Sections");
        section = &s.AddComponent<LevelGeneratorBySection>();
        GameObject& authored = engine->CreateTemplate("Section");
        auto& creator = authored.AddComponent<PathCreator>();
        creator.SetBezierPath(BezierPath({{0, 0, 0}, {0, 0, 60}, {10, 0, 120}}));
        auto& sectionRoad = authored.AddComponent<RoadMeshCreator>();
        sectionRoad.pathCreator = Ref<PathCreator>(&creator);
        section->sections = Ref<GameObject>(&authored);

        engine->Step();  // start-up steps: the scatterer listens to the noise road
    }

    // Counts direct children: the road and the scattered objects both hang under the noise holder.
    int NoiseChildren() const { return noise->gameObject().transform().childCount(); }
    int SectionChildren() const { return section->gameObject().transform().childCount(); }

    NoiseImages images;
    LevelGeneratorByRandomPool* pool = nullptr;
    PathNoise* noise = nullptr;
    RandomObjectInPath* scatter = nullptr;
    LevelGeneratorBySection* section = nullptr;
};

TEST_F(LevelGeneratorTest, InitCopiesTheEntryByExactGroupNamesAndKeepsTheHoldersSpacing) {
    RandomPoolSetting& entry = pool->levelRandomSetting;
    entry.pathLenght = 300.f;
    entry.densiteObstacle = 7.f;
    entry.densiteEnemy = 8.f;
    entry.densiteVehicle = 2.5f;
    entry.densiteStar = 0.5f;
    entry.densiteWall = 0.25f;
    entry.speedVehicleMin = 4.f;
    entry.speedVehicleMax = 12.f;
    // The arguments are Z height 6, Z step 5, Y height 3, Y step 7 and point spacing 10. The last
    // one differs from the holder's 50 so that a copied spacing would show.
    entry.noiseSetting = PathNoiseSetting(6.f, 5, 3.f, 7, 10.f);

    EXPECT_FLOAT_EQ(pool->levelLenght(), 0.f);  // no road yet
    pool->Init();
    EXPECT_FLOAT_EQ(noise->pathTargetLenght, 300.f);
    // A reference into the scatterer's own list. Groups still at SetUp's 1.5 are the ones Init did
    // not match.
    const auto& groups = scatter->randomObjects;
    EXPECT_FLOAT_EQ(groups[0].densite, 7.f);
    EXPECT_FLOAT_EQ(groups[1].densite, 1.5f);  // "obstacle" is not "Obstacle"
    EXPECT_FLOAT_EQ(groups[2].densite, 8.f);
    EXPECT_FLOAT_EQ(groups[3].densite, 2.5f);
    EXPECT_FLOAT_EQ(groups[4].densite, 1.5f);
    EXPECT_FLOAT_EQ(groups[5].densite, 0.5f);   // pickups
    EXPECT_FLOAT_EQ(groups[6].densite, 0.25f);  // breakable walls
    EXPECT_FLOAT_EQ(scatter->vehicleSpeedMin, 4.f);
    EXPECT_FLOAT_EQ(scatter->vehicleSpeedMax, 12.f);
    const PathNoiseSetting& s = *noise->noiseSetting;
    EXPECT_FLOAT_EQ(s.noiseNormalZ, 6.f);
    EXPECT_EQ(s.noiseStepZ, 5);
    EXPECT_FLOAT_EQ(s.noiseNormalY, 3.f);
    EXPECT_EQ(s.noiseStepY, 7);
    EXPECT_FLOAT_EQ(s.distanceBetween, 50.f);  // the holder keeps its own spacing
    EXPECT_EQ(pool->mainPath(), noise);
    EXPECT_EQ(noise->vertexPath, nullptr);  // the road comes one frame later

    engine->Step();
    ASSERT_NE(noise->vertexPath, nullptr);
    // 300 / 50 = 6 points with the holder's spacing; the entry's spacing of 10 would have given
    // 30.
    EXPECT_EQ(noise->_coutPoint, 6);
    EXPECT_FLOAT_EQ(pool->levelLenght(), noise->vertexPath->length);
    EXPECT_GE(pool->levelLenght(), 350.f);  // (n + 1) steps of 50 along the road
    EXPECT_EQ(pool->countGBlockObstacle() + pool->countGBlockEnemie() + pool->countGBlockBonus(),
              0);
    size_t vehicles = 0;
    // origins() runs parallel to allObjects, so one index gives an object and the group it came
    // from.
    for (size_t i = 0; i < scatter->allObjects.size(); ++i) {
        if (scatter->origins()[i].group != "Vecles") continue;
        ++vehicles;
        const float speed = scatter->allObjects[i]->GetComponent<PathFollowerObstacle>()->speed;
        EXPECT_GE(speed, 4.f);
        EXPECT_LE(speed, 12.f);
    }
    // Density counts objects per 100 units of road, rounded up: a road of exactly 350 would get
    // 350 * 2.5 / 100 = 8.75, so 9 vehicles.
    EXPECT_EQ(vehicles, static_cast<size_t>(std::ceil(pool->levelLenght() * 2.5f / 100.f)));
}

TEST_F(LevelGeneratorTest, TheEntrysPointSpacingDoesNotChangeTheRoad) {
    // Clears, lets a frame finish the removal, then reseeds just before Init so that both builds
    // draw the same random numbers and differ in spacing alone. The points are returned by value,
    // because the next build replaces the road.
    auto build = [&](float spacing) {
        pool->ClearLevel();
        engine->Step();
        pool->levelRandomSetting.noiseSetting.distanceBetween = spacing;
        platform::Random::InitState(5);
        pool->Init();
        engine->Step();
        return noise->vertexPath->localPoints;
    };
    const auto first = build(10.f);
    // Compared exactly, point by point: with the same seed even a small influence of the spacing
    // would show.
    EXPECT_EQ(build(80.f), first);
}

TEST_F(LevelGeneratorTest, EachGeneratorClearsWhatTheOtherBuilt) {
    pool->Init();
    engine->Step();
    ASSERT_GT(NoiseChildren(), 3);  // road holders and scattered objects

    // A section level after a random-pool level.
    pool->ClearLevel();
    // Both generators are cleared before either one builds, so that no level of the other kind is
    // left beneath its holder.
    section->ClearLevel();
    section->Init();
    ASSERT_NE(section->mainPath(), nullptr);
    ASSERT_NE(section->mainPath()->path(), nullptr);  // ready as soon as Init returns
    // The level is an instance under the generator, and mainPath must point at the creator on this
    // copy, not at the one on the authored template.
    GameObject* copy = section->_levelObject.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->transform().IsChildOf(section->transform()));
    EXPECT_EQ(section->mainPath(), copy->GetComponent<PathCreator>());
    auto* built = copy->GetComponent<RoadMeshCreator>();
    ASSERT_NE(built->mesh(), nullptr);
    EXPECT_FALSE(built->mesh()->vertices.empty());  // rebuilt at once
    EXPECT_NEAR(section->levelLenght(), section->mainPath()->path()->length, 1e-4f);
    // The noise holder's children are counted after a full frame, once the removal has taken
    // effect.
    engine->Step();
    EXPECT_EQ(NoiseChildren(), 0);
    EXPECT_EQ(SectionChildren(), 1);

    // And a random-pool level after it.
    pool->ClearLevel();
    section->ClearLevel();
    pool->Init();
    engine->Step();
    EXPECT_EQ(SectionChildren(), 0);
    EXPECT_FALSE(section->_levelObject);
    EXPECT_GT(NoiseChildren(), 3);
}

TEST_F(LevelGeneratorTest, ReloadClearsAndRebuildsInOneCall) {
    section->Reload();
    // Copied handles, not raw pointers: they can still be tested after the object is gone, and
    // turn false once it is destroyed.
    const Ref<GameObject> first = section->_levelObject;
    section->Reload();
    const Ref<GameObject> second = section->_levelObject;
    EXPECT_FALSE(first == second);
    engine->Step();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(SectionChildren(), 1);

    pool->Reload();
    engine->Step();
    // A copy of the list, since the second Reload refills the scatterer's own. Its handles must
    // all be false afterwards, which shows that no object of the first level survived.
    const auto objects = scatter->allObjects;
    ASSERT_FALSE(objects.empty());
    pool->Reload();
    engine->Step();
    for (const auto& o : objects) EXPECT_FALSE(o);
    EXPECT_EQ(NoiseChildren(), static_cast<int>(scatter->allObjects.size()) + 1);  // + the road
}

TEST_F(LevelGeneratorTest, MissingScenePiecesAreReportedAndBuildNothing) {
    platform::LogCapture log;
    // Clears the pool's reference while the noise holder stays in the scene, so the null
    // vertexPath below shows that Init did not reach the road by another route.
    pool->_pathNoise.Reset();
    pool->Init();
    engine->Step();
    EXPECT_TRUE(log.Has(platform::LogType::Error,
                        "LevelGeneratorByRandomPool on 'RandomPool': _pathNoise is not set"));
    EXPECT_EQ(noise->vertexPath, nullptr);
    EXPECT_EQ(pool->mainPath(), nullptr);
    EXPECT_FLOAT_EQ(pool->levelLenght(), 0.f);

    section->sections.Reset();
    // No step is needed before counting children, because a section level is built inside Init.
    section->Init();
    EXPECT_TRUE(log.Has(platform::LogType::Error,
                        "LevelGeneratorBySection on 'Sections': no section to build"));
    EXPECT_EQ(SectionChildren(), 0);
}

}  // namespace
}  // namespace twinblade::testing
