// Animation: parameters and triggers, the IK pass inside the frame order, the procedural rig's
// swing, roll and arm IK, the break display, and clip players (keys, length, events once).
#include "platform/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace platform {
namespace {

// Appends the name of each frame callback it receives to a list owned by the test, so the order of
// the entries is the order the engine ran them in. The callbacks dereference the pointer without a
// check, so it has to be set before the first step.
struct Recorder : Component {
    std::vector<std::string>* calls = nullptr;
    void Update() override { calls->push_back("Update"); }
    void OnAnimatorIK(int) override { calls->push_back("IK"); }
    void LateUpdate() override { calls->push_back("LateUpdate"); }
};

// A trigger is one-shot: the first consume returns true and clears it, so the second returns
// false, while a bool keeps its value when read.
TEST(AnimatorTest, TriggersAreConsumedOnceAndBoolsStay) {
    Engine engine;
    auto& a = engine.CreateGameObject("A").AddComponent<Animator>();
    a.SetBool("Run", true);
    a.SetTrigger("Roll");
    EXPECT_TRUE(a.GetBool("Run"));
    // A parameter nobody has set reads as false.
    EXPECT_FALSE(a.GetBool("Missing"));
    EXPECT_TRUE(a.ConsumeTrigger("Roll"));
    EXPECT_FALSE(a.ConsumeTrigger("Roll"));
    a.SetTrigger("Roll");
    a.ResetTrigger("Roll");
    EXPECT_FALSE(a.IsTriggerSet("Roll"));
    // Weights are clamped on the way in: 3 is stored as 1.
    a.SetIKPositionWeight(AvatarIKGoal::RightHand, 3.f);
    EXPECT_EQ(a.GetIKPositionWeight(AvatarIKGoal::RightHand), 1.f);
}

TEST(AnimatorTest, TheIkPassRunsAfterUpdateAndBeforeLateUpdateOnlyWhileEnabled) {
    Engine engine;
    std::vector<std::string> calls;
    auto& go = engine.CreateGameObject("Body");
    auto& a = go.AddComponent<Animator>();
    go.AddComponent<Recorder>().calls = &calls;
    engine.Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"Update", "IK", "LateUpdate"}));
    // Emptying the list lets the second comparison see only the frame run with the animator
    // disabled, where the IK entry alone drops out.
    calls.clear();
    a.SetEnabled(false);
    engine.Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"Update", "LateUpdate"}));
}

// A rig built in code: shoulders at the body's sides, arms of 0.35 + 0.35 hanging down.
struct RigFixture : ::testing::Test {
    Engine engine;
    GameObject& root = engine.CreateGameObject("Runner");
    Animator* animator = nullptr;
    ProceduralRig* rig = nullptr;
    Transform *pivot, *shoulder, *elbow, *leftLeg, *rightLeg;
    // Positions are relative to the parent, so each joint's place adds up along the chain: the
    // shoulder ends at (0.3, 1.5, 0) and the elbow at (0.3, 1.15, 0).
    Transform* Child(Transform* parent, const char* name, Vector3 at) {
        auto& g = engine.CreateGameObject(name, parent);
        g.transform().localPosition = at;
        return &g.transform();
    }
    void SetUp() override {
        pivot = Child(&root.transform(), "Pivot", {0, 1, 0});
        shoulder = Child(pivot, "RightShoulder", {0.3f, 0.5f, 0});
        elbow = Child(shoulder, "RightElbow", {0, -0.35f, 0});
        leftLeg = Child(pivot, "LeftHip", {-0.1f, 0, 0});
        rightLeg = Child(pivot, "RightHip", {0.1f, 0, 0});
        animator = &root.AddComponent<Animator>();
        rig = &root.AddComponent<ProceduralRig>();
        rig->body = pivot;
        rig->rightUpperArm = shoulder;
        rig->rightForearm = elbow;
        rig->leftLeg = leftLeg;
        rig->rightLeg = rightLeg;
        // Called by hand because the limb references are assigned only after AddComponent has
        // returned.
        rig->Awake();
    }
    // The rig has no hand object. The hand is the point 0.35 below the elbow in the elbow's own
    // frame, so it follows both arm rotations; at rest it is at (0.3, 0.8, 0).
    Vector3 Hand() const { return elbow->position() + elbow->rotation() * Vector3(0, -0.35f, 0); }
};

