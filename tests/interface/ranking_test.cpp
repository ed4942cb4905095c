// The ranking board: the player's rank against the opponent table, the window of rows built
// around the player's row and its scroll step, rebuilding on every showing, and the authoring
// steps that make the shipped table.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "game/game_manager.h"
#include "interface/name_and_score.h"
#include "interface/ui_classement_players.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/loop.h"
#include "platform/resources.h"

namespace twinblade {
namespace {

using platform::GameObject;

// A descending table of n opponents: "O1" with score 10 n, "O2" with 10 (n - 1), ...
std::shared_ptr<NameAndScore> Table(int n) {
    auto t = std::make_shared<NameAndScore>();
    // Scores are ten apart, so one ending in 5 falls between two opponents, while a multiple of
    // ten can tie with one. With n = 0 the table is empty.
    for (int i = 0; i < n; ++i)
        t->playerScore.push_back({"O" + std::to_string(i + 1), 10 * (n - i)});
    return t;
}

TEST(NameAndScoreTest, RankAgainstTheTable) {
    const auto t = Table(3);  // 30, 20, 10
    // The result is the number of opponents whose score is at least the given one: 25 has only 30
    // above it and gives 1, and 20 counts its equal and gives 2. An empty table gives 0.
    struct Case {
        int score, rank;
    } cases[] = {{31, 0}, {30, 1}, {25, 1}, {20, 2}, {11, 2}, {10, 3}, {0, 3}};
    for (const auto& c : cases) EXPECT_EQ(t->GetClassmentByScore(c.score), c.rank) << c.score;
    EXPECT_EQ(NameAndScore().GetClassmentByScore(5), 0);
    EXPECT_EQ((*t)[1], "O2");
    EXPECT_EQ(t->GetNames(), (std::vector<std::string>{"O1", "O2", "O3"}));
}

TEST(NameAndScoreTest, GeneratedFromTheNamesTextThenSortedDescending) {
    NameAndScore t;
    t.playerNameTxt = std::make_shared<platform::TextAsset>();
    // The text is split at line feeds only, so "Bo" keeps its carriage return, and the empty piece
    // after the last line feed becomes a nameless entry.
    t.playerNameTxt->text = "Ann\nBo\r\n\nCy\n";
    t.minScore = 5;
    t.maxScoreScore = 8;
    platform::Rng rng(42);
    t.GenereTableValue(rng);
    ASSERT_EQ(t.playerScore.size(), 5u);  // the blank line and the trailing line feed count
    EXPECT_EQ(t.playerScore[0].name, "Ann");
    EXPECT_EQ(t.playerScore[1].name, "Bo\r");
    EXPECT_EQ(t.playerScore[2].name, "");
    EXPECT_EQ(t.playerScore[4].name, "");
    std::set<int> seen;
    // 50 rounds of five entries make 250 draws from three possible scores, enough to see each of
    // them, and the fixed seed makes every run draw the same ones.
    for (int round = 0; round < 50; ++round) {
        t.GenereTableValue(rng);
        for (const auto& p : t.playerScore) seen.insert(p.score);
    }
    EXPECT_EQ(seen, (std::set<int>{5, 6, 7}));  // upper bound never drawn
    t.SortValue();
    for (size_t i = 1; i < t.playerScore.size(); ++i)
        EXPECT_GE(t.playerScore[i - 1].score, t.playerScore[i].score);
    // The sign comes from the scores, not the names: a lower first score gives 1 and so sorts
    // later, which makes the order descending. Equal scores give 0 even when the names differ.
    EXPECT_EQ(NameAndScore::ComparisonByName({"a", 1}, {"b", 2}), 1);
    EXPECT_EQ(NameAndScore::ComparisonByName({"a", 2}, {"b", 1}), -1);
    EXPECT_EQ(NameAndScore::ComparisonByName({"a", 2}, {"b", 2}), 0);
}

TEST(NameAndScoreTest, ShippedTableIsSortedAndSpread) {
    const auto t = platform::Resources::Load<NameAndScore>("resources/NameAndScore");
    ASSERT_TRUE(t);
    ASSERT_GE(t->playerScore.size(), 300u);
    ASSERT_TRUE(t->playerNameTxt);
    EXPECT_EQ(t->playerScore.front().score >= t->playerScore.back().score, true);
    // No score band of a tenth of the range is empty: a player keeps meeting opponents.
    std::set<int> bands;
    const int span = t->maxScoreScore - t->minScore;
    // Integer division maps a score to bands 0 to 9. The maximum itself is never drawn; it would
    // give 10.
    for (const auto& p : t->playerScore) bands.insert((p.score - t->minScore) * 10 / span);
    EXPECT_EQ(bands.size(), 10u);
}

class RankingListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir =
            std::filesystem::temp_directory_path() / ("ranking_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Set before the engine and GameManager exist, so that they start from this directory and
        // leave the usual data alone.
        platform::Files::SetPersistentDataPath(dir);
        engine = std::make_unique<platform::Engine>();
        game = &engine->CreateGameObject("Game").AddComponent<GameManager>();

        GameObject& canvas = engine->CreateGameObject("Canvas");
        canvas.AddComponent<platform::Canvas>();
        canvas.AddComponent<platform::RectTransform>();
        GameObject& view = engine->CreateGameObject("Scroll", &canvas.transform());
        view.AddComponent<platform::RectTransform>().sizeDelta = {800.f, 1000.f};
        auto& sr = view.AddComponent<platform::ScrollRect>();
        GameObject& content = engine->CreateGameObject("Content", &view.transform());
        sr.content = &content.AddComponent<platform::RectTransform>();
        content.AddComponent<platform::VerticalLayoutGroup>();

        GameObject& row = engine->CreateTemplate("Row");
        row.AddComponent<platform::RectTransform>().sizeDelta = {800.f, 100.f};
        auto& panel = row.AddComponent<UiClassmentPanel>();
        panel.image = &row.AddComponent<platform::Image>();
        // A real texture is needed here: the tests find the player's row by comparing its image's
        // sprite with this one, and with a null here a row without any sprite would match too.
        panel._spritePlayer = std::make_shared<platform::Texture2D>();
        // Pairs each label's name with the panel field it fills, through a pointer to member, so
        // one loop body builds all three.
        for (auto [name, field] : {std::pair{"Rank", &UiClassmentPanel::_classment},
                                   {"Name", &UiClassmentPanel::_manName},
                                   {"Score", &UiClassmentPanel::_score}}) {
            GameObject& label = engine->CreateGameObject(name, &row.transform());
            label.AddComponent<platform::RectTransform>();
            panel.*field = &label.AddComponent<platform::Text>();
        }

        layer = &engine->CreateGameObject("Ranking", &canvas.transform());
        // Switched off before the list is added, so the list is not enabled until its scroll view
        // and row template are set.
        layer->SetActive(false);
        list = &layer->AddComponent<UiClassementPlayers>();
        list->scroll = &sr;
        list->_paneratorPanelClassment = &row;
        content_ = &content;
    }
    void TearDown() override {
        // The engine ends while the temporary directory is still in use, so anything it writes on
        // the way out lands there and is removed with it.
        engine.reset();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    // Shows the list for a total score and returns its rows' rank, name and score.
    std::vector<std::tuple<std::string, std::string, std::string>> Show(int score) {
        GameManager::Score(score);
        // Switching off first turns every call into a new showing, even if the layer was already
        // visible. The score is set before that, so the list is built from the new total.
        layer->SetActive(false);
        layer->SetActive(true);
        engine->Step();
        std::vector<std::tuple<std::string, std::string, std::string>> rows;
        for (auto& r : list->playersClassment)
            rows.emplace_back(r->_classment->text, r->_manName->text, r->_score->text);
        return rows;
    }
    std::filesystem::path dir;
    std::unique_ptr<platform::Engine> engine;
    GameManager* game = nullptr;
    GameObject* layer = nullptr;
    GameObject* content_ = nullptr;
    UiClassementPlayers* list = nullptr;
};

TEST_F(RankingListTest, WindowAroundThePlayersRow) {
    // The window holds up to 22 rows above the player and 7 below. With 100 opponents and 615
    // points, 39 are ahead, so the player has rank 40 and the rows run from 18 to 47. Near the top
    // the window starts at rank 1; at the bottom it ends with the player, so rank 31 of 31 gives 9
    // to 31, which is 23 rows.
    struct Case {
        int opponents, score;
        int firstRank, rows, playerRow;
    } cases[] = {
        {100, 10 * 61 + 5, 18, 30, 22},  // 39 opponents above: ranks 18 to 47
        {10, 10 * 7 + 5, 1, 11, 3},      // 4th of 11: every row
        {10, 101, 1, 11, 0},             // above every opponent
        {10, 100, 1, 11, 1},             // equal to the best: it ranks ahead
        {30, 0, 9, 23, 22},              // below every opponent: last row, 22 above it
        {0, 0, 1, 1, 0},                 // no opponents: the player alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opponents);
        game->nameAndScore = Table(c.opponents);
        const auto rows = Show(c.score);
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        for (int k = 0; k < c.rows; ++k)
            EXPECT_EQ(std::get<0>(rows[k]), std::to_string(c.firstRank + k));
        // Names are shown with a leading space, the player's and the opponents' alike.
        EXPECT_EQ(std::get<1>(rows[c.playerRow]), " You");
        EXPECT_EQ(std::get<2>(rows[c.playerRow]), std::to_string(c.score));
        EXPECT_EQ(list->playersClassment[c.playerRow]->image->sprite,
                  list->playersClassment[c.playerRow]->_spritePlayer);
        if (c.playerRow + 1 < c.rows) {  // the row under the player's is the opponent it passed
            // In the first case 18 + 22 = 40: O1 to O39 are above the player, so the next row,
            // rank 41, shows O40.
            const int opponent = c.firstRank + c.playerRow;  // table index of rank + 1
            EXPECT_EQ(std::get<1>(rows[c.playerRow + 1]), " O" + std::to_string(opponent));
            EXPECT_NE(list->playersClassment[c.playerRow + 1]->image->sprite,
                      list->playersClassment[c.playerRow + 1]->_spritePlayer);
        }
    }
}

TEST_F(RankingListTest, ScrollsToThePlayerOneFrameLater) {
    game->nameAndScore = Table(100);
    GameManager::Score(10 * 61 + 5);  // rank index 39, rows end at 47
    layer->SetActive(true);
    // Starts at the top, so the position checked below must have been set by the list.
    list->scroll->SetVerticalNormalizedPosition(1.f);
    EXPECT_FLOAT_EQ(list->scroll->verticalNormalizedPosition(), 1.f);
    engine->Step();
    engine->Step();
    // The position is measured over the ranks up to the last row, not over the 30 rows built: 1 -
    // (39 - 0.5) / 47 is about 0.181, and 1 is the top.
    EXPECT_NEAR(list->scroll->verticalNormalizedPosition(), 1.f - 38.5f / 47.f, 1e-3f);
}

TEST_F(RankingListTest, ShowingTwiceLeavesOneSetOfRows) {
    game->nameAndScore = Table(10);
    Show(45);
    Show(45);
    // Gives the rows of the first showing one more frame to leave the hierarchy. The list's own
    // record and the children under Content must then agree on 11: ten opponents and the player.
    engine->Step();
    EXPECT_EQ(list->playersClassment.size(), 11u);
    EXPECT_EQ(content_->transform().childCount(), 11);
}

}  // namespace
}  // namespace twinblade
