// The renderer on an offscreen GL ES context: the render model's winding faces the camera,
// shared meshes go out as one instanced draw, what is behind the camera is culled, trails take
// their gradient, particles blend or add light and stretch along their motion, and a broken
// shader is an error naming it.
#include "platform/gl/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/camera.h"
#include "platform/gl/shader.h"
#include "platform/gl/window.h"
#include "platform/primitives.h"
#include "platform/render.h"

namespace {

using namespace platform;

class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gl::WindowOptions o;
        o.width = 96;
        o.height = 96;
        o.offscreen = true;
        std::string error;
        window = gl::GameWindow::Open(o, error);
        ASSERT_NE(window, nullptr) << error;
        EngineOptions eo;
        eo.hasRenderer = true;
        engine = std::make_unique<Engine>(eo);
        renderer = &engine->Service<gl::GlRenderer>();
        renderer->Init();
        renderer->SetViewport(96, 96);
        engine->Service<RenderSettings>().fog = false;
        auto& cam = engine->CreateGameObject("Camera");
        cam.transform().localPosition = {0.f, 0.f, -5.f};  // looking along +z
        cam.AddComponent<Camera>().fieldOfView = 60.f;
    }
    void TearDown() override {
        engine.reset();
        window.reset();
    }
    MeshPtr Triangle(bool facingCamera) {
        auto m = std::make_shared<Mesh>();
        // Seen from -z: clockwise is the front.
        m->vertices = {{-1.f, -1.f, 0.f}, {0.f, 1.f, 0.f}, {1.f, -1.f, 0.f}};
        m->SetTriangles(
            facingCamera ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{0, 2, 1}, 0);
        m->RecalculateBounds();
        return m;
    }
    GameObject& Add(MeshPtr mesh, Vector3 at, Color color, MaterialPtr shared = nullptr) {
        auto& g = engine->CreateGameObject("Thing");
        g.transform().localPosition = at;
        g.AddComponent<MeshFilter>().sharedMesh = std::move(mesh);
        if (!shared) {
            shared = std::make_shared<Material>("m");
            shared->color = color;
        }
        g.AddComponent<MeshRenderer>().SetSharedMaterial(shared);
        return g;
    }
    Color Centre() {
        engine->Step();
        return renderer->ReadPixels().GetPixel(48, 48);
    }

    std::unique_ptr<gl::GameWindow> window;
    std::unique_ptr<Engine> engine;
    gl::GlRenderer* renderer = nullptr;
};

TEST_F(RendererTest, ClockwiseTrianglesFaceTheCameraAndTheirBacksAreNotDrawn) {
    auto& front = Add(Triangle(true), {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f});
    const Color seen = Centre();
    EXPECT_GT(seen.r, 0.3f);
    EXPECT_LT(seen.g, 0.1f);
    front.SetActive(false);
    Add(Triangle(false), {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f});
    const Color back = Centre();
    EXPECT_GT(back.b, back.r) << "the back of a triangle shows the sky";
}

TEST_F(RendererTest, ObjectsSharingAMeshAreOneDrawWhateverTheirColours) {
    auto box = std::make_shared<Mesh>();
    *box = Primitives::Box({0.25f, 0.25f, 0.25f});
    auto shared = std::make_shared<Material>("shared");
    for (int i = 0; i < 12; ++i) {
        auto& g = Add(box, {-1.5f + 0.3f * i, 0.f, 0.f}, {}, shared);
        // Each object's own copy of the material, in its own colour.
        g.GetComponent<MeshRenderer>()->material()->color = {0.1f * i, 0.5f, 0.2f};
    }
    Add(Triangle(true), {0.f, 1.f, 2.f}, {1.f, 1.f, 0.f});
    engine->Step();
    EXPECT_EQ(renderer->stats().instances, 13);
    // Boxes, triangle, sky; the sun's shadow map takes its own draws, instanced the same way.
    EXPECT_EQ(renderer->stats().drawCalls - renderer->stats().shadowDrawCalls, 3);
    EXPECT_EQ(renderer->stats().shadowDrawCalls, 2);
}

TEST_F(RendererTest, WhatIsBehindTheCameraIsCulled) {
    Add(Triangle(true), {0.f, 0.f, -10.f}, {1.f, 0.f, 0.f});
    Add(Triangle(true), {0.f, 0.f, 3.f}, {1.f, 0.f, 0.f});
    engine->Step();
    EXPECT_EQ(renderer->stats().culled, 1);
    EXPECT_EQ(renderer->stats().instances, 1);
}

