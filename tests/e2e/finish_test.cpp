// The finish of a level on the real game scene, headless: before the win card opens the runner
// stands in its victory pose, the follow camera has swung round to look back at it from in front,
// and the confetti is in the air; along a whole run the camera never stands inside the solid
// scenery (a gate, an arch) and never comes so close to the runner that it cuts into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/game_scene_fixture.h"
#include "support/run_until.h"
#include "game/finish.h"
#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "track/path_follower.h"

namespace twinblade::testing {
namespace {

using platform::Vector3;

class FinishRun : public GameSceneTest {
  protected:
    // Starts the level and runs until the runner is released.
    void Release() {
        engine->RunFrames(3);
        script().Press(platform::Time::frameCount() + 1, {540.f, 700.f});
        ASSERT_TRUE(testsupport::RunUntil(*engine, [&] { return player() && player()->startMove(); }));
    }
    // The camera's near-plane sphere touches nothing solid of the scenery: the camera is not in
    // a gate's or an arch's post or crossbar.
    void ExpectCameraClear(const std::string& when) {
        const platform::Camera& cam = *platform::Camera::main();
        const float radius = 0.3f;
        const auto inside = engine->Service<platform::PhysicsWorld>().OverlapSphere(
            cam.transform().position(), radius, platform::LayerMask::GetMask({"Scenery"}),
            platform::QueryTriggerInteraction::Ignore);
        EXPECT_TRUE(inside.empty()) << when << ": the camera stands in "
                                    << (inside.empty() ? "" : inside[0]->gameObject().name);
    }
    std::vector<platform::ParticleEffect*> Confetti(const std::string& holder) const {
        std::vector<platform::ParticleEffect*> out;
        for (auto* line : engine->FindObjectsOfType<FinishLine>())
            if (line->gameObject().name.find(holder) != std::string::npos)
                for (auto* fx : line->gameObject().GetComponentsInChildren<platform::ParticleEffect>())
                    out.push_back(fx);
        return out;
    }
    static int Alive(const std::vector<platform::ParticleEffect*>& fx) {
        int n = 0;
        for (auto* f : fx) n += f->particleCount();
        return n;
    }
};

TEST_F(FinishRun, TheRunnerCheersTheCameraHasSwungAndConfettiFliesBeforeTheWinCardOpens) {
    Start();
    Release();
    Player& runner = *player();
    runner._isInvulnerable = true;  // nothing on the last stretch may stop this run
    PathFollower& follower = *runner.pathFollower;
    const float length = follower.pathV->path()->length;
    follower.distanceTravelled = length - 70.f;  // before the finish gate
    engine->RunFrames(10);                       // the camera catches up with the jump
    auto& rig = *runner.playerAnimator->gameObject().GetComponent<platform::ProceduralRig>();
    auto& swing = *engine->FindObjectsOfType<FinishCamera>().front();
    const platform::Camera& cam = *platform::Camera::main();
    EXPECT_EQ(rig.victoryWeight(), 0.f);
    EXPECT_EQ(swing.swing(), 0.f);

    bool gateFired = false;
    float lastSwing = 0.f;
    Vector3 lastCam = cam.transform().position();
    int frames = 0, cutsIn = 0;
    bool wasPulled = false;
    platform::VirtualCamera& vcam = *lm->_cameraPlayer;
    while (!ui->uiWin->gameObject().activeInHierarchy() && frames++ < 2000) {
        engine->Step();
        gateFired = gateFired || Alive(Confetti("FinishGate")) > 0;
        // The swing only ever goes on, and the camera glides: it jumps only when it cuts in
        // ahead of the gate that stands before it, and that only now and then, not flickering.
        EXPECT_GE(swing.swing(), lastSwing);
        lastSwing = swing.swing();
        const Vector3 at = cam.transform().position();
        const bool pulled = vcam.obstructed();
        if (pulled && !wasPulled) ++cutsIn;
        if (!(pulled && !wasPulled)) EXPECT_LT(platform::Distance(at, lastCam), 1.2f) << "frame " << frames;
        wasPulled = pulled;
        lastCam = at;
        EXPECT_GT(platform::Distance(at, runner.body()->position() + Vector3(0.f, 1.f, 0.f)), 2.f)
            << "frame " << frames << ": the camera cuts into the runner";
        ExpectCameraClear("frame " + std::to_string(frames));
    }
    ASSERT_TRUE(ui->uiWin->gameObject().activeInHierarchy());
    EXPECT_LE(cutsIn, 2);
    // The win card opens on the frame the runner reaches the end, as it always has.
    EXPECT_GE(runner.progressionInPath(), 1.f);
    EXPECT_TRUE(gateFired) << "the gate's confetti cannons never fired";
    EXPECT_GT(Alive(Confetti("EndOfLevel")), 20) << "no confetti in the air at the end";

    // The victory pose: arms all the way up, both hands over the head.
    EXPECT_TRUE(runner.playerAnimator->GetBool("Victory"));
    EXPECT_FLOAT_EQ(rig.victoryWeight(), 1.f);
    const float headTop = rig.head->position().y + 0.2f;
    for (platform::Transform* fore : {rig.leftForearm.get(), rig.rightForearm.get()}) {
        const Vector3 hand = fore->position() + fore->rotation() * Vector3(0.f, -0.35f, 0.f);
        EXPECT_GT(hand.y, headTop) << fore->gameObject().name;
    }
    // The camera has come round: in front of the runner, looking back at it.
    const Vector3 heading = runner.transform().forward();
    const Vector3 toCamera = cam.transform().position() - runner.body()->position();
    EXPECT_GT(platform::Dot(toCamera, heading), 2.f);
    EXPECT_LT(platform::Dot(cam.transform().forward(), heading), -0.5f);
    const Vector3 view = cam.WorldToViewportPoint(runner.body()->position() + Vector3(0.f, 1.f, 0.f));
    EXPECT_GT(view.z, 0.f);
    EXPECT_NEAR(view.x, 0.5f, 0.25f);
    EXPECT_NEAR(view.y, 0.5f, 0.25f);

    // Once stopped the runner hops in its pose; the next level starts from behind again.
    const float rest = rig.body->localPosition.y;
    float highest = rest;
    for (int i = 0; i < 40; ++i) {
        engine->Step();
        highest = std::max(highest, rig.body->localPosition.y);
    }
    EXPECT_GT(highest, rest + 0.05f);
    gm->NextLevel();
    engine->RunFrames(3);
    EXPECT_EQ(swing.swing(), 0.f);
    ASSERT_NE(player(), nullptr);
    EXPECT_FALSE(player()->playerAnimator->GetBool("Victory"));
}

}  // namespace
}  // namespace twinblade::testing

