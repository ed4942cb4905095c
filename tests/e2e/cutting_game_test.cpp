// The real game scene played headless: the bot's finger runs a level cutting and scoring, each
// cut bursting and the burst gone soon after. The single cuts, hits, walls and pickups on the
// real scene are in cutting_road_test.cpp.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "e2e/game_scene_fixture.h"
#include "game/autoplay.h"
#include "platform/canvas.h"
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
    AutoplayBot bot;
};

TEST_F(CuttingGameTest, TheBotsFingerRunsTheFirstLevelCuttingAndScoring) {
    Start();
    bool started = false, labelShown = false, staleBurst = false;
    int bursts = 0;
    // Keyed by the burst's handle slot and generation: a new burst may take a freed burst's
    // address.
    std::map<std::pair<uint32_t, uint32_t>, float> burstBirth;
    PlayUntil(90.f, [&] {
        if (player() && player()->startMove()) started = true;
        for (auto* t : engine->FindObjectsOfType<platform::Text>())
            if (t->text.rfind("+", 0) == 0 && t->GetComponent<platform::RectTransform>()->canvas())
                labelShown = true;
        const float now = platform::Time::time();
        for (auto* b : CutBursts()) {
            auto [it, fresh] =
                burstBirth.emplace(std::pair{b->slotIndex(), b->slotGeneration()}, now);
            bursts += fresh ? 1 : 0;
            staleBurst |= now - it->second > 2.05f;
        }
        return started && !GameManager::GameStart();
    });
    ASSERT_TRUE(started);
    ASSERT_NE(player(), nullptr) << "the runner survived";
    EXPECT_GE(player()->progressionInPath(), 1.f) << "and won";
    EXPECT_GT(player()->colorPick(), 3) << "cuts";
    EXPECT_GT(GameManager::Score(), 0);
    EXPECT_TRUE(labelShown) << "a floating +N on the canvas";
    EXPECT_EQ(platform::Settings::GetInt("score", -1), GameManager::Score());
    // A burst for every cut, each gone two seconds later (long after its particles): over a
    // whole level none is left behind.
    EXPECT_EQ(bursts, player()->colorPick());
    EXPECT_FALSE(staleBurst);
    Seconds(2.1f);
    EXPECT_TRUE(CutBursts().empty());
}

}  // namespace
}  // namespace twinblade::testing
