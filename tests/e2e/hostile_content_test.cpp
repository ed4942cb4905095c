// Hostile content run through the real executable: level settings, scene files and the packaged
// content's own files that once hung, crashed, ran out of memory, were only logged or passed as a
// success. Each fails quickly with its exact message, naming the file and the field, and exit
// code 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/run_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunGame;

struct Case {
    const char* name;
    // Owns its text because the scene cases are assembled at run time; a plain pointer into those
    // temporaries would dangle once the array is built.
    std::string text;
    std::string says;  // the whole error line after "twinblade: content error: FILE: "
};

// Gives each test an empty folder holding its own assets/scenes tree, so a bad scene can be loaded
// without touching the real content.
class HostileContent : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("twinblade-hostile-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind when it ended
        // before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir / "assets" / "scenes");
    }
    void TearDown() override { fs::remove_all(dir); }
    // The one error line the run printed, or the whole output when there is none.
    static std::string ErrorLine(const std::string& output) {
        const std::string head = "twinblade: content error: ";
        const size_t at = output.find(head);
        if (at == std::string::npos) return output;
        // The search for the line end starts at the error, so earlier newlines don't count. For
        // "log\ntwinblade: content error: X\n" the error starts at 4 and the newline is at 31,
        // giving 27 characters. With no newline the length becomes huge and substr stops at the
        // end of the output.
        return output.substr(at, output.find('\n', at) - at);
    }
    fs::path dir;
};

TEST_F(HostileContent, LevelSettingsFailWithFileFieldAndExit2) {
    const Case cases[] = {
        {"huge road", R"({"pathLenght": 1e12})",
         "/pathLenght: a road length must be between 0 and 10000, got 1e+12"},
        {"long road", R"({"pathLenght": 1e7})",
         "/pathLenght: a road length must be between 0 and 10000, got 1e+07"},
        {"wild drift", R"({"noiseSetting": {"noiseNormalZ": 1e7}})",
         "/noiseSetting/noiseNormalZ: a noise amplitude must be between -1000 and 1000, got "
         "1e+07"},
        {"huge drift", R"({"noiseSetting": {"noiseNormalZ": 1e10}})",
         "/noiseSetting/noiseNormalZ: a noise amplitude must be between -1000 and 1000, got "
         "1e+10"},
        {"far points", R"({"noiseSetting": {"distanceBetween": 1e7}})",
         "/noiseSetting/distanceBetween: the spacing of the road points must be between 1 and "
         "100000, got 1e+07"},
        {"crowd of enemies", R"({"densiteEnemy": 1e6})",
         "/densiteEnemy: a density (objects per 100 units) must be between 0 and 100, got 1e+06"},
        {"wall of obstacles", R"({"densiteObstacle": 1e30})",
         "/densiteObstacle: a density (objects per 100 units) must be between 0 and 100, got "
         "1e+30"},
        {"cars driving backwards", R"({"speedVehicleMin": -50})",
         "/speedVehicleMin: a vehicle speed must be between 0 and 1000, got -50"},
        {"no room for the mix", R"({"pathLenght": 100})",
         "/pathLenght: the road built is 150 units long and leaves no free length for the mix of "
         "scenes/level.json (paddingStart 80 + paddingEnd 70)"},
        {"key written twice", R"({"densiteEnemy": -1, "densiteEnemy": 5})",
         "/densiteEnemy: the key 'densiteEnemy' is written twice in one object"},
        {"number beyond a double", R"({"densiteVehicle": 1e400})",
         "/densiteVehicle: malformed JSON: number overflow parsing '1e400'"},
    };
    const std::string file = (dir / "pool.json").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file) << c.text;
        const auto r = RunGame("--generate-level " + file + " --seed 1");
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(ErrorLine(r.output), "twinblade: content error: " + file + ": " + c.says);
    }
}

