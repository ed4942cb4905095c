// The pause of the real game scene, headless: Esc, the HUD's pause button and a focus loss each
// stop a running level (time, the runner and the score stand still) behind the pause card,
// whose RESUME lets it all run again and whose RESTART replays the level; a pause during a
// hit's slow motion waits for it; nothing pauses a level already won or lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "e2e/road_fixture.h"
#include "interface/ui_pause.h"

namespace twinblade::testing {
namespace {

constexpr float kRightBlade = 1.3f;

class PauseTest : public RoadTest {
  protected:
    UiPause& pause() const {
        UiPause* p = engine->FindObjectOfType<UiPause>(true);
        EXPECT_NE(p, nullptr) << "the game scene has a pause layer";
        return *p;
    }
    platform::GameObject& Button() const { return *pause().button.get(); }
    // A child of the card, by its path under the card ("Panel/Resume").
    platform::GameObject& OnCard(const std::string& path) const {
        platform::Transform* t = &pause().card->transform();
        for (size_t at = 0; t && at <= path.size();) {
            const size_t slash = std::min(path.find('/', at), path.size());
            t = t->Find(std::string_view(path).substr(at, slash - at));
            at = slash + 1;
        }
        EXPECT_NE(t, nullptr) << path;
        return t->gameObject();
    }
    bool CardShown() const { return pause().card->activeInHierarchy(); }
    bool ButtonShown() const { return Button().activeInHierarchy(); }
    // Esc as the window delivers it: the back key, dispatched with the frame's input.
    void Escape() {
        engine->Service<platform::PointerInput>().Escape();
        engine->Step();
    }
};

enum class Way { Escape, Button, FocusLoss };

TEST_F(PauseTest, EscTheButtonAndAFocusLossStopTimeAndScoreUntilResumed) {
    for (const Way way : {Way::Escape, Way::Button, Way::FocusLoss}) {
        SCOPED_TRACE(way == Way::Escape ? "Esc" : way == Way::Button ? "button" : "focus loss");
        Ready();
        // A crate the right blade cuts a moment after the pause: only time can bring it there.
        Place("CrateStack", 9.f, kRightBlade);
        Go();
        Seconds(0.3f);
        ASSERT_TRUE(ButtonShown()) << "the HUD shows the pause button while the level runs";
        ASSERT_FALSE(CardShown());
        const int score = GameManager::Score();

        switch (way) {
            case Way::Escape: Escape(); break;
            case Way::Button: Tap(Button()); break;
            case Way::FocusLoss: engine->SendApplicationPause(true); break;
        }
        ASSERT_TRUE(CardShown());
        EXPECT_FALSE(ButtonShown());
        EXPECT_TRUE(GameManager::GamePause());
        EXPECT_EQ(platform::Time::timeScale(), 0.f);
        const float time = platform::Time::time();
        const float travelled = follower().distanceTravelled;
        engine->RunFrames(180);  // three seconds of frames
        EXPECT_EQ(platform::Time::time(), time) << "time stands still";
        EXPECT_EQ(follower().distanceTravelled, travelled) << "and so does the runner";
        EXPECT_EQ(GameManager::Score(), score) << "no cut, no score";
        // A touch on the dimmed road beside the card does not steer or start anything.
        const int64_t f = platform::Time::frameCount() + 1;
        script().Press(f, platform::Vector2(60.f, 200.f));
        script().Drag(f + 1, platform::Vector2(400.f, 200.f));
        script().Release(f + 2, platform::Vector2(400.f, 200.f));
        engine->RunFrames(3);
        EXPECT_TRUE(CardShown());
        EXPECT_EQ(follower().distanceTravelled, travelled);

        if (way == Way::FocusLoss) {
            // Back in the window: the card stays up and the level still waits for the player.
            engine->SendApplicationPause(false);
            engine->RunFrames(30);
            EXPECT_TRUE(CardShown());
            EXPECT_EQ(platform::Time::timeScale(), 0.f);
            EXPECT_EQ(follower().distanceTravelled, travelled);
        }
        Tap(OnCard("Panel/Resume"));
        EXPECT_FALSE(CardShown());
        EXPECT_TRUE(ButtonShown());
        EXPECT_FALSE(GameManager::GamePause());
        EXPECT_EQ(platform::Time::timeScale(), 1.f);
        engine->Step();
        EXPECT_GT(platform::Time::time(), time);
        EXPECT_TRUE(StepUntil([&] { return GameManager::Score() > score; }, 3.f))
            << "the run goes on and the crate is cut ";
        EXPECT_GT(follower().distanceTravelled, travelled);
    }
}

TEST_F(PauseTest, EscOnTheCardResumesAndTwoPausesNeverStack) {
    Ready();
    Go();
    Escape();
    engine->SendApplicationPause(true);  // a focus loss on top of Esc
    engine->SendApplicationPause(false);
    ASSERT_TRUE(CardShown());
    Escape();
    EXPECT_FALSE(CardShown());
    EXPECT_FALSE(GameManager::GamePause());
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
}

TEST_F(PauseTest, RestartOnTheCardReplaysTheLevelFromItsStart) {
    Ready();
    const float start = follower().distanceTravelled;
    Go();
    Seconds(1.f);
    ASSERT_GT(follower().distanceTravelled, start + 1.f);
    const int level = GameManager::Level();
    platform::Ref<Player> before = player();
    Escape();
    ASSERT_TRUE(CardShown());
    Tap(OnCard("Panel/Restart"));
    EXPECT_FALSE(CardShown());
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    Seconds(1.5f);  // the black flash and the new level under it
    EXPECT_FALSE(before.get()) << "the runner of the abandoned run is gone";
    ASSERT_NE(player(), nullptr);
    EXPECT_FALSE(player()->startMove()) << "the new runner waits at the start";
    EXPECT_EQ(follower().distanceTravelled, start);
    EXPECT_TRUE(GameManager::GameStart());
    EXPECT_EQ(GameManager::Level(), level);
    EXPECT_FALSE(GameManager::GamePause());
    EXPECT_TRUE(ButtonShown());
}

TEST_F(PauseTest, APauseDuringAHitsSlowMotionWaitsForItToEnd) {
    Ready();
    Place("Saw", 6.f);
    Go();
    ASSERT_TRUE(StepUntil([&] { return player()->hurting(); }, 2.f));
    engine->RunFrames(3);
    ASSERT_LT(platform::Time::timeScale(), 1.f);
    Escape();
    engine->RunFrames(40);  // the slow motion climbs back past 1
    EXPECT_TRUE(pause().pending());
    EXPECT_FALSE(CardShown());
    for (int i = 0; i < 120 && !CardShown(); ++i) engine->Step();
    EXPECT_FALSE(player()->hurting());
    ASSERT_TRUE(CardShown()) << "once the slow motion is over";
    EXPECT_EQ(platform::Time::timeScale(), 0.f);
    const float travelled = follower().distanceTravelled;
    engine->RunFrames(60);
    EXPECT_EQ(follower().distanceTravelled, travelled);
    Escape();
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
}

TEST_F(PauseTest, NothingPausesALevelAlreadyLost) {
    Ready();
    Go();
    gm->Lose(true);
    engine->Step();
    EXPECT_FALSE(ButtonShown());
    Escape();
    engine->SendApplicationPause(true);
    engine->RunFrames(2);
    EXPECT_FALSE(CardShown());
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
}

}  // namespace
}  // namespace twinblade::testing
