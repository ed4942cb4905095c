// The level catalogue's records as content: a new random-pool entry's defaults, a full
// catalogue with both kinds of entry, and the checks that name the bad field.
#include "game/level_data.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {
namespace {

// Reads catalogue records from short JSON texts and checks either the resulting values or the
// complaint about a bad one. ReadError fills the caller's record and turns a ContentError into its
// message, with an empty string for success, so a test can compare one string in both cases. Any
// other exception passes through and fails the test.
template <class T>
std::string ReadError(T& out, const std::string& text) {
    try {
        platform::ReadRecord(out, platform::ParseJson(text, "pool.json"), "pool.json");
    } catch (const platform::ContentError& e) {
        return e.what();
    }
    return "";
}

TEST(LevelData, AnEmptyEntryHasTheAuthoringToolsDefaults) {
    RandomPoolSetting s;
    // An empty object must be accepted, so none of the record's fields is required.
    ASSERT_EQ(ReadError(s, "{}"), "");
    EXPECT_FLOAT_EQ(s.pathLenght, 500.f);
    EXPECT_FLOAT_EQ(s.noiseSetting.distanceBetween, 50.f);
    EXPECT_FLOAT_EQ(s.noiseSetting.noiseNormalY, 50.f);
    EXPECT_EQ(s.noiseSetting.noiseStepY, 20);
    EXPECT_FLOAT_EQ(s.noiseSetting.noiseNormalZ, 0.f);
    EXPECT_EQ(s.noiseSetting.noiseStepZ, 0);
    EXPECT_FLOAT_EQ(s.densiteEnemy, 5.f);
    EXPECT_FLOAT_EQ(s.densiteObstacle, 3.f);
    EXPECT_FLOAT_EQ(s.densiteVehicle, 2.f);
    EXPECT_FLOAT_EQ(s.speedVehicleMin, 5.f);
    EXPECT_FLOAT_EQ(s.speedVehicleMax, 10.f);
}

TEST(LevelData, ACatalogueReadsBothKindsOfEntry) {
    platform::Engine engine;
    engine.CreateTemplate("Section1");  // templates are looked up in the engine's store
    Levels levels;
    const std::string error = ReadError(levels, R"({"test": true, "elementToTest": 1, "levels": [
        {"randomPool": [{"pathLenght": 800, "noiseSetting": {"noiseNormalZ": 12, "noiseStepZ": 3}},
                        {"densiteVehicle": 0}]},
        {"randomIgnor": true, "sections": null}]})");
    ASSERT_EQ(error, "");
    EXPECT_TRUE(levels.test);
    EXPECT_EQ(levels.elementToTest, 1);
    ASSERT_EQ(levels.levels.size(), 2u);
    ASSERT_EQ(levels.levels[0].randomPool.size(), 2u);
    EXPECT_FLOAT_EQ(levels.levels[0].randomPool[0].pathLenght, 800.f);
    EXPECT_FLOAT_EQ(levels.levels[0].randomPool[0].noiseSetting.noiseNormalZ, 12.f);
    // The entry sets only the Z values of its nested record, so the Y value must keep its default
    // instead of being cleared.
    EXPECT_FLOAT_EQ(levels.levels[0].randomPool[0].noiseSetting.noiseNormalY, 50.f);
    // A written 0 must survive and not be taken for a missing value, whose default is 2.
    EXPECT_FLOAT_EQ(levels.levels[0].randomPool[1].densiteVehicle, 0.f);
    EXPECT_TRUE(levels.levels[1].randomIgnor);
    EXPECT_TRUE(levels.levels[1].randomPool.empty());
}