TEST_F(RigFixture, LegsSwingInOppositePhaseWhileRunningAndRestWhenStopped) {
    engine.RunFrames(10);
    EXPECT_LT(Angle(leftLeg->localRotation, kIdentity), 0.01f);
    animator->SetBool("Run", true);
    engine.RunFrames(12);
    const float left = EulerAngles(leftLeg->localRotation).x;
    const float right = EulerAngles(rightLeg->localRotation).x;
    EXPECT_GT(Angle(leftLeg->localRotation, kIdentity), 5.f);
    // Opposite swings cancel, but an angle may be reported in 0 to 360: 20 and 340 add up to 360,
    // which the remainder turns into 0.
    EXPECT_NEAR(std::fmod(left + right, 360.f), 0.f, 0.01f) << left << " " << right;
    animator->SetBool("Run", false);
    // Half a second is allowed for the legs to settle, since the swing need not vanish on the
    // frame the bool is cleared.
    engine.RunFrames(30);
    EXPECT_LT(Angle(leftLeg->localRotation, kIdentity), 0.01f);
}

TEST_F(RigFixture, ARollTurnsTheBodyOnceAroundAndEnds) {
    animator->SetTrigger("Roll");
    engine.RunFrames(18);  // 0.3 s of 0.6
    EXPECT_TRUE(rig->rolling());
    // Angle gives the shortest rotation between two orientations, so it peaks at 180 halfway
    // through a full turn and falls again. Frame 18 of 36 is that peak; a check made much later in
    // the roll would need a lower bound.
    EXPECT_GT(Angle(pivot->localRotation, kIdentity), 150.f);
    // 38 frames in total are about 0.63 s, just past the 0.6 s roll.
    engine.RunFrames(20);
    EXPECT_FALSE(rig->rolling());
    EXPECT_LT(Angle(pivot->localRotation, kIdentity), 0.01f);
}

TEST_F(RigFixture, AHandGoalWithFullWeightIsReachedAndOutOfReachGoalsStretchTowardIt) {
    // Taken once, because the body stands still in this test and the shoulder joint keeps its
    // position while the arm rotates.
    const Vector3 shoulderAt = shoulder->position();
    struct Case {
        Vector3 goal;
        float weight;
    };
    // The first two goals lie about 0.49 and 0.44 from the shoulder, within the arm's 0.7. The
    // third is 3 away, so the arm can only point at it.
    for (const Case& c : {Case{shoulderAt + Vector3(0, -0.2f, 0.45f), 1.f},
                          Case{shoulderAt + Vector3(-0.3f, 0.1f, 0.3f), 1.f},
                          Case{shoulderAt + Vector3(0, 0, 3.f), 1.f}}) {
        animator->SetIKPosition(AvatarIKGoal::RightHand, c.goal);
        animator->SetIKPositionWeight(AvatarIKGoal::RightHand, c.weight);
        engine.Step();
        const float reach = 0.7f;
        // For a goal out of reach the hand is expected on the line to it, a millimetre short of
        // full stretch: 0.699 from the shoulder for the goal 3 units ahead.
        const Vector3 expected =
            Distance(c.goal, shoulderAt) < reach
                ? c.goal
                : shoulderAt + Normalize(c.goal - shoulderAt) * (reach - 1e-3f);
        EXPECT_LT(Distance(Hand(), expected), 0.01f) << c.goal.x << " " << c.goal.z;
        // The elbow bends backward, never forward of the line from shoulder to hand.
        const Vector3 elbowAt = elbow->position();
        // With two equal arm halves the elbow sits level with the midpoint of shoulder and hand,
        // shifted sideways by the bend. A z at or below that midpoint means the bend goes
        // backward; the slack covers the nearly straight arm.
        EXPECT_LE(elbowAt.z, (shoulderAt.z + Hand().z) * 0.5f + 1e-3f);
    }
    // Dropping the weight must release the arm in a single step, although the last goal is still
    // set.
    animator->SetIKPositionWeight(AvatarIKGoal::RightHand, 0.f);
    engine.Step();
    EXPECT_LT(Distance(Hand(), shoulderAt + Vector3(0, -0.7f, 0)), 0.01f) << "back to hanging";
}