// The game's own templates, each made too big in one place, in a full copy of the assets: a
// road section whose last anchor is pulled 100,000 units back (its sidewalk collider once went
// past what Bullet numbers and crashed, and took seconds to build), and components repeated
// thousands of times (the level of star rows never finished; the runner with 10,000 swords on
// one hand crawled). Each stops at the load, naming the template and the field.
TEST_F(HostileContent, OversizedTemplatesFailWithFileFieldAndExit2) {
    using Json = nlohmann::ordered_json;
    // The JSON path of the object called `name` in `j` ("" when there is none).
    std::function<std::string(const Json&, const std::string&, const std::string&)> pathOf =
        [&](const Json& j, const std::string& name, const std::string& at) -> std::string {
        if (j.value("name", "") == name) return at;
        if (!j.contains("children")) return "";
        for (size_t i = 0; i < j["children"].size(); ++i)
            if (auto p = pathOf(j["children"][i], name, at + "/children/" + std::to_string(i));
                !p.empty())
                return p;
        return "";
    };
    auto repeatComponents = [&](Json& j, const std::string& name, int times) {
        Json& object = j[Json::json_pointer(pathOf(j, name, ""))];
        Json repeated = Json::array();
        for (int i = 0; i < times; ++i)
            for (const Json& c : object["components"]) repeated.push_back(c);
        object["components"] = repeated;
    };
    struct TemplateCase {
        const char* name;
        const char* file;
        std::function<void(Json&)> edit;
        std::string run;
        std::string says;  // the error line after "twinblade: content error: FILE: "
    };
    const fs::path source = fs::path(TWINBLADE_SOURCE_DIR) / "assets";
    const std::string sword =
        pathOf(Json::parse(std::ifstream(source / "templates/Runner.json")), "LeftSword", "");
    ASSERT_FALSE(sword.empty());
    const std::string simulate = "--headless --simulate-levels 2 --jobs 1";
    const std::string play = "--headless --frames 300 --data-dir " + (dir / "data").string();
    const TemplateCase cases[] = {
        {"huge road", "templates/Section.json",
         [](Json& j) {
             j["components"][0]["editorData"]["_bezierPath"]["anchors"].back() =
                 Json::array({0, 0, -100000});
         },
         simulate,
         "/components/0/editorData/_bezierPath/anchors: a path may be at most 10000 units long, "
         "this one is about 117393"},
        {"star rows repeated 10,000 times", "templates/StarLine.json",
         [&](Json& j) { repeatComponents(j, "StarLine", 10000); }, simulate,
         "/components: an object may hold at most 64 components, this one has 10000"},
        // A thousand times is as wrong and keeps the debug build's parse of the runner short.
        {"sword components repeated 1,000 times", "templates/Runner.json",
         [&](Json& j) { repeatComponents(j, "LeftSword", 1000); }, play,
         sword + "/components: an object may hold at most 64 components, this one has 3000"},
        // Within the count, 21 bodies and blades on one hand took minutes for 3,000 frames:
        // every blade cut every piece again.
        {"sword components repeated 21 times", "templates/Runner.json",
         [&](Json& j) { repeatComponents(j, "LeftSword", 21); }, play,
         sword + "/components/3: an object may hold only one Rigidbody"},
        {"a second blade on the sword", "templates/Runner.json",
         [&](Json& j) {
             Json& object = j[Json::json_pointer(pathOf(j, "LeftSword", ""))];
             object["components"].push_back(object["components"][1]);
         },
         play, sword + "/components/3: an object may hold only one Sword"},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "assets");
        fs::copy(source, dir / "assets", fs::copy_options::recursive);
        Json j = Json::parse(std::ifstream(source / c.file));
        c.edit(j);
        std::ofstream(dir / "assets" / c.file) << j.dump();
        const auto r = RunGame(c.run + " --assets " + (dir / "assets").string());
        EXPECT_EQ(r.code, 2) << r.output.substr(0, 2000);
        EXPECT_EQ(ErrorLine(r.output), "twinblade: content error: " + std::string(c.file) + ": " +
                                           c.says);
    }
}