TEST(LevelData, BadValuesNameTheirField) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Nested fields are named by their whole path. In the last case column 23 is the closing
    // brace, reached right after the trailing comma in column 22.
    const Case cases[] = {
        {R"({"densiteEnemy": -1})",
         "pool.json: /densiteEnemy: a density (objects per 100 units) must be between 0 and 100, "
         "got -1"},
        {R"({"speedVehicleMin": -50})",
         "pool.json: /speedVehicleMin: a vehicle speed must be between 0 and 1000, got -50"},
        {R"({"noiseSetting": {"noiseStepZ": -3}})",
         "pool.json: /noiseSetting/noiseStepZ: a row step cannot be negative"},
        {R"({"noiseSetting": {"distanceBetween": -50}})",
         "pool.json: /noiseSetting/distanceBetween: the spacing of the road points must be "
         "between 1 and 100000, got -50"},
        {R"({"pathLenght": "long"})", "pool.json: /pathLenght: "},
        {R"({"pathLength": 500})",
         "pool.json: /pathLength: unknown field 'pathLength' of RandomPoolSetting"},
        {R"({"speedVehicleMin": 5,})", "pool.json: /: malformed JSON at line 1, column 23"},
    };
    for (const Case& c : cases) {
        // A new record for each case, so nothing read from an earlier text carries over.
        RandomPoolSetting s;
        // rfind from position 0 gives 0 only when the message begins with the expected text. A
        // case can therefore stop after the path, as the "long" one does, and leave the rest of
        // the wording open.
        EXPECT_EQ(ReadError(s, c.text).rfind(c.error, 0), 0u)
            << c.text << " -> " << ReadError(s, c.text);
    }
    Levels levels;
    EXPECT_EQ(ReadError(levels, R"({"elementToTest": -1})"),
              "pool.json: /elementToTest: a catalogue index cannot be negative");
}

// The catalogue names a theme per group of six levels; a name with no theme file behind it is
// a content error at its place in the list, and a bad value in a theme names the theme's file.
TEST(LevelData, GroupThemesAreReadByNameAndAnUnknownOneNamesItsPlace) {
    Levels levels;
    ASSERT_EQ(ReadError(levels, R"({"groupThemes": ["themes/meadow", "themes/snow"]})"), "");
    ASSERT_EQ(levels.groupThemes.size(), 2u);
    EXPECT_EQ(levels.groupThemes[0]->name, "meadow");
    EXPECT_FALSE(levels.groupThemes[0]->scenery.empty());
    EXPECT_FALSE(levels.groupThemes[1]->opponents.empty());
    struct Group {
        int level;
        const char* theme;
    };
    // The group is (level - 1) / 6, wrapped round the number of themes. Level 6 gives 0 and level
    // 7 gives 1; level 13 gives 2, which wraps to the first theme, and level 20 gives 3, which
    // wraps to the second.
    for (const Group g : {Group{1, "meadow"}, Group{6, "meadow"}, Group{7, "snow"},
                          Group{12, "snow"}, Group{13, "meadow"}, Group{20, "snow"}})
        EXPECT_EQ(ThemeForLevel(levels.groupThemes, g.level)->name, g.theme) << g.level;
    // With no themes listed the result is null, so a caller has to be ready for a level without
    // one.
    EXPECT_EQ(ThemeForLevel({}, 3), nullptr);

    // List positions in a path count from 0, so the second name is reported at 1.
    EXPECT_EQ(ReadError(levels, R"({"groupThemes": ["themes/meadow", "themes/jungle"]})"),
              "pool.json: /groupThemes/1: no theme named 'themes/jungle'");
    Theme theme;
    EXPECT_EQ(ReadError(theme, R"({"scenery": [{"kind": "Tree", "colors": []}]})"),
              "pool.json: /scenery/0/colors: a scenery kind needs at least one colour");
    EXPECT_EQ(ReadError(theme, R"({"scenery": [{"kind": "Tree", "density": 1e6, "colors": ["#FFFFFF"]}]})"),
              "pool.json: /scenery/0/density: a density must be between 0 and 200, got 1e+06");
    // Only the beginning is compared, which fixes the place of the error but not its explanation.
    EXPECT_EQ(ReadError(theme, R"({"scenery": [{"kind": "Castle"}]})").rfind(
                  "pool.json: /scenery/0/kind: ", 0),
              0u);
}

}  // namespace
}  // namespace twinblade
