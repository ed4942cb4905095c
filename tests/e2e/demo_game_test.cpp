// The publisher's demo around the game: the start-up loader names the content it loads, the
// menu's PLAY THE GAME opens the real game scene with a way back to the menu (time running
// again even from a paused game), and no label of the demo screens is wider than its box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/ui_pause.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "runner/player.h"
#include "shell/demo_screens.h"
#include "support/test_dir.h"
#include "telemetry/telemetry_overrides.h"

namespace twinblade::testing {
namespace {

constexpr const char* kMenu = "Orn/Core/Demo/MainDemoScene";

// Each test gets its own engine and an empty data folder, with telemetry offline. No scene is open
// after SetUp, so each test opens the one it needs, and the overrides are already in force by
// then.
class DemoGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-demo-game");
        std::filesystem::create_directories(dir);
        platform::Files::SetPersistentDataPath(dir);
        Orn::GameEventProto::TelemetryOverrides o;
        o.offline = true;
        Orn::GameEventProto::ApplyTelemetryOverrides(*engine, o);
    }
    void TearDown() override {
        // The engine goes first, while the data path and its folder still exist; the folder is
        // removed last. The time scale and the level statics outlive the engine, so a test that
        // stops at a failed assertion while paused would otherwise hand its stopped time to the
        // next test.
        engine.reset();
        platform::Time::SetTimeScale(1.f);
        LevelManager::ResetStatics();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    platform::SceneManager& scenes() { return engine->Service<platform::SceneManager>(); }
    // Returns at once, without a step, if the scene is already active. The name is compared again
    // after the loop, so a change made by the last permitted frame still counts.
    bool StepUntilScene(const std::string& name, int frames = 300) {
        for (int i = 0; i < frames && scenes().GetActiveScene().name != name; ++i) engine->Step();
        return scenes().GetActiveScene().name == name;
    }
    // A finger down and up over the button of that name.
    bool Tap(const std::string& name) {
        // Presses the centre of the first button with that name, with a frame after the press and
        // another after the release so that each is handled on its own. True means the tap was
        // delivered, not that the button acted on it. The loop must end here: the tap may change
        // the scene, and the remaining pointers in the list could then be stale.
        for (auto* b : engine->FindObjectsOfType<platform::Button>()) {
            if (b->gameObject().name != name) continue;
            const auto at = b->GetComponent<platform::RectTransform>()->screenRect().center();
            auto& pointer = engine->Service<platform::PointerInput>();
            pointer.Press(at);
            engine->Step();
            pointer.Release(at);
            engine->Step();
            return true;
        }
        return false;
    }
    std::filesystem::path dir;
    // Built with the fixture, before SetUp uses it, and held by pointer so that TearDown can
    // destroy it ahead of the other clean-up.
    std::unique_ptr<platform::Engine> engine = std::make_unique<platform::Engine>();
};

TEST_F(DemoGameTest, TheStartUpLoaderNamesTheContentItLoadsThenOpensTheMenu) {
    ASSERT_TRUE(scenes().Open("startup"));
    platform::Text* status = nullptr;
    for (auto* t : engine->FindObjectsOfType<platform::Text>())
        if (t->gameObject().name == "Status") status = t;
    ASSERT_NE(status, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < 600 && scenes().GetActiveScene().name != kMenu; ++i) {
        // The text is read before each step, so the one showing when the scene opens is recorded
        // too. Repeats are dropped: a text that stays for ten frames is stored once.
        if (status && (shown.empty() || shown.back() != status->text)) shown.push_back(status->text);
        engine->Step();
        // The label belongs to the start-up scene, so its raw pointer is dropped as soon as
        // another scene is active.
        if (scenes().GetActiveScene().name != "startup") status = nullptr;
    }
    ASSERT_EQ(scenes().GetActiveScene().name, kMenu);
    for (const std::string& s : shown) EXPECT_EQ(s.find("Dummy"), std::string::npos) << s;
    auto saw = [&](const std::string& text) {
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    };
    // The total is the number of entries directly in the sprites folder: with 12 of them the
    // loader must have shown "Loading interface 1/12".
    EXPECT_TRUE(saw("Loading interface 1/" +
                    std::to_string(std::distance(
                        std::filesystem::directory_iterator(platform::Resources::Root() / "sprites"),
                        std::filesystem::directory_iterator()))));
    const auto sounds = std::distance(
        std::filesystem::directory_iterator(platform::Resources::Root() / "sounds"),
        std::filesystem::directory_iterator());
    // Here the final count is looked for: 5 entries must have given "Loading sounds 5/5".
    EXPECT_TRUE(saw("Loading sounds " + std::to_string(sounds) + "/" + std::to_string(sounds)));
    EXPECT_TRUE(saw("Ready"));
}

TEST_F(DemoGameTest, PlayTheGameOpensAPlayableGameAndItsButtonLeadsBackToTheMenu) {
    // Both passes share one engine, so the second also shows that the game opens again after it
    // was left.
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "left from the pause card" : "left while running");
        ASSERT_TRUE(scenes().Open(kMenu));
        ASSERT_TRUE(Tap("Play"));
        ASSERT_TRUE(StepUntilScene("game"));
        engine->RunFrames(3);
        GameManager* gm = GameManager::instant.get();
        ASSERT_NE(gm, nullptr);
        Player* runner = gm->levelManager->player();
        ASSERT_NE(runner, nullptr) << "a runner on a built road";
        EXPECT_TRUE(GameManager::GameStart());
        // A first drag starts the run, as in the game.
        auto& pointer = engine->Service<platform::PointerInput>();
        const platform::Vector2 at(platform::Screen::width() * 0.5f,
                                   platform::Screen::height() * 0.3f);
        pointer.Press(at);
        engine->Step();
        pointer.Drag(at + platform::Vector2(4.f, 0.f));
        // The finger stays down while the runner gets up to 240 frames to start, and lifts only
        // after that.
        for (int i = 0; i < 240 && !runner->startMove(); ++i) engine->Step();
        ASSERT_TRUE(runner->startMove());
        pointer.Release(at);
        engine->RunFrames(30);
        if (paused) {
            engine->FindObjectOfType<UiPause>()->Toggle();
            ASSERT_EQ(platform::Time::timeScale(), 0.f);
        }
        // Tap and StepUntilScene count frames, not game seconds, so they still finish with the
        // time scale at 0.
        ASSERT_TRUE(Tap("Back")) << "the way back is on screen over the game";
        ASSERT_TRUE(StepUntilScene(kMenu));
        engine->Step();
        EXPECT_EQ(GameManager::instant.get(), nullptr);
        EXPECT_EQ(platform::Time::timeScale(), 1.f);
        EXPECT_EQ(platform::Time::fixedDeltaTime(), 0.02f);
        EXPECT_NE(engine->Find("Play"), nullptr);
        // TearDown runs only after both passes, so the level statics are cleared here for the
        // second one.
        LevelManager::ResetStatics();
    }
}

TEST_F(DemoGameTest, EveryLabelOfTheDemoScreensFitsItsBox) {
    for (const char* scene : {"startup", kMenu, "Orn/Core/Demo/EventsDemoScene",
                              "Orn/Core/Demo/CrashTesterScene", "Orn/Core/Demo/GameBackOverlay"}) {
        SCOPED_TRACE(scene);
        ASSERT_TRUE(scenes().Open(scene));
        engine->Step();
        for (auto* t : engine->FindObjectsOfType<platform::Text>()) {
            // A wrapping text breaks into lines, so its full length on one line says nothing about
            // the fit.
            if (t->wrap) continue;
            const auto font = t->font ? t->font : platform::Font::Default();
            const float box = t->GetComponent<platform::RectTransform>()->canvasRect().width;
            std::vector<std::string> texts = {t->text};
            // A stepper's label shows each of its choices in turn.
            for (auto* f : engine->FindObjectsOfType<DemoInputField>())
                if (f->label.get() == t) texts = f->choices;
            for (const std::string& s : texts)
                EXPECT_LE(font->Measure(s, t->fontSize), box)
                    << t->gameObject().name << ": \"" << s << "\"";
        }
    }
}

}  // namespace
}  // namespace twinblade::testing