// The catalogue's themes in a full copy of the assets: a group naming a theme that has no file,
// and a theme file with a bad value. The game stops at the load, naming the file and the field.
TEST_F(HostileContent, ThemesFailWithFileFieldAndExit2) {
    using Json = nlohmann::ordered_json;
    struct ThemeCase {
        const char* name;
        const char* file;
        std::function<void(Json&)> edit;
        const char* says;  // the error line after "twinblade: content error: FILE: "
    };
    const ThemeCase cases[] = {
        {"unknown theme", "levels/catalogue.json",
         [](Json& j) { j["groupThemes"][2] = "themes/jungle"; },
         "/groupThemes/2: no theme named 'themes/jungle'"},
        {"fog colour not a colour", "themes/desert.json",
         [](Json& j) { j["fogColor"] = "sandy"; }, "/fogColor: "},
    };
    const fs::path source = fs::path(TWINBLADE_SOURCE_DIR) / "assets";
    for (const ThemeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "assets");
        fs::copy(source, dir / "assets", fs::copy_options::recursive);
        Json j = Json::parse(std::ifstream(source / c.file));
        c.edit(j);
        std::ofstream(dir / "assets" / c.file) << j.dump();
        const auto r = RunGame("--headless --frames 30 --data-dir " + (dir / "data").string() +
                               " --assets " + (dir / "assets").string());
        EXPECT_EQ(r.code, 2) << r.output.substr(0, 2000);
        EXPECT_EQ(ErrorLine(r.output).rfind("twinblade: content error: " + std::string(c.file) +
                                                ": " + c.says,
                                            0),
                  0u)
            << ErrorLine(r.output);
    }
}

TEST_F(HostileContent, SceneFilesFailWithFileFieldAndExit2) {
    // 30,000 levels once exhausted the stack. Objects stop at level 257; the values holding
    // them stop the parse at level 1,025, 511 objects in, before any object is made.
    auto nested = [](int levels) {
        std::string text = R"({"objects": [)";
        for (int i = 0; i < levels; ++i) text += R"({"name": "N", "children": [)";
        for (int i = 0; i < levels; ++i) text += "]}";
        return text + "]}";
    };
    auto nestedPath = [](int levels) {
        std::string path = "/objects/0";
        for (int i = 1; i < levels; ++i) path += "/children/0";
        return path;
    };
    auto withComponent = [](const std::string& component) {
        return R"({"objects": [{"name": "Thing", "components": [)" + component + "]}]}";
    };
    const Case cases[] = {
        {"anchors far apart", withComponent(R"({"type": "PathCreator", "editorData": {"_bezierPath":
             {"anchors": [[0, 0, 0], [0, 0, 1e7]]}}})"),
         "/objects/0/components/0/editorData/_bezierPath/anchors/1: coordinates must be between "
         "-100000 and 100000, got 1e+07"},
        {"cylinder of a hundred million segments",
         withComponent(
             R"({"type": "MeshFilter", "mesh": {"primitive": "cylinder", "segments": 100000000}})"),
         "/objects/0/components/0/mesh/segments: must be 3 to 1024"},
        {"capsule with every ring an int holds",
         withComponent(
             R"({"type": "MeshFilter", "mesh": {"primitive": "capsule", "rings": 2147483647}})"),
         "/objects/0/components/0/mesh/rings: must be 1 to 512"},
        {"sphere as wide as the world",
         withComponent(R"({"type": "MeshFilter", "mesh": {"primitive": "sphere", "radius": 1e9}})"),
         "/objects/0/components/0/mesh/radius: must be above 0 (at most 100000)"},
        {"enum value that would wrap to a valid one",
         withComponent(R"({"type": "PathCreator", "editorData": {"_bezierPath":
             {"space": 4294967297}}})"),
         "/objects/0/components/0/editorData/_bezierPath/space: no PathSpace with value "
         "4294967297"},
        {"key hiding a bad layer", R"({"objects": [{"name": "A", "layer": 99, "layer": 0}]})",
         "/objects/0/layer: the key 'layer' is written twice in one object"},
        {"number beyond a double", R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})",
         "/objects/0/position/0: malformed JSON: number overflow parsing '1e400'"},
        {"nesting 257 deep", nested(257), nestedPath(257) + ": objects are nested more than 256 deep"},
        {"nesting 30,000 deep", nested(30000),
         nestedPath(512) + ": values are nested more than 1024 deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "assets" / "scenes" / "hostile.json") << c.text;
        const auto r = RunGame("--headless --frames 1 --data-dir " + (dir / "data").string() +
                               " --assets " + (dir / "assets").string() + " --scene hostile");
        EXPECT_EQ(r.code, 2) << r.output.substr(0, 2000);
        EXPECT_EQ(ErrorLine(r.output), "twinblade: content error: scenes/hostile.json: " + c.says);
    }
}

