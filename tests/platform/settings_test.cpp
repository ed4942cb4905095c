// Persistent settings: values surviving from one engine to the next, the frame-end write that
// makes a value safe at once, and damaged or unwritable files that never cost more than the file.
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/log.h"
#include "support/test_dir.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Engines in these tests are locals of the test body, so they have ended, and done any last write,
// before TearDown runs. The log capture is a member, so it exists before SetUp and its counts
// cover the whole test unless a test clears it.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-settings");
        Files::SetPersistentDataPath(dir);
    }
    // The path is reset before the folder is deleted, so the process-wide setting never points at
    // a folder that is gone when the next test starts.
    void TearDown() override {
        Files::SetPersistentDataPath({});
        fs::remove_all(dir);
    }
    fs::path file() const { return dir / "settings.json"; }
    // Binary mode puts the bytes on disk unchanged, including NULs held in the string. The
    // temporary stream closes at the end of its statement, so the file is complete when this
    // returns.
    void WriteFile(const std::string& text) const {
        fs::create_directories(dir);
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string ReadFile(const fs::path& p) const { return Files::ReadText(p).value_or("<none>"); }

    fs::path dir;
    LogCapture log;
};

TEST_F(SettingsTest, ValuesPersistFromOneEngineToTheNext) {
    {
        // The inner scope ends this engine before the second one starts, so what the second reads
        // has to come from disk.
        Engine engine;
        EXPECT_EQ(Settings::GetInt("level", 1), 1);
        // Reading with a default must not create the key: the GetInt above returned 1, yet nothing
        // is stored.
        EXPECT_FALSE(Settings::HasKey("level"));
        Settings::SetInt("level", 7);
        Settings::SetInt("score", -250);
        Settings::SetFloat("volume", 0.35f);
        Settings::SetString("name", "Zo\xC3\xA9");
        EXPECT_EQ(Settings::GetInt("level", 1), 7);
        engine.Step();
    }
    Engine engine;
    EXPECT_EQ(Settings::GetInt("level", 1), 7);
    EXPECT_EQ(Settings::GetInt("score", 0), -250);
    // The comparison is exact, so 0.35f has to survive the trip through the file without losing a
    // bit.
    EXPECT_EQ(Settings::GetFloat("volume", 1.f), 0.35f);
    EXPECT_EQ(Settings::GetString("name"), "Zo\xC3\xA9");
    EXPECT_TRUE(Settings::HasKey("level"));
    // A key read as another kind than it holds gives the default.
    EXPECT_EQ(Settings::GetInt("name", 42), 42);
    EXPECT_EQ(Settings::GetString("level", "x"), "x");
    // Neither the missing keys nor the two reads of the wrong kind above count as faults worth a
    // warning.
    EXPECT_TRUE(log.Messages(LogType::Warning).empty());
}

TEST_F(SettingsTest, AChangeIsOnDiskAtTheEndOfItsFrame) {
    // What is on disk is what a crash right now would leave; read it with a store of its own.
    Engine engine;
    Settings::SetInt("level", 3);
    engine.Step();
    EXPECT_EQ(SettingsStore(file()).GetInt("level", 1), 3);

    Settings::SetInt("level", 4);
    Settings::DeleteKey("absent");  // no change, nothing to write
    // The 4 is only in memory until the frame ends, so a separate store still finds the 3 written
    // by the previous step.
    EXPECT_EQ(SettingsStore(file()).GetInt("level", 1), 3);
    engine.Step();
    EXPECT_EQ(SettingsStore(file()).GetInt("level", 1), 4);
    // No temporary file may stay beside the settings once a write has finished.
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}

