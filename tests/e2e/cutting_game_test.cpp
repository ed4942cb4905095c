// The real game scene played headless: the bot's finger runs a level cutting and scoring; hits
// on the real runner hurt, kill and open the lose screen; a replay during a hurt leaves normal
// time.
#include <gtest/gtest.h>

#include "e2e/game_scene_fixture.h"
#include "game/autoplay.h"
#include "platform/canvas.h"
#include "platform/physics.h"
#include "platform/settings.h"
#include "runner/player.h"

namespace twinblade::testing {
namespace {

class CuttingGameTest : public GameSceneTest {
  protected:
    // Frames with the bot's finger until the runner runs (or `seconds` pass).
    void PlayUntil(float seconds, const std::function<bool()>& done) {
        const float end = platform::Time::time() + seconds;
        while (platform::Time::time() < end && !done()) {
            bot.BeforeFrame(*engine);
            engine->Step();
        }
    }
    // An obstacle of the level for the runner to run into.
    platform::Collider* AnObstacle() const {
        for (auto* c : engine->FindObjectsOfType<platform::Collider>())
            if (c->CompareTag("Obstacle") && !c->isTrigger && c->attachedRigidbody()) return c;
        return nullptr;
    }
    AutoplayBot bot;
};

TEST_F(CuttingGameTest, TheBotsFingerRunsTheFirstLevelCuttingAndScoring) {
    Start();
    bool started = false, labelShown = false;
    PlayUntil(90.f, [&] {
        if (player() && player()->startMove()) started = true;
        for (auto* t : engine->FindObjectsOfType<platform::Text>())
            if (t->text.rfind("+", 0) == 0 && t->GetComponent<platform::RectTransform>()->canvas())
                labelShown = true;
        return started && !GameManager::GameStart();
    });
    ASSERT_TRUE(started);
    ASSERT_NE(player(), nullptr) << "the runner survived";
    EXPECT_GE(player()->progressionInPath(), 1.f) << "and won";
    EXPECT_GT(player()->colorPick(), 3) << "cuts";
    EXPECT_GT(GameManager::Score(), 0);
    EXPECT_TRUE(labelShown) << "a floating +N on the canvas";
    EXPECT_EQ(platform::Settings::GetInt("score", -1), GameManager::Score());
}

TEST_F(CuttingGameTest, HitsHurtTheRealRunnerAndTheLastOneLosesTheLevel) {
    Start();
    PlayUntil(10.f, [&] { return player() && player()->startMove(); });
    ASSERT_TRUE(player() && player()->startMove());
    player()->StarMove(false);  // stands still: only the hits below reach it
    Seconds(1.1f);
    // A replay in the middle of the slow motion.
    player()->OnTriggerEnter(*AnObstacle());
    engine->RunFrames(5);
    ASSERT_LT(platform::Time::timeScale(), 1.f);
    ui->ReplayGame();
    PlayUntil(10.f, [&] { return player() && player()->startMove(); });
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    EXPECT_EQ(platform::Time::fixedDeltaTime(), 0.02f);
    ASSERT_TRUE(player() && player()->startMove());
    EXPECT_EQ(player()->vcam->lens.fieldOfView, 60.f);
    player()->StarMove(false);
    // Three hits, each after the grace second.
    for (int hearts = 2; hearts >= 0; --hearts) {
        Seconds(1.5f);
        ASSERT_NE(player(), nullptr);
        player()->OnTriggerEnter(*AnObstacle());
        engine->Step();
        if (hearts > 0) EXPECT_EQ(player()->_heartsLeft, hearts);
    }
    EXPECT_EQ(player(), nullptr) << "the Player is gone with the last heart";
    EXPECT_EQ(platform::Time::timeScale(), 1.f) << "no slow motion on the last heart";
    EXPECT_FALSE(GameManager::GameStart());
    EXPECT_TRUE(ui->uiLose->gameObject().activeInHierarchy()) << "the lose screen";
}

}  // namespace
}  // namespace twinblade::testing