// One packaged file of a copy of the assets, changed: `change` gets the file's text and returns
// the new one. `run` is the command line after the folders; `says` the whole error line after
// "twinblade: content error: ", the file's name included.
struct ContentCase {
    const char* name;
    const char* file;  // under the assets folder
    std::function<std::string(std::string)> change;
    std::string says;
    std::string run = "--headless --frames 1";
};

// The text with its first `what` replaced by `with`.
std::function<std::string(std::string)> Replace(std::string what, std::string with) {
    return [what, with](std::string text) {
        const size_t at = text.find(what);
        if (at == std::string::npos) ADD_FAILURE() << "no " << what << " in the file";
        else text.replace(at, what.size(), with);
        return text;
    };
}
std::function<std::string(std::string)> Write(std::string text) {
    return [text](std::string) { return text; };
}

TEST_F(HostileContent, ContentFilesFailWithFileFieldAndExit2) {
    // 20,000 arrays where a string was, in an object that goes on after it: more than crashed
    // the sanitizer build once. The parse stops at the level past the limit.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    std::string deepPath = "/children/0/children/0/components/1/type";
    for (int depth = 8; depth <= 1024; ++depth) deepPath += "/0";
    const ContentCase cases[] = {
        {"arrays nested 20,000 deep in a template", "templates/Wall.json",
         Replace(R"("type": "MeshRenderer", "material")", R"("type": )" + deep + R"(, "material")"),
         "templates/Wall.json: " + deepPath + ": values are nested more than 1024 deep"},
        {"telemetry settings with a number beyond a double",
         "resources/OrnEventSettingsPrototype.json",
         Replace(R"("PrototypeKey": "")", R"("PrototypeKey": 1e400)"),
         "resources/OrnEventSettingsPrototype.json: /PrototypeKey: malformed JSON: number overflow "
         "parsing '1e400'"},
        {"telemetry settings of the wrong kind", "resources/OrnEventSettingsPrototype.json",
         Replace(R"("PrototypeKey": "")", R"("PrototypeKey": 7)"),
         "resources/OrnEventSettingsPrototype.json: /PrototypeKey: expected text or null, got an "
         "integer"},
        {"stored road without its points", "resources/PathEx/path2.json",
         Write(R"({"bezierPath": {"points": [[0, 0, 0], [1, 0, 0]]}})"),
         "resources/PathEx/path2.json: /bezierPath/points: a spline needs anchor, control, control, "
         "anchor... (3 points per segment plus the first anchor), got 2 points",
         "--headless --frames 1 --scene course"},
        {"a mix with every density 0", "scenes/level.json",
         [](std::string text) {
             for (const char* d : {R"("densite": 0.6, "modeSeriaExtra")",
                                   R"("densite": 0.3, "modeSeriaExtra")"})
                 text = Replace(d, R"("densite": 0, "modeSeriaExtra")")(text);
             return text;
         },
         "scenes/level.json: /objects/0/children/0/children/0/components/2/randomObjectsSeriaMix/"
         "randomObjectBases: the mix needs a positive total density, and the densite of each of "
         "its 2 kinds (Saw, Arch) is 0",
         "--generate-level levels/sample_pool.json --seed 1"},
        {"opponent table out of order", "resources/NameAndScore.json",
         [](std::string text) {  // the second opponent above the first
             auto table = nlohmann::ordered_json::parse(text);
             auto& rows = table["playerScore"];
             rows[1]["score"] = rows[0]["score"].get<int>() + 1000;
             return table.dump(1);
         },
         "resources/NameAndScore.json: /playerScore/1: the table must be sorted by descending "
         "score"},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "assets");
        fs::copy(fs::path(TWINBLADE_SOURCE_DIR) / "assets", dir / "assets",
                 fs::copy_options::recursive);
        const fs::path file = dir / "assets" / c.file;
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::ofstream(file, std::ios::trunc) << c.change(text.str());
        // Run from inside the copy, so a file given on the command line is named as it is here.
        const auto r = testing_support::RunCommand(
            "cd " + (dir / "assets").string() + " && " + TWINBLADE_BINARY_DIR + "/twinblade " +
            c.run + " --data-dir " + (dir / "data").string() + " --assets " +
            (dir / "assets").string() + " 2>&1");
        EXPECT_EQ(r.code, 2) << r.output.substr(0, 2000);
        EXPECT_EQ(ErrorLine(r.output), "twinblade: content error: " + c.says);
    }
}

}  // namespace
