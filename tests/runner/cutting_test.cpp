// Swords and cuttables on a small inline scene: what the real game scene's tests
// (tests/e2e/cutting_road_test.cpp) do not reach: the vehicle score of other obstacle types, the
// crown on a cut tree, props of several parts, cuts without a colour list, and the swings.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runner/cutting_fixture.h"
#include "runner/ik_control.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Vector3;

// The slicer's cut-face material is the last in a piece's list, after those of the original parts.
// Without a renderer or materials the result is a default Color, so a comparison fails instead of
// crashing.
platform::Color CutFace(platform::GameObject& piece) {
    auto* r = piece.GetComponent<platform::MeshRenderer>();
    return r && !r->sharedMaterials.empty() ? r->sharedMaterials.back()->color : Color();
}

// Each kind on the real scene is in tests/e2e/cutting_road_test.cpp; an obstacle of any type but
// "obstacle" scores and labels as a vehicle.
TEST_F(CuttingTest, AnObstacleOfAnotherTypeScoresAsAVehicle) {
    const Color car(1.f, 0xBF / 255.f, 0.f, 1.f);
    // "enemy" here is only an obstacleType, so it must earn the scene's carScore of 30, not its
    // enemyScore of 20.
    for (const char* type : {"car", "enemy"}) {
        Load(CuttingScene(ObstacleAt(3.f, type)));
        Pass(true, 3.f);
        EXPECT_EQ(Pieces().size(), 2u) << type;
        EXPECT_EQ(GameManager::Score(), 30) << type;
        auto labels = Labels();
        ASSERT_EQ(labels.size(), 1u) << type;
        EXPECT_EQ(labels[0]->text, "+30");
        EXPECT_EQ(labels[0]->color, car) << type;
        engine.reset();
        // Both rounds expect exactly 30, so stored settings must not carry over. They are wiped
        // after the engine is gone, which also covers anything stored during its teardown.
        platform::Settings::DeleteAll();
    }
}

TEST_F(CuttingTest, ATreesCrownRidesTheTrunksUpperPiece) {
    Load(CuttingScene(TreeAt(3.f)));
    Pass(true, 3.f);
    platform::GameObject* upper = nullptr;
    for (auto* p : Pieces())
        if (!upper || p->transform().childCount() > 0) upper = p;
    ASSERT_NE(upper, nullptr);
    ASSERT_EQ(upper->transform().childCount(), 1);
    platform::Transform* crown = upper->transform().GetChild(0);
    EXPECT_EQ(crown->localScale, Vector3(1.f));
    // In the uncut tree the crown's centre is 1.6 above the trunk's (2.8 against 1.2), so a gap of
    // more than 1 shows it has not sunk into the piece.
    EXPECT_GT(crown->position().y, upper->transform().position().y + 1.f) << "on top of it";
}

TEST_F(CuttingTest, APropOfSeveralPartsIsCutWhole) {
    // The first fragment adds two components to the root; the second starts with a comma because
    // it follows the Mesh child. The lid's centre is at 1 + 0.3 = 1.3.
    Load(CuttingScene(CuttableObject(
        "Box", R"({"type": "MeshCombiner"}, {"type": "Obstacle", "enableCutMultiColors": true})",
        0.f,
        R"(, {"name": "Lid", "position": [0, 0.3, 0], "components": [
            {"type": "MeshFilter", "mesh": {"primitive": "box", "size": [1.2, 0.2, 1.2]}},
            {"type": "MeshRenderer", "material": {"name": "lid", "color": "#FF0000"}}]})")));
    Pass(true, 0.f);
    auto pieces = Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    for (auto* p : pieces) {
        auto* r = p->GetComponent<platform::MeshRenderer>();
        ASSERT_EQ(r->sharedMaterials.size(), 3u) << "both parts and the cut faces";
        // Index 0 is the box's paint, 1 the lid's red and 2 the cut face, so combining keeps the
        // order of the children.
        EXPECT_EQ(r->sharedMaterials[1]->color, Color(1.f, 0.f, 0.f, 1.f));
    }
    float top = -1e9f;
    for (auto* p : pieces)
        top = std::max(top, p->GetComponent<platform::MeshRenderer>()->bounds().max().y);
    EXPECT_GT(top, 1.3f) << "the lid above the cut went with the upper piece";
}

TEST_F(CuttingTest, WithNoColourListCutsUseIndexZeroAndTheirOwnCutColour) {
    // The empty list has to win over enableCutMultiColors: with nothing to pick from, the
    // obstacle's own cutColor is used for the faces.
    Load(CuttingScene(CuttableObject("Box", R"({"type": "Obstacle", "enableCutMultiColors": true,
        "cutColor": "#123456"})",
                                     0.f),
                      "[]"));
    Pass(true, 0.f);
    auto pieces = Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(CutFace(*pieces[0]), Color(0x12 / 255.f, 0x34 / 255.f, 0x56 / 255.f, 1.f));
}

TEST_F(CuttingTest, ASwingRisesAndFallsOverTwoDurationsAndARequestRestartsIt) {
    Load(CuttingScene(ObstacleAt(0.f), kThreeColors));
    // The swing routine alone, on a bare controller.
    auto& holder = platform::CreateGameObject("Arms");
    auto& animator = holder.AddComponent<platform::Animator>();
    auto& ik = holder.AddComponent<IkControl>();
    ik.player = player;
    // The test reads the hand weights back from this animator, so the runner must point at the
    // same one.
    player->playerAnimator = &animator;
    player->swordCutDuration = 0.25f;
    ik.rightCut = true;
    float peak = 0.f, peakAt = 0.f;
    const float start = platform::Time::time();
    // At about 60 frames a second, 40 steps last about 0.67 s, past the swing's end at 2 x 0.25 =
    // 0.5 s. The check from 0.52 s on leaves a frame of slack.
    for (int f = 0; f < 40; ++f) {
        engine->Step();
        const float w = animator.GetIKPositionWeight(platform::AvatarIKGoal::RightHand);
        if (w > peak) {
            peak = w;
            peakAt = platform::Time::time() - start;
        }
        if (platform::Time::time() - start > 0.52f) EXPECT_EQ(w, 0.f) << "over from 0.5 s";
        EXPECT_EQ(animator.GetIKPositionWeight(platform::AvatarIKGoal::LeftHand), 0.f);
    }
    EXPECT_GT(peak, 0.9f);
    EXPECT_NEAR(peakAt, 0.25f, 0.04f);
    // A request mid-swing starts again from 0.
    ik.rightCut = true;
    // Ten frames are about 0.17 s, still on the way up to the peak at 0.25 s. One frame after the
    // new request only about 0.07 of the rise has passed, so a weight below 0.1 means it began
    // again instead of carrying on.
    engine->RunFrames(10);
    ik.rightCut = true;
    engine->Step();
    EXPECT_LT(animator.GetIKPositionWeight(platform::AvatarIKGoal::RightHand), 0.1f);
}

}  // namespace
}  // namespace twinblade::testing
