// `cmake --install` as a packager runs it: the game, its content, the desktop entry and the
// icon land under the prefix, and the installed game plays from any working directory with the
// content it finds there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

TEST(Install, TheInstalledGameFindsItsContentUnderThePrefix) {
    const fs::path prefix =
        fs::temp_directory_path() / ("twinblade-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    auto r = RunCommand("cmake --install " + std::string(TWINBLADE_BINARY_DIR) + " --prefix " +
                        prefix.string() + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* file :
         {"bin/twinblade", "share/twinblade/assets/scenes/level.json",
          "share/applications/twinblade.desktop", "share/icons/hicolor/256x256/apps/twinblade.png"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    std::ifstream desktop(prefix / "share/applications/twinblade.desktop");
    const std::string entry((std::istreambuf_iterator<char>(desktop)), {});
    EXPECT_NE(entry.find("Exec=twinblade"), std::string::npos);
    EXPECT_NE(entry.find("Icon=twinblade"), std::string::npos);

    // A scene only the installed copy has proves where the content came from.
    std::ofstream(prefix / "share/twinblade/assets/scenes/installed_only.json")
        << R"({"objects": [{"name": "Here"}]})";
    r = RunCommand("cd / && " + (prefix / "bin/twinblade").string() +
                   " --headless --frames 5 --scene installed_only --data-dir " +
                   (prefix / "data").string() + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.output;
    fs::remove_all(prefix);
}

}  // namespace
