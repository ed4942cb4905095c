// Swords and cuttables: the blade sweep and cut, pieces and their throw, labels, scores, the
// colour walk, and the swings.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runner/cutting_fixture.h"
#include "runner/ik_control.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Vector3;

platform::Color CutFace(platform::GameObject& piece) {
    auto* r = piece.GetComponent<platform::MeshRenderer>();
    return r && !r->sharedMaterials.empty() ? r->sharedMaterials.back()->color : Color();
}

TEST_F(CuttingTest, ABladeThroughAnObstacleSlicesItThrowsTheHigherPieceAndScores) {
    Load(CuttingScene());
    Pass(true, 0.f);
    EXPECT_EQ(Find("Box"), nullptr) << "the obstacle is gone";
    auto pieces = Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    platform::GameObject* higher = nullptr;
    for (auto* p : pieces) {
        EXPECT_NE(p->GetComponent<platform::MeshCollider>(), nullptr);
        ASSERT_NE(p->GetComponent<platform::Rigidbody>(), nullptr);
        EXPECT_TRUE(p->GetComponent<platform::MeshCollider>()->convex);
        const float y = p->GetComponent<platform::MeshFilter>()->sharedMesh->bounds.center.y;
        if (!higher ||
            y > higher->GetComponent<platform::MeshFilter>()->sharedMesh->bounds.center.y)
            higher = p;
    }
    for (auto* p : pieces) {
        const Vector3 v = p->GetComponent<platform::Rigidbody>()->velocity();
        if (p == higher)
            EXPECT_GT(v.y, 0.5f) << "the higher piece is thrown up";
        else
            EXPECT_LE(v.y, 0.f) << "the lower one only falls";
    }
    auto labels = Labels();
    ASSERT_EQ(labels.size(), 1u);  // the copy of the hidden template
    platform::Text* shown = labels[0];
    EXPECT_EQ(shown->text, "+10");
    EXPECT_EQ(shown->color, Color(1.f, 0x73 / 255.f, 0.f, 1.f));
    EXPECT_EQ(GameManager::Score(), 10);
    EXPECT_EQ(platform::Settings::GetInt("score", 0), 10) << "persisted at once";
    EXPECT_EQ(player->cutsCount(), 1.f);
    EXPECT_EQ(player->colorPick(), 1);
    engine->RunSeconds(1.1f);
    EXPECT_TRUE(Pieces().empty()) << "pieces live one second";
    EXPECT_TRUE(Labels().empty()) << "labels live one second";
}

TEST_F(CuttingTest, EachKindScoresAndLabelsInItsOwnColour) {
    struct Case {
        std::string object;
        int score;  // 0: no label either
        Color label;
    };
    const Color obstacle(1.f, 0x73 / 255.f, 0.f, 1.f), car(1.f, 0xBF / 255.f, 0.f, 1.f),
        enemy(0x09 / 255.f, 1.f, 0.f, 1.f);
    for (const Case& c :
         {Case{ObstacleAt(3.f, "car"), 30, car}, Case{ObstacleAt(3.f, "enemy"), 30, car},
          Case{EnemyAt(3.f), 20, enemy}, Case{TreeAt(3.f), 0, Color()}}) {
        Load(CuttingScene(c.object));
        Pass(true, 3.f);
        EXPECT_EQ(Pieces().size(), 2u) << c.object;
        EXPECT_EQ(GameManager::Score(), c.score) << c.object;
        auto labels = Labels();
        ASSERT_EQ(labels.size(), c.score ? 1u : 0u) << c.object;
        if (c.score) {
            EXPECT_EQ(labels[0]->text, "+" + std::to_string(c.score));
            EXPECT_EQ(labels[0]->color, c.label) << c.object;
        }
        EXPECT_EQ(player->cutsCount(), 1.f);
        engine.reset();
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
    EXPECT_GT(crown->position().y, upper->transform().position().y + 1.f) << "on top of it";
}

TEST_F(CuttingTest, APropOfSeveralPartsIsCutWhole) {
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
        EXPECT_EQ(r->sharedMaterials[1]->color, Color(1.f, 0.f, 0.f, 1.f));
    }
    float top = -1e9f;
    for (auto* p : pieces)
        top = std::max(top, p->GetComponent<platform::MeshRenderer>()->bounds().max().y);
    EXPECT_GT(top, 1.3f) << "the lid above the cut went with the upper piece";
}

