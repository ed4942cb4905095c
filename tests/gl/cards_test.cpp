// Cards as drawn on an offscreen GL ES context: a nine-sliced card keeps the same corner pixels
// at any size (a stretched one does not), and a capsule's round ends stay round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/canvas.h"
#include "platform/gl/renderer.h"
#include "platform/gl/window.h"
#include "platform/resources.h"

namespace {

using namespace platform;

constexpr int kSize = 512;

float Distance(const Color& a, const Color& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

class CardPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        gl::WindowOptions o;
        o.width = kSize;
        o.height = kSize;
        o.offscreen = true;
        std::string error;
        window = gl::GameWindow::Open(o, error);
        ASSERT_NE(window, nullptr) << error;
        EngineOptions eo;
        eo.hasRenderer = true;
        engine = std::make_unique<Engine>(eo);
        renderer = &engine->Service<gl::GlRenderer>();
        renderer->Init();
        renderer->SetViewport(kSize, kSize);
        Screen::SetSize(kSize, kSize);
        canvas = &engine->CreateGameObject("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>().referenceResolution = {kSize, kSize};  // a unit a pixel
        GameObject& back = engine->CreateGameObject("Back", &canvas->transform());
        auto& rt = back.AddComponent<RectTransform>();
        rt.anchorMin = {0, 0};
        rt.anchorMax = {1, 1};
        rt.sizeDelta = {0, 0};
        back.AddComponent<Image>().color = kBack;
    }
    void TearDown() override {
        engine.reset();
        window.reset();
    }
    // A card of the shipped sprite with its bottom-left corner at (x, y) pixels.
    Image& Card(const std::string& sprite, float x, float y, float w, float h, Image::Type type,
                Vector4 border, float borderScale = 1.f) {
        GameObject& g = engine->CreateGameObject("Card", &canvas->transform());
        auto& rt = g.AddComponent<RectTransform>();
        rt.anchorMin = rt.anchorMax = {0, 0};
        rt.pivot = {0, 0};
        rt.anchoredPosition = {x, y};
        rt.sizeDelta = {w, h};
        auto& img = g.AddComponent<Image>();
        img.sprite = Resources::Load<Texture2D>(sprite);
        EXPECT_NE(img.sprite, nullptr) << sprite;
        img.type = type;
        img.border = border;
        img.borderScale = borderScale;
        return img;
    }
    Texture2D Draw() {
        engine->Step();
        return renderer->ReadPixels();
    }
    // The largest colour difference between the four corner squares (side `side`) of two boxes.
    // (The edges next to them are sampled from a blurrier mip level where they are squeezed.)
    static float CornerDifference(const Texture2D& p, Rect a, Rect b, int side) {
        float worst = 0.f;
        for (int corner = 0; corner < 4; ++corner) {
            const bool right = corner & 1, upper = corner & 2;
            const int ax = int(right ? a.x + a.width - side : a.x);
            const int ay = int(upper ? a.y + a.height - side : a.y);
            const int bx = int(right ? b.x + b.width - side : b.x);
            const int by = int(upper ? b.y + b.height - side : b.y);
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i) {
                    const float d = Distance(p.GetPixel(ax + i, ay + j), p.GetPixel(bx + i, by + j));
                    worst = std::max(worst, d);
                }
        }
        return worst;
    }

    const Color kBack{0.1f, 0.12f, 0.2f, 1.f};
    std::unique_ptr<gl::GameWindow> window;
    std::unique_ptr<Engine> engine;
    gl::GlRenderer* renderer = nullptr;
    GameObject* canvas = nullptr;
};

TEST_F(CardPicture, ASlicedCardKeepsItsCornerPixelsAtTwoSizesAndAStretchedOneDoesNot) {
    const Vector4 border{48, 48, 48, 48};
    const Rect wide{16, 16, 300, 140}, tall{340, 120, 150, 370};
    for (Image::Type type : {Image::Type::Sliced, Image::Type::Simple}) {
        SCOPED_TRACE(type == Image::Type::Sliced ? "sliced" : "stretched");
        Image& a = Card("sprites/card", wide.x, wide.y, wide.width, wide.height, type, border);
        Image& b = Card("sprites/card", tall.x, tall.y, tall.width, tall.height, type, border);
        const Texture2D picture = Draw();
        const float difference = CornerDifference(picture, wide, tall, 48);
        if (type == Image::Type::Sliced) {
            EXPECT_LT(difference, 0.02f);
            // The corners are round: the very corner shows what is behind, inside is the card.
            for (const Rect& r : {wide, tall}) {
                EXPECT_LT(Distance(picture.GetPixel(int(r.x) + 1, int(r.y) + 1), kBack), 0.02f);
                EXPECT_LT(Distance(picture.GetPixel(int(r.x) + 24, int(r.y) + 24), Color::White()),
                          0.02f);
                EXPECT_LT(Distance(picture.GetPixel(int(r.x + r.width) - 2, int(r.y + r.height) - 2),
                                   kBack),
                          0.02f);
            }
        } else {
            EXPECT_GT(difference, 0.3f) << "a stretched card's corners follow its size";
        }
        engine->DestroyImmediate(&a.gameObject());
        engine->DestroyImmediate(&b.gameObject());
    }
}

TEST_F(CardPicture, BordersLargerThanTheElementShrinkTogetherIntoRoundEnds) {
    // A pill sprite 64 high drawn 60 high with a border scale far too large: a capsule whose ends
    // are half discs of radius 30, whatever the length.
    for (float length : {120.f, 400.f}) {
        SCOPED_TRACE(length);
        Image& pill = Card("sprites/pill", 40, 200, length, 60, Image::Type::Sliced,
                           {32, 32, 32, 32}, 10.f);
        const Texture2D picture = Draw();
        for (const float side : {0.f, 1.f}) {
            const float cx = side == 0.f ? 40 + 30 : 40 + length - 30;
            const float out = side == 0.f ? -1.f : 1.f;
            // On the end's circle at 45 degrees: just inside is the pill, just outside is not.
            const float d = 30.f / std::sqrt(2.f);
            EXPECT_LT(Distance(picture.GetPixel(int(cx + out * (d - 3)), int(230 + d - 3)),
                               Color::White()),
                      0.05f);
            EXPECT_LT(Distance(picture.GetPixel(int(cx + out * (d + 3)), int(230 + d + 3)), kBack),
                      0.05f);
            // The middle of the end, at its full height, is the pill.
            EXPECT_LT(Distance(picture.GetPixel(int(cx), 205), Color::White()), 0.05f);
        }
        engine->DestroyImmediate(&pill.gameObject());
    }
}

}  // namespace