TEST_F(SettingsTest, UnsavedChangesAreWrittenWhenFlushedOrWhenTheEngineEnds) {
    {
        Engine engine;
        Settings::SetInt("crowd", 12);
        EXPECT_TRUE(Settings::Save());
        EXPECT_EQ(SettingsStore(file()).GetInt("crowd", 0), 12);
        Settings::SetInt("crowd", 13);  // no frame ends after this
    }
    // The 12 came from Save; only the engine's end can have written the 13.
    EXPECT_EQ(SettingsStore(file()).GetInt("crowd", 0), 13);
}

TEST_F(SettingsTest, DeleteAllForgetsEveryKeyForGood) {
    {
        Engine engine;
        Settings::SetInt("level", 9);
        Settings::SetInt("vibration", 0);
        // Both keys reach the disk first, so the deletion below has to be written as well, or the
        // second engine would load them again.
        engine.Step();
        Settings::DeleteAll();
        EXPECT_FALSE(Settings::HasKey("level"));
        // The default of 1 differs from the stored 0, so getting 1 shows the value is gone.
        EXPECT_EQ(Settings::GetInt("vibration", 1), 1);
        engine.Step();
    }
    Engine engine;
    EXPECT_FALSE(Settings::HasKey("level"));
    EXPECT_FALSE(Settings::HasKey("vibration"));
}

TEST_F(SettingsTest, WorksWithoutAnEngineByWritingAtOnce) {
    // With no engine there is no frame end to wait for, so the set itself must write the file
    // before the next line reads it.
    Settings::SetInt("level", 5);
    EXPECT_EQ(SettingsStore(file()).GetInt("level", 1), 5);
    EXPECT_EQ(Settings::GetInt("level", 1), 5);
}

TEST_F(SettingsTest, ADamagedFileIsKeptAsideAndTheGameStartsEmpty) {
    {
        Engine engine;
        Settings::SetInt("level", 8);
        Settings::SetInt("score", 1200);
        engine.Step();
    }
    const std::string whole = ReadFile(file());
    struct Case {
        const char* name;
        std::string text;
    };
    // Half of the saved object lacks its closing brace. The binary text needs its explicit length
    // of 4, since its leading NUL would otherwise make it an empty string. The array is valid JSON
    // but has no keys at its root.
    const std::vector<Case> cases = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"binary", std::string("\x00\xff\x13\x37", 4)},
        {"not an object", "[1, 2, 3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.text);
        // Clearing per case makes the count of exactly one warning below belong to this case
        // alone.
        log.Clear();
        {
            Engine engine;
            EXPECT_EQ(Settings::GetInt("level", 1), 1);
            EXPECT_FALSE(Settings::HasKey("score"));
            ASSERT_EQ(log.Count(LogType::Warning), 1u);
            EXPECT_TRUE(log.Contains(LogType::Warning, "is damaged"));
            // The damaged bytes are kept exactly as they were, and each pass replaces the copy
            // left by the one before.
            EXPECT_EQ(ReadFile(dir / "settings.json.corrupt"), c.text);
            // Play goes on and the next change leaves a sound file.
            Settings::SetInt("level", 2);
            engine.Step();
        }
        EXPECT_EQ(SettingsStore(file()).GetInt("level", 1), 2);
    }
}

TEST_F(SettingsTest, KeysOfAKindNoSettingHoldsAreDroppedAndTheRestKept) {
    // Three entries are unusable: an array, a boolean, and 99999999999, which is past the
    // 2147483647 a 32-bit int holds. Each costs one warning, while 4 and 30 load normally.
    WriteFile(R"({"level": 4, "bad": [1], "flag": true, "huge": 99999999999, "score": 30})");
    {
        Engine engine;
        EXPECT_EQ(Settings::GetInt("level", 1), 4);
        EXPECT_EQ(Settings::GetInt("score", 0), 30);
        EXPECT_FALSE(Settings::HasKey("bad"));
        EXPECT_FALSE(Settings::HasKey("flag"));
        EXPECT_FALSE(Settings::HasKey("huge"));
        EXPECT_EQ(log.Count(LogType::Warning), 3u);
        EXPECT_TRUE(log.Contains(LogType::Warning, "key 'bad' holds an array"));
        EXPECT_TRUE(fs::exists(dir / "settings.json.corrupt"));
        // No setting was changed here, so dropping keys on load must by itself be enough to have
        // the file rewritten.
        engine.Step();
    }
    // The file was rewritten without them.
    log.Clear();
    Engine engine;
    EXPECT_EQ(Settings::GetInt("level", 1), 4);
    EXPECT_EQ(log.Count(LogType::Warning), 0u);
}

