// Scene management: asynchronous loads over frames with progress and one completion, Single and
// Additive, the active scene and its reload, missing scenes reported without harm; and the
// haptics record.
#include "platform/scenes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/haptics.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Checks the scene manager against a small resource tree written afresh for each test, stepping an
// engine by hand to see on which frame a load takes effect. SetUp writes a build list whose order
// gives the indices menu 0, game 1 and hud 2, plus one scene file per name holding a single object
// with the capitalised name, so finding "Game" in the engine shows that the game scene was built.
// Tests open a starting scene, request a load, step frames, then check the operation, the active
// scene and the surviving objects. The haptics test stands apart, with an engine of its own.
class Scenes : public ::testing::Test {
  protected:
    void SetUp() override {
        // Seed, test name and process id together keep test processes running side by side out of
        // each other's folders.
        _root = fs::temp_directory_path() /
                ("twinblade-scenes-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(::getpid()));
        fs::create_directories(_root / "scenes");
        fs::create_directories(_root / "settings");
        Write("settings/build.json", R"({"scenes": ["menu", "game", "hud"]})");
        for (const char* name : {"menu", "game", "hud"}) {
            std::string object = name;
            object[0] = static_cast<char>(std::toupper(object[0]));
            Write(std::string("scenes/") + name + ".json",
                  R"({"objects": [{"name": ")" + object + R"("}]})");
        }
        // This scene is absent from the build list and its component type is unknown, so it is
        // found by name but fails while being built.
        Write("scenes/broken.json",
              R"({"objects": [{"name": "Half", "components": [{"type": "Nope"}]}]})");
        // The resource root and cache are static and outlive a test, so both are set before the
        // engine exists; otherwise a scene cached by an earlier test could be served here.
        Resources::SetRoot(_root);
        Resources::ClearCache();
        engine = std::make_unique<Engine>();
        scenes = &engine->Service<SceneManager>();
    }
    void TearDown() override {
        // The engine goes first, while its resource root and files still exist. The scenes pointer
        // dangles from here on.
        engine.reset();
        Resources::SetRoot({});
        Resources::ClearCache();
        fs::remove_all(_root);
    }
    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(_root / rel) << text;
    }

    std::unique_ptr<Engine> engine;
    // Owned by the engine as one of its services, so it is valid only between SetUp and the
    // engine's reset.
    SceneManager* scenes = nullptr;

  private:
    fs::path _root;
};

