// The picture at the death of level 4 run straight, rendered offscreen from the real game scene:
// the runner is thrown right by an arch, and the arch's yellow crossbar must not fill the foot of
// the screen (the camera no longer stands over it or passes through it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/game_ui.h"
#include "interface/ui_layers.h"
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
#include "support/test_dir.h"
#include "track/vertex_path.h"

namespace twinblade {
namespace {

using platform::Color;

// The crossbar's yellow (#FFE14D) as lit: red and green high, blue well below them.
bool IsCrossbarYellow(const Color& c) {
    return c.r > 0.7f && c.g > 0.6f && c.b < 0.55f && c.r - c.b > 0.3f;
}

TEST(FinishPicture, AtTheDeathByTheArchNoYellowBandFillsTheFootOfTheScreen) {
    const auto dir = testing_support::FreshTestDir("twinblade-finish-picture");
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "settings.json") << R"({"level": 4})"; }
    platform::Files::SetPersistentDataPath(dir);
    constexpr int kWidth = 720, kHeight = 1280;
    platform::gl::WindowOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.offscreen = true;
    std::string error;
    auto window = platform::gl::GameWindow::Open(o, error);
    ASSERT_NE(window, nullptr) << error;
    {
        // The run goes headless (fast); the frames looked at are drawn on their own.
        platform::Engine engine;
        auto& renderer = engine.Service<platform::gl::GlRenderer>();
        renderer.Init();
        renderer.SetViewport(kWidth, kHeight);
        platform::Screen::SetSize(kWidth, kHeight);
        platform::Random::InitState(1);
        platform::Resources::LoadScene(engine, "game");
        engine.Service<platform::SceneManager>().Adopt("game");
        auto& script = engine.Service<platform::InputScript>();
        script.Press(60, {540.f, 600.f});
        script.Drag(61, {541.f, 600.f});
        bool lost = false;
        for (int64_t frame : {1412, 1440, 1474}) {
            while (platform::Time::frameCount() < frame) {
                for (auto* c : engine.FindObjectsOfType<platform::Camera>(true)) {
                    c->pixelWidth = kWidth;
                    c->pixelHeight = kHeight;
                }
                engine.Step();
            }
            lost = lost || GameManager::GameUi()->uiLose->gameObject().activeInHierarchy();
            renderer.Render(engine);
            renderer.RenderInterface(engine);
            const platform::Texture2D picture = renderer.ReadPixels();
            picture.WritePng(std::filesystem::path(TWINBLADE_BINARY_DIR) /
                             ("finish_death_" + std::to_string(frame) + ".png"));
            // The foot of the screen, under the fire gauge: rows 0..100 from the bottom.
            int yellow = 0, total = 0;
            for (int y = 0; y < 100; y += 2)
                for (int x = 0; x < kWidth; x += 4, ++total)
                    yellow += IsCrossbarYellow(picture.GetPixel(x, y)) ? 1 : 0;
            EXPECT_LT(yellow, total / 10) << "frame " << frame << ": " << yellow << " of " << total
                                          << " pixels at the foot are the crossbar's yellow";
        }
        EXPECT_TRUE(lost) << "the run did not end by the arch";
    }
    LevelManager::ResetStatics();
    VertexPath::endOfVertexPathDirection = platform::Vector3(0.f, 0.f, 1.f);
    platform::Files::SetPersistentDataPath({});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace twinblade
