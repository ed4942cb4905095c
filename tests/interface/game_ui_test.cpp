// The screen controller on the game scene: HUD texts from the values written, the win screen's
// claim texts, feedback bands, the countdown label, the level-group widget and the black flash.
#include "interface/game_ui.h"

#include <gtest/gtest.h>

#include <cmath>

#include "e2e/game_scene_fixture.h"

namespace twinblade::testing {
namespace {

std::string Txt(const platform::Ref<platform::Text>& t) {
    return t ? t->text : "<none>";
}

TEST(GameUiTexts, RankAndHeadLevelTexts) {
    // Only exactly 1, 2 and 3 have a suffix of their own, so 21 and 22 take "th". The value -1
    // gives an empty text, while other values below 1 are formatted like the rest.
    const std::pair<int, const char*> ranks[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},
                                                 {11, "11th"}, {22, "22th"}, {21, "21th"},
                                                 {0, "0th"},   {-1, ""},     {-2, "-2th"}};
    for (auto [n, s] : ranks) EXPECT_EQ(GameUi::RankText(n), s) << n;
    // The number is padded to at least two digits and never cut, so 100 keeps all three.
    const std::pair<int, const char*> levels[] = {
        {1, "Level 01"}, {9, "Level 09"}, {12, "Level 12"}, {100, "Level 100"}};
    for (auto [n, s] : levels) EXPECT_EQ(GameUi::HeadLevelText(n), s) << n;
}

TEST(GameUiTexts, FeedbackBandsOf101AndIndicesKeptInsideTheList) {
    struct Case {
        float percent;
        int count, index;
    };
    // The index is percent * count / 101, cut to a whole number. With four words 25.2 gives 0.998,
    // so 0, and 25.3 gives 1.002, so 1. Dividing by 101 keeps 100 percent in the last band (3.96,
    // so 3), where 100 would give 4. Values outside the range go to the nearest end, NaN goes to
    // 0, and an empty list gives -1.
    for (const Case& c :
         {Case{0, 4, 0}, Case{25.2f, 4, 0}, Case{25.3f, 4, 1}, Case{50.5f, 4, 2}, Case{75.7f, 4, 2},
          Case{75.8f, 4, 3}, Case{100, 4, 3}, Case{100, 3, 2}, Case{0, 3, 0}, Case{-5, 3, 0},
          Case{250, 3, 2}, Case{NAN, 3, 0}, Case{50, 0, -1}})
        EXPECT_EQ(UiPlay::FeedbackIndex(c.percent, c.count), c.index)
            << c.percent << "/" << c.count;
}

TEST_F(GameSceneTest, HudTextsFollowTheValuesWritten) {
    Start();
    engine->RunFrames(2);
    UiPlay& play = *ui->uiPlay;
    UiHead& head = *ui->uiHead;
    EXPECT_EQ(Txt(head.txt_level), "Level 01");
    EXPECT_EQ(Txt(play.txt_currentLevelTMP), "1");
    EXPECT_EQ(Txt(play.txt_nextLevelTMP), "2");
    ui->level(9);
    EXPECT_EQ(Txt(play.txt_currentLevelTMP), "9");
    EXPECT_EQ(Txt(play.txt_nextLevelTMP), "10");
    EXPECT_EQ(Txt(head.txt_level), "Level 09");
    // No frame runs between the write and the checks, so both score labels must change during the
    // write. The expected "35" also means that the total starts at 0.
    GameManager::Score(GameManager::Score() + 35);
    EXPECT_EQ(Txt(play.txt_diamondCount), "35");
    EXPECT_EQ(Txt(head.txt_gold), "35");
    GameManager::Crowd(4);
    EXPECT_EQ(Txt(head.txt_crowd), "4");
    ui->playerOrderPosition(3);
    EXPECT_EQ(Txt(play.txt_playerPositionOrder), "3rd");
    ui->playerOrderPosition(-1);
    EXPECT_EQ(Txt(play.txt_playerPositionOrder), "");
    ui->progressionLevel(0.5f);
    EXPECT_FLOAT_EQ(play.progressionLevel->value(), 0.5f);
    // Opens the win screen as well as filling it. The X1 and crowd texts carry a "+ " prefix, and
    // the X5 text is the bare product, so a claim of 40 below shows "200".
    ui->ShowScore(0, 1);
    EXPECT_TRUE(ui->uiWin->gameObject().activeSelf());
    EXPECT_EQ(Txt(ui->uiWin->txt_claimScoreX1), "+ 0");
    EXPECT_EQ(Txt(ui->uiWin->txt_claimScoreX5), "0");
    EXPECT_EQ(Txt(ui->uiWin->txt_crowd), "+ 1");
    ui->uiWin->SetClaimScore(40, 1);
    EXPECT_EQ(Txt(ui->uiWin->txt_claimScoreX5), "200");
}

TEST_F(GameSceneTest, FeedbackShowsTheBandsWordInItsColourAndNothingWithoutWords) {
    Start();
    UiPlay& play = *ui->uiPlay;
    // The indices below rest on four words: 100 falls in band 3, and 60 gives 60 * 4 / 101 = 2.38,
    // so band 2.
    ASSERT_EQ(play.feedbacksTexts.size(), 4u);
    play.ShowFeedback(100);
    EXPECT_EQ(play.feedbacksTMP->text, play.feedbacksTexts[3]);
    EXPECT_EQ(play.feedbacksTMP->color, play.feedbacksColors[3]);
    EXPECT_TRUE(play.feedbackAnimation->isPlaying());
    play.ShowFeedback(-20);
    EXPECT_EQ(play.feedbacksTMP->text, play.feedbacksTexts[0]);
    play.feedbacksColors.resize(1);
    play.ShowFeedback(60);  // fewer colours than words: the last colour
    EXPECT_EQ(play.feedbacksTMP->text, play.feedbacksTexts[2]);
    EXPECT_EQ(play.feedbacksTMP->color, play.feedbacksColors[0]);
    // With no words the band index is -1, so ShowFeedback must leave the label alone. It still
    // holds the word of band 2 from the call before.
    play.feedbacksTexts.clear();
    play.ShowFeedback(60);
    EXPECT_EQ(play.feedbacksTMP->text, "Awesome!") << "unchanged";
}

TEST_F(GameSceneTest, TheCountdownLabelCountsToGoAndStays) {
    Start();
    UIGo& go = *ui->animation123Go->GetComponent<UIGo>();
    go.ResetGo();
    EXPECT_EQ(go.txt_currentLevelTMP->text, "3");
    std::vector<std::string> shown;
    // Three calls reach "Go"; the fourth shows that the count stops there.
    for (int i = 0; i < 4; ++i) {
        go.NextGo();
        shown.push_back(go.txt_currentLevelTMP->text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"2", "1", "Go", "Go"}));
}

