// The real game scene played headless: the bot's finger runs a level cutting and scoring, each
// cut bursting and the burst gone soon after. The single cuts, hits, walls and pickups on the
// real scene are in cutting_road_test.cpp.
#include <gtest/gtest.h>

#include <map>

#include "e2e/game_scene_fixture.h"
#include "game/autoplay.h"
#include "platform/canvas.h"
#include "platform/settings.h"
#include "runner/player.h"

namespace twinblade::testing {
namespace {

// Where its object's collider was when the last physics step read the transforms.
class ShapeAtStep : public platform::Component {
  public:
    void FixedUpdate() override {
        if (auto* c = GetComponent<platform::Collider>())
            centre = transform().TransformPoint(c->Shape().center);
    }
    platform::Vector3 centre{0.f};
};

class CuttingGameTest : public GameSceneTest {
  protected:
    // Frames with the bot's finger until the runner runs (or `seconds` pass).
    void PlayUntil(float seconds, const std::function<bool()>& done) {
        const float end = platform::Time::time() + seconds;
        while (platform::Time::time() < end && !done()) {
            bot.BeforeFrame(*engine);
            engine->Step();
        }
    }
    AutoplayBot bot;
};

TEST_F(CuttingGameTest, TheBotsFingerRunsTheFirstLevelCuttingAndScoring) {
    Start();
    bool started = false, labelShown = false, staleBurst = false;
    int bursts = 0;
    std::map<platform::GameObject*, float> burstBirth;
    PlayUntil(90.f, [&] {
        if (player() && player()->startMove()) started = true;
        for (auto* t : engine->FindObjectsOfType<platform::Text>())
            if (t->text.rfind("+", 0) == 0 && t->GetComponent<platform::RectTransform>()->canvas())
                labelShown = true;
        const float now = platform::Time::time();
        for (auto* b : CutBursts()) {
            auto [it, fresh] = burstBirth.emplace(b, now);
            bursts += fresh ? 1 : 0;
            staleBurst |= now - it->second > 2.05f;
        }
        return started && !GameManager::GameStart();
    });
    ASSERT_TRUE(started);
    ASSERT_NE(player(), nullptr) << "the runner survived";
    EXPECT_GE(player()->progressionInPath(), 1.f) << "and won";
    EXPECT_GT(player()->colorPick(), 3) << "cuts";
    EXPECT_GT(GameManager::Score(), 0);
    EXPECT_TRUE(labelShown) << "a floating +N on the canvas";
    EXPECT_EQ(platform::Settings::GetInt("score", -1), GameManager::Score());
    // A burst for every cut, each gone two seconds later (long after its particles): over a
    // whole level none is left behind.
    EXPECT_EQ(bursts, player()->colorPick());
    EXPECT_FALSE(staleBurst);
    Seconds(2.1f);
    EXPECT_TRUE(CutBursts().empty());
}

// The last heart throws the runner as one ragdoll: its limbs, kinematic and posed by the running
// animation until then, turn dynamic, fly forward and up together, stay jointed and come to
// rest on the road; the swords fly off on their own. A replay leaves only the new runner's
// joints.
TEST_F(CuttingGameTest, TheLastHeartThrowsTheRunnerAsOneRagdollThatComesToRestOnTheRoad) {
    Start();
    PlayUntil(10.f, [&] { return player() && player()->startMove(); });
    ASSERT_TRUE(player() && player()->startMove());
    platform::GameObject& runner = player()->gameObject();
    auto* physics = engine->FindService<platform::PhysicsWorld>();
    const auto joints = runner.GetComponentsInChildren<platform::CharacterJoint>();
    ASSERT_EQ(joints.size(), 9u) << "head, upper arms, forearms, thighs and shins";
    std::vector<platform::Rigidbody*> limbs;
    for (auto* j : joints) limbs.push_back(j->GetComponent<platform::Rigidbody>());
    limbs.push_back(joints.front()->connectedBody.get());  // the torso
    EXPECT_EQ(physics->jointCount(), 9u);

    // Running: every limb kinematic, its body where the animation puts its collider.
    platform::Rigidbody* thigh = nullptr;
    for (platform::Rigidbody* rb : limbs)
        if (rb->name() == "LeftHip") thigh = rb;
    ASSERT_NE(thigh, nullptr);
    const platform::Quaternion before = thigh->transform().localRotation;
    std::vector<ShapeAtStep*> shapes;
    for (platform::Rigidbody* rb : limbs)
        shapes.push_back(&rb->gameObject().AddComponent<ShapeAtStep>());
    Seconds(0.2f);
    EXPECT_LT(std::abs(glm::dot(before, thigh->transform().localRotation)), 0.9999f)
        << "the leg swings";
    for (size_t k = 0; k < limbs.size(); ++k) {
        EXPECT_TRUE(limbs[k]->isKinematic()) << limbs[k]->name();
        EXPECT_LT(platform::Distance(limbs[k]->worldCenterOfMass(), shapes[k]->centre), 1e-3f)
            << limbs[k]->name();
    }
    player()->StarMove(false);  // stands still: only the hits below reach it
    for (auto* j : joints) EXPECT_FALSE(j->isHolding()) << "no cost while kinematic";

    // Three hits, each after the grace second.
    const platform::Vector3 forward = runner.transform().forward();
    for (int hearts = 2; hearts >= 0; --hearts) {
        Seconds(1.5f);
        ASSERT_NE(player(), nullptr);
        player()->OnTriggerEnter(*AnObstacle());
    }
    engine->RunFrames(3);
    ASSERT_EQ(player(), nullptr);
    for (platform::Rigidbody* rb : limbs) {
        EXPECT_FALSE(rb->isKinematic()) << rb->name();
        EXPECT_GT(platform::Dot(rb->velocity(), forward), 1.f) << rb->name();
        EXPECT_GT(rb->velocity().y, 0.5f) << rb->name();
    }
    for (auto* j : joints) EXPECT_TRUE(j->isHolding()) << j->name();
    float apart = 0.f;
    for (int frame = 0; frame < 300; ++frame) {
        engine->Step();
        for (auto* j : joints)
            apart =
                std::max(apart, platform::Distance(j->worldAnchor(), j->worldConnectedAnchor()));
    }
    EXPECT_LT(apart, 0.08f) << "the joints hold the body together";
    const int road = platform::LayerMask::GetMask({"Road"});
    for (platform::Rigidbody* rb : limbs) {
        EXPECT_LT(platform::Magnitude(rb->velocity()), 0.2f) << rb->name() << " at rest";
        platform::RaycastHit hit;
        const platform::Vector3 at = rb->worldCenterOfMass();
        ASSERT_TRUE(physics->Raycast(at + platform::Vector3(0.f, 1.f, 0.f),
                                     platform::Vector3(0.f, -1.f, 0.f), hit, 3.f, road))
            << rb->name() << " above the road";
        EXPECT_GT(hit.distance, 1.f) << rb->name() << " above the road, not through it";
        EXPECT_LT(hit.distance, 1.4f) << rb->name() << " lies on it";
    }
    // The swords left the hands on their own.
    for (const char* name : {"LeftSword", "RightSword"}) {
        platform::Transform* sword = nullptr;
        for (auto* rb : runner.GetComponentsInChildren<platform::Rigidbody>())
            if (rb->name() == name) sword = &rb->transform();
        ASSERT_NE(sword, nullptr);
        EXPECT_FALSE(sword->gameObject().GetComponent<platform::Rigidbody>()->isKinematic());
        EXPECT_GT(platform::Distance(sword->position(), sword->parent()->position()), 1.f) << name;
    }
    EXPECT_TRUE(ui->uiLose->gameObject().activeInHierarchy());
    ui->ReplayGame();
    PlayUntil(10.f, [&] { return player() && player()->startMove(); });
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(physics->jointCount(), 9u) << "only the new runner's";
}

}  // namespace
}  // namespace twinblade::testing
