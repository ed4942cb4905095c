// The real executable started on a data folder whose stored files a crash, a disk fault or a
// curious player has mangled: every start ends cleanly, the damaged file is kept aside as
// NAME.corrupt, the progress that could be read is kept, and what is written back stays small.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

// Gives an empty string when the file can't be opened, so a missing .corrupt file fails the
// comparisons below instead of throwing.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the game starts.
void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// What start-up left: the settings file as the game rewrote it.
struct Outcome {
    std::string output;
    fs::path dir;
    nlohmann::json settings;  // null when settings.json is not a readable object
    // Gives -1 for a missing key, a value that is not an integer, or settings that are no object.
    // No row expects -1, so each of these fails its check.
    int Int(const char* key) const {
        // The order matters: operator[] on a const object needs the key to exist, so contains()
        // comes first.
        return settings.is_object() && settings.contains(key) && settings[key].is_number_integer()
                   ? settings[key].get<int>()
                   : -1;
    }
};

TEST(HostileSettings, EveryStartEndsCleanlyAndKeepsWhatCanBeRead) {
    struct Row {
        const char* name;
        // Called on a folder that was just emptied, so it only adds files.
        std::function<void(const fs::path& dir)> store;  // lays out the data folder
        const char* play;                                // run arguments beyond the data folder
        std::function<void(const Outcome&)> check;
    };
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The brackets balance, so this is valid JSON, and the level comes after them: a reader that
    // gives up at the nesting never sees the 3.
    const std::string nested = R"({"junk": )" + deep + R"(, "level": 3})";
    std::string manyKeys = "{";
    // Keys k0 to k19999 come first and the level is the 20,001st, so keeping just the first few
    // hundred keys would lose it.
    for (int i = 0; i < 20'000; ++i) manyKeys += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    manyKeys += R"("level": 5})";
    const std::string longText = R"({"level": 6, "note": ")" + std::string(2'000'000, 'x') + "\"}";
    // Rows hold c_str() pointers into these strings, so both must outlive the table.
    const std::string start = "--headless --frames 5 --seed 1 --offline";
    // A cut comes at frame 342 on level 1 with this seed.
    const std::string cutting = "--headless --autoplay --frames 400 --seed 1 --offline";

    const Row rows[] = {
        {"nested 100000 deep beside a level",
         [&](const fs::path& d) { Write(d / "settings.json", nested); }, start.c_str(),
         [&](const Outcome& o) {
             EXPECT_EQ(o.Int("level"), 3);
             // A plain comparison under EXPECT_TRUE keeps a failure from printing 200,000
             // brackets.
             EXPECT_TRUE(Slurp(o.dir / "settings.json.corrupt") == nested) << "kept aside whole";
             EXPECT_LT(fs::file_size(o.dir / "settings.json"), 1000u);
         }},
        {"a folder",
         [](const fs::path& d) {
             // The file inside shows that the folder was moved with its contents, not replaced by
             // an empty one.
             fs::create_directories(d / "settings.json");
             Write(d / "settings.json" / "inside", "kept");
         },
         cutting.c_str(),
         [](const Outcome& o) {
             EXPECT_EQ(o.Int("level"), 1);
             EXPECT_EQ(Slurp(o.dir / "settings.json.corrupt" / "inside"), "kept");
         }},
        {"a named pipe", [](const fs::path& d) { ::mkfifo((d / "settings.json").c_str(), 0644); },
         start.c_str(),
         [](const Outcome& o) {
             EXPECT_EQ(o.Int("level"), 1);
             // Looks at the type alone; opening a pipe that has no writer would block the test.
             EXPECT_TRUE(fs::is_fifo(o.dir / "settings.json.corrupt"));
         }},
        {"the largest level",
         [](const fs::path& d) { Write(d / "settings.json", R"({"level": 2147483647})"); },
         start.c_str(), [](const Outcome& o) { EXPECT_EQ(o.Int("level"), 1'000'000); }},
        {"the largest score, then a cut",
         [](const fs::path& d) { Write(d / "settings.json", R"({"score": 2147483647})"); },
         cutting.c_str(), [](const Outcome& o) { EXPECT_EQ(o.Int("score"), 100'000'000); }},
        {"20000 keys before the level",
         [&](const fs::path& d) { Write(d / "settings.json", manyKeys); }, start.c_str(),
         [&](const Outcome& o) {
             EXPECT_EQ(o.Int("level"), 5);
             EXPECT_LE(o.settings.size(), 256u) << "every change rewrites this";
             EXPECT_TRUE(Slurp(o.dir / "settings.json.corrupt") == manyKeys) << "kept aside whole";
         }},
        {"a text of 2 MB beside the level",
         [&](const fs::path& d) { Write(d / "settings.json", longText); }, start.c_str(),
         [&](const Outcome& o) {
             EXPECT_EQ(o.Int("level"), 6);
             EXPECT_LT(fs::file_size(o.dir / "settings.json"), 1000u) << "every change rewrites this";
             EXPECT_TRUE(Slurp(o.dir / "settings.json.corrupt") == longText) << "kept aside whole";
         }},
        {"telemetry's files as pipes and a folder",
         [](const fs::path& d) {
             ::mkfifo((d / "event-storage-path-3.dat").c_str(), 0644);
             ::mkfifo((d / "game_event_iid.dat").c_str(), 0644);
             fs::create_directories(d / "proto_info_storage.data");
         },
         cutting.c_str(),
         [](const Outcome& o) {
             for (const char* name :
                  {"event-storage-path-3.dat", "game_event_iid.dat", "proto_info_storage.data"})
                 EXPECT_TRUE(fs::exists(o.dir / (std::string(name) + ".corrupt"))) << name;
             // The name is in use again as an ordinary file, beside the pipe that was set aside.
             EXPECT_TRUE(fs::is_regular_file(o.dir / "game_event_iid.dat"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New for each row, so settings read in one row can't satisfy the next.
        Outcome o;
        o.dir = fs::temp_directory_path() /
                ("twinblade-hostile-settings-" + std::to_string(::getpid()));
        fs::remove_all(o.dir);
        fs::create_directories(o.dir);
        row.store(o.dir);
        // A start that waits on a pipe is cut short, and fails like any other.
        const auto r = RunCommand("timeout 60 " + std::string(TWINBLADE_BINARY_DIR) +
                                  "/twinblade " + row.play + " --data-dir " + o.dir.string() +
                                  " 2>&1");
        o.output = r.output;
        // timeout exits with 124 when it has to stop the game, so a hang fails here too.
        EXPECT_EQ(r.code, 0) << r.output.substr(0, 4000);
        EXPECT_EQ(r.output.find("Exception in"), std::string::npos) << r.output.substr(0, 4000);
        // The name may still be a pipe or a folder, hence the test before reading. With exceptions
        // off, bad JSON gives a discarded value, which is_object() rejects.
        if (fs::is_regular_file(o.dir / "settings.json"))
            o.settings = nlohmann::json::parse(Slurp(o.dir / "settings.json"), nullptr, false);
        // EXPECT rather than ASSERT, so the folder is still removed and the remaining rows run.
        EXPECT_TRUE(o.settings.is_object()) << "settings.json is written again";
        if (o.settings.is_object()) row.check(o);
        // Comes after the check, which reads files in this folder.
        fs::remove_all(o.dir);
    }
}

}  // namespace
