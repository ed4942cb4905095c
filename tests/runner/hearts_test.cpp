// Hearts, hurt and fire mode: the cut counter and gauge, fire mode and its trails, hits with
// their grace second, the hurt routine frame by frame, death, and leaving during a hurt.
#include <gtest/gtest.h>

#include "runner/cutting_fixture.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Vector3;

class HeartsTest : public CuttingTest {
  protected:
    // The grace second counts from a last hurt at time 0, so hits start after it.
    void Load(const std::string& scene) {
        CuttingTest::Load(scene);
        engine->RunSeconds(1.1f);
    }
    // A fresh obstacle the runner runs into (the notification a contact brings).
    platform::Collider& Hit(float z) {
        auto& o = platform::CreateGameObject("Hit");
        o.tag = "Obstacle";
        o.transform().SetPosition(Vector3(0.f, 1.f, z));
        auto& body = o.AddComponent<platform::Rigidbody>();
        body.SetIsKinematic(true);
        auto& c = o.AddComponent<platform::BoxCollider>();
        player->OnTriggerEnter(c);
        return c;
    }
    float fov() const { return player->vcam->lens.fieldOfView; }
};

TEST_F(HeartsTest, TenCutsFillTheGaugeIntoFireModeAndCutsDuringItDoNotCount) {
    Load(CuttingScene());
    for (int i = 0; i < 9; ++i) player->cutsCount(player->cutsCount() + 1.f);
    EXPECT_NEAR(player->gaugeFill(), 0.9f, 1e-5f);
    EXPECT_FALSE(player->isInvulnerable());
    EXPECT_EQ(player->leftGauge->localScale, player->rightGauge->localScale);
    // The tenth cut is a real one.
    Pass(true, 0.f);
    EXPECT_TRUE(player->isInvulnerable());
    EXPECT_EQ(player->cutsCount(), 0.f) << "kept modulo the cuts needed";
    const auto& trail = player->rightSword->trailRenderer->colorGradient;
    EXPECT_EQ(trail.colorKeys.front().color, Color(1.f, 0x22 / 255.f, 0.f, 1.f))
        << "the authored colours in fire mode";
    player->cutsCount(player->cutsCount() + 1.f);
    EXPECT_EQ(player->cutsCount(), 0.f);
    engine->RunSeconds(2.2f);
    EXPECT_FALSE(player->isInvulnerable());
    EXPECT_LT(player->gaugeFill(), 0.05f) << "fire mode drains the gauge as it runs";
    EXPECT_EQ(trail.colorKeys.front().color, Color::White()) << "plain trails after it";
}

TEST_F(HeartsTest, DrainAndAGaugeThatNeedsNoCuts) {
    Load(CuttingScene(ObstacleAt(0.f), kThreeColors, PlayerFields(6.f)));
    for (int i = 0; i < 10; ++i) {
        player->cutsCount(player->cutsCount() + 1.f);
        engine->Step();
    }
    EXPECT_FALSE(player->isInvulnerable()) << "with drain ten cuts are not enough";
    EXPECT_LT(player->gaugeFill(), 0.9f);
    engine.reset();
    Load(CuttingScene(ObstacleAt(0.f), kThreeColors, PlayerFields(0.f, 0.f)));
    for (int i = 0; i < 20; ++i) player->cutsCount(player->cutsCount() + 1.f);
    EXPECT_FALSE(player->isInvulnerable()) << "no gauge, no fire mode";
    EXPECT_EQ(player->gaugeFill(), 0.f);
}

TEST_F(HeartsTest, AnObstacleHitInFireModeFliesAndCostsNothing) {
    Load(CuttingScene());
    for (int i = 0; i < 10; ++i) player->cutsCount(player->cutsCount() + 1.f);
    ASSERT_TRUE(player->isInvulnerable());
    platform::Collider& c = Hit(2.f);
    EXPECT_FALSE(c.attachedRigidbody()->isKinematic());
    EXPECT_GT(c.attachedRigidbody()->velocity().y, 30.f);
    EXPECT_EQ(player->_heartsLeft, 3);
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    engine->RunSeconds(2.1f);
    EXPECT_EQ(Find("Hit"), nullptr) << "knocked-away obstacles go after 2 s";
}