TEST_F(SettingsTest, AFolderOrAPipeInTheFilesPlaceIsMovedAsideAndSavingGoesOn) {
    // Each case pairs a way to put something other than a regular file in place with a check that
    // the same thing was moved, not deleted. The folder holds a child "x", so it is not empty and
    // can be recognised afterwards.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> isIt;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "x"); },
         [](const fs::path& p) { return fs::is_directory(p / "x"); }},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_directories(dir / "settings.json.corrupt");  // an older one is replaced
        c.make(file());
        log.Clear();
        {
            Engine engine;
            EXPECT_EQ(Settings::GetInt("level", 1), 1);  // no wait for a writer, no exception
            EXPECT_EQ(log.Count(LogType::Warning), 1u);
            EXPECT_TRUE(log.Contains(LogType::Warning, "kept aside as .corrupt"));
            EXPECT_TRUE(c.isIt(dir / "settings.json.corrupt"));
            Settings::SetInt("level", 2);
            engine.Step();
        }
        // The count is still the one from loading; a failed write of the new level would have
        // added a second.
        EXPECT_EQ(log.Count(LogType::Warning), 1u) << "the change was written";
        EXPECT_EQ(SettingsStore(file()).GetInt("level", 1), 2);
    }
}

TEST_F(SettingsTest, AFileBeyondTheLimitsKeepsItsSettingsAndIsRewrittenSmall) {
    // Values the file holds past the limits, each beside a level that must survive.
    const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
    // One byte over the limit of 128 gives the 129 in the expected message. The messages below
    // spell out their numbers, so changing a limit means changing them too.
    const std::string longKey(SettingsStore::kMaxKeyBytes + 1, 'k');
    const std::string longText(SettingsStore::kMaxTextBytes + 1, 't');
    std::string manyKeys;
    // This makes 256 + 50 = 306 keys, k1000 to k1305; "level" brings the file to the 307 in the
    // message. Starting at 1000 gives every number four digits, so text order matches numeric
    // order.
    for (size_t i = 0; i < SettingsStore::kMaxKeys + 50; ++i)
        manyKeys += "\"k" + std::to_string(1000 + i) + "\": 1, ";
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"nested", R"({"junk": )" + deep + R"(, "level": 3})", "key 'junk' holds an array"},
        {"long key", "{\"" + longKey + R"(": 1, "level": 3})", "a key of 129 bytes"},
        {"long text", R"({"note": ")" + longText + R"(", "level": 3})", "a text of 1025 bytes"},
        {"many keys", "{" + manyKeys + R"("level": 3})", "holds 307 keys, over the 256 a file keeps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.text);
        log.Clear();
        {
            Engine engine;
            // This read must come before the step: in the many-keys case "level" stands last,
            // beyond the limit, and using it is what keeps it in the rewrite.
            EXPECT_EQ(Settings::GetInt("level", 1), 3);
            EXPECT_TRUE(log.Contains(LogType::Warning, c.says));
            EXPECT_EQ(ReadFile(dir / "settings.json.corrupt"), c.text);
            engine.Step();  // rewritten within the limits
        }
        const std::string rewritten = ReadFile(file());
        // The bound is 256 * 20 = 5120 bytes, far below the 100,000 brackets of the nested case.
        EXPECT_LT(rewritten.size(), SettingsStore::kMaxKeys * 20);
        log.Clear();
        SettingsStore again(file());
        EXPECT_TRUE(log.Messages(LogType::Warning).empty()) << "sound once rewritten";
    }
    // The keys past the limit that were never used are what the rewrite left out.
    SettingsStore store(file());
    // The file is the one left by the last case, so "many keys" has to stay last in the table. The
    // 128th generated key, k1127, was kept and the 129th, k1128, was not.
    EXPECT_EQ(store.GetInt("level", 1), 3);
    EXPECT_EQ(store.GetInt("k1127", 0), 1);
    EXPECT_FALSE(store.HasKey("k1128"));
}

