// The real game scene rendered offscreen at a window shape of the test's parameter: the window,
// the engine with its renderer, a private data folder, and the frame steps that keep the screen
// size published to the cameras and the canvas as a window would.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "game/level_manager.h"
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
#include "support/test_dir.h"

namespace twinblade::testing {

struct Shape {
    int width, height;
};

// The sum of the channel differences of two colours.
inline float Distance(const platform::Color& a, const platform::Color& b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

class GamePicture : public ::testing::TestWithParam<Shape> {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-picture");
        std::filesystem::create_directories(dir);
        platform::Files::SetPersistentDataPath(dir);
    }
    void TearDown() override {
        engine.reset();
        window.reset();
        LevelManager::ResetStatics();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    // Opens the offscreen window at the shape and loads the game scene with random numbers from
    // `seed`; false (with the test failed) when no GL context can be had.
    bool OpenGame(uint64_t seed) {
        const Shape s = GetParam();
        platform::gl::WindowOptions o;
        o.width = s.width;
        o.height = s.height;
        o.offscreen = true;
        std::string error;
        window = platform::gl::GameWindow::Open(o, error);
        EXPECT_NE(window, nullptr) << error;
        if (!window) return false;
        platform::EngineOptions eo;
        eo.hasRenderer = true;
        engine = std::make_unique<platform::Engine>(eo);
        renderer = &engine->Service<platform::gl::GlRenderer>();
        renderer->Init();
        Publish();
        platform::Random::InitState(seed);
        platform::Resources::LoadScene(*engine, "game");
        engine->Service<platform::SceneManager>().Adopt("game");
        return true;
    }
    // The window's size, as the window publishes it every frame.
    void Publish() {
        const Shape s = GetParam();
        renderer->SetViewport(s.width, s.height);
        platform::Screen::SetSize(s.width, s.height);
        for (auto* c : engine->FindObjectsOfType<platform::Camera>(true)) {
            c->pixelWidth = s.width;
            c->pixelHeight = s.height;
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Publish();
            engine->Step();
        }
    }
    // The last frame's pixels, also written beside the build as NAME_WxH.png to look at.
    platform::Texture2D Picture(const std::string& name) const {
        const Shape s = GetParam();
        platform::Texture2D picture = renderer->ReadPixels();
        picture.WritePng(
            std::filesystem::path(TWINBLADE_BINARY_DIR) /
            (name + "_" + std::to_string(s.width) + "x" + std::to_string(s.height) + ".png"));
        return picture;
    }

    std::filesystem::path dir;
    std::unique_ptr<platform::gl::GameWindow> window;
    std::unique_ptr<platform::Engine> engine;
    platform::gl::GlRenderer* renderer = nullptr;
};

}  // namespace twinblade::testing
