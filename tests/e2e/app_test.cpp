// Runs the real executable the way a player or CI does, and reads its exit code and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_game.h"

namespace {

using testing_support::RunGame;

// Starts the built program as a separate process and judges it from outside, by its exit code, its
// printed text and the files it leaves. Runs that succeed and --help end with 0; a bad command
// line, an unusable data folder or broken content ends with 2 and a message naming the cause.
// Folders come from TempDir, whose names hold a word for the test and the process id, so that test
// processes running at once do not share state.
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
    // Each row spoils one option and must give code 2, its own message and the usage text. The
    // quoted '' stands for an argument that is present but empty, a different case from --seed
    // with nothing after it.
    for (const Case& c :
         {Case{"--bogus", "unknown option '--bogus'"},
          Case{"--headless --frames ten", "--frames needs a number of frames"},
          Case{"--headless --seed", "missing value for --seed"},
          Case{"--headless --data-dir ''", "--data-dir needs a value, got an empty one"},
          Case{"--headless --assets ''", "--assets needs a value, got an empty one"},
          Case{"--headless --simulate-levels 2 --jobs 0", "--jobs needs a number from 1"}}) {
        auto r = RunGame(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("usage: twinblade"), std::string::npos) << r.output;
    }
}

// The installation id and offline events would be lost: the run does not start.
TEST(App, ADataFolderThatCannotBeWrittenStopsTheRun) {
    auto d = TempDir("unwritable");
    // A regular file stands where a parent folder is needed, so file/data cannot be created
    // whatever the user's permissions are. The temporary stream closes at the end of the
    // statement, before the run.
    std::ofstream(d / "file") << "not a folder";
    auto r = RunGame("--headless --frames 1 --data-dir " + (d / "file" / "data").string());
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(
        r.output.find("twinblade: cannot create the data folder " + (d / "file" / "data").string()),
        std::string::npos)
        << r.output;
}

// Runs with a given environment and working folder.
testing_support::RunResult RunIn(const std::filesystem::path& cwd, const std::string& env,
                                 const std::string& args) {
    // The assignments in env stand directly before the program, so they hold for that process
    // alone. The && keeps it from starting in the wrong folder when cd fails, and 2>&1 joins the
    // error stream to the captured output.
    return testing_support::RunCommand("cd " + cwd.string() + " && " + env + " " +
                                       TWINBLADE_BINARY_DIR + "/twinblade " + args + " 2>&1");
}

TEST(App, ARelativeXdgDataHomeIsIgnored) {
    auto d = TempDir("xdg");
    auto r =
        RunIn(d, "XDG_DATA_HOME=relative HOME=" + (d / "home").string(), "--headless --frames 1");
    EXPECT_EQ(r.code, 0) << r.output;
    // The run works in d, so a relative XDG_DATA_HOME taken at its word would create d/relative.
    // The data must go to .local/share under HOME instead.
    EXPECT_FALSE(std::filesystem::exists(d / "relative")) << r.output;
    EXPECT_TRUE(std::filesystem::exists(d / "home" / ".local" / "share" / "twinblade")) << r.output;
}

TEST(App, EachLaunchPicksItsOwnSeedAndLogsIt) {
    auto data = TempDir("seed");
    // Cuts the seed out of the log: the text after "Random seed " up to the next space. In "Random
    // seed 7 x" the head is 12 long and the next space is at 13, which leaves one character.
    // "none" marks a log without that line.
    auto seedOf = [&](const std::string& more) {
        auto r = RunGame("--headless --frames 1 --data-dir " + data.string() + more);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::string head = "Random seed ";
        const size_t at = r.output.find(head);
        return at == std::string::npos
                   ? std::string("none")
                   : r.output.substr(at + head.size(),
                                     r.output.find(' ', at + head.size()) - at - head.size());
    };
    // Both launches use the same data folder, so a seed stored there and used again would show as
    // equal.
    const std::string first = seedOf(""), second = seedOf("");
    EXPECT_NE(first, "none");
    EXPECT_NE(first, second);
    EXPECT_EQ(seedOf(" --seed 7"), "7");
}

