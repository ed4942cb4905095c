// The level designers' summary when the build itself goes wrong: an exception the frame loop
// catches while the level is built makes the whole command fail, naming the settings file,
// instead of printing an empty level as a success.
#include "game/level_summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/content.h"
#include "platform/files.h"
#include "platform/resources.h"

namespace twinblade {
namespace {

namespace fs = std::filesystem;

// Fails on its first frame, as a broken behaviour in a level scene would.
struct FailsOnUpdate : platform::Component {
    void Update() override { throw std::runtime_error("the road builder broke"); }
};
const bool kRegistered = platform::RegisterComponent<FailsOnUpdate>(
    "FailsOnUpdate", [](platform::Fields<FailsOnUpdate>&) {});

TEST(LevelSummary, ABuildThatRaisesFailsTheCommandNamingTheSettingFile) {
    const fs::path shipped = fs::path(TWINBLADE_SOURCE_DIR) / "assets";
    const fs::path dir =
        fs::temp_directory_path() / ("twinblade-summary-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "assets" / "scenes");
    for (const auto& entry : fs::directory_iterator(shipped))
        if (entry.is_directory() && entry.path().filename() != "scenes")
            fs::create_directory_symlink(entry.path(), dir / "assets" / entry.path().filename());
    // The shipped level scene with one more object that throws while the level is built.
    auto scene = platform::Files::ReadText(shipped / "scenes" / "level.json");
    ASSERT_TRUE(scene);
    const std::string marker = "{\"objects\": [";
    ASSERT_EQ(scene->rfind(marker, 0), 0u);
    scene->insert(marker.size(),
                  R"({"name": "Broken", "components": [{"type": "FailsOnUpdate"}]}, )");
    std::ofstream(dir / "assets" / "scenes" / "level.json") << *scene;
    std::ofstream(dir / "pool.json") << R"({"pathLenght": 500})";
    platform::Resources::SetRoot(dir / "assets");

    std::ostringstream out, err;
    const int code = LevelSummary::Run((dir / "pool.json").string(), 1, out, err);
    platform::Resources::SetRoot({});
    fs::remove_all(dir);
    EXPECT_EQ(code, 2) << out.str().substr(0, 300);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("twinblade: content error: " + (dir / "pool.json").string() +
                             ": /: the level could not be built: Exception in FailsOnUpdate.Update "
                             "on 'Broken': the road builder broke"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace twinblade
