// A whole game on the real scene, headless, driven by pointer events at canvas positions, read
// as a player (texts, screens, sounds) and an analyst (the collector's events, the data folder)
// see it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/game_scene_fixture.h"
#include "platform/audio.h"
#include "platform/http.h"
#include "support/collector_process.h"
#include "support/run_game.h"

namespace twinblade::testing {
namespace {

using Json = nlohmann::json;
using platform::Settings;
using platform::Vector2;

class GameFlowRun : public GameSceneTest {
  protected:
    std::vector<Json> Received() const {
        std::vector<Json> out;
        for (const auto& line : testsupport::ReadLines(dir / "events.jsonl"))
            out.push_back(Json::parse(line));
        return out;
    }
    std::vector<std::string> Types() const {
        std::vector<std::string> t;
        for (const auto& e : Received()) t.push_back(e["event_type"]);
        return t;
    }
    Json Value(const Json& e) const { return Json::parse(e["value"].get<std::string>()); }
    // Waits until the collector holds `count` events of `type`. Sent batches arrive in real time;
    // while one is on its way only the transfers move on, so that game time (the ad moment
    // counts it) does not depend on how fast the machine is.
    bool WaitFor(const std::string& type, int count = 1) {
        return Until([&] { return Count(type) >= count; });
    }
    bool Until(const std::function<bool()>& done) {
        auto& http = engine->Service<platform::HttpClient>();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (http.ActiveCount() > 0)
                http.Poll();
            else
                engine->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    int Count(const std::string& type) const {
        int n = 0;
        for (const auto& t : Types()) n += t == type;
        return n;
    }
    platform::GameObject& Ui(const std::string& path) {
        auto* t = ui->transform().parent();  // the canvas
        for (size_t start = 0; start <= path.size();) {
            const size_t slash = path.find('/', start);
            t = t->Find(
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (!t || slash == std::string::npos) break;
            start = slash + 1;
        }
        EXPECT_NE(t, nullptr) << path;
        return t->gameObject();
    }
};

TEST_F(GameFlowRun, AFirstGameFromTheFirstTouchToTheNextLevel) {
    testsupport::CollectorProcess collector({"--out", (dir / "events.jsonl").string()});
    ASSERT_TRUE(collector.ok()) << collector.error();
    Start(collector.Url());
    engine->RunFrames(3);

    // First run: level 1 waiting with its hint, score 0, the four keys written.
    EXPECT_EQ(ui->uiHead->txt_level->text, "Level 01");
    EXPECT_EQ(ui->uiHead->txt_gold->text, "0");
    EXPECT_EQ(ui->uiPlay->txt_diamondCount->text, "0");
    for (const char* key : {"level", "score", "crowd", "vibration"})
        EXPECT_TRUE(Settings::HasKey(key)) << key;
    platform::GameObject& hint = *ui->uiPlay->slideToPlay;
    platform::GameObject& countdown = ui->animation123Go->gameObject();
    EXPECT_TRUE(hint.activeInHierarchy());
    EXPECT_FALSE(countdown.activeSelf());
    Player& runner = *player();
    ASSERT_TRUE(runner.pathFinded());
    // Waiting counts toward the ad moment (30 s of play) without risking the runner.
    Seconds(31.f);
    EXPECT_FALSE(runner.startMove());

    // The press starts the countdown: hint hidden, countdown shown. The runner waits until it
    // has played out and is released 0.2 s later, the countdown gone.
    const Vector2 middle{540.f, 700.f};
    const int64_t f = platform::Time::frameCount() + 1;
    script().Press(f, middle);
    engine->Step();
    EXPECT_FALSE(hint.activeInHierarchy());
    EXPECT_TRUE(countdown.activeInHierarchy());
    const float countdownLength = ui->animation123Go->length();
    Seconds(countdownLength - 0.1f);
    EXPECT_FALSE(runner.startMove());
    EXPECT_TRUE(countdown.activeSelf());
    Seconds(0.4f);
    EXPECT_TRUE(runner.startMove());
    EXPECT_FALSE(countdown.activeSelf());

    // A drag right moves the body right, never beyond half the road.
    const float before = runner.body()->localPosition.x;
    const int64_t g = platform::Time::frameCount() + 1;
    for (int i = 1; i <= 10; ++i) script().Drag(g + i, middle + Vector2(12.f * i, 0.f));
    engine->RunFrames(12);
    EXPECT_GT(runner.body()->localPosition.x, before + 0.2f);
    const int64_t h = platform::Time::frameCount() + 1;
    for (int i = 1; i <= 120; ++i) script().Drag(h + i, middle + Vector2(120.f + 8.f * i, 0.f));
    script().Release(h + 121, middle + Vector2(1080.f, 0.f));
    engine->RunFrames(123);
    EXPECT_FLOAT_EQ(runner.body()->localPosition.x, runner._pathWidth * 0.5f);

    // Reaching the end wins once: "+ N", "5N", "+ 1", the "Win" sound, and score, level end
    // (win) and the ad moment sent in that order.
    GameManager::Score(GameManager::Score() + 40);
    PathFollower& follower = *runner.pathFollower;
    follower.distanceTravelled = lm->levelLenght() - 10.f;
    Seconds(1.5f);
    EXPECT_FALSE(GameManager::GameStart());
    EXPECT_TRUE(ui->uiWin->gameObject().activeInHierarchy());
    EXPECT_EQ(ui->uiWin->txt_claimScoreX1->text, "+ 40");
    EXPECT_EQ(ui->uiWin->txt_claimScoreX5->text, "200");
    EXPECT_EQ(ui->uiWin->txt_crowd->text, "+ 1");
    int wins = 0;
    for (const auto& play : platform::AudioEngine::Get()->plays()) wins += play.clip == "Win";
    EXPECT_EQ(wins, 1);
    ASSERT_TRUE(WaitFor("simulate_ad_display")) << ::testing::PrintToString(Types());
    auto types = Types();
    const auto score = std::find(types.begin(), types.end(), "level_score_change");
    ASSERT_NE(score, types.end());
    ASSERT_LT(score + 2, types.end());
    EXPECT_EQ(*(score + 1), "end_level");
    EXPECT_EQ(*(score + 2), "simulate_ad_display");
    const auto events = Received();
    const Json end = Value(events[static_cast<size_t>(score + 1 - types.begin())]);
    EXPECT_EQ(end["win"], true) << end.dump();
    EXPECT_EQ(Value(events[static_cast<size_t>(score - types.begin())])["level_score"], 40);
    Seconds(2.f);
    EXPECT_EQ(Count("end_level"), 1) << "won once";

    // The next level through the black flash: "Level 02" before the flash ends, 2 stored
    // before the level is built.
    Tap(Ui("Win/Panel/Next"));
    const float half = ui->_animationBlackFlashT->length() * 0.5f;
    Seconds(half + 0.05f);
    EXPECT_EQ(Settings::GetInt("level", 0), 2);
    EXPECT_EQ(lm->_level, 2);
    EXPECT_EQ(ui->uiHead->txt_level->text, "Level 02");
    EXPECT_TRUE(ui->_animationBlackFlashT->isPlaying());
    Seconds(1.f);
    EXPECT_FALSE(ui->uiWin->gameObject().activeInHierarchy());
    EXPECT_TRUE(hint.activeInHierarchy());

    // Replay during the running level: level end (lose) before the new level start.
    engine->RunFrames(3);
    const int64_t k = platform::Time::frameCount() + 1;
    script().Press(k, middle);
    script().Release(k + 1, middle);
    Seconds(ui->animation123Go->length() + 0.5f);
    ASSERT_TRUE(player()->startMove());
    ui->ReplayGame();
    Seconds(half + 0.1f);
    // The collector may still be short of events the game sent before the replay, so the
    // replay's level end is found by its place (the second, after the win) and not by counting
    // what has arrived so far.
    auto replayEnd = [](const std::vector<std::string>& t) {
        auto at = std::find(t.begin(), t.end(), "end_level");
        return at == t.end() ? at : std::find(at + 1, t.end(), "end_level");
    };
    ASSERT_TRUE(Until([&] {
        const auto t = Types();
        const auto at = replayEnd(t);
        return at != t.end() && at + 1 != t.end();
    })) << ::testing::PrintToString(Types());
    types = Types();
    const auto lostAt = replayEnd(types);
    EXPECT_EQ(*(lostAt + 1), "start_level") << ::testing::PrintToString(types);
    const Json lost = Value(Received()[static_cast<size_t>(lostAt - types.begin())]);
    EXPECT_EQ(lost["win"], false) << lost.dump();

    // Progress survives: a second engine on the same data folder starts at level 2.
    Start(collector.Url());
    EXPECT_EQ(GameManager::Level(), 2);
    engine->RunFrames(3);
    EXPECT_EQ(ui->uiHead->txt_level->text, "Level 02");
    EXPECT_EQ(lm->_level, 2);
}

TEST(GameExecutable, AScriptedPressOnTheVibrationToggleIsStoredAndALevelOfZeroStartsAtOne) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("twinblade-script-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data");
    std::ofstream(dir / "data" / "settings.json") << R"({"level": 0, "score": 7})";
    // The toggle sits 40 units from the bottom-right corner, 120 wide: its centre is near
    // (980, 100) on the 1080-wide canvas.
    std::ofstream(dir / "taps.txt") << "# toggle vibration\n30 press 980 100\n31 release 980 100\n";
    // A fixed seed: level 1's objects are scattered at random, and an enemy scattered within the
    // waiting runner's blades would add its score.
    auto r = testing_support::RunGame("--headless --frames 60 --offline --seed 1 --data-dir " +
                                      (dir / "data").string() + " --script " +
                                      (dir / "taps.txt").string());
    ASSERT_EQ(r.code, 0) << r.output;
    const auto stored = Json::parse(std::ifstream(dir / "data" / "settings.json"));
    EXPECT_EQ(stored["level"], 1);
    EXPECT_EQ(stored["score"], 7);
    EXPECT_EQ(stored["vibration"], 0);
    std::ofstream(dir / "bad.txt") << "10 press 1 2\n12 poke 3 4\n";
    auto bad = testing_support::RunGame("--headless --frames 5 --offline --data-dir " +
                                        (dir / "data").string() + " --script " +
                                        (dir / "bad.txt").string());
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.output.find("line 2"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("poke"), std::string::npos) << bad.output;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace twinblade::testing