TEST_F(CuttingTest, CutsWalkTheColourListAndWrap) {
    std::string boxes;
    for (int i = 0; i < 5; ++i)
        boxes += (i ? "," : "") +
                 ObstacleAt(6.f * static_cast<float>(i), "obstacle", "Box" + std::to_string(i));
    Load(CuttingScene(boxes));
    const Color colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const int expected[] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) {
        Pass(i % 2 == 0, 6.f * static_cast<float>(i));
        auto pieces = Pieces();
        ASSERT_EQ(pieces.size(), 2u) << i;
        for (auto* p : pieces) EXPECT_EQ(CutFace(*p), colors[expected[i]]) << "cut " << i;
        engine->RunSeconds(1.1f);
    }
    EXPECT_EQ(player->colorPick(), 5);
}

TEST_F(CuttingTest, WithNoColourListCutsUseIndexZeroAndTheirOwnCutColour) {
    Load(CuttingScene(CuttableObject("Box", R"({"type": "Obstacle", "enableCutMultiColors": true,
        "cutColor": "#123456"})",
                                     0.f),
                      "[]"));
    Pass(true, 0.f);
    auto pieces = Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(CutFace(*pieces[0]), Color(0x12 / 255.f, 0x34 / 255.f, 0x56 / 255.f, 1.f));
}

TEST_F(CuttingTest, TheLeftSwordThrowsTowardMinusXAndTheRightTowardPlusX) {
    for (bool right : {false, true}) {
        Load(CuttingScene());
        Pass(right, 0.f);
        float thrownX = 0.f;
        for (auto* p : Pieces()) {
            const Vector3 v = p->GetComponent<platform::Rigidbody>()->velocity();
            if (v.y > 0.5f) thrownX = v.x;
        }
        if (right)
            EXPECT_GT(thrownX, 1.f);
        else
            EXPECT_LT(thrownX, -1.f);
        engine.reset();
    }
}

TEST_F(CuttingTest, WhileCuttingIsOffTheBladeRecordsItsPointsAndCutsNothing) {
    Load(CuttingScene());
    player->_canCut = false;
    Pass(true, 0.f);
    platform::GameObject* box = Find("Box");
    ASSERT_NE(box, nullptr);
    const Cuttable& c = *box->GetComponent<Cuttable>();
    EXPECT_NEAR(c.startCutPosition.z, -0.5f, 0.3f) << "the blade entered at the near face";
    EXPECT_NEAR(c.startCutPosition.y, 1.2f, 0.1f);
    EXPECT_NEAR(c.swordFistPosition.z, 0.5f, 0.6f) << "the grip as the blade left";
    EXPECT_TRUE(Pieces().empty());
    EXPECT_EQ(player->cutsCount(), 0.f);
    EXPECT_EQ(GameManager::Score(), 0);
}

TEST_F(CuttingTest, ASwingRisesAndFallsOverTwoDurationsAndARequestRestartsIt) {
    Load(CuttingScene(ObstacleAt(0.f), kThreeColors));
    // The swing routine alone, on a bare controller.
    auto& holder = platform::CreateGameObject("Arms");
    auto& animator = holder.AddComponent<platform::Animator>();
    auto& ik = holder.AddComponent<IkControl>();
    ik.player = player;
    player->playerAnimator = &animator;
    player->swordCutDuration = 0.25f;
    ik.rightCut = true;
    float peak = 0.f, peakAt = 0.f;
    const float start = platform::Time::time();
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
    engine->RunFrames(10);
    ik.rightCut = true;
    engine->Step();
    EXPECT_LT(animator.GetIKPositionWeight(platform::AvatarIKGoal::RightHand), 0.1f);
}

}  // namespace
}  // namespace twinblade::testing
