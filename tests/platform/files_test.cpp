// Stored files: only regular files are read, whatever else stands in a file's place reads as
// nothing at once (no exception, no wait on a pipe), and keeping a damaged file aside frees its
// place when it is not a regular file.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/log.h"
#include "support/test_dir.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

TEST(Files, WhatIsNotARegularFileReadsAsNothingAndIsMovedAside) {
    const fs::path dir = testing_support::FreshTestDir("twinblade-files");
    fs::create_directories(dir);
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool copied;  // still in place after being kept aside
    };
    const Case cases[] = {
        {"a regular file", [](const fs::path& p) { std::ofstream(p) << "damaged"; }, true},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, false},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "stored.dat";
        fs::remove_all(file);
        c.make(file);
        EXPECT_EQ(Files::ReadAll(file).has_value(), c.copied);
        EXPECT_EQ(Files::ReadText(file).has_value(), c.copied);
        EXPECT_TRUE(Files::KeepAsideCorrupt(file));
        EXPECT_EQ(fs::exists(file), c.copied);
        EXPECT_TRUE(fs::exists(dir / "stored.dat.corrupt"));
        // The place is free for a sound file.
        EXPECT_TRUE(Files::WriteAtomic(file, std::string_view("sound")));
        EXPECT_EQ(Files::ReadText(file), "sound");
    }
    EXPECT_TRUE(log.Messages(LogType::Warning).empty());
    EXPECT_FALSE(Files::ReadAll(dir / "missing").has_value());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
