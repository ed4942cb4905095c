// Hearts and fire mode on a small inline scene, for what the real game scene's tests
// (tests/e2e/cutting_road_test.cpp) do not reach: the drain, a runner that needs no cuts, and a
// runner destroyed during its hurt.
#include <gtest/gtest.h>

#include "runner/cutting_fixture.h"

namespace twinblade::testing {
namespace {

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
};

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

// However many cuts the gauge takes, the last of them starts fire mode: the twelfths of the
// shipped runner once summed to 0.99999994 and fire mode waited for a thirteenth cut.
TEST_F(HeartsTest, TheLastCutTheGaugeTakesStartsFireMode) {
    for (float needed : {3.f, 7.f, 10.f, 12.f, 13.f, 30.f}) {
        SCOPED_TRACE(needed);
        engine.reset();
        Load(CuttingScene(ObstacleAt(0.f), kThreeColors, PlayerFields(0.f, needed)));
        for (int i = 1; i < static_cast<int>(needed); ++i)
            player->cutsCount(player->cutsCount() + 1.f);
        engine->Step();
        EXPECT_FALSE(player->isInvulnerable()) << "one cut short";
        player->cutsCount(player->cutsCount() + 1.f);
        engine->Step();
        EXPECT_TRUE(player->isInvulnerable()) << "the last cut";
    }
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