TEST(BreakDisplayTest, EachBreakHidesTheNextPartAndExtraBreaksDoNothing) {
    Engine engine;
    auto& hearts = engine.CreateGameObject("Hearts");
    auto& a = hearts.AddComponent<Animator>();
    auto& d = hearts.AddComponent<BreakDisplay>();
    std::vector<GameObject*> parts;
    for (const char* n : {"H3", "H2", "H1"}) {
        parts.push_back(&engine.CreateGameObject(n, &hearts.transform()));
        // Parts break in the order they are listed, so H3 goes first and H1 last.
        d.parts.emplace_back(&parts.back()->transform());
    }
    a.SetTrigger("Break");
    engine.RunFrames(30);
    EXPECT_FALSE(parts[0]->activeSelf());
    EXPECT_TRUE(parts[1]->activeSelf());
    EXPECT_EQ(parts[0]->transform().localScale, Vector3(1.f)) << "scale restored for reuse";
    a.SetTrigger("Break");
    // This one frame lets the display take up the second trigger, so the next one arrives while
    // that break is still playing.
    engine.Step();
    a.SetTrigger("Break");  // a second break during the first finishes the first at once
    engine.RunFrames(30);
    EXPECT_FALSE(parts[1]->activeSelf());
    EXPECT_FALSE(parts[2]->activeSelf());
    // All three parts are already hidden here, so this fourth trigger must leave the count at 3.
    a.SetTrigger("Break");
    engine.RunFrames(30);
    EXPECT_EQ(d.brokenCount(), 3);
}

// Counts the clip events that reach it.
struct ClipTarget : Component {
    // Shared by every instance and kept between tests, so a test that uses it clears it first.
    static inline std::vector<std::string> calls;
    // Records the receiving object along with the argument, which shows that the event found its
    // target by path: "Panel:7" for the clip below.
    void Hit(int n) { calls.push_back(gameObject().name + ":" + std::to_string(n)); }
};
// The constant exists to run the registration during static initialisation, before any test
// starts, so that a clip can name the method as text.
const bool kTargetOperation = RegisterOperation<ClipTarget>("ClipTarget.Hit", &ClipTarget::Hit);

TEST(ClipPlayerTest, KeysInterpolateTheLengthIsTheLastKeyAndAnEventFiresOnceAtItsTime) {
    Engine engine;
    ClipTarget::calls.clear();
    auto& root = engine.CreateGameObject("Countdown");
    auto& panel = engine.CreateGameObject("Panel", &root.transform());
    panel.AddComponent<ClipTarget>();
    auto& player = root.AddComponent<ClipPlayer>();
    const Json doc = ParseJson(R"({"curves": [
        {"path": "Panel", "property": "localScale", "keys": [{"time": 0, "value": [1, 1, 1]},
                                                            {"time": 1.2, "value": [3, 3, 3]}]},
        {"path": "Panel", "property": "active", "keys": [{"time": 0, "value": true},
                                                         {"time": 1.0, "value": false}]}],
        "events": [{"time": 0.5, "target": "Panel", "method": "ClipTarget.Hit", "argument": 7}]})",
                               "countdown.json");
    player.clip = std::make_shared<AnimationClip>();
    ReadRecord(*player.clip, doc, "countdown.json");
    // The two curves end at 1.2 and 1.0; the later one sets the length.
    EXPECT_FLOAT_EQ(player.length(), 1.2f);
    player.Play();
    engine.RunSeconds(0.6f);
    // 0.6 s is half of the 1.2 s curve, so the scale is halfway from 1 to 3. One frame changes it
    // by about 0.03, which the tolerance covers.
    EXPECT_NEAR(panel.transform().localScale.x, 2.f, 0.05f);
    EXPECT_EQ(ClipTarget::calls, std::vector<std::string>{"Panel:7"});
    // This passes the end of the clip at 1.6 s in total. The player stops and leaves the last key
    // values in place, with no second event.
    engine.RunSeconds(1.f);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_FLOAT_EQ(panel.transform().localScale.x, 3.f);
    EXPECT_EQ(ClipTarget::calls.size(), 1u);
    player.Play();  // again from the start: the event fires again, once
    engine.RunSeconds(1.5f);
    EXPECT_EQ(ClipTarget::calls.size(), 2u);
}

// Counts the animation steps of its animator.
struct CountedPart : Component, AnimatedPart {
    // Reset by the test before each measured frame, so a value of 2 would reveal an animator
    // listed twice.
    int animated = 0;
    void Animate(Animator&, float) override { ++animated; }
};

