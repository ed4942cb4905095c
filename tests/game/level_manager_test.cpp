// The level manager's published statics: set from its distances when it is created, back to
// their start-up values once it is gone.
#include "game/level_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/random.h"

namespace twinblade {
namespace {

// The statics outlive each test's engine, so they have to be put back by hand. The engine goes
// first, because destroying a level manager writes to the same statics.
class LevelManagerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        engine.reset();
        LevelManager::ResetStatics();
    }
    std::unique_ptr<platform::Engine> engine = std::make_unique<platform::Engine>();
};

TEST_F(LevelManagerTest, StaticsStartAtTheirDefaults) {
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 60.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 60.f);
    EXPECT_EQ(LevelManager::playerPosition, platform::Vector3(0.f));
}

// The authored 45 and 30 differ from each other and from the default 60, so swapped or unread
// fields would show.
TEST_F(LevelManagerTest, CreationPublishesTheAuthoredDistancesAndDestructionClearsThem) {
    const auto doc = platform::ParseJson(R"({"objects": [{"name": "Level", "components": [
        {"type": "LevelManager", "_distanceVehicleToStartMove": 45,
         "_distanceEnemyToStartMove": 30}]}]})",
                                         "level.json");
    const auto roots = platform::LoadSceneDocument(*engine, doc, "level.json");
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 45.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 30.f);
    // Creation does not set this one here; a value is planted so that the check after destruction
    // has something to see cleared.
    LevelManager::playerPosition = {1, 2, 3};

    // Only the level object is destroyed and the engine lives on, so the reset must come from the
    // manager's own end, without waiting for a frame.
    engine->DestroyImmediate(roots[0]);
    EXPECT_EQ(LevelManager::distanceVehicleStartMove, 60.f);
    EXPECT_EQ(LevelManager::distanceEnemyStartMove, 60.f);
    EXPECT_EQ(LevelManager::playerPosition, platform::Vector3(0.f));
}

}  // namespace
}  // namespace twinblade

namespace twinblade {
namespace {

// Makes one entry per flag with everything else left empty, so the choice can depend only on the
// flags, the count and the test settings.
Levels Catalogue(std::vector<bool> ignored, bool test = false, int elementToTest = 0) {
    Levels l;
    l.test = test;
    l.elementToTest = elementToTest;
    for (bool i : ignored) l.levels.push_back(LevelSetting{i, {}, {}});
    return l;
}

TEST(LevelChoice, LevelsInsideTheCatalogueUseTheirEntryAndTestModeItsOwn) {
    struct Case {
        Levels catalogue;
        int level, expected;
    };
    // Levels count from 1 and entries from 0, so level 5 of five gives 4. The previous entry
    // passed below is 0, yet level 1 still gives 0: avoiding a repeat matters only beyond the
    // catalogue. An empty catalogue gives -1.
    const Case cases[] = {
        {Catalogue({false, false, false, false, false}), 1, 0},
        {Catalogue({false, false, false, false, false}), 5, 4},
        {Catalogue({false, true, false}), 2, 1},  // the flag only matters beyond the catalogue
        {Catalogue({false, false, false, false}, true, 2), 1, 2},
        {Catalogue({false, false, false, false}, true, 2), 40, 2},
        {Catalogue({false}), 2, 0},  // one entry: every draw repeats it, the 11th is taken
        {Catalogue({}), 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelManager::ChooseEntry(c.catalogue, c.level, 0), c.expected) << c.level;
}

TEST(LevelChoice, BeyondTheCatalogueADrawAvoidsThePreviousAndIgnoredEntries) {
    // Level 6 lies beyond five entries; with 1 ignored and 4 used before, 0, 2 and 3 remain. An
    // eleventh draw would be taken unchecked, at odds of about 0.4^11 or 0.00004 per seed, but the
    // fixed seeds make every run the same.
    const Levels five = Catalogue({false, true, false, false, false});
    for (uint64_t seed = 1; seed < 200; ++seed) {
        platform::Random::InitState(seed);
        const int i = LevelManager::ChooseEntry(five, 6, 4);
        ASSERT_NE(i, 4);
        ASSERT_NE(i, 1);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 5);
    }
    // Test mode with an index beyond the catalogue falls back to the random rule.
    const Levels beyond = Catalogue({false, false, false}, true, 9);
    platform::Random::InitState(3);
    // Level 1 would normally take entry 0, but here a draw decides, and only the previous entry 2
    // is ruled out.
    const int i = LevelManager::ChooseEntry(beyond, 1, 2);
    EXPECT_TRUE(i == 0 || i == 1);
}

TEST(LevelChoice, WhenNoDrawIsAcceptableTheEleventhIsUsed) {
    const Levels all = Catalogue({true, true, true, true});
    for (uint64_t seed : {5u, 6u, 77u}) {
        platform::Random::InitState(seed);
        int eleventh = -1;
        // Replays the draws ChooseEntry should make over four entries: ten refused, then the
        // eleventh kept.
        for (int d = 0; d < 11; ++d) eleventh = platform::Random::Range(0, 4);
        const int twelfth = platform::Random::Range(0, 4);
        platform::Random::InitState(seed);
        EXPECT_EQ(LevelManager::ChooseEntry(all, 9, 0), eleventh);
        // After the same seed the next number must be the twelfth, which shows that no draw was
        // skipped or added.
        EXPECT_EQ(platform::Random::Range(0, 4), twelfth) << "exactly 11 draws";
    }
}

}  // namespace
}  // namespace twinblade