TEST_F(Scenes, AnAsyncLoadTakesTwoFramesReportsProgressAndCompletesOnce) {
    ASSERT_TRUE(scenes->Open("menu"));
    GameObject& kept = engine->CreateGameObject("Music");
    engine->DontDestroyOnLoad(kept);
    EXPECT_EQ(scenes->GetActiveScene().name, "menu");
    EXPECT_EQ(scenes->GetActiveScene().buildIndex, 0);

    int completions = 0;
    // The request itself does no visible work: progress stays 0 until a frame is stepped, the
    // first step leaves it between 0 and 1, and the second swaps the scenes.
    auto op = scenes->LoadSceneAsync("game");
    op->OnCompleted([&](AsyncOperation& done) {
        ++completions;
        EXPECT_TRUE(done.isDone());
        EXPECT_TRUE(engine->Find("Game")) << "the new scene is there when completion runs";
    });
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(op->progress(), 0.f);
    engine->Step();
    EXPECT_FALSE(op->isDone());
    EXPECT_GT(op->progress(), 0.f);
    EXPECT_LT(op->progress(), 1.f);
    EXPECT_TRUE(engine->Find("Menu")) << "the old scene stays until the new one is built";
    engine->Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(op->progress(), 1.f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(engine->Find("Menu"));
    EXPECT_TRUE(engine->Find("Game"));
    EXPECT_TRUE(engine->Find("Music")) << "kept across loads";
    EXPECT_EQ(scenes->GetActiveScene().name, "game");
    EXPECT_EQ(scenes->GetActiveScene().buildIndex, 1);
    engine->RunFrames(3);
    EXPECT_EQ(completions, 1);
    int late = 0;
    // The operation is kept alive by this handle, and the callback runs inside OnCompleted itself,
    // so no further step is needed.
    op->OnCompleted([&](AsyncOperation&) { ++late; });
    EXPECT_EQ(late, 1) << "a callback added after completion runs at once";
}

TEST_F(Scenes, AdditiveLoadsAddByIndexAndTheActiveSceneCanChangeAndReload) {
    ASSERT_TRUE(scenes->Open("game"));
    // Unlike LoadSceneAsync, which needs two steps, LoadScene is done after one.
    auto hud = scenes->LoadScene(2, LoadSceneMode::Additive);
    engine->Step();
    ASSERT_TRUE(hud->isDone());
    EXPECT_TRUE(engine->Find("Game"));
    EXPECT_TRUE(engine->Find("Hud"));
    EXPECT_EQ(scenes->GetActiveScene().name, "game") << "an additive load keeps the active scene";
    EXPECT_EQ(scenes->loadedScenes().size(), 2u);
    EXPECT_TRUE(scenes->SetActiveScene(scenes->GetSceneByBuildIndex(2)));
    EXPECT_EQ(scenes->GetActiveScene().name, "hud");
    // Menu is in the build list, yet only a loaded scene can become active.
    EXPECT_FALSE(scenes->SetActiveScene(scenes->GetSceneByName("menu"))) << "not loaded";

    // The reference tests false once its object is destroyed, which tells the old Hud from a new
    // object of the same name.
    Ref<GameObject> before(engine->Find("Hud"));
    // Hud is the active scene by now, so it is hud that gets rebuilt, and game is dropped with the
    // rest.
    scenes->ReloadActiveScene();
    engine->Step();
    EXPECT_FALSE(before) << "a reload builds the scene anew";
    EXPECT_TRUE(engine->Find("Hud"));
    EXPECT_FALSE(engine->Find("Game")) << "a reload is a Single load";
    EXPECT_EQ(scenes->loadedScenes().size(), 1u);
}

TEST_F(Scenes, AMissingOrBrokenSceneIsReportedAndTheLoadFails) {
    ASSERT_TRUE(scenes->Open("menu"));
    struct Case {
        std::function<AsyncOperationPtr()> load;
        std::string named;
        // A name or index that cannot be resolved fails before the old scene is touched; a scene
        // that breaks during building fails after it has gone.
        bool menuSurvives;
    };
    // The rows share one engine, so the one that loses the menu has to come last.
    const Case cases[] = {
        {[&] { return scenes->LoadSceneAsync("nowhere"); }, "'nowhere'", true},
        {[&] { return scenes->LoadSceneAsync(7); }, "build index 7", true},
        {[&] { return scenes->LoadScene("broken"); }, "unknown component type 'Nope'", false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        int completions = 0;
        auto op = c.load();
        op->OnCompleted([&](AsyncOperation&) { ++completions; });
        engine->RunFrames(3);
        EXPECT_TRUE(op->isDone()) << c.named;
        EXPECT_TRUE(op->failed()) << c.named;
        EXPECT_NE(op->error().find(c.named), std::string::npos) << op->error();
        EXPECT_TRUE(log.Contains(LogType::Error, c.named)) << c.named;
        EXPECT_EQ(completions, 0) << c.named;
        EXPECT_EQ(engine->Find("Menu") != nullptr, c.menuSurvives) << c.named;
        EXPECT_FALSE(engine->Find("Half")) << "nothing half built";
    }
    LogCapture quiet;
    EXPECT_FALSE(scenes->Open("nowhere"));
}

TEST_F(Scenes, AnAdoptedStartUpSceneIsActiveAndReloads) {
    // Building through Resources bypasses the scene manager, so Adopt has to tell it which scene
    // is running. It finds index 1 from the name.
    Resources::LoadScene(*engine, "game");
    scenes->Adopt("game");
    EXPECT_EQ(scenes->GetActiveScene().buildIndex, 1);
    Ref<GameObject> before(engine->Find("Game"));
    EXPECT_FALSE(scenes->ReloadActiveScene()->failed());
    engine->Step();
    EXPECT_FALSE(before);
    EXPECT_TRUE(engine->Find("Game"));
}

TEST_F(Scenes, ACompletionWhoseOwnerWasReplacedIsSkipped) {
    ASSERT_TRUE(scenes->Open("menu"));
    // The component lives on an object of the menu scene, so the Single load destroys it before
    // completion. The callback registered with it as owner is dropped, while the one without an
    // owner still runs.
    auto& loader = engine->Find("Menu")->AddComponent<Component>();
    int ownerCalls = 0, freeCalls = 0;
    auto op = scenes->LoadSceneAsync("game");
    op->OnCompleted([&](AsyncOperation&) { ++ownerCalls; }, &loader);
    op->OnCompleted([&](AsyncOperation&) { ++freeCalls; });
    engine->RunFrames(2);
    EXPECT_EQ(ownerCalls, 0);
    EXPECT_EQ(freeCalls, 1);
}

TEST(HapticsRecord, InitAndPulsesAreRecordedInOrder) {
    Engine engine;
    Haptics& h = engine.Service<Haptics>();
    EXPECT_FALSE(h.initialized());
    h.Init();
    h.Pulse(50);
    // A negative length is recorded as 0 rather than dropped, hence 50, 0, 100. The third pulse
    // goes through CurrentHaptics and lands in the same record.
    h.Pulse(-5);
    CurrentHaptics()->Pulse(100);
    EXPECT_TRUE(h.initialized());
    EXPECT_EQ(h.pulses(), (std::vector<int>{50, 0, 100}));
    EXPECT_EQ(h.calls().front(), (Haptics::Call{"Init", 0}));
}

}  // namespace
}  // namespace platform