// An installed game keeps its content beside the executable, and finds it from any folder.
TEST(App, FindsItsAssetsBesideTheExecutable) {
    // A hard link keeps the executable's own path (and needs the same file system as the build).
    const auto install =
        std::filesystem::path(TWINBLADE_BINARY_DIR) / ("installed-" + std::to_string(::getpid()));
    std::filesystem::remove_all(install);
    std::filesystem::create_directories(install / "assets" / "scenes");
    std::filesystem::create_directories(install / "elsewhere");
    std::error_code ec;
    // The error_code form reports a refused link instead of throwing, so the test can skip itself.
    std::filesystem::create_hard_link(std::filesystem::path(TWINBLADE_BINARY_DIR) / "twinblade",
                                      install / "twinblade", ec);
    if (ec) GTEST_SKIP() << "no hard link here: " << ec.message();
    // The scene is written beside the linked program while the working folder stays empty, so a
    // run that loads it must have looked next to the executable.
    std::ofstream(install / "assets" / "scenes" / "only_here.json")
        << R"({"objects": [{"name": "A"}]})";
    auto r = testing_support::RunCommand("cd " + (install / "elsewhere").string() + " && " +
                                         (install / "twinblade").string() +
                                         " --headless --frames 1 --scene only_here --data-dir " +
                                         (install / "data").string() + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.output;
    std::filesystem::remove_all(install);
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
    // The message gives the file relative to the assets folder and the JSON path of the wrong
    // value: first object, first component, its type.
    EXPECT_NE(r.output.find("scenes/broken.json: /objects/0/components/0/type: unknown component type 'NoSuchThing'"),
              std::string::npos)
        << r.output;
}

// Every level is played on its own, so worker processes change nothing but the wall time: the
// same lines in level order, the summary counting them, and the given data folder left as found.
TEST(App, SimulatedLevelsAreTheSameWithWorkers) {
    auto data = TempDir("simulate");
    auto lines = [&](int jobs, std::string& summary) {
        auto r = RunGame("--headless --simulate-levels 3 --from-level 2 --seed 7 --jobs " +
                             std::to_string(jobs) + " --data-dir " + data.string(),
                         /*stdoutOnly=*/true);
        EXPECT_EQ(r.code, 0) << r.output;
        std::vector<std::string> out;
        std::istringstream in(r.output);
        // The summary is kept apart from the level lines, because it describes the run as a whole;
        // blank lines are dropped.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("{\"summary\"", 0) == 0)
                summary = line;
            else if (!line.empty())
                out.push_back(line);
        return out;
    };
    std::string summary1, summary3;
    const auto one = lines(1, summary1);
    const auto three = lines(3, summary3);
    // The size is asserted first because the loop below indexes three lines.
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(three, one);
    for (int i = 0; i < 3; ++i) {
        const std::string& l = one[static_cast<size_t>(i)];
        // rfind with position 0 tests for a prefix. Starting from level 2, the three lines must
        // name levels 2, 3 and 4 in that order.
        EXPECT_EQ(l.rfind("{\"level\": " + std::to_string(2 + i) + ", \"entry\": ", 0), 0u) << l;
        for (const char* key :
             {"won", "heartsLeft", "cuts", "scoreGain", "fireModes", "gameSeconds"})
            EXPECT_NE(l.find(std::string("\"") + key + "\": "), std::string::npos) << l;
    }
    // The wins are counted from the level lines, so the check of both summaries holds whether the
    // levels are won or lost.
    const int won =
        static_cast<int>(std::count_if(one.begin(), one.end(), [](const std::string& l) {
            return l.find("\"won\": true") != std::string::npos;
        }));
    for (const std::string& s : {summary1, summary3})
        EXPECT_EQ(
            s.rfind("{\"summary\": true, \"levels\": 3, \"won\": " + std::to_string(won) + ",", 0),
            0u)
            << s;
    EXPECT_TRUE(std::filesystem::is_empty(data)) << "the levels' folders are gone";
}

TEST(App, MissingSceneIsAContentError) {
    auto r = RunGame("--headless --frames 1 --scene nowhere");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("no scene named 'nowhere'"), std::string::npos) << r.output;
}

}  // namespace
