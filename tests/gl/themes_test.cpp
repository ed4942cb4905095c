// The level themes as drawn on the real game scene at 720x1280, the 3D view alone: the first
// level of each group, waiting for the first touch. Pixels that must be there: the top of the
// frame is the theme's sky or its scenery, never the camera's clear colour; beside the road,
// below the horizon, there is ground or scenery rather than sky; two themes differ in their sky
// and verge colours; the ground and scenery are a few draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/camera.h"
#include "platform/files.h"
#include "platform/gl/renderer.h"
#include "platform/gl/window.h"
#include "platform/image.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "runner/player.h"
#include "support/test_dir.h"
#include "track/path_follower.h"
#include "util/audio_manager.h"

namespace twinblade {
namespace {

using platform::Color;
using platform::Vector3;

constexpr int kWidth = 720, kHeight = 1280;

float Distance(const Color& a, const Color& b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}
// How far `c` is from the sky's gradient between its horizon and top colours.
float FromSky(const Color& c, const Theme& t) {
    float best = 10.f;
    for (int i = 0; i <= 20; ++i) {
        const float k = static_cast<float>(i) / 20.f;
        const Color g(t.skyHorizon.r + (t.skyTop.r - t.skyHorizon.r) * k,
                      t.skyHorizon.g + (t.skyTop.g - t.skyHorizon.g) * k,
                      t.skyHorizon.b + (t.skyTop.b - t.skyHorizon.b) * k, 1.f);
        best = std::min(best, Distance(c, g));
    }
    return best;
}

// What one level looked like: its theme, the top row's middle, the verge's median colour.
struct Look {
    std::string theme;
    Color skyPixel;
    Color verge;
};

class ThemePicture : public ::testing::Test {
  protected:
    void TearDown() override {
        engine.reset();
        window.reset();
        LevelManager::ResetStatics();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }

    // Level `level` from a fresh data folder, after a few frames waiting for the first touch.
    Look Shoot(int level) {
        engine.reset();
        dir = testing_support::FreshTestDir("twinblade-themes");
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "settings.json") << "{\"level\": " << level << "}";
        platform::Files::SetPersistentDataPath(dir);
        if (!window) {
            platform::gl::WindowOptions o;
            o.width = kWidth;
            o.height = kHeight;
            o.offscreen = true;
            std::string error;
            window = platform::gl::GameWindow::Open(o, error);
            EXPECT_NE(window, nullptr) << error;
            if (!window) return {};
        }
        platform::EngineOptions eo;
        eo.hasRenderer = true;
        engine = std::make_unique<platform::Engine>(eo);
        renderer = &engine->Service<platform::gl::GlRenderer>();
        renderer->Init();
        renderer->SetViewport(kWidth, kHeight);
        renderer->SetInterfaceShown(false);
        platform::Screen::SetSize(kWidth, kHeight);
        platform::Random::InitState(1);
        platform::Resources::LoadScene(*engine, "game");
        engine->Service<platform::SceneManager>().Adopt("game");
        for (int i = 0; i < 6; ++i) {
            for (auto* c : engine->FindObjectsOfType<platform::Camera>(true)) {
                c->pixelWidth = kWidth;
                c->pixelHeight = kHeight;
            }
            engine->Step();
        }
        LevelManager& levels = *GameManager::instant->levelManager;
        const Theme* theme = levels.theme();
        EXPECT_NE(theme, nullptr) << "level " << level;
        if (!theme) return {};
        EXPECT_EQ(AudioManager::musicTheme(), theme->name) << "the theme's music plays";
        const platform::Texture2D picture = renderer->ReadPixels();
        picture.WritePng(std::filesystem::path(TWINBLADE_BINARY_DIR) /
                         ("theme_" + std::to_string(level) + "_" + theme->name + ".png"));
        // The same frame without the ground and scenery: they cost a few draws only.
        const int withScenery = renderer->stats().drawCalls;
        if (platform::GameObject* scenery = levels.scenery()) {
            scenery->SetActive(false);
            renderer->Render(*engine);
            sceneryDraws = withScenery - renderer->stats().drawCalls;
            scenery->SetActive(true);
            renderer->Render(*engine);
        }

