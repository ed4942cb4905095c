// The win card and the ranking card of the real game scene, headless, at a portrait phone, a
// tall phone, a tablet and a landscape window: every text fits its box, inside the card and the
// screen, and none runs into another; the win card gives the gain, the ×5 claim and the crowd each
// a labelled place; the ranking rows fit their texts and the player's row stands at its rank by
// score, scrolled into view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/road_fixture.h"
#include "interface/name_and_score.h"
#include "interface/ui_classement_players.h"
#include "interface/ui_layers.h"
#include "platform/camera.h"

namespace twinblade::testing {
namespace {

using platform::Rect;
using platform::Text;

struct Shape {
    int width, height;
};
const Shape kShapes[] = {{720, 1280}, {1170, 2532}, {1536, 2048}, {1280, 720}};

std::string Name(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

bool Inside(const Rect& inner, const Rect& outer, float slack = 1.f) {
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.x + inner.width <= outer.x + outer.width + slack &&
           inner.y + inner.height <= outer.y + outer.height + slack;
}
float Overlap(const Rect& a, const Rect& b) {
    return std::min(std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x),
                    std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
}

// Where a text's glyphs stand (canvas units): its laid-out size placed in its box by its
// alignment.
Rect Ink(Text& t) {
    const Rect box = t.rectTransform()->canvasRect();
    const platform::Vector2 size = t.preferredSize() * t.transform().lossyScale().x;
    const int a = static_cast<int>(t.alignment), column = a % 3, row = a / 3;
    const float x = box.x + (box.width - size.x) * (column * 0.5f);
    const float y = box.y + (box.height - size.y) * (1.f - row * 0.5f);
    return {x, y, size.x, size.y};
}

class CardsTest : public RoadTest {
  protected:
    // An object of the canvas by its path under it ("Win/Panel/Next").
    platform::GameObject& Ui(const std::string& path) {
        platform::Transform* t = ui->transform().parent();
        for (size_t start = 0; t && start <= path.size();) {
            const size_t slash = path.find('/', start);
            t = t->Find(path.substr(start, slash == std::string::npos ? std::string::npos
                                                                       : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        EXPECT_NE(t, nullptr) << path;
        return t->gameObject();
    }
    void SetShape(const Shape& s) {
        platform::Screen::SetSize(s.width, s.height);
        for (auto* c : engine->FindObjectsOfType<platform::Camera>(true)) {
            c->pixelWidth = s.width;
            c->pixelHeight = s.height;
        }
        Frames(1);
    }
    // Frames as a window shows them: the layout is brought up to date before each one, as
    // presenting does, and once more after the last.
    void Frames(int n) {
        auto& canvases = engine->Service<platform::CanvasSystem>();
        for (int i = 0; i < n; ++i) {
            canvases.Refresh();
            engine->Step();
        }
        canvases.Refresh();
    }
    Rect Screen() const {
        const platform::Vector2 size = ui->transform().parent()->gameObject()
                                           .GetComponent<platform::Canvas>()->size();
        return {0.f, 0.f, size.x, size.y};
    }
    // Every shown text under `layer` fits its box, stays inside `card` and the screen, and keeps
    // off every other.
    void ExpectTextsFit(platform::GameObject& layer, const Rect& card, const std::string& where) {
        std::vector<std::pair<Text*, Rect>> shown;
        for (Text* t : layer.GetComponentsInChildren<Text>()) {
            if (!t->gameObject().activeInHierarchy() || t->text.empty()) continue;
            const Rect box = t->rectTransform()->canvasRect();
            const Rect ink = Ink(*t);
            EXPECT_LE(ink.width, box.width + 0.5f) << where << ": '" << t->text << "' overflows";
            EXPECT_TRUE(Inside(ink, card)) << where << ": '" << t->text << "' leaves the card";
            EXPECT_TRUE(Inside(ink, Screen())) << where << ": '" << t->text << "' leaves the screen";
            shown.emplace_back(t, ink);
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_LE(Overlap(shown[i].second, shown[j].second), 0.f)
                    << where << ": '" << shown[i].first->text << "' runs into '"
                    << shown[j].first->text << "'";
    }
    // The texts of the object holding `t` and of its siblings: the labels beside a value.
    static std::vector<std::string> Beside(Text& t, int up) {
        platform::Transform* holder = &t.transform();
        for (int k = 0; k < up; ++k) holder = holder->parent();
        std::vector<std::string> out;
        for (Text* s : holder->gameObject().GetComponentsInChildren<Text>()) out.push_back(s->text);
        return out;
    }
};

TEST_F(CardsTest, TheWinCardGivesTheGainTheClaimChoiceAndTheCrowdLabelledPlacesAtEveryShape) {
    Ready();
    UiWin& win = *ui->uiWin;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Name(shape));
        SetShape(shape);
        ui->ShowScore(336, 1);
        Frames(1);
        EXPECT_EQ(win.txt_claimScoreX1->text, "+ 336");
        EXPECT_EQ(win.txt_claimScoreX5->text, "1680");
        EXPECT_EQ(win.txt_crowd->text, "+ 1");
        // The ×5 figure is on a button that says what it claims; the crowd gain says it is one.
        platform::Button* claim = win.txt_claimScoreX5->GetComponentInParent<platform::Button>();
        ASSERT_NE(claim, nullptr);
        std::vector<std::string> captions;
        for (Text* t : claim->gameObject().GetComponentsInChildren<Text>()) captions.push_back(t->text);
        EXPECT_NE(std::find(captions.begin(), captions.end(), "CLAIM ×5"), captions.end());
        const auto crowd = Beside(*win.txt_crowd, 1);
        EXPECT_NE(std::find(crowd.begin(), crowd.end(), "CROWD"), crowd.end());
        // The card with its banner on top and its buttons under it.
        Rect card = Ui("Win/Panel").GetComponent<platform::RectTransform>()->canvasRect();
        for (auto* image : Ui("Win/Panel").GetComponentsInChildren<platform::Image>()) {
            const Rect r = image->rectTransform()->canvasRect();
            const float x0 = std::min(card.x, r.x), y0 = std::min(card.y, r.y);
            const float x1 = std::max(card.x + card.width, r.x + r.width);
            const float y1 = std::max(card.y + card.height, r.y + r.height);
            card = {x0, y0, x1 - x0, y1 - y0};
        }
        EXPECT_TRUE(Inside(card, Screen())) << "the card fits the screen";
        ExpectTextsFit(Ui("Win/Panel"), card, Name(shape));
        // The trophy is a picture of its own, not a tinted tile.
        auto* trophy = Ui("Win/Panel/Star").GetComponent<platform::Image>();
        ASSERT_TRUE(trophy->sprite);
        EXPECT_EQ(trophy->sprite->GetPixel(0, 0).a, 0.f) << "its corners are clear";
        win.CloseUi();
    }
}

TEST_F(CardsTest, TheRankingRowsFitTheirTextAndThePlayersRowStandsByScoreInViewAtEveryShape) {
    Ready();
    UiClassementPlayers& list = *ui->uiClassementPlayers->GetComponent<UiClassementPlayers>();
    const NameAndScore& table = *gm->nameAndScore;
    ASSERT_FALSE(table.playerScore.empty());
    // The widest name of the table, as its row shows it.
    std::string widest;
    const platform::Font& font = *platform::Font::Default();
    for (const auto& p : table.playerScore)
        if (font.Measure(p.name, 42.f) > font.Measure(widest, 42.f)) widest = p.name;
    for (const Shape& shape : kShapes) {
        SetShape(shape);
        // After a first level won (a few hundred gold), early on, midway and above everyone.
        for (int score : {304, 0, 6000, 1000000}) {
            SCOPED_TRACE(Name(shape) + " score " + std::to_string(score));
            GameManager::Score(score);
            list.gameObject().SetActive(false);
            list.gameObject().SetActive(true);
            Frames(3);
            const int rank = table.GetClassmentByScore(score);
            const auto& rows = list.playersClassment;
            auto you = std::find_if(rows.begin(), rows.end(),
                                    [](const auto& r) { return r->_manName->text == " You"; });
            ASSERT_NE(you, rows.end());
            EXPECT_EQ((*you)->_classment->text, std::to_string(rank + 1));
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                if (it < you) EXPECT_GE((*it)->score, score);
                if (it > you) EXPECT_LT((*it)->score, score);
            }
            if (score == 304) EXPECT_NE(you + 1, rows.end()) << "a new player is not last";
            const Rect view = list.scroll->GetComponent<platform::RectTransform>()->canvasRect();
            EXPECT_TRUE(Inside(view, Screen()));
            const Rect mine = (*you)->GetComponent<platform::RectTransform>()->canvasRect();
            EXPECT_TRUE(Inside(mine, view)) << "the player's row is scrolled into view: row "
                                            << mine.y << ".." << mine.y + mine.height << ", view "
                                            << view.y << ".." << view.y + view.height;
            for (const auto& row : rows) {
                const Rect r = row->GetComponent<platform::RectTransform>()->canvasRect();
                EXPECT_GE(r.x, view.x - 0.5f);
                EXPECT_LE(r.x + r.width, view.x + view.width + 0.5f);
                std::vector<Rect> inks;
                for (Text* t : {row->_classment.get(), row->_manName.get(), row->_score.get()}) {
                    const Rect ink = Ink(*t);
                    EXPECT_LE(ink.width, t->rectTransform()->canvasRect().width + 0.5f) << t->text;
                    EXPECT_TRUE(Inside(ink, r)) << t->text;
                    for (const Rect& o : inks) EXPECT_LE(Overlap(ink, o), 0.f) << t->text;
                    inks.push_back(ink);
                }
            }
            // The widest name of the table and the largest score fit a row too.
            Text& name = *(*you)->_manName;
            const float k = name.transform().lossyScale().x;
            EXPECT_LE(font.Measure(" " + widest, name.fontSize) * k,
                      name.rectTransform()->canvasRect().width)
                << widest;
            Text& gold = *(*you)->_score;
            EXPECT_LE(font.Measure(std::to_string(1000000), gold.fontSize) * k,
                      gold.rectTransform()->canvasRect().width);
        }
        list.gameObject().SetActive(false);
    }
}

}  // namespace
}  // namespace twinblade::testing