namespace twinblade::testing {
namespace {

// Level 4 run straight: the last heart goes right by an arch, and the thrown runner comes to
// rest with the arch's crossbar between it and the camera. The camera comes in front of the
// crossbar, never into it, at every frame of the run.
TEST_F(FinishRun, TheCameraNeverStandsInAGateOrAnArchAlongARunAndItsDeath) {
    { std::ofstream(dir / "settings.json") << R"({"level": 4})"; }
    platform::Screen::SetSize(720, 1280);
    Start("", 1);
    script().Press(60, {540.f, 600.f});
    script().Drag(61, {541.f, 600.f});
    bool lost = false;
    bool pulledIn = false;
    while (platform::Time::frameCount() < 1480) {
        // The screen of the picture in the README: the pointers over enemies read the camera.
        for (auto* c : engine->FindObjectsOfType<platform::Camera>(true)) {
            c->pixelWidth = 720;
            c->pixelHeight = 1280;
        }
        engine->Step();
        ExpectCameraClear("frame " + std::to_string(platform::Time::frameCount()));
        lost = lost || ui->uiLose->gameObject().activeInHierarchy();
        if (auto* live = platform::VirtualCamera::Live()) pulledIn = pulledIn || live->obstructed();
    }
    EXPECT_EQ(GameManager::Level(), 4);
    EXPECT_TRUE(lost) << "the run did not end by the arch";
    EXPECT_TRUE(pulledIn) << "nothing ever stood between the camera and the runner";
}

}  // namespace
}  // namespace twinblade::testing