TEST_F(GameSceneTest, TheLevelGroupWidgetLabelsTheGroupOfSixAndMarksTheLevel) {
    {
        // The level is saved before Start so that the scene finds it when it begins. The block
        // ends this temporary engine before Start runs.
        platform::Engine writer;
        platform::Settings::SetInt("level", 6);
        platform::Settings::Save();
    }
    Start();
    engine->RunFrames(2);
    auto& widget = *ui->uiHead->environmentProgression;
    BarUIGroup& bar = *widget.progressionbarUIGroup;
    ASSERT_EQ(bar.sprits.size(), 6u);
    auto labels = [&] {
        std::string s;
        for (auto& m : bar.sprits) s += m.tMP_Text_n->text + " ";
        return s;
    };
    EXPECT_EQ(labels(), "1 2 3 4 5 6 ");
    // Level 6 is the last of the first six, so the bar takes the sixth marker's own threshold.
    // Markers switch on at their threshold, so all six are on.
    EXPECT_FLOAT_EQ(bar.value(), bar.sprits[5].enableOnValue);
    for (auto& m : bar.sprits) EXPECT_TRUE(m.sprit->IsEnable());
    GameManager::Level(7);
    // The labels are read only after closing and reopening, so the test relies on opening to pick
    // up the new level. Level 7 is the first of the second group: labels 7 to 12, with one marker
    // on.
    widget.CloseUi();
    widget.OpenUi();
    EXPECT_EQ(labels(), "7 8 9 10 11 12 ");
    EXPECT_FLOAT_EQ(bar.value(), bar.sprits[0].enableOnValue);
    EXPECT_TRUE(bar.sprits[0].sprit->IsEnable());
    EXPECT_FALSE(bar.sprits[1].sprit->IsEnable());
}

TEST_F(GameSceneTest, NextLevelTwiceInOneFlashAdvancesOnceAndShowsTheLevelBeforeTheFlashEnds) {
    Start();
    engine->RunFrames(3);
    platform::ClipPlayer& flash = *ui->_animationBlackFlashT;
    const float half = flash.length() * 0.5f;
    // The level changes halfway through the flash. The second request comes after 0.1 s and must
    // fall before that point, or the level would no longer be 1 at the next check.
    ASSERT_GT(half, 0.1f);
    ui->NextGameLevel();
    Seconds(0.1f);
    ui->NextGameLevel();  // dropped: a transition runs
    EXPECT_EQ(GameManager::Level(), 1);
    Seconds(half);
    EXPECT_EQ(GameManager::Level(), 2);
    EXPECT_EQ(platform::Settings::GetInt("level", 0), 2);
    EXPECT_EQ(ui->uiHead->txt_level->text, "Level 02");
    EXPECT_TRUE(flash.isPlaying()) << "the flash still covers the screen";
    EXPECT_TRUE(ui->uiPlay->slideToPlay->activeSelf());
    // Long enough for the flash to finish. _update must be false again before another request is
    // accepted, which the next call shows by reaching level 3.
    Seconds(1.2f);
    EXPECT_FALSE(ui->_update);
    ui->NextGameLevel();
    Seconds(half + 0.1f);
    EXPECT_EQ(GameManager::Level(), 3);
}

TEST_F(GameSceneTest, TheVibrationToggleFlipsAndPersistsThePreference) {
    Start();
    EXPECT_TRUE(GameManager::IsVibration());
    ui->Vibration();
    EXPECT_FALSE(GameManager::IsVibration());
    // The default of -1 differs from both stored states, so a setting that was never written fails
    // here instead of passing as off.
    EXPECT_EQ(platform::Settings::GetInt("vibration", -1), 0);
}

}  // namespace
}  // namespace twinblade::testing
