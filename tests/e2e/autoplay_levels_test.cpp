// The bot playing on from level to level on the real game scene, as `--autoplay` runs it: after a
// win it taps NEXT, after a loss REPLAY, each a while after the button answers, with a press and
// a release on the button's place through the pointer input.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/game_scene_fixture.h"
#include "game/autoplay.h"
#include "platform/canvas.h"
#include "platform/physics.h"
#include "track/path_follower.h"

namespace twinblade::testing {
namespace {

class AutoplayLevelsTest : public GameSceneTest {
  protected:
    // The scene with the bot's driver beside it, and the bot's finger on the road.
    void StartWithBot() {
        Start();
        engine->CreateGameObject("Autoplay").AddComponent<AutoplayDriver>();
        ASSERT_TRUE(Until(10.f, [&] { return player() && player()->startMove(); }))
            << "the bot's press starts the run";
    }
    bool Until(float seconds, const std::function<bool()>& done) {
        const float end = platform::Time::unscaledTime() + seconds;
        while (platform::Time::unscaledTime() < end) {
            engine->Step();
            if (done()) return true;
        }
        return false;
    }
    platform::Button& ButtonOf(UiBaseLayer& screen, const char* name) {
        platform::Transform* t = screen.transform().Find("Panel")->Find(name);
        EXPECT_NE(t, nullptr) << name;
        return *t->GetComponent<platform::Button>();
    }
    // Steps until the level is back in play, noting when `button` was first held down (the
    // press of a finger: a handler called directly never holds it) and by which runner the
    // level came back.
    struct Pressed {
        float at = -1.f;
        bool backInPlay = false;
    };
    Pressed WatchPress(std::initializer_list<platform::Button*> buttons) {
        Pressed p;
        std::vector<platform::Ref<platform::Button>> watched(buttons.begin(), buttons.end());
        p.backInPlay = Until(15.f, [&] {
            for (const auto& b : watched)
                if (p.at < 0.f && b && b->pressed()) p.at = platform::Time::unscaledTime();
            return GameManager::GameStart() && player() && player()->startMove();
        });
        return p;
    }
    nlohmann::json StoredSettings() const {
        std::ifstream in(dir / platform::SettingsStore::kFileName);
        return nlohmann::json::parse(in, nullptr, false);
    }
};

TEST_F(AutoplayLevelsTest, AfterAWinTheBotTapsNextAndTheNextLevelRunsWithItsProgressStored) {
    StartWithBot();
    ASSERT_EQ(GameManager::Level(), 1);
    player()->pathFollower->distanceTravelled = lm->levelLenght() - 10.f;
    ASSERT_TRUE(Until(5.f, [] { return !GameManager::GameStart(); }));
    ASSERT_TRUE(ui->uiWin->gameObject().activeInHierarchy()) << "won";
    const float won = platform::Time::unscaledTime();

    // Both of the win card's ways on lead to the next level: NEXT and the claim of the gain x5.
    const Pressed p =
        WatchPress({&ButtonOf(*ui->uiWin, "Next"), &ButtonOf(*ui->uiWin, "Claim X5")});
    ASSERT_GE(p.at, 0.f) << "NEXT or CLAIM was pressed through the pointer";
    EXPECT_GE(p.at - won, 1.5f) << "a player's look at the result first";
    EXPECT_LE(p.at - won, 2.6f);
    ASSERT_TRUE(p.backInPlay) << "and the bot starts the next level";
    EXPECT_EQ(GameManager::Level(), 2);
    EXPECT_EQ(lm->_level, 2);
    const nlohmann::json stored = StoredSettings();
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("level", 0), 2) << stored.dump();
}

TEST_F(AutoplayLevelsTest, AfterALossTheBotTapsReplayOnceItAnswersAndTheSameLevelRestarts) {
    StartWithBot();
    // The last heart lost on an obstacle, as a contact reports it (after the grace second).
    Seconds(1.f);
    Player* runner = player();
    const platform::Ref<Player> oldRunner(runner);
    runner->_heartsLeft = 1;
    auto& hit = platform::CreateGameObject("Hit");
    hit.tag = "Obstacle";
    hit.AddComponent<platform::Rigidbody>().SetIsKinematic(true);
    runner->OnTriggerEnter(hit.AddComponent<platform::BoxCollider>());
    ASSERT_TRUE(Until(2.f, [] { return !GameManager::GameStart(); }));
    platform::GameObject& lose = ui->uiLose->gameObject();
    ASSERT_TRUE(lose.activeInHierarchy()) << "lost";
    // REPLAY answers once the fading screen is half in.
    auto* group = lose.GetComponent<platform::CanvasGroup>();
    ASSERT_TRUE(Until(3.f, [&] { return group->interactable; }));
    const float answers = platform::Time::unscaledTime();

    const Pressed p = WatchPress({&ButtonOf(*ui->uiLose, "Replay")});
    ASSERT_GE(p.at, 0.f) << "REPLAY was pressed through the pointer";
    EXPECT_GE(p.at - answers, 1.5f);
    EXPECT_LE(p.at - answers, 2.6f);
    ASSERT_TRUE(p.backInPlay) << "and the bot starts the level again";
    // A new runner: the old one's handle reads null (a new one may take its address).
    EXPECT_FALSE(oldRunner) << "the lost runner was replaced";
    EXPECT_NE(player(), nullptr);
    EXPECT_EQ(GameManager::Level(), 1);
    EXPECT_EQ(StoredSettings().value("level", 0), 1);
}

}  // namespace
}  // namespace twinblade::testing
