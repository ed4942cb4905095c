// The runner as drawn: the real game scene rendered offscreen with the runner waiting at the
// start, seen from the follow camera behind it, at the phone sizes the game ships for. Where the
// hair sits inside the headband at the back of the head, every pixel of the band shows the
// band's colour, never the hair's (faces lying in one plane fight over the depth buffer and
// show both, in stripes that change with the window size).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "gl/game_picture.h"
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
#include "runner/player.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Vector3;

class RunnerPicture : public GamePicture {
  protected:
    // The first object of that name under `t`, depth first.
    static platform::Transform* Find(platform::Transform& t, const std::string& name) {
        if (t.name() == name) return &t;
        for (int i = 0; i < t.childCount(); ++i)
            if (platform::Transform* found = Find(*t.GetChild(i), name)) return found;
        return nullptr;
    }
};

TEST_P(RunnerPicture, TheHeadbandShowsOneColourWhereTheHairMeetsIt) {
    ASSERT_TRUE(OpenGame(1));
    Publish();
    Frames(40);
    ASSERT_TRUE(GameManager::instant->levelManager->player()->pathFinded());
    const platform::Texture2D picture = Picture("runner_head");

    // Points on the back of the head, in the head's own space: x across, y up from its centre.
    platform::Transform* bandObject =
        Find(GameManager::instant->levelManager->player()->transform(), "Headband");
    ASSERT_NE(bandObject, nullptr);
    ASSERT_NE(bandObject->parent(), nullptr);
    const platform::Transform& head = *bandObject->parent();
    const platform::Camera* camera = platform::Camera::main();
    ASSERT_NE(camera, nullptr);
    const Vector3 toCamera = camera->transform().position() - head.position();
    ASSERT_LT(platform::Dot(toCamera, head.forward()), 0.f) << "the camera is behind the runner";
    auto pixelAt = [&](float x, float y, int& px, int& py) {
        const Vector3 s = camera->WorldToScreenPoint(head.TransformPoint({x, y, -0.21f}));
        px = static_cast<int>(std::lround(s.x));
        py = static_cast<int>(std::lround(s.y));
        return picture.GetPixel(px, py);
    };
    int px = 0, py = 0;
    const Color band = pixelAt(0.f, 0.085f, px, py);  // the band below the hair
    const Color hair = pixelAt(0.f, 0.2f, px, py);    // the hair above the band
    ASSERT_GT(Distance(band, hair), 0.3f) << "band and hair look alike";
    ASSERT_GT(band.r, band.g + 0.15f) << "the band is red";

    // Where both lie at the back of the head (the hair from 0.12 up and 0.19 to each side, the
    // band to 0.135 up): along each row, one colour of the band, never the hair. The rows keep
    // clear of the band's upper edge as the camera above sees it.
    int seen = 0, wrong = 0;
    for (float y : {0.1205f, 0.122f, 0.1235f}) {
        bool first = true;
        Color row;
        for (float x = -0.17f; x <= 0.17f; x += 0.004f) {
            const Color c = pixelAt(x, y, px, py);
            if (first) row = c;
            first = false;
            ++seen;
            const bool bandLike = c.r > c.g + 0.3f && c.r > c.b + 0.3f;
            if (!bandLike || Distance(c, row) > 0.12f) {
                ADD_FAILURE() << "pixel (" << px << ", " << py << ") " << c.r << " " << c.g << " "
                              << c.b << " after its row began with " << row.r << " " << row.g << " "
                              << row.b;
                if (++wrong > 5) return;
            }
        }
    }
    EXPECT_GT(seen, 60);
}

INSTANTIATE_TEST_SUITE_P(Phones, RunnerPicture,
                         ::testing::Values(Shape{720, 1280}, Shape{1080, 1920}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace twinblade::testing
