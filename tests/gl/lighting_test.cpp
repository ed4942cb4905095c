// The shared light setup on an offscreen GL ES context: a face turned up in the sun shows its
// material's colour as authored (tone map and sRGB output), white rolls off short of clipping,
// the sun's shadow map darkens the ground under a figure, and the setting turns shadows off or
// to blobs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/camera.h"
#include "platform/gl/renderer.h"
#include "platform/gl/window.h"
#include "platform/primitives.h"
#include "platform/render.h"
#include "platform/resources.h"

namespace {

using namespace platform;

constexpr int kSize = 128;

class LightingTest : public ::testing::Test {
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
        engine->Service<RenderSettings>().fog = false;
        setup = Resources::Load<LightSettings>("lighting/day");
        ASSERT_NE(setup, nullptr);
        auto& sun = engine->CreateGameObject("Sun");
        auto& lighting = sun.AddComponent<SceneLighting>();
        lighting.settings = setup;
        lighting.Awake();
        // Above and behind, looking down at the ground the way the game's camera does.
        auto& cam = engine->CreateGameObject("Camera");
        cam.transform().localPosition = {0.f, 5.f, -7.f};
        cam.transform().localRotation = Euler(30.f, 0.f, 0.f);
        camera = &cam.AddComponent<Camera>();
        camera->fieldOfView = 60.f;
        camera->SetAspect(1.f);
    }
    void TearDown() override {
        engine.reset();
        window.reset();
    }
    GameObject& Box(Vector3 at, Vector3 size, Color color) {
        auto& g = engine->CreateGameObject("Box");
        g.transform().localPosition = at;
        auto mesh = std::make_shared<Mesh>(Primitives::Box(size));
        mesh->RecalculateBounds();
        g.AddComponent<MeshFilter>().sharedMesh = mesh;
        auto m = std::make_shared<Material>("m");
        m->color = color;
        g.AddComponent<MeshRenderer>().SetSharedMaterial(m);
        return g;
    }
    // The ground: a wide slab whose top is at y = 0.
    void Ground(Color color) { Box({0.f, -0.05f, 4.f}, {30.f, 0.1f, 30.f}, color); }
    Texture2D Frame() {
        engine->Step();
        return renderer->ReadPixels();
    }
    Color At(const Texture2D& image, const Vector3& world) {
        const Vector3 v = camera->WorldToViewportPoint(world);
        return image.GetPixel(int(v.x * kSize), int(v.y * kSize));
    }
    static float Luma(const Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

    std::unique_ptr<gl::GameWindow> window;
    std::unique_ptr<Engine> engine;
    gl::GlRenderer* renderer = nullptr;
    Camera* camera = nullptr;
    std::shared_ptr<LightSettings> setup;
};

TEST_F(LightingTest, AFaceTurnedUpInTheSunShowsItsAuthoredColour) {
    struct Case {
        const char* name;
        uint32_t rgb;
    };
    // The verge, the road and the underside of the game's materials, and a saturated red.
    const Case cases[] = {{"verge", 0x5EC44A}, {"road", 0x5C6169}, {"underside", 0x393C42},
                          {"red", 0xE0301E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Color authored((c.rgb >> 16 & 255) / 255.f, (c.rgb >> 8 & 255) / 255.f,
                             (c.rgb & 255) / 255.f, 1.f);
        TearDown();
        SetUp();
        Ground(authored);
        const Color seen = At(Frame(), {0.f, 0.f, 4.f});
        EXPECT_NEAR(seen.r, authored.r, 3.f / 255.f);
        EXPECT_NEAR(seen.g, authored.g, 3.f / 255.f);
        EXPECT_NEAR(seen.b, authored.b, 3.f / 255.f);
    }
}

TEST_F(LightingTest, WhiteInFullSunRollsOffShortOfClipping) {
    Ground(Color::White());
    // A block with a face turned towards the sun takes more light than the ground.
    Box({0.f, 0.5f, 6.f}, {2.f, 1.f, 2.f}, Color::White());
    const Texture2D image = Frame();
    const Color ground = At(image, {-3.f, 0.f, 2.f});
    EXPECT_GT(ground.r, 0.93f);
    EXPECT_LT(ground.g, 0.995f);
    const Color top = At(image, {0.f, 1.f, 6.f});
    EXPECT_GT(top.g, 0.9f);
    EXPECT_LT(top.g, 0.995f);
}

TEST_F(LightingTest, AFigureThrowsASoftShadowOnTheGroundThatTheSettingTurnsOff) {
    Ground(Color(0.36f, 0.38f, 0.41f, 1.f));
    // A runner-sized block; the shadow of its upper part falls clear of its foot.
    Box({0.f, 0.9f, 3.f}, {0.5f, 1.8f, 0.5f}, Color(0.2f, 0.4f, 0.9f, 1.f));
    const Vector3 sun = Normalize(Euler(setup->sunRotation) * vec3::forward);
    const Vector3 upper(0.f, 1.5f, 3.f);
    const Vector3 shade = upper + sun * (upper.y / -sun.y);
    const Vector3 beside = shade + Vector3(2.5f, 0.f, 0.f);

    auto& rs = engine->Service<RenderSettings>();
    ASSERT_EQ(rs.shadows, ShadowMode::Map);
    Texture2D image = Frame();
    EXPECT_LT(Luma(At(image, shade)), Luma(At(image, beside)) * 0.8f);
    EXPECT_GT(renderer->stats().shadowDrawCalls, 0);
    // The ground beside is not darkened at all (no acne, no stray shadow).
    const Color lit = At(image, beside);

    rs.shadows = ShadowMode::Off;
    image = Frame();
    EXPECT_NEAR(Luma(At(image, shade)), Luma(At(image, beside)), 2.f / 255.f);
    EXPECT_NEAR(At(image, beside).g, lit.g, 1.f / 255.f);
    EXPECT_EQ(renderer->stats().shadowDrawCalls, 0);
}

TEST_F(LightingTest, CastersOutsideTheSunsBoxAroundTheViewAndFlatGroundAreLeftOutOfTheShadowMap) {
    Ground(Color(0.36f, 0.38f, 0.41f, 1.f));
    Box({0.f, 0.9f, 3.f}, {0.5f, 1.8f, 0.5f}, Color(0.2f, 0.4f, 0.9f, 1.f));
    Box({0.f, 0.9f, 400.f}, {0.5f, 1.8f, 0.5f}, Color(0.2f, 0.4f, 0.9f, 1.f));
    Frame();
    // The near block only: the far one is past the shadows' distance, and the ground, flat,
    // takes shadows but throws none.
    EXPECT_EQ(renderer->stats().shadowCasters, 1);
    EXPECT_EQ(renderer->stats().shadowDrawCalls, 1);
}

}  // namespace