        Look look;
        look.theme = theme->name;
        // The top tenth of the frame: sky or scenery, and mostly the theme's sky.
        int sky = 0, clear = 0, total = 0;
        const Color clearColor = platform::Camera::main()->backgroundColor;
        for (int y = kHeight - 1; y >= kHeight * 9 / 10; y -= 8)
            for (int x = 0; x < kWidth; x += 8) {
                const Color c = picture.GetPixel(x, y);
                ++total;
                clear += Distance(c, clearColor) < 0.06f;
                sky += FromSky(c, *theme) < 0.2f;
            }
        EXPECT_EQ(clear, 0) << theme->name << ": pixels of the clear colour at the top";
        EXPECT_GT(sky, total / 2) << theme->name << ": the top of the frame is not its sky";
        look.skyPixel = picture.GetPixel(kWidth / 2, kHeight - 2);

        // Beside the road, a fifth of the way down from the horizon at both edges of the
        // frame: ground or scenery, not the sky's colours.
        for (int x : {4, kWidth - 5}) {
            const Color c = picture.GetPixel(x, kHeight * 2 / 5);
            EXPECT_GT(FromSky(c, *theme), 0.12f)
                << theme->name << ": sky below the horizon at column " << x << " (" << c.r << " "
                << c.g << " " << c.b << ")";
        }

        // The verge ahead of the runner, both sides, sampled in the middle of its width.
        Player& runner = *levels.player();
        const VertexPath& path = *runner.pathFollower->pathV->path();
        const platform::Camera& cam = *platform::Camera::main();
        std::vector<Color> verge;
        for (float ahead = 6.f; ahead <= 20.f; ahead += 1.f)
            for (float side : {-1.f, 1.f}) {
                const float d = runner.pathFollower->distanceTravelled + ahead;
                Vector3 dir = path.GetDirectionAtDistance(d, EndOfPathInstruction::Stop);
                dir.y = 0.f;
                const Vector3 right = glm::normalize(glm::cross(Vector3(0, 1, 0), glm::normalize(dir)));
                const Vector3 at = path.GetPointAtDistance(d, EndOfPathInstruction::Stop) +
                                   right * side * 3.6f + Vector3(0.f, 0.06f, 0.f);
                const Vector3 s = cam.WorldToScreenPoint(at);
                if (s.z <= 0.f || s.x < 0.f || s.x >= kWidth || s.y < 0.f || s.y >= kHeight)
                    continue;
                verge.push_back(picture.GetPixel(static_cast<int>(s.x), static_cast<int>(s.y)));
            }
        EXPECT_GE(verge.size(), 6u) << theme->name;
        if (verge.empty()) return look;
        // The median by brightness: a tree or lamp standing on the verge does not count.
        std::sort(verge.begin(), verge.end(),
                  [](const Color& a, const Color& b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
        look.verge = verge[verge.size() / 2];
        return look;
    }

    std::filesystem::path dir;
    std::unique_ptr<platform::gl::GameWindow> window;
    std::unique_ptr<platform::Engine> engine;
    platform::gl::GlRenderer* renderer = nullptr;
    int sceneryDraws = -1;  // draw calls the ground and scenery add
};

TEST_F(ThemePicture, EachGroupShowsItsSkyGroundAndVergeAndTwoThemesDiffer) {
    std::vector<Look> looks;
    for (int level : {1, 7, 13, 19}) {
        SCOPED_TRACE("level " + std::to_string(level));
        looks.push_back(Shoot(level));
        if (HasFatalFailure() || !window) return;
        EXPECT_GE(sceneryDraws, 1) << looks.back().theme;
        EXPECT_LE(sceneryDraws, 6) << looks.back().theme;
    }
    // Four groups, four themes.
    for (size_t i = 0; i < looks.size(); ++i)
        for (size_t j = i + 1; j < looks.size(); ++j)
            EXPECT_NE(looks[i].theme, looks[j].theme);
    // The meadow's green verge and pale blue sky against the desert's sand and warm haze.
    const Look& meadow = looks[0];
    const Look& desert = looks[2];
    EXPECT_GT(Distance(meadow.verge, desert.verge), 0.25f)
        << meadow.verge.r << " " << meadow.verge.g << " " << meadow.verge.b << " against "
        << desert.verge.r << " " << desert.verge.g << " " << desert.verge.b;
    EXPECT_GT(Distance(meadow.skyPixel, desert.skyPixel), 0.15f);
    EXPECT_GT(meadow.verge.g, meadow.verge.r) << "a meadow's verge is green";
    EXPECT_GT(desert.verge.r, desert.verge.b) << "a desert's verge is sand";
}

}  // namespace
}  // namespace twinblade
