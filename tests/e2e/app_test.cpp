// Runs the real executable the way a player or CI does, and reads its exit code and output.
#include <gtest/gtest.h>

#include "support/run_game.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::RunGame;

std::filesystem::path TempDir(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() / ("twinblade-e2e-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

TEST(App, HeadlessRunExitsCleanly) {
    auto data = TempDir("run");
    auto r = RunGame("--headless --frames 600 --data-dir " + data.string());
    EXPECT_EQ(r.code, 0) << r.output;
}

TEST(App, CommandLineErrorsExitWithUsage) {
    struct Case {
        const char* args;
        const char* says;
    };
    for (const Case& c : {Case{"--bogus", "unknown option '--bogus'"},
                          Case{"--headless --frames ten", "--frames needs a number of frames"},
                          Case{"--headless --seed", "missing value for --seed"}}) {
        auto r = RunGame(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("usage: twinblade"), std::string::npos) << r.output;
    }
}

TEST(App, HelpPrintsUsage) {
    auto r = RunGame("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("--headless"), std::string::npos);
}

TEST(App, ContentErrorNamesFileAndExits2) {
    auto assets = TempDir("assets");
    std::filesystem::create_directories(assets / "scenes");
    std::ofstream(assets / "scenes" / "broken.json") << R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})";
    auto r = RunGame("--headless --frames 1 --assets " + assets.string() + " --scene broken");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("scenes/broken.json: /objects/0/components/0/type: unknown component type 'NoSuchThing'"),
              std::string::npos)
        << r.output;
}

TEST(App, MissingSceneIsAContentError) {
    auto r = RunGame("--headless --frames 1 --scene nowhere");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("no scene named 'nowhere'"), std::string::npos) << r.output;
}

}  // namespace
