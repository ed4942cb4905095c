// The level designers' command run as they run it: the summary of a sample random-pool
// setting, the same text for the same seed, the very level a seed has always given (the sample
// and a crowded road), and clear errors with exit code 2 for bad files.
#include <gtest/gtest.h>

#include "support/run_game.h"
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <vector>

namespace {

using testing_support::RunResult;

// stdout only (the summary); stderr is folded in when `withErrors`.
RunResult RunTwinblade(const std::string& args, bool withErrors = false) {
    // The flag is inverted: the second argument of RunGame asks for stdout alone. Callers that
    // parse the summary leave withErrors off, so text on stderr cannot end up inside the JSON.
    return testing_support::RunGame(args, !withErrors);
}

// Taken from the source tree through a compile-time macro, so the sample is not looked up relative
// to the directory the tests run in.
const std::string kSample = std::string(TWINBLADE_SOURCE_DIR) + "/assets/levels/sample_pool.json";

TEST(GenerateLevel, SummarisesTheSampleLevelTheSameWayForTheSameSeed) {
    const RunResult first = RunTwinblade("--headless --generate-level " + kSample + " --seed 11");
    ASSERT_EQ(first.code, 0) << first.output;
    // parse throws on anything but one whole JSON document, so this also checks that the command
    // prints nothing else on stdout.
    const auto summary = nlohmann::json::parse(first.output);
    EXPECT_EQ(summary["seed"], 11);
    EXPECT_GE(summary["roadLength"].get<double>(), 500.0);  // the road ends with straight steps
    EXPECT_GT(summary["vertexCount"].get<int>(), 10);
    EXPECT_GT(summary["mesh"]["vertices"].get<int>(), 0);
    // Three indices make one triangle, so a remainder would mean a broken face.
    EXPECT_EQ(summary["mesh"]["indices"].get<int>() % 3, 0);
    const auto& objects = summary["objects"];
    ASSERT_EQ(summary["objectCount"].get<size_t>(), objects.size());
    size_t vehicles = 0, enemies = 0;
    for (const auto& o : objects) {
        ASSERT_TRUE(o.contains("group") && o.contains("template") && o["position"].size() == 3)
            << o;
        if (o["group"] == "Vecles") {
            ++vehicles;
            // The objects are read through const references, where operator[] on a missing key is
            // undefined; the field has to be asserted before it is read.
            ASSERT_TRUE(o.contains("speed")) << o;
            EXPECT_GE(o["speed"].get<double>(), 5.0);
            EXPECT_LE(o["speed"].get<double>(), 10.0);
        }
        enemies += o["group"] == "Enemy";
    }
    // Densities 2 and 5 per 100 units of road, rounded up.
    const double length = summary["roadLength"].get<double>();
    // Worked on the road the next test pins for seed 3: 550.327 * 2 / 100 = 11.007, rounded up to
    // 12 vehicles, and 550.327 * 5 / 100 = 27.5, rounded up to 28 enemies. The tolerance lets the
    // count be one off either way.
    EXPECT_NEAR(static_cast<double>(vehicles), std::ceil(length * 2 / 100), 1.0);
    EXPECT_NEAR(static_cast<double>(enemies), std::ceil(length * 5 / 100), 1.0);

    // The whole text is compared, so field order and number formatting must repeat as well as the
    // values. Each call is a new process, so no state is carried from one run to the next.
    EXPECT_EQ(RunTwinblade("--headless --generate-level " + kSample + " --seed 11").output, first.output);
    EXPECT_NE(RunTwinblade("--headless --generate-level " + kSample + " --seed 12").output, first.output);
}

// A seed's level is what designers and saved runs refer to: how the objects are made and placed
// may get faster, but the road, the objects, their order and their places stay.
TEST(GenerateLevel, ASeedGivesTheLevelItAlwaysGave) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("twinblade-e2e-pinned-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string crowded = (dir / "crowded.json").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(crowded) << R"({"pathLenght": 3000, "densiteEnemy": 20, "densiteObstacle": 10,
        "densiteVehicle": 5, "densiteStar": 3, "densiteWall": 2})";
    // One object expected at an exact place in the summary's list, so a change of order fails even
    // if the same objects are still made.
    struct Placed {
        size_t index;
        const char* group;
        const char* templateName;
        double x, y, z;
    };
    struct Case {
        std::string file;
        double roadLength;
        int vertexCount;
        std::map<std::string, int> groups;
        std::vector<Placed> samples;
    };
    // The samples are spread over each list and include both ends: the sample's group counts add
    // up to 142 objects, so index 141 is the last, and the crowded road's add up to 1566, with
    // 1565 the last. A change in the random draws that shifts later objects therefore shows up
    // here.
    const Case cases[] = {
        {kSample,
         550.327,
         23,
         {{"Arch", 1}, {"Bush", 28}, {"Domino", 5}, {"Enemy", 28}, {"Obstacle", 17}, {"Saw", 3},
          {"StreetLamp", 9}, {"Tree", 39}, {"Vecles", 12}},
         {{0, "Obstacle", "CrateStack", 3.723, 5.872, 470.023},
          {47, "Vecles", "Truck", 0.805, 0.26, 70.074},
          {71, "Tree", "Tree", 9.282, 3.653, 277.87},
          {141, "StreetLamp", "StreetLamp", 10.163, 2.229, 188.681}}},
        {crowded,
         3094.473,
         1091,
         {{"Arch", 9}, {"Bush", 155}, {"Domino", 36}, {"Enemy", 619}, {"Obstacle", 310},
          {"Saw", 18}, {"StreetLamp", 47}, {"Tree", 217}, {"Vecles", 155}},
         {{0, "Obstacle", "CrateStack", 0.79, 44.319, 2593.148},
          {522, "Enemy", "Enemy", -0.198, 72.977, 2256.897},
          {783, "Enemy", "Enemy", -0.201, 13.372, 1170.063},
          {1044, "Vecles", "Car", -1.407, 79.608, 3045.279},
          {1565, "StreetLamp", "StreetLamp", -3.597, 7.553, 653.964}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult r = RunTwinblade("--headless --generate-level " + c.file + " --seed 3");
        ASSERT_EQ(r.code, 0) << r.output;
        const auto summary = nlohmann::json::parse(r.output);
        EXPECT_NEAR(summary["roadLength"].get<double>(), c.roadLength, 1e-3);
        EXPECT_EQ(summary["vertexCount"].get<int>(), c.vertexCount);
        const auto& objects = summary["objects"];
        std::map<std::string, int> groups;
        for (const auto& o : objects) ++groups[o["group"].get<std::string>()];
        // Comparing whole maps also catches a group that is missing or new, not just a changed
        // count.
        EXPECT_EQ(groups, c.groups);
        for (const Placed& p : c.samples) {
            // Stops before an index past the end, which is undefined on a const JSON array.
            ASSERT_LT(p.index, objects.size());
            const auto& o = objects[p.index];
            EXPECT_EQ(o["group"], p.group) << p.index;
            EXPECT_EQ(o["template"], p.templateName) << p.index;
            // The expected places are written to three decimals, so the tolerance has to cover
            // their rounding.
            EXPECT_NEAR(o["position"][0].get<double>(), p.x, 2e-3) << p.index;
            EXPECT_NEAR(o["position"][1].get<double>(), p.y, 2e-3) << p.index;
            EXPECT_NEAR(o["position"][2].get<double>(), p.z, 2e-3) << p.index;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(GenerateLevel, ABadSettingFileNamesTheFileAndTheFieldAndExits2) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("twinblade-e2e-level-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* text;
        const char* says;
    };
    // Each text breaks one rule: a negative step, a wrong type, a negative density, a cut-off
    // document, an unknown field. Where the expected text ends right after the field, only the
    // place is pinned and the wording of the reason stays free.
    const Case cases[] = {
        {R"({"pathLenght": 500, "noiseSetting": {"noiseStepY": -4}})",
         "bad.json: /noiseSetting/noiseStepY: a row step cannot be negative"},
        {R"({"densiteVehicle": "many"})", "bad.json: /densiteVehicle: "},
        {R"({"densiteWall": -1})", "bad.json: /densiteWall: "},
        {R"({"pathLenght": 500,)", "bad.json: /: malformed JSON at line 1"},
        {R"({"speed": 3})", "bad.json: /speed: unknown field 'speed' of RandomPoolSetting"},
    };
    const std::string file = (dir / "bad.json").string();
    for (const Case& c : cases) {
        // Opening the stream truncates the file, so nothing of a longer earlier case is left
        // behind a shorter one.
        std::ofstream(file) << c.text;
        const RunResult r = RunTwinblade("--headless --generate-level " + file + " --seed 1", true);
        EXPECT_EQ(r.code, 2) << c.text;
        // "bad.json" has 8 characters, so cutting them leaves the directory with its separator.
        // The name itself is checked by the next expectation, whose texts all begin with it.
        EXPECT_NE(r.output.find("twinblade: content error: " + file.substr(0, file.size() - 8)),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // This file is never created, so the run covers a failed read instead of bad content; it must
    // end with the same exit code and name the document's root as the place.
    const RunResult missing =
        RunTwinblade("--headless --generate-level " + (dir / "none.json").string(), true);
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.output.find("none.json: /: cannot read the file"), std::string::npos)
        << missing.output;
    std::filesystem::remove_all(dir);
}

}  // namespace