TEST_F(SettingsTest, RefusesKeysAndTextsPastTheLimits) {
    Engine engine;
    Settings::SetString(std::string(SettingsStore::kMaxKeyBytes + 1, 'k'), "x");
    Settings::SetString("note", std::string(SettingsStore::kMaxTextBytes + 1, 't'));
    // A text of exactly the limit is accepted; only the two calls above, each one byte over, log
    // an error.
    Settings::SetString("name", std::string(SettingsStore::kMaxTextBytes, 't'));
    EXPECT_EQ(log.Count(LogType::Error), 2u);
    EXPECT_FALSE(Settings::HasKey("note"));
    EXPECT_EQ(Settings::GetString("name").size(), SettingsStore::kMaxTextBytes);
}

TEST_F(SettingsTest, AnUnwritableFolderWarnsOncePerChangeAndNeverCrashes) {
    // The data folder's place is taken by a plain file, so nothing can be written under it.
    fs::create_directories(dir);
    std::ofstream(dir / "blocker") << "x";
    Files::SetPersistentDataPath(dir / "blocker");
    Engine engine;
    Settings::SetInt("level", 6);
    engine.RunFrames(10);
    // Ten frames give one warning, so a failed write is not tried again each frame while nothing
    // changes.
    EXPECT_EQ(log.Count(LogType::Warning), 1u);
    EXPECT_EQ(Settings::GetInt("level", 1), 6);  // still held in memory
    EXPECT_FALSE(Settings::Save());
    Settings::SetInt("level", 7);
    engine.RunFrames(10);
    // One warning each for the first change, the explicit Save and the second change: 1 + 1 + 1 =
    // 3.
    EXPECT_EQ(log.Count(LogType::Warning), 3u);
}

TEST_F(SettingsTest, RefusesNumbersTheFileCannotHold) {
    Engine engine;
    Settings::SetFloat("speed", 2.5f);
    // JSON has no way to write NaN. The refused set leaves the earlier 2.5 in place instead of
    // removing the key.
    Settings::SetFloat("speed", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Settings::GetFloat("speed", 0.f), 2.5f);
    EXPECT_EQ(log.Count(LogType::Warning), 1u);
}

TEST_F(SettingsTest, TextThatIsNotUtf8IsRefusedAndEveryOtherValueIsSaved) {
    {
        Engine engine;
        Settings::SetInt("level", 4);
        Settings::SetString("name", "Zo");
        // The byte 0xFF never occurs in UTF-8, so this set is refused and "Zo" stays. The 0xC0 in
        // the next key is equally invalid, which shows that keys are checked as well as values.
        Settings::SetString("name", "Zo\xFF");
        Settings::SetInt(std::string("bad\xC0key"), 1);
        EXPECT_NO_THROW(engine.Step());
        EXPECT_EQ(Settings::GetString("name"), "Zo");
        EXPECT_FALSE(Settings::HasKey(std::string("bad\xC0key")));
        // One error for the refused value and one for the refused key; the step itself adds none.
        EXPECT_EQ(log.Count(LogType::Error), 2u);
        Settings::SetInt("level", 5);  // left for the engine's end to write
    }
    Engine engine;
    EXPECT_EQ(Settings::GetInt("level", 1), 5);
    EXPECT_EQ(Settings::GetString("name"), "Zo");
}

}  // namespace
}  // namespace platform