TEST_F(HeartsTest, TwoHitsWithinASecondCostOneHeart) {
    Load(CuttingScene());
    Hit(2.f);
    engine->RunFrames(5);
    Hit(3.f);
    EXPECT_EQ(player->_heartsLeft, 2);
    EXPECT_NEAR(player->heartsGauge(), 2.f / 3.f, 1e-6f);
}

TEST_F(HeartsTest, TheHurtSlowsTimeAndZoomsFrameByFrame) {
    Load(CuttingScene());
    Hit(2.f);  // frame 1: the hit
    EXPECT_FALSE(player->canCut());
    struct Row {
        int frame;
        float timeScale, fov;
        bool canCut;
    };
    // Frames counted from the hit's (1); values as that frame ends.
    const Row rows[] = {
        {1, 0.2f, 59.f, false},   {10, 0.2f, 50.f, false},  {11, 0.2f, 49.f, false},
        {12, 0.22f, 49.f, false}, {30, 0.58f, 49.f, false}, {52, 1.02f, 49.f, false},
        {53, 1.f, 50.f, false},   {62, 1.f, 59.f, false},   {63, 1.f, 60.f, false},
        {64, 1.f, 60.f, true},
    };
    int frame = 1;
    for (const Row& r : rows) {
        while (frame < r.frame) {
            engine->Step();
            ++frame;
        }
        EXPECT_NEAR(platform::Time::timeScale(), r.timeScale, 0.011f) << "frame " << r.frame;
        EXPECT_NEAR(platform::Time::fixedDeltaTime(), r.timeScale * 0.02f, 0.0003f)
            << "frame " << r.frame;
        EXPECT_FLOAT_EQ(fov(), r.fov) << "frame " << r.frame;
        EXPECT_EQ(player->canCut(), r.canCut) << "frame " << r.frame;
    }
}

TEST_F(HeartsTest, TheThirdHitKillsWithoutSlowMotion) {
    Load(CuttingScene());
    GameManager::GameStart(true);
    GameManager::LevelEvenStart(true);
    for (int i = 0; i < 2; ++i) {
        Hit(2.f);
        engine->RunSeconds(1.5f);
    }
    ASSERT_EQ(player->_heartsLeft, 1);
    ASSERT_EQ(platform::Time::timeScale(), 1.f);
    Hit(2.f);
    EXPECT_EQ(platform::Time::timeScale(), 1.f) << "no slow motion on the last heart";
    engine->Step();
    platform::GameObject* runner = Find("Runner");
    ASSERT_NE(runner, nullptr) << "the body stays as a ragdoll";
    EXPECT_EQ(runner->GetComponent<Player>(), nullptr);
    EXPECT_EQ(Find("RightSword")->GetComponent<Sword>(), nullptr);
    EXPECT_EQ(Find("LeftSword")->GetComponent<Sword>(), nullptr);
    EXPECT_FALSE(GameManager::GameStart()) << "the level is lost";
    EXPECT_FALSE(GameManager::LevelEvenStart()) << "and its end is sent";
}

TEST_F(HeartsTest, ARunnerGoneDuringAHurtLeavesNormalTime) {
    Load(CuttingScene());
    Hit(2.f);
    engine->RunFrames(5);
    ASSERT_LT(platform::Time::timeScale(), 1.f);
    platform::Destroy(Find("Runner"));
    engine->Step();
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    EXPECT_EQ(platform::Time::fixedDeltaTime(), 0.02f);
    EXPECT_EQ(Find("Camera")->GetComponent<platform::VirtualCamera>()->lens.fieldOfView, 60.f);
}

}  // namespace
}  // namespace twinblade::testing
