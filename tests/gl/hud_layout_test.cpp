// The HUD as drawn on the real game scene, rendered offscreen at a phone, a tall phone, a tablet
// and a landscape window: its texts inside the screen and clear of each other, the head bar above
// the far end of the road where obstacles come into view, text at a readable size, and the head
// bar's pixels where its pieces stand: while the level waits (the level-group track) and running
// (the level bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "gl/game_picture.h"
#include "interface/game_ui.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/gl/renderer.h"
#include "platform/gl/window.h"
#include "platform/image.h"
#include "platform/input_script.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "runner/player.h"
#include "runner/touch_pad.h"
#include "track/path_follower.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Rect;
using platform::Vector3;

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

class HudPicture : public GamePicture {
  protected:
    // The HUD's texts that show something: the head bar's and the run's.
    std::vector<platform::Text*> HudTexts() const {
        std::vector<platform::Text*> out;
        GameUi& ui = *GameManager::GameUi();
        for (platform::GameObject* layer : {&ui.uiHead->gameObject(), &ui.uiPlay->gameObject()})
            for (auto* t : layer->GetComponentsInChildren<platform::Text>())
                if (t->gameObject().activeInHierarchy() && !t->text.empty()) out.push_back(t);
        return out;
    }
    // The highest screen row (pixels from the bottom) the road reaches ahead of the runner: where
    // what is on it comes into view.
    float FarEndOfRoad() const {
        Player& runner = *GameManager::instant->levelManager->player();
        const platform::Camera& cam = *platform::Camera::main();
        float top = -1.f;
        for (float ahead = 5.f; ahead < 400.f; ahead += 2.f) {
            Vector3 point;
            platform::Quaternion rotation;
            float t = 0.f;
            runner.pathFollower->pathV->path()->GetPointAndRotationAtDistance(
                runner.pathFollower->distanceTravelled + ahead, EndOfPathInstruction::Stop, point,
                rotation, t);
            const Vector3 s = cam.WorldToScreenPoint(point);
            if (s.z <= 0.f || s.z > cam.farClipPlane || s.x < 0.f || s.x > cam.pixelWidth) continue;
            top = std::max(top, s.y);
        }
        return top;
    }
    // The HUD's checks at the current frame; `what` names the state.
    void CheckHud(const std::string& what, const std::vector<platform::GameObject*>& headBar) {
        const Shape shape = GetParam();
        const platform::Texture2D picture = Picture("hud_" + what);
        const std::vector<platform::Text*> texts = HudTexts();
        ASSERT_GE(texts.size(), 3u) << what;
        const float edge = 0.012f * static_cast<float>(std::min(shape.width, shape.height));
        for (size_t i = 0; i < texts.size(); ++i) {
            const Rect r = texts[i]->rectTransform()->screenRect();
            const std::string name = texts[i]->gameObject().parentObject()->name + "/" +
                                     texts[i]->gameObject().name + " \"" + texts[i]->text + "\"";
            EXPECT_GE(r.x, edge) << what << ": " << name << " off the left edge";
            EXPECT_GE(r.y, edge) << what << ": " << name << " off the bottom edge";
            EXPECT_LE(r.x + r.width, shape.width - edge) << what << ": " << name;
            EXPECT_LE(r.y + r.height, shape.height - edge) << what << ": " << name;
            // Readable: a line at least 1.9 % of the screen's shorter side tall.
            const float px = texts[i]->fontSize * texts[i]->canvas()->scaleFactor();
            EXPECT_GE(px, 0.019f * static_cast<float>(std::min(shape.width, shape.height)))
                << what << ": " << name << " is " << px << " px";
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(Overlap(r, texts[j]->rectTransform()->screenRect()))
                    << what << ": " << name << " overlaps " << texts[j]->gameObject().name << " \""
                    << texts[j]->text << "\"";
        }
        const float farEnd = FarEndOfRoad();
        ASSERT_GT(farEnd, 0.f) << what;
        for (platform::GameObject* g : headBar) {
            const Rect r = g->GetComponent<platform::RectTransform>()->screenRect();
            EXPECT_GT(r.y, farEnd + 0.01f * shape.height)
                << what << ": " << g->name << " reaches down to row " << r.y
                << ", the road ends at row " << farEnd;
        }
        // Pixels that must be there: the coin's gold in the head bar, and the white of the level
        // pill's text over its dark panel.
        GameUi& ui = *GameManager::GameUi();
        const Rect coin = ui.uiHead->txt_gold->gameObject()
                              .parentObject()
                              ->transform()
                              .Find("Icon")
                              ->gameObject()
                              .GetComponent<platform::RectTransform>()
                              ->screenRect();
        const Color gold = picture.GetPixel(static_cast<int>(coin.center().x),
                                            static_cast<int>(coin.center().y + coin.height * 0.3f));
        EXPECT_LT(Distance(gold, Color(1.f, 0.80f, 0.18f, 1.f)), 0.25f)
            << what << ": coin pixel " << gold.r << " " << gold.g << " " << gold.b;
        const Rect level = ui.uiHead->txt_level->rectTransform()->screenRect();
        int white = 0, dark = 0;
        for (int y = static_cast<int>(level.y); y < static_cast<int>(level.y + level.height); ++y)
            for (int x = static_cast<int>(level.x); x < static_cast<int>(level.x + level.width);
                 ++x) {
                const Color c = picture.GetPixel(x, y);
                white += Distance(c, Color::White()) < 0.2f;
                dark += c.r + c.g + c.b < 1.f;
            }
        const int area = static_cast<int>(level.width * level.height);
        EXPECT_GT(white, area / 40) << what << ": the level text";
        EXPECT_GT(dark, area / 3) << what << ": its panel";
    }
};