TEST_F(RendererTest, WhatLiesWhollyPastTheFogsEndIsNotDrawn) {
    auto& rs = engine->Service<RenderSettings>();
    rs.fogEndDistance = 50.f;
    Add(Triangle(true), {0.f, 0.f, 40.f}, {1.f, 0.f, 0.f});  // inside the fog
    Add(Triangle(true), {0.f, 0.f, 80.f}, {1.f, 0.f, 0.f});  // past its end
    for (bool fog : {true, false}) {
        rs.fog = fog;
        engine->Step();
        EXPECT_EQ(renderer->stats().instances, fog ? 1 : 2) << "fog " << fog;
    }
}

TEST_F(RendererTest, TrailsAreDrawnInTheirGradientsColour) {
    auto& g = engine->CreateGameObject("Blade");
    auto& trail = g.AddComponent<TrailRenderer>();
    trail.startWidth = trail.endWidth = 1.f;
    trail.colorGradient.SetKeys({{{0.f, 1.f, 0.f}, 0.f}, {{0.f, 1.f, 0.f}, 1.f}}, {});
    trail.emitting = false;
    trail.AddPosition({-2.f, 0.f, 0.f});
    trail.AddPosition({2.f, 0.f, 0.f});
    const Color c = Centre();
    EXPECT_GT(c.g, 0.8f);
    EXPECT_LT(c.r, 0.2f);
}

TEST_F(RendererTest, ParticlesBlendOverOrAddLightAndStretchAlongTheirMotion) {
    // Red behind the particle, filling the view.
    Add(Triangle(true), {0.f, 0.f, 1.f}, {1.f, 0.f, 0.f, 1.f}).transform().localScale = {10, 10, 1};
    auto& g = engine->CreateGameObject("Spark");
    g.SetActive(false);
    auto& e = g.AddComponent<ParticleEffect>();
    e.playOnAwake = false;
    e.startSpeed = 0.f;
    e.startSize = 1.5f;
    e.shapeRadius = 0.f;
    e.softness = 0.f;
    e.startColor = {0.f, 1.f, 0.f, 0.5f};
    g.SetActive(true);
    const Color red = Centre();
    e.Emit(1);
    Color c = Centre();  // half green over red
    EXPECT_NEAR(c.r, red.r * 0.5f, 0.03f);
    EXPECT_NEAR(c.g, 0.5f, 0.03f);
    e.blend = ParticleBlend::Additive;
    c = Centre();  // the red stays, half the green is added
    EXPECT_NEAR(c.r, red.r, 0.03f);
    EXPECT_NEAR(c.g, 0.5f, 0.03f);

    e.Clear();
    e.startSize = 0.2f;
    e.startSpeed = 6.f;
    e.shape = ParticleShape::Circle;
    e.shapeAngle = 0.f;
    e.renderMode = ParticleRenderMode::Stretched;
    e.lengthScale = 0.3f;
    g.transform().localRotation = Euler(90.f, 0.f, 0.f);  // the circle faces the camera
    e.Emit(1);
    engine->Step();
    const Particle& p = e.particles()[0];
    const Vector3 along = Normalize(Vector3(p.velocity.x, p.velocity.y, 0.f));
    const Vector3 across(-along.y, along.x, 0.f);
    // A world point in the picture plane through the particle, in pixels (5 units away, 60°).
    auto pixel = [&](const Vector3& w) {
        const float perUnit = 48.f / (5.f * std::tan(30.f * Deg2Rad));
        return renderer->ReadPixels().GetPixel(48 + int(std::lround(w.x * perUnit)),
                                               48 + int(std::lround(w.y * perUnit)));
    };
    EXPECT_GT(pixel(p.position + along * 0.6f).g, 0.3f);   // the streak reaches this far
    EXPECT_LT(pixel(p.position + across * 0.6f).g, 0.05f);  // but stays thin
}

TEST_F(RendererTest, AShaderThatDoesNotCompileIsAnErrorNamingIt) {
    try {
        gl::ShaderProgram("glow", "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n",
                          "#version 300 es\nthis is not glsl\n");
        FAIL() << "no error";
    } catch (const gl::GlError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("shader 'glow'"), std::string::npos) << what;
        EXPECT_NE(what.find("fragment"), std::string::npos) << what;
    }
}

}  // namespace
