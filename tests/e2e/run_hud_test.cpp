// The run's HUD on the real game scene, headless: the feedback words a streak of cuts and a run
// of clean passes bring up, and the fire-mode gauge on the HUD following the runner's gauge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/road_fixture.h"
#include "interface/run_hud.h"
#include "interface/ui_layers.h"

namespace twinblade::testing {
namespace {

constexpr float kRightBlade = 1.3f, kLeftBlade = -1.3f;

class RunHudTest : public RoadTest {
  protected:
    platform::Text& feedback() const { return *ui->uiPlay->feedbacksTMP; }
    FireGaugeUi& gauge() const { return *engine->FindObjectsOfType<FireGaugeUi>(true).at(0); }
    // Steps until the feedback label reads `word`; the words it read on the way.
    bool StepUntilWord(const std::string& word, float seconds, std::vector<std::string>& seen) {
        return StepUntil(
            [&] {
                const std::string& now = feedback().text;
                if (!now.empty() && (seen.empty() || seen.back() != now)) seen.push_back(now);
                return now == word;
            },
            seconds);
    }
};

TEST_F(RunHudTest, ACutStreakShowsTheFeedbackWords) {
    Ready();
    std::vector<platform::Ref<platform::GameObject>> crates;
    for (int i = 0; i < 6; ++i)
        crates.emplace_back(&Place("CrateStack", 6.f + 4.f * static_cast<float>(i),
                                   i % 2 ? kLeftBlade : kRightBlade));
    Go();
    EXPECT_EQ(feedback().text, "") << "no word before the first cut";
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(StepUntil([&] { return !crates[i].get(); }, 2.f));
    EXPECT_EQ(feedback().text, "") << "two cuts are no streak yet";
    std::vector<std::string> seen;
    ASSERT_TRUE(StepUntilWord("Good", 2.f, seen)) << "the third cut in a row";
    EXPECT_TRUE(feedback().gameObject().activeInHierarchy());
    EXPECT_TRUE(ui->uiPlay->feedbackAnimation->isPlaying()) << "the word pops up";
    ASSERT_TRUE(StepUntilWord("Great!", 4.f, seen)) << "the sixth";
    EXPECT_EQ(seen, (std::vector<std::string>{"Good", "Great!"}));
    auto* words = engine->FindObjectOfType<RunFeedback>();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->streak(), 6);
}

TEST_F(RunHudTest, AGapBetweenCutsStartsTheStreakAgain) {
    Ready();
    std::vector<platform::Ref<platform::GameObject>> crates;
    // Two crates, then a long empty stretch (more than the streak's gap at running speed), then
    // two more: no three in a row.
    for (float at : {6.f, 10.f, 50.f, 54.f}) crates.emplace_back(&Place("CrateStack", at, kRightBlade));
    Go();
    ASSERT_TRUE(StepUntil([&] { return !crates[3].get(); }, 6.f));
    engine->RunFrames(5);
    EXPECT_EQ(feedback().text, "");
    EXPECT_EQ(engine->FindObjectOfType<RunFeedback>()->streak(), 2);
}

TEST_F(RunHudTest, CleanPassesShowAWordAndAHitEndsTheirCount) {
    Ready();
    // Saws beside the road's middle, out of the runner's way: each goes by without a hit.
    for (int i = 0; i < 3; ++i) Place("Saw", 8.f + 6.f * static_cast<float>(i), i % 2 ? -2.4f : 2.4f);
    Go();
    auto* words = engine->FindObjectOfType<RunFeedback>();
    std::vector<std::string> seen;
    ASSERT_TRUE(StepUntilWord("Great!", 4.f, seen)) << "three clean passes";
    EXPECT_EQ(words->cleanPasses(), 3);
    EXPECT_EQ(player()->_heartsLeft, 3);
    // A saw in the runner's way: the hit ends the run of clean passes.
    Place("Saw", 6.f);
    ASSERT_TRUE(StepUntil([&] { return player()->_heartsLeft == 2; }, 3.f));
    engine->Step();
    EXPECT_EQ(words->cleanPasses(), 0);
}

TEST_F(RunHudTest, TheFireGaugeFillsWithCutsAndDrainsInFireMode) {
    Ready();
    player()->fmCutsCount = 10.f;
    player()->drainRate = 0.f;
    player()->fmDuration = 1.5f;
    std::vector<platform::Ref<platform::GameObject>> crates;
    for (int i = 0; i < 10; ++i)
        crates.emplace_back(&Place("CrateStack", 6.f + 4.f * static_cast<float>(i),
                                   i % 2 ? kLeftBlade : kRightBlade));
    FireGaugeUi& hud = gauge();
    ASSERT_NE(hud.gauge.get(), nullptr);
    auto shown = [&] { return hud.gauge->value(); };
    Go();
    EXPECT_FLOAT_EQ(shown(), 0.f);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(StepUntil([&] { return !crates[i].get(); }, 2.f)) << i;
    engine->Step();
    EXPECT_NEAR(shown(), 0.5f, 1e-4f) << "five of ten cuts";
    EXPECT_NEAR(shown(), player()->gaugeFill(), 1e-6f);
    EXPECT_FALSE(hud.callout->activeSelf()) << "no call-out before fire mode";
    ASSERT_TRUE(StepUntil([&] { return player()->isInvulnerable(); }, 4.f));
    engine->Step();
    EXPECT_TRUE(hud.callout->activeInHierarchy()) << "the call-out when fire mode starts";
    EXPECT_TRUE(hud.calloutAnimation->isPlaying());
    EXPECT_TRUE(hud.activeFx->activeInHierarchy()) << "the gauge glows in fire mode";
    // It drains over fire mode, frame by frame.
    float last = shown();
    EXPECT_GT(last, 0.9f);
    int falls = 0, frames = 0;
    while (player()->isInvulnerable() && frames < 200) {
        engine->Step();
        ++frames;
        if (player()->isInvulnerable()) {
            EXPECT_LE(shown(), last + 1e-6f);
            falls += shown() < last ? 1 : 0;
            last = shown();
        }
    }
    EXPECT_GT(falls, frames / 2) << "drains in most frames";
    engine->Step();
    EXPECT_LT(shown(), 0.05f) << "empty when fire mode ends";
    EXPECT_FALSE(hud.activeFx->activeInHierarchy());
    EXPECT_TRUE(StepUntil([&] { return !hud.callout->activeSelf(); }, 2.f)) << "the call-out goes";
}

}  // namespace
}  // namespace twinblade::testing
