// The level designers' command run as they run it: the summary of a sample random-pool
// setting, the same text for the same seed, and clear errors with exit code 2 for bad files.
#include <gtest/gtest.h>

#include "support/run_game.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using testing_support::RunResult;

// stdout only (the summary); stderr is folded in when `withErrors`.
RunResult RunTwinblade(const std::string& args, bool withErrors = false) {
    // The flag is inverted on the way through: by default RunGame gets true and leaves stderr out,
    // so the output can be parsed as JSON.
    return testing_support::RunGame(args, !withErrors);
}

const std::string kSample = std::string(TWINBLADE_SOURCE_DIR) + "/assets/levels/sample_pool.json";

TEST(GenerateLevel, SummarisesTheSampleLevelTheSameWayForTheSameSeed) {
    const RunResult first = RunTwinblade("--headless --generate-level " + kSample + " --seed 11");
    // Must stop the test here, because parsing the output of a failed run would throw and hide the
    // reason.
    ASSERT_EQ(first.code, 0) << first.output;
    const auto summary = nlohmann::json::parse(first.output);
    EXPECT_EQ(summary["seed"], 11);
    EXPECT_GE(summary["roadLength"].get<double>(), 500.0);  // the road ends with straight steps
    EXPECT_GT(summary["vertexCount"].get<int>(), 10);
    EXPECT_GT(summary["mesh"]["vertices"].get<int>(), 0);
    EXPECT_EQ(summary["mesh"]["indices"].get<int>() % 3, 0);
    const auto& objects = summary["objects"];
    ASSERT_EQ(summary["objectCount"].get<size_t>(), objects.size());
    size_t vehicles = 0, enemies = 0;
    for (const auto& o : objects) {
        ASSERT_TRUE(o.contains("group") && o.contains("template") && o["position"].size() == 3)
            << o;
        if (o["group"] == "Vecles") {
            ++vehicles;
            // `o` is const, and reading a missing key of a const JSON object is undefined, so the
            // key is checked before its value is read.
            ASSERT_TRUE(o.contains("speed")) << o;
            EXPECT_GE(o["speed"].get<double>(), 5.0);
            EXPECT_LE(o["speed"].get<double>(), 10.0);
        }
        enemies += o["group"] == "Enemy";
    }
    // Densities 2 and 5 per 100 units of road, rounded up.
    const double length = summary["roadLength"].get<double>();
    // For a road of 510 units this expects ceil(10.2) = 11 vehicles and ceil(25.5) = 26 enemies,
    // and one more or one fewer still passes.
    EXPECT_NEAR(static_cast<double>(vehicles), std::ceil(length * 2 / 100), 1.0);
    EXPECT_NEAR(static_cast<double>(enemies), std::ceil(length * 5 / 100), 1.0);

    EXPECT_EQ(RunTwinblade("--headless --generate-level " + kSample + " --seed 11").output, first.output);
    // A different seed must change the text, or the equality above would also hold for a generator
    // that ignores its seed.
    EXPECT_NE(RunTwinblade("--headless --generate-level " + kSample + " --seed 12").output, first.output);
}

TEST(GenerateLevel, ABadSettingFileNamesTheFileAndTheFieldAndExits2) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("twinblade-e2e-level-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* text;
        const char* says;
    };
    // Texts that end in a colon and a space pin only the file and the field, leaving the rest of
    // the message free.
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
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the game starts. Opening it again truncates the previous case.
        std::ofstream(file) << c.text;
        const RunResult r = RunTwinblade("--headless --generate-level " + file + " --seed 1", true);
        EXPECT_EQ(r.code, 2) << c.text;
        // "bad.json" has 8 characters, so the cut leaves the folder with its trailing slash. The
        // file name itself is matched by `says` below.
        EXPECT_NE(r.output.find("twinblade: content error: " + file.substr(0, file.size() - 8)),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    const RunResult missing =
        RunTwinblade("--headless --generate-level " + (dir / "none.json").string(), true);
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.output.find("none.json: /: cannot read the file"), std::string::npos)
        << missing.output;
    // The checks above are EXPECTs, which let the test go on after a failure, so a failed case
    // still reaches this cleanup.
    std::filesystem::remove_all(dir);
}

}  // namespace
