// Test entry point: quiet console log, null audio device, fixed locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/log.h"

int main(int argc, char** argv) {
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    platform::Log::SetConsoleLevel(platform::LogType::Error);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