TEST_P(HudPicture, TextsInsideAndApartAndTheHeadBarAboveTheRoadAhead) {
    const Shape shape = GetParam();
    ASSERT_TRUE(OpenGame(1));
    Frames(4);
    GameUi& ui = *GameManager::GameUi();
    platform::GameObject& head = ui.uiHead->gameObject();
    platform::GameObject& track = ui.uiHead->environmentProgression->gameObject();
    platform::GameObject& bar =
        *ui.uiPlay->progressionLevel->gameObject().parentObject()->parentObject();
    auto pieces = [&](platform::GameObject& middle) {
        std::vector<platform::GameObject*> out{&middle};
        for (auto& c : head.children())
            if (c->activeInHierarchy() && c.get() != &track) out.push_back(c.get());
        return out;
    };
    // Waiting for the first touch: the level-group track in the head bar, not the level bar.
    ASSERT_TRUE(track.activeInHierarchy());
    EXPECT_FALSE(bar.activeInHierarchy()) << "the level bar gives the track its place";
    CheckHud("waiting", pieces(track));
    // Running: the level bar in the track's place.
    auto& script = engine->Service<platform::InputScript>();
    const float s = platform::FindObjectOfType<platform::Canvas>()->scaleFactor();
    const platform::Vector2 middle(shape.width * 0.5f / s, shape.height * 0.4f / s);
    const int64_t f = platform::Time::frameCount() + 1;
    script.Press(f, middle);
    script.Drag(f + 1, middle + platform::Vector2(4.f, 0.f));
    Player& runner = *GameManager::instant->levelManager->player();
    for (int i = 0; i < 400 && !runner.startMove(); ++i) Frames(1);
    ASSERT_TRUE(runner.startMove());
    Frames(30);
    ASSERT_FALSE(track.activeInHierarchy());
    ASSERT_TRUE(bar.activeInHierarchy());
    CheckHud("running", pieces(bar));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HudPicture,
                         ::testing::Values(Shape{720, 1280}, Shape{1170, 2532}, Shape{1536, 2048},
                                           Shape{1280, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace twinblade::testing
