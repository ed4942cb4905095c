// A folder of the running test's own under the system's temporary folder, empty at the start.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testing_support {

// TMP/PREFIX-TESTNAME-PID, removed if an earlier run left it (not created).
inline std::filesystem::path FreshTestDir(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info ? info->name() : "outside-a-test";
    auto dir = std::filesystem::temp_directory_path() /
               (prefix + "-" + test + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

}  // namespace testing_support
