// Touch steering: the drag scaled to a 1080-pixel screen, and the starter firing on a press.
#include "runner/touch_pad.h"

#include <gtest/gtest.h>

#include "game/game_flow_fixture.h"

namespace twinblade::testing {
namespace {

TEST(TouchPadSteering, TheSameFractionOfTheScreenSteersTheSameOnEveryWidth) {
    struct Case {
        float delta;
        int width;
        float amount;
    };
    for (const Case& c : {Case{10, 540, 2}, Case{10, 1080, 1}, Case{-30, 720, -4.5f},
                          Case{0, 720, 0}, Case{10, 0, 0}})
        EXPECT_FLOAT_EQ(TouchPad::SteeringAmount(c.delta, c.width), c.amount) << c.width;
}

TEST_F(GameFlowTest, APressWithoutMovementFiresTheStarterAndReleaseClearsTheFlag) {
    Load();
    TouchPad& pad = *TouchPad::instance;
    pad.PointerDragged(50.f);  // no runner registered yet: nothing happens
    engine->RunFrames(3);
    pad.PointerPressed();
    EXPECT_TRUE(pad.isSideMoving);
    engine->Step();
    EXPECT_TRUE(gm->_onUpdate) << "the start routine runs";
    pad.PointerReleased();
    EXPECT_FALSE(pad.isSideMoving);
}

}  // namespace
}  // namespace twinblade::testing