TEST(AnimationSystemTest, EachEnabledAnimatorAndPlayerIsDrivenOncePerFrameThroughChurn) {
    Engine engine;
    AnimationSystem& system = engine.Service<AnimationSystem>();
    auto clip = std::make_shared<AnimationClip>();
    // The clip has no curves, so its length is set by hand, long enough that no player reaches the
    // end and stops during the test.
    clip->length = 1000.f;
    struct Actor {
        GameObject* object;
        Animator* animator;
        CountedPart* part;
        ClipPlayer* player;
    };
    // Works for new objects and for copies: a copy already has the components, and adding them
    // again would double them. The counter and the clip time both start from zero, as the frame
    // check below expects.
    auto make = [&](GameObject& g) {
        Actor a{&g, g.GetComponent<Animator>(), g.GetComponent<CountedPart>(),
                g.GetComponent<ClipPlayer>()};
        if (!a.animator) a.animator = &g.AddComponent<Animator>();
        if (!a.part) a.part = &g.AddComponent<CountedPart>();
        if (!a.player) {
            a.player = &g.AddComponent<ClipPlayer>();
            a.player->clip = clip;
        }
        a.part->animated = 0;
        a.player->Play();
        return a;
    };
    std::vector<Actor> actors;
    for (int i = 0; i < 300; ++i)
        actors.push_back(make(engine.CreateGameObject("A" + std::to_string(i))));
    // Copies carry the place of their original in the system's list: each gets its own entry.
    for (int i = 0; i < 20; ++i) actors.push_back(make(Instantiate(*actors[i].object)));

    // Every third switched off, every fifth destroyed, every seventh switched off and on again,
    // and each one still enabled added twice more by hand.
    std::vector<int> expected(actors.size(), 1);
    // Expected values are 1 for driven, 0 for switched off and -1 for destroyed, and later cases
    // override earlier ones. Actor 14 is toggled, added again and expects 1; actor 21 is toggled,
    // then switched off and expects 0; actor 35 is destroyed and ends at -1.
    for (size_t i = 0; i < actors.size(); ++i) {
        Actor& a = actors[i];
        if (i % 7 == 0) {
            a.animator->SetEnabled(false);
            a.player->SetEnabled(false);
            a.animator->SetEnabled(true);
            a.player->SetEnabled(true);
        }
        if (i % 3 == 0) {
            a.animator->SetEnabled(false);
            a.player->SetEnabled(false);
            expected[i] = 0;
        } else {
            // Both are already in the list at this point, so adding them must not create a second
            // entry.
            system.Add(*a.animator);
            system.Add(*a.player);
        }
        if (i % 5 == 0) {
            DestroyImmediate(a.object);
            expected[i] = -1;
        }
    }
    // One frame: each enabled animator animated once and each enabled player advanced once.
    auto frame = [&] {
        engine.Step(0.02f);
        for (size_t i = 0; i < actors.size(); ++i) {
            // The pointers of a destroyed actor dangle, so this test has to come before any use of
            // them.
            if (expected[i] < 0) continue;
            SCOPED_TRACE("actor " + std::to_string(i));
            EXPECT_EQ(actors[i].part->animated, expected[i]);
            // The time is compared with a single step, so the check holds only if every surviving
            // player was restarted since the previous frame.
            EXPECT_FLOAT_EQ(actors[i].player->time(), 0.02f * static_cast<float>(expected[i]));
        }
    };
    frame();
    size_t enabled = 0;
    // Of 320 actors, those whose index is a multiple of neither 3 nor 5 remain enabled, which is
    // 171. The counts are read after a frame has run, with the destroyed entries gone.
    for (int e : expected) enabled += e > 0;
    EXPECT_EQ(system.count(), enabled);
    EXPECT_EQ(system.playerCount(), enabled);

    // After the list dropped the destroyed ones: the others switched round once more.
    for (size_t i = 0; i < actors.size(); ++i) {
        if (expected[i] < 0) continue;
        // Swaps the two groups: the 85 that were off are switched on and the 171 that were on go
        // off, which exercises removal and re-adding in a list that has already shrunk.
        const bool on = expected[i] == 0;
        actors[i].animator->SetEnabled(on);
        actors[i].player->SetEnabled(on);
        actors[i].part->animated = 0;
        // Restarted even when just switched off, so that its time goes back to 0 and must stay
        // there.
        actors[i].player->Play();
        expected[i] = on ? 1 : 0;
    }
    frame();
}

TEST(ClipPlayerTest, KeysOutOfOrderAreAContentErrorNamingTheKey) {
    AnimationClip clip;
    try {
        ReadRecord(clip,
                   ParseJson(R"({"curves": [{"property": "localScale", "keys": [
            {"time": 1, "value": 1}, {"time": 0.5, "value": 2}]}]})",
                             "bad.json"),
                   "bad.json");
        // Reached only if the read did not throw. It records the failure and leaves the test.
        FAIL() << "accepted";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.file(), "bad.json");
        // The path names the key that breaks the order, 0.5 after 1, and not the one before it.
        // Indexes count from zero.
        EXPECT_EQ(e.jsonPath(), "/curves/0/keys/1");
    }
}

}  // namespace
}  // namespace platform
