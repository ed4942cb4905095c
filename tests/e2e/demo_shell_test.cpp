// The publisher's demo, in the real start-up scene: the start-up shell reaches the demo menu, a
// press on its events button opens the events screen, and one press on each event button sends
// that event, which the development collector receives with the screen's values.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/loop.h"
#include "platform/scenes.h"
#include "support/collector_process.h"
#include "telemetry/telemetry_overrides.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The folder named in dir holds both the game's persistent data and the file the collector writes,
// so one removal at the end clears both.
class DemoShellTest : public ::testing::Test {
  protected:
    // The engine member is built before this body runs, so the data path is set after the engine
    // exists but before a test opens a scene.
    DemoShellTest() {
        // The process id keeps test processes running at the same time out of each other's folder;
        // leftovers under a reused id are removed first.
        dir = fs::path(TWINBLADE_BINARY_DIR) / "test-tmp" /
              ("e2e-demo-shell-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        platform::Files::SetPersistentDataPath(dir / "data");
    }
    ~DemoShellTest() override {
        // The engine goes first, while the data path and the folder still exist, so its shutdown
        // cannot run against a reset path or a deleted folder.
        engine.reset();
        platform::Files::SetPersistentDataPath({});
        fs::remove_all(dir);
    }
    platform::SceneManager& scenes() { return engine->Service<platform::SceneManager>(); }
    // The name is checked before each step, so a scene that is already active costs no frame, and
    // checked again at the end, so arriving on the last allowed frame still counts.
    bool StepUntilScene(const std::string& name, int frames = 300) {
        for (int i = 0; i < frames && scenes().GetActiveScene().name != name; ++i) engine->Step();
        return scenes().GetActiveScene().name == name;
    }
    // Presses and releases the pointer over the button of that name, as a finger would.
    bool Tap(const std::string& name) {
        // The first button whose game object has the name is used. False means no such button was
        // found; true says only that the press and release were delivered.
        for (auto* b : engine->FindObjectsOfType<platform::Button>()) {
            if (b->gameObject().name != name) continue;
            const auto at = b->GetComponent<platform::RectTransform>()->screenRect().center();
            auto& pointer = engine->Service<platform::PointerInput>();
            // Press and release each get their own frame, so one tap advances the engine by two
            // frames.
            pointer.Press(at);
            engine->Step();
            pointer.Release(at);
            engine->Step();
            return true;
        }
        return false;
    }
    fs::path dir;
    std::unique_ptr<platform::Engine> engine = std::make_unique<platform::Engine>();
};

TEST_F(DemoShellTest, StartupReachesTheMenuAndTheEventsScreenSendsEveryCatalogueEvent) {
    // Being local to the test, the collector ends before the fixture's destructor deletes the
    // folder it writes to.
    testsupport::CollectorProcess collector({"--out", (dir / "events.jsonl").string()});
    ASSERT_TRUE(collector.ok()) << collector.error();
    Orn::GameEventProto::TelemetryOverrides overrides;
    overrides.endpoint = collector.Url();
    Orn::GameEventProto::ApplyTelemetryOverrides(*engine, overrides);

    ASSERT_TRUE(scenes().Open("startup"));
    ASSERT_TRUE(StepUntilScene("Orn/Core/Demo/MainDemoScene"));
    ASSERT_TRUE(Tap("Events"));
    ASSERT_TRUE(StepUntilScene("Orn/Core/Demo/EventsDemoScene"));
    engine->RunFrames(5);  // the telemetry starts on its first frame

    // The level operations in the order the statistics store accepts them.
    const char* buttons[] = {"SendApplicationStart",
                             "SendStartLevel",
                             "SendLevelProgressChange",
                             "SendLevelScoreChange",
                             "SendPerfectAction",
                             "SendCriticalFramerate",
                             "SendEndLevel",
                             "SendFinishAllLevels",
                             "SendEnterMenu",
                             "SendExitMenu",
                             "SendSoftCurrencyChange",
                             "SendHardCurrencyChange",
                             "SendGenericAction",
                             "SendGenericActionWithValue",
                             "SendAdDisplayed"};
    // The assert stops at the first missing button, because the later level operations depend on
    // the earlier ones.
    for (const char* b : buttons) ASSERT_TRUE(Tap(b)) << b;

    // Delivery goes over real HTTP to the collector: frames until it has them all.
    std::map<std::string, std::vector<Json>> received;
    for (int i = 0; i < 1500; ++i) {
        engine->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The file is read on every 30th pass only, and whole each time, so the map is emptied
        // first or events would be counted twice.
        if (i % 30) continue;
        received.clear();
        for (const auto& line : testsupport::ReadLines(dir / "events.jsonl")) {
            const Json e = Json::parse(line);
            received[e["event_type"].get<std::string>()].push_back(e);
        }
        // The ad event comes from the last button, so its arrival stands for all the others.
        // Running out of passes does not fail here; the checks below report what is missing.
        if (received.count("simulate_ad_display")) break;
    }
    // An event's "value" is itself JSON text inside a string, hence the second parse. k picks
    // among events of one type in order of arrival; a missing one records a failure and yields
    // null.
    auto value = [&](const std::string& type, size_t k = 0) {
        EXPECT_GT(received[type].size(), k) << type;
        if (received[type].size() <= k) return Json();
        return Json::parse(received[type][k]["value"].get<std::string>());
    };
    EXPECT_EQ(value("application_start")["max_level_app"], 24);
    const Json start = value("start_level");
    EXPECT_EQ(start["levelId"], 1);
    EXPECT_EQ(start["level_max_obstacle"], 12);
    EXPECT_EQ(start["level_max_bonus"], 8);
    EXPECT_EQ(start["played_games"], 1);
    EXPECT_EQ(value("level_progress_change")["level_progress"], 0.5);
    EXPECT_EQ(value("level_score_change")["level_score"], 120);
    EXPECT_EQ(value("perfect_action")["action"], "double_cut");
    EXPECT_EQ(value("critical_framerate")["levelId"], 1);
    const Json end = value("end_level");
    EXPECT_EQ(end["win"], true);
    EXPECT_EQ(end["level_score"], 120);
    EXPECT_EQ(end["level_progress"], 0.5);
    EXPECT_TRUE(value("finish_game").contains("played_games"));
    // Objects of ordered_json compare their keys in order, so these whole-object checks fix the
    // order of the fields as well as their contents.
    EXPECT_EQ(value("enter_menu"), Json::parse(R"({"menu_name":"settings"})"));
    EXPECT_EQ(value("exit_menu"), Json::parse(R"({"menu_name":"settings"})"));
    EXPECT_EQ(value("soft_currency_change"),
              Json::parse(R"({"old_value":0,"new_value":50,"reason":"level_win"})"));
    EXPECT_EQ(value("hard_currency_change"),
              Json::parse(R"({"old_value":0,"new_value":50,"reason":"level_win"})"));
    // Both generic buttons send the same event type, so they are told apart by press order: 0
    // without a value, 1 with one.
    const Json plain = value("generic_action", 0), withValue = value("generic_action", 1);
    EXPECT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain["action"], "double_cut");
    // The fourth field is the nested "value", which is already an object after the outer parse and
    // needs no parse of its own.
    EXPECT_EQ(withValue.size(), 4u);
    EXPECT_EQ(withValue["value"], Json::parse(R"({"score":120,"reason":"level_win"})"));
    // One press must give exactly one event; the assert also guards the index below.
    ASSERT_EQ(received["simulate_ad_display"].size(), 1u);
    EXPECT_EQ(received["simulate_ad_display"][0]["value"], "");
}

}  // namespace
