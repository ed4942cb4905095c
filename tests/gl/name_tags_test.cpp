// Name tags as drawn: the real game scene rendered offscreen, an opponent standing on the road
// ahead of the waiting runner, and its tag's colour and white name right above the pixel its head
// projects to, at a portrait and a landscape window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "gl/game_picture.h"
#include "interface/window_quest_pointer.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/gl/renderer.h"
#include "platform/gl/window.h"
#include "platform/image.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "runner/cuttable.h"
#include "runner/player.h"
#include "track/path_follower.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Vector3;

using NameTagPicture = GamePicture;

TEST_P(NameTagPicture, AnOpponentsTagIsDrawnRightAboveItsHead) {
    const Shape shape = GetParam();
    ASSERT_TRUE(OpenGame(3));
    Publish();
    engine->RunFrames(3);
    LevelManager& lm = *GameManager::instant->levelManager;
    Player& runner = *lm.player();
    ASSERT_TRUE(runner.pathFinded());
    // One opponent, on the road 15 units ahead of the waiting runner.
    for (Enemy* e : engine->FindObjectsOfType<Enemy>()) engine->DestroyImmediate(&e->gameObject());
    platform::GameObject& enemy =
        platform::Instantiate(platform::Resources::LoadTemplate(*engine, "Enemy"));
    Vector3 point;
    platform::Quaternion rotation;
    float t = 0.f;
    runner.pathFollower->pathV->path()->GetPointAndRotationAtDistance(
        runner.pathFollower->distanceTravelled + 15.f, EndOfPathInstruction::Stop, point, rotation,
        t);
    enemy.transform().SetPosition(point);
    for (int i = 0; i < 15; ++i) {
        Publish();
        engine->Step();
    }
    const platform::Texture2D picture = Picture("name_tag");

    auto* w = platform::FindObjectOfType<Window_QuestPointer>();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->targetPointers.size(), 1u);
    const auto& tag = w->targetPointers.front();
    ASSERT_TRUE(tag.pointerRectTransformText->gameObject().activeInHierarchy());
    const Color colour =
        tag.pointerRectTransformText->GetComponentInChildren<platform::Image>()->color;
    const Vector3 head = platform::Camera::main()->WorldToScreenPoint(
        Window_QuestPointer::HeadOf(enemy.transform()));
    const int hx = static_cast<int>(std::lround(head.x)),
              hy = static_cast<int>(std::lround(head.y));
    const float pixel = static_cast<float>(shape.width) / w->screenWidth();
    const int gap = static_cast<int>(std::ceil(w->labelGap * pixel));
    const int tall =
        static_cast<int>(w->targetPointers.front().pointerRectTransformText->rect().height * pixel);
    // Counts the pixels of a colour in a box (pixels from the bottom-left corner).
    auto count = [&](int x0, int x1, int y0, int y1, const Color& c, float within) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += Distance(picture.GetPixel(x, y), c) < within;
        return n;
    };
    // Just above the head: the tag's colour fills most of a box its width and height, with the
    // white name on it.
    const int half = static_cast<int>(tall);
    const int tagArea = (2 * half + 1) * (tall - 4);
    const int inTag = count(hx - half, hx + half, hy + gap + 2, hy + gap + tall - 3, colour, 0.15f);
    EXPECT_GT(inTag, tagArea / 2) << "at (" << hx << ", " << hy << ")";
    EXPECT_GT(count(hx - half, hx + half, hy + gap + 2, hy + gap + tall - 3, Color::White(), 0.5f),
              tagArea / 200)
        << "the name";
    // Its tail points down at the head: the colour reaches to within a few pixels of it.
    EXPECT_GT(count(hx - 2, hx + 2, hy + 1, hy + gap + 1, colour, 0.15f), 0);
    // And nothing of it lies a tag's height higher or at the feet.
    EXPECT_LT(count(hx - half, hx + half, hy + gap + 2 * tall, hy + gap + 3 * tall, colour, 0.15f),
              tagArea / 20);
}

INSTANTIATE_TEST_SUITE_P(Shapes, NameTagPicture,
                         ::testing::Values(Shape{720, 1280}, Shape{1280, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace twinblade::testing
