// The shipped course scene played headless from its first leg to its finish platform: stored
// and noise roads chained end to start, the rider handed from leg to leg, the win and the
// confetti on the platform at the end of the last leg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "game/game_manager.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "support/run_game.h"
#include "track/course_rider.h"
#include "track/path_noise.h"
#include "track/path_reload.h"
#include "track/paths_vertex_manager.h"

namespace twinblade {
namespace {

// Checks the course twice and the road-saving tool once. The first test builds an engine in this
// process, loads the scene, lets three frames prepare it, compares the joins between legs, then
// steps the rider to the finish and checks the win. The second asks that the real program reaches
// the same win within a fixed number of frames. The third runs the save-path tool on a small scene
// it writes itself. The asset root and data path are set through static calls, so the first test
// sets them before the engine exists and clears them after it is gone.
TEST(CourseScene, RunsFromItsFirstLegToTheFinishPlatformAndWins) {
    platform::LogCapture log;
    platform::Resources::SetRoot(std::filesystem::path(TWINBLADE_SOURCE_DIR) / "assets");
    platform::Random::InitState(5);
    const auto data = std::filesystem::temp_directory_path() /
                      ("twinblade_course_scene-" + std::to_string(::getpid()));
    platform::Files::SetPersistentDataPath(data);
    {
        // The inner scope destroys the engine before the asset root and the data path are reset
        // and the data folder is deleted.
        platform::EngineOptions options;
        options.hasRenderer = true;  // the immediate-mode pass runs (nothing is drawn)
        platform::Engine engine(options);
        platform::Screen::SetSize(720, 1280);
        platform::Resources::LoadScene(engine, "course");
        auto* course = engine.FindObjectOfType<PathsVertexManager>();
        auto* rider = engine.FindObjectOfType<CourseRider>();
        ASSERT_NE(course, nullptr);
        ASSERT_NE(rider, nullptr);
        ASSERT_GE(course->listPaths.size(), 3u);
        // The course has to mix both kinds of road, since the joins between stored and generated
        // legs are part of what is tested; one leg of each is enough.
        bool stored = false, noise = false;
        for (const auto& leg : course->listPaths) {
            stored |= dynamic_cast<PathReload*>(leg.pathVertex.get()) != nullptr;
            noise |= dynamic_cast<PathNoise*>(leg.pathVertex.get()) != nullptr;
        }
        EXPECT_TRUE(stored && noise);

        engine.RunFrames(3);  // legs prepared, built and measured, platform placed
        EXPECT_TRUE(log.Has(platform::LogType::Info, "Reload Path5"));
        ASSERT_NE(course->endPlatform(), nullptr);
        EXPECT_EQ(course->endPlatformLabel(), "x0");
        EXPECT_TRUE(GameManager::GameStart());  // the course's level runs once it is built
        auto* multiplier = course->endPlatform()->GetComponentInChildren<platform::Text>();
        ASSERT_NE(multiplier, nullptr);
        EXPECT_EQ(multiplier->text, "x0");
        // Every leg starts where the one before it ends.
        for (size_t i = 1; i < course->listPaths.size(); ++i) {
            // Names the leg in the message of any failure inside the loop.
            SCOPED_TRACE(i);
            const VertexPath* before = course->listPaths[i - 1].pathVertex->path();
            const VertexPath* leg = course->listPaths[i].pathVertex->path();
            ASSERT_NE(before, nullptr);
            ASSERT_NE(leg, nullptr);
            EXPECT_LT(
                platform::Distance(before->GetPoint(before->NumPoints() - 1), leg->GetPoint(0)),
                1e-2f);
            // Touching ends are not enough: the directions must agree too, or the road would have
            // a kink. A dot product of 0.95 allows about 18 degrees between the unit tangents.
            EXPECT_GT(
                platform::Dot(platform::Normalize(before->GetTangent(before->NumPoints() - 1)),
                              platform::Normalize(leg->GetTangent(0))),
                0.95f);
        }
        const VertexPath* last = course->listPaths.back().pathVertex->path();
        const platform::Vector3 finish = last->GetPoint(last->NumPoints() - 1);
        EXPECT_LT(platform::Distance(course->endPlatform()->transform().position(), finish), 1e-3f);

        // Ride to the end (well under a minute of game time); near it the label shows on screen.
        bool labelShown = false;
        int frames = 0;
        // The frame limit ends the loop if the rider gets stuck. It is 5400 frames, or ninety
        // seconds at sixty frames a second.
        while (!rider->finished() && frames < 60 * 90) {
            engine.Step();
            ++frames;
            // The label has to lie wholly inside the 720 by 1280 screen set above, in at least one
            // frame of the ride.
            for (const auto& label : platform::GUI::labels()) {
                const platform::Rect r = label.ScreenRect();
                labelShown |= label.text == "x0" && r.x > 0 && r.x + r.width < 720 && r.y > 0 &&
                              r.y + r.height < 1280;
            }
        }
        EXPECT_TRUE(labelShown);
        ASSERT_TRUE(rider->finished()) << "leg " << course->playerPathIndex();
        EXPECT_EQ(course->playerPathIndex(), static_cast<int>(course->listPaths.size()) - 1);
        EXPECT_TRUE(log.Has(platform::LogType::Info, "Course won x0"));
        EXPECT_FALSE(GameManager::GameStart());  // won
        EXPECT_LT(platform::Distance(rider->transform().position(), finish), 2.f);
        // The confetti is reached by child names, so renaming "EndPlatform" or
        // "Particles_Confettis" in the content needs the same change here.
        auto* confetti = course->endPlatform()
                             ->transform()
                             .Find("EndPlatform")
                             ->Find("Particles_Confettis")
                             ->gameObject()
                             .GetComponent<platform::ParticleEffect>();
        ASSERT_NE(confetti, nullptr);
        EXPECT_TRUE(confetti->isPlaying());
        engine.RunFrames(30);
        EXPECT_GT(confetti->particleCount(), 0);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_EQ(log.Count(platform::LogType::Error), 0u)
            << log.Messages(platform::LogType::Error).front();
    }
    platform::Resources::SetRoot({});
    platform::Files::SetPersistentDataPath({});
    std::filesystem::remove_all(data);
}

TEST(CourseScene, PlaysInTheGameHeadless) {
    const auto data = std::filesystem::temp_directory_path() /
                      ("twinblade_course_app-" + std::to_string(::getpid()));
    const auto r = testing_support::RunGame(
        "--headless --scene course --seed 3 --frames 2400 --data-dir " + data.string());
    // The result already holds the output, so the folder can go before the checks.
    std::filesystem::remove_all(data);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Reload Path5"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Course won x0"), std::string::npos) << r.output;
}

