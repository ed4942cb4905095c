// The autoplay bot's choice of where to run: blades through cuttables, the body clear of
// obstacles.
#include "game/autoplay.h"

#include <gtest/gtest.h>

#include "runner/cutting_fixture.h"

namespace twinblade::testing {
namespace {

TEST_F(CuttingTest, TheBotPutsABladeThroughWhatItCanCutAndTheBodyBesideIt) {
    struct Case {
        std::string ahead;
        float min, max;  // where the body may go
    };
    // The runner stands at z = -60 facing +z on a road 6 wide.
    const std::string box =
        CuttableObject("Box", R"({"type": "Obstacle", "enableCutMultiColors": true})", -50.f);
    const std::string saw = R"({"name": "Saw", "tag": "Obstacle", "position": [0, 0, -50],
        "components": [{"type": "BoxCollider", "size": [4, 1, 0.5]}]})";
    const std::string domino = R"({"name": "Domino", "position": [-1, 0, -50], "components": [
        {"type": "BoxCollider", "size": [0.4, 1, 0.2]}, {"type": "Obstacle"}]})";
    for (const Case& c :
         {Case{box, 0.95f, 1.6f}, Case{saw, 2.45f, 3.f}, Case{domino, -2.2f, 0.2f}}) {
        Load(CuttingScene(c.ahead));
        player->_pathWidth = 6.f;
        AutoplayBot bot;
        bot.Look(*engine, *player);
        const float x = bot.ChooseTarget(*player);
        EXPECT_GE(std::fabs(x), c.min) << c.ahead;
        EXPECT_LE(std::fabs(x), c.max) << c.ahead;
        engine.reset();
    }
}

}  // namespace
}  // namespace twinblade::testing