// The designers' tool stores a scene's authored road under the next free index.
TEST(SavePathTool, StoresAnAuthoredRoadUnderTheNextIndex) {
    namespace fs = std::filesystem;
    const fs::path assets =
        fs::temp_directory_path() / ("twinblade_save_path_tool-" + std::to_string(::getpid()));
    fs::remove_all(assets);
    fs::create_directories(assets / "scenes");
    // "Hill" carries an authored road of three anchors; "Sign" has no components and serves the
    // failing case below.
    std::ofstream(assets / "scenes" / "roads.json")
        << R"({"objects": [{"name": "Roads", "children": [
        {"name": "Hill", "components": [{"type": "PathCreator",
          "editorData": {"_bezierPath": {"anchors": [[0,0,0], [20,2,0], [40,0,0]]}}}]},
        {"name": "Sign"}]}]})";
    const std::string tool = std::string(TWINBLADE_BINARY_DIR) + "/save-path ";
    auto run = [&](const std::string& args) {
        const std::string cmd = tool + args + " --assets " + assets.string() + " > /dev/null 2>&1";
        // std::system returns a wait status, from which the exit code must be extracted. A tool
        // ended by a signal gives -1, which matches none of the expected codes.
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("roads Roads/Hill"), 0);
    EXPECT_EQ(run("roads Roads/Hill"), 0);
    // The first two runs took 0 and 1, and this one names 7. The run after it must store 8: the
    // next index is one past the highest in use, not the gap at 2.
    EXPECT_EQ(run("roads Roads/Hill --index 7"), 0);
    EXPECT_EQ(run("roads Roads/Hill"), 0);
    for (const char* f : {"path0.json", "path1.json", "path7.json", "path8.json"})
        EXPECT_TRUE(fs::exists(assets / "resources" / "PathEx" / f)) << f;
    EXPECT_EQ(run("roads Roads/Sign"), 1);  // no authored road there
    // Code 1 is for an object without a road; a missing argument or an unknown scene gives 2.
    EXPECT_EQ(run("roads"), 2);
    EXPECT_EQ(run("missing Roads/Hill"), 2);
    fs::remove_all(assets);
}

}  // namespace
}  // namespace twinblade
