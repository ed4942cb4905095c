// Cutting, hearts, fire mode, walls and pickups on the real game scene, headless: copies of the
// game's own templates placed on level 1's road in front of the runner, met by its blades or its
// body as it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e/road_fixture.h"
#include "platform/animation.h"
#include "platform/settings.h"
#include "runner/star_triger.h"
#include "runner/wall_triger.h"
#include "telemetry/game_event_sender.h"

namespace twinblade::testing {
namespace {

using platform::Color;
using platform::Vector3;

// Plays short scenes on a real road to check what a blade or the body does to each kind of object.
// A test usually calls Ready for a fresh runner, places objects at a distance ahead and a side
// offset, calls Go and steps the engine until a Ref turns null or some other condition holds. Then
// it reads the pieces, labels, score and player state that the contact left behind. Settings on
// the player have to be changed between Ready and Go, and objects placed there too, so that they
// are in force when the run begins. Contact results that need a physics step are read a frame or
// two later.
constexpr Color Hex(unsigned rgb) {
    // Each colour takes eight bits, red highest: 0xFF7300 gives red 255 / 255 = 1, green 115 /
    // 255, about 0.451, and blue 0.
    return Color(static_cast<float>((rgb >> 16) & 0xFF) / 255.f,
                 static_cast<float>((rgb >> 8) & 0xFF) / 255.f,
                 static_cast<float>(rgb & 0xFF) / 255.f, 1.f);
}
// The tolerance is below one eight-bit step (1 / 255 is about 0.0039), so two different hex
// colours do not pass as equal. Alpha is left out.
bool SameRgb(const Color& a, const Color& b) {
    return std::abs(a.r - b.r) < 1e-3f && std::abs(a.g - b.g) < 1e-3f &&
           std::abs(a.b - b.b) < 1e-3f;
}
// Takes the middle of the mesh from the renderer's bounds, because an object's origin need not lie
// at the middle of a cut piece.
float WorldCentreY(platform::GameObject& g) {
    return g.GetComponent<platform::MeshRenderer>()->bounds().center.y;
}
// The colour of the cut faces (the last sub-mesh's material).
platform::MaterialPtr CutFaces(platform::GameObject& piece) {
    return piece.GetComponent<platform::MeshRenderer>()->sharedMaterials.back();
}
// A road side for the blade: the right blade meets what stands right of the body.
constexpr float kRightBlade = 1.3f, kLeftBlade = -1.3f;

// Where its object's collider was when the last physics step read the transforms.
class ShapeAtStep : public platform::Component {
  public:
    // Noted at each physics step, so that a body can be compared with the pose the step was given
    // and not with one the animation has set since.
    void FixedUpdate() override {
        if (auto* c = GetComponent<platform::Collider>())
            centre = transform().TransformPoint(c->Shape().center);
    }
    Vector3 centre{0.f};
};

class CuttingRoadTest : public RoadTest {
  protected:
    // The stored score, read from the data folder as the next launch reads it.
    int StoredScore() const {
        // Opens a fresh store on the file instead of asking the running game, so a score held only
        // in memory would not pass. The -1 tells a score that was not stored from a stored 0,
        // which the Tree case expects.
        return platform::SettingsStore(dir / platform::SettingsStore::kFileName)
            .GetInt("score", -1);
    }
    // The pieces of one cut: those whose cut faces wear that cuttable's material.
    std::vector<platform::GameObject*> PiecesWearing(const platform::MaterialPtr& mat) const {
        // Materials are compared by pointer, not by colour, because two cuts can have the same
        // colour and their pieces can be alive together.
        std::vector<platform::GameObject*> out;
        for (auto* p : Pieces())
            if (CutFaces(*p) == mat) out.push_back(p);
        return out;
    }
};

TEST_F(CuttingRoadTest, ABladeSlicesEachKindIntoTwoFlyingPiecesThatScoreInTheirColour) {
    struct Case {
        const char* name;
        float side;
        int LevelManager::*score;  // null: no score, no label
        unsigned color;
    };
    // The sides differ so that each kind, whatever its width, stands in the right blade's way.
    // Tree has a null score pointer: it is cut like the rest but must give neither points nor a
    // label.
    for (const Case& c : {Case{"CrateStack", kRightBlade, &LevelManager::obstacleScore, 0xFF7300},
                          Case{"Car", 1.45f, &LevelManager::carScore, 0xFFBF00},
                          Case{"Truck", 1.5f, &LevelManager::carScore, 0xFFBF00},
                          Case{"Enemy", 1.f, &LevelManager::enemyScore, 0x09FF00},
                          Case{"Tree", 0.9f, nullptr, 0}}) {
        SCOPED_TRACE(c.name);
        // Every case starts anew, since the checks below expect the score and the cut counts of a
        // single cut.
        Ready();
        // The cut destroys the target, so it is watched through a Ref, which then gives null; a
        // plain pointer could not tell.
        platform::Ref<platform::GameObject> target = &Place(c.name, 8.f, c.side);
        Go();
        ASSERT_TRUE(StepUntil([&] { return !target.get(); }, 3.f)) << "not cut";
        engine->RunFrames(2);  // the throw is applied in the next physics step

        auto pieces = Pieces();
        ASSERT_EQ(pieces.size(), 2u);
        for (auto* p : pieces) {
            auto* collider = p->GetComponent<platform::MeshCollider>();
            ASSERT_NE(collider, nullptr);
            EXPECT_TRUE(collider->convex);
            ASSERT_NE(p->GetComponent<platform::Rigidbody>(), nullptr);
            EXPECT_FALSE(p->GetComponent<platform::Rigidbody>()->isKinematic());
        }
        platform::GameObject* higher = pieces[0];
        platform::GameObject* lower = pieces[1];
        // The order of the pieces is not relied on; they are sorted by height, since the upper one
        // gets the throw.
        if (WorldCentreY(*lower) > WorldCentreY(*higher)) std::swap(higher, lower);
        const float thrown = higher->GetComponent<platform::Rigidbody>()->velocity().y;
        EXPECT_GT(thrown, 3.f) << "the higher piece is thrown up";
        EXPECT_GT(thrown, lower->GetComponent<platform::Rigidbody>()->velocity().y + 3.f);

        // The points are read from the level manager through the member pointer, so the test
        // follows a changed score in the content.
        const int score = c.score ? lm->*c.score : 0;
        auto labels = Labels();
        ASSERT_EQ(labels.size(), c.score ? 1u : 0u);
        if (c.score) {
            EXPECT_EQ(labels[0]->text, "+" + std::to_string(score));
            EXPECT_PRED2(SameRgb, labels[0]->color, Hex(c.color));
            EXPECT_NE(labels[0]->GetComponent<platform::RectTransform>()->canvas(), nullptr)
                << "on the interface canvas";
        }
        EXPECT_EQ(GameManager::Score(), score);
        EXPECT_EQ(StoredScore(), score) << "the data folder holds it";
        EXPECT_EQ(player()->colorPick(), 1);
        EXPECT_EQ(player()->cutsCount(), 1.f);
    }
}

// The lowest props (a cone, a barrier) stand under the blades' reach however the arms swing:
// copies spaced a stride and a sixth apart meet a blade at six phases of the run cycle, and
// each one is cut, not passed over or merely grazed.
TEST_F(CuttingRoadTest, LowPropsInABladesLaneAreCutAtEveryPhaseOfTheStride) {
    constexpr int kPhases = 6;
    constexpr float kTwoPi = 6.2831853f;
    struct Case {
        const char* name;
        float side;  // the prop's centre under the outer half of the blade
    };
    for (const Case& c :
         {Case{"TrafficCone", kRightBlade - 0.1f}, Case{"TrafficCone", kLeftBlade + 0.1f},
          Case{"Barrier", 1.5f}, Case{"Barrier", -1.5f}}) {
        SCOPED_TRACE(std::string(c.name) + (c.side > 0.f ? " right" : " left"));
        Ready();
        auto* rig = player()->GetComponentInChildren<platform::ProceduralRig>();
        ASSERT_NE(rig, nullptr);
        const float stride = player()->forwardSpeed / rig->strideFrequency;
        std::vector<platform::Ref<platform::GameObject>> props;
        // Neighbours stand one stride and a sixth of a stride apart, so each is met a sixth of a
        // cycle later than the one before. With a stride of 6 units, for example, they would stand
        // 7 apart.
        for (int i = 0; i < kPhases; ++i)
            props.push_back(&Place(
                c.name, 8.f + static_cast<float>(i) * stride * (1.f + 1.f / kPhases), c.side));
        Go();
        std::vector<float> phases(kPhases, -1.f);  // the stride's phase where each one went
        StepUntil(
            [&] {
                int left = 0;
                for (int i = 0; i < kPhases; ++i) {
                    // The phase is noted once, in the first frame that finds the copy gone. The -1
                    // marks a copy still standing, and the test for it keeps later frames from
                    // overwriting the value.
                    if (!props[i].get() && phases[i] < 0.f) phases[i] = rig->phase();
                    left += props[i].get() != nullptr;
                }
                return left == 0;
            },
            6.f);
        // The result of StepUntil is not checked above; a copy that was missed still has -1 here,
        // so the message can name it.
        for (int i = 0; i < kPhases; ++i) EXPECT_GE(phases[i], 0.f) << "copy " << i << " not cut";
        EXPECT_EQ(player()->cutsCount(), static_cast<float>(kPhases))
            << "one cut each, nothing grazed";
        EXPECT_EQ(player()->_heartsLeft, 3) << "the body met none";
        // A phase left at -1 would falsify the gaps below, so a case that has already failed stops
        // here.
        if (HasFailure()) continue;
        // The copies met the blade all round the cycle: no two neighbouring phases a third apart.
        std::sort(phases.begin(), phases.end());
        // The phases lie on a circle, so the gap from the last round to the first counts too: 6.0
        // and 0.5 are 0.5 + 6.28 - 6.0 = 0.78 apart. Six even phases would leave gaps of about
        // 1.05; the limit is about 2.09.
        float gap = phases.front() + kTwoPi - phases.back();
        for (int i = 1; i < kPhases; ++i) gap = std::max(gap, phases[i] - phases[i - 1]);
        EXPECT_LT(gap, kTwoPi / 3.f);
    }
}

TEST_F(CuttingRoadTest, FiveCutsWithThreeColoursUseThemInTurn) {
    const std::vector<Color> colors = {Hex(0xFF0000), Hex(0x00FF00), Hex(0x0000FF)};
    Ready([&] { lm->cutColors = colors; });
    std::vector<platform::Ref<platform::GameObject>> crates;
    for (int i = 0; i < 5; ++i)
        crates.emplace_back(&Place("CrateStack", 6.f + 5.f * static_cast<float>(i),
                                   i % 2 ? kLeftBlade : kRightBlade));
    engine->Step();
    std::vector<platform::MaterialPtr> faces;
    // The material pointers are kept before the run, because each crate is gone by the time its
    // pieces are looked up.
    for (auto& c : crates) faces.push_back(c->GetComponent<Obstacle>()->_mat);
    Go();
    // The colour index is the number of cuts so far modulo three, whichever blade makes the cut;
    // the crates alternate between right and left.
    const int expected[] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(StepUntil([&] { return !crates[i].get(); }, 2.f)) << "crate " << i;
        // Checked right after each cut, because the pieces live for one second and would be gone
        // if all the checks waited for the last crate.
        EXPECT_EQ(PiecesWearing(faces[i]).size(), 2u) << "crate " << i;
        EXPECT_EQ(faces[i]->color, colors[expected[i]]) << "crate " << i;
    }
    EXPECT_EQ(player()->colorPick(), 5);
    engine->RunSeconds(1.1f);
    EXPECT_TRUE(Pieces().empty()) << "pieces live one second";
    EXPECT_TRUE(Labels().empty()) << "and so do labels";
}

TEST_F(CuttingRoadTest, ACutBurstsWhereTheBladeWasInTheCuttablesTurnAndGoesWhenDone) {
    // At 60 units a second the blade passes through the crate from one physics step to the next.
    for (const float speed : {14.f, 60.f}) {
        SCOPED_TRACE(speed);
        Ready();
        // At 60 units a second and 0.02 seconds a physics step the runner covers 1.2 units a step,
        // as much as the crate is deep, so the blade may be found inside it in hardly any step.
        // The cut must still be placed correctly.
        player()->forwardSpeed = speed;
        platform::GameObject& crate = Place("CrateStack", 8.f, kRightBlade);
        platform::Transform& t = crate.transform();
        // The extra turn of 30 degrees makes the crate's rotation differ from the one it was
        // placed with, so the burst must take it from the crate itself.
        t.SetRotation(t.rotation() * platform::Euler(0.f, 30.f, 0.f));
        platform::Ref<Cuttable> target = crate.GetComponent<Cuttable>();
        ASSERT_NE(target.get(), nullptr);
        const platform::Quaternion turn = t.rotation();
        const Vector3 cratePosition = t.position();
        Vector3 lastInside(0.f);
        Go();
        ASSERT_TRUE(StepUntil(
            [&] {
                if (!target.get()) return true;
                // Copied in every frame while the crate lives, because its component goes with it;
                // after the cut the variable holds the last point seen.
                lastInside = target->endCutPosition;
                return false;
            },
            3.f))
            << "not cut";

        EXPECT_EQ(Pieces().size(), 2u) << "sliced along the blade";
        const auto bursts = CutBursts();
        ASSERT_EQ(bursts.size(), 1u);
        platform::GameObject& burst = *bursts[0];
        EXPECT_LT(platform::Distance(burst.transform().position(), lastInside), 1e-4f);
        EXPECT_LT(platform::Distance(lastInside, cratePosition), 2.f) << "in the crate";
        // The absolute value is needed because a quaternion and its negative describe the same
        // rotation.
        EXPECT_GT(std::abs(glm::dot(burst.transform().rotation(), turn)), 0.9999f);
        auto alive = [&] {
            int n = 0;
            for (auto* e : burst.GetComponentsInChildren<platform::ParticleEffect>())
                n += e->particleCount();
            return n;
        };
        engine->Step();
        EXPECT_GT(alive(), 20) << "a burst of sparks";
        Seconds(1.f);
        EXPECT_EQ(alive(), 0) << "done within a second";
        // Together with the second above, this passes the two seconds after which the burst's
        // object is removed. From here on the reference to it must not be used, so the check
        // searches the scene again.
        Seconds(1.1f);
        EXPECT_TRUE(CutBursts().empty()) << "and its object gone";
    }
}

TEST_F(CuttingRoadTest, TheLeftBladeThrowsTowardMinusXAndTheRightTowardPlusX) {
    for (float side : {kLeftBlade, kRightBlade}) {
        Ready();
        platform::Ref<platform::GameObject> crate = &Place("CrateStack", 8.f, side);
        Go();
        ASSERT_TRUE(StepUntil([&] { return !crate.get(); }, 3.f)) << side;
        engine->RunFrames(2);
        float thrownX = 0.f;
        for (auto* p : Pieces()) {
            const Vector3 v = p->GetComponent<platform::Rigidbody>()->velocity();
            // The piece thrown upward is the one that shows the direction. If no piece qualifies,
            // thrownX stays 0 and fails the check for either side.
            if (v.y > 3.f) thrownX = v.x;
        }
        if (side > 0.f)
            EXPECT_GT(thrownX, 2.f);
        else
            EXPECT_LT(thrownX, -2.f);
    }
}

TEST_F(CuttingRoadTest, WhileCuttingIsOffABladeRecordsWhereItPassedAndCutsNothing) {
    Ready();
    platform::GameObject& crate = Place("CrateStack", 8.f, kRightBlade);
    player()->_canCut = false;
    Go();
    // The crate stands 8 ahead, so at 11 the runner is 3 units beyond it and the blade has left
    // it.
    const float past = follower().distanceTravelled + 11.f;
    ASSERT_TRUE(StepUntil([&] { return follower().distanceTravelled > past; }, 3.f));
    const Cuttable& c = *crate.GetComponent<Cuttable>();
    // In the crate's own frame (1.2 wide and deep, 2.1 high, its base at 0).
    const platform::Transform& t = crate.transform();
    // The points are taken into the crate's frame, so the limits below do not depend on which way
    // the road runs. The crate is 1.2 deep, so its faces lie 0.6 before and behind the middle, and
    // a limit of 0.3 asks for the right half.
    const Vector3 start = t.InverseTransformPoint(c.startCutPosition);
    const Vector3 end = t.InverseTransformPoint(c.endCutPosition);
    const Vector3 fist = t.InverseTransformPoint(c.swordFistPosition);
    EXPECT_LT(start.z, -0.3f) << "the blade entered at the near face";
    EXPECT_GT(start.y, 0.7f) << "at blade height";
    EXPECT_LT(start.y, 1.8f);
    EXPECT_GT(end.z, 0.3f) << "it was last inside at the far face";
    EXPECT_LT(std::abs(end.x), 0.7f);
    EXPECT_GT(fist.z, 0.f) << "the grip as the blade left";
    EXPECT_TRUE(Pieces().empty());
    EXPECT_TRUE(Labels().empty());
    EXPECT_EQ(player()->cutsCount(), 0.f);
    EXPECT_EQ(player()->colorPick(), 0);
    EXPECT_EQ(GameManager::Score(), 0);
}

TEST_F(CuttingRoadTest, TenCutsWithoutDrainStartFireModeWhereCutsDoNotCountAndHitsCostNothing) {
    Ready();
    // With a need of ten cuts and no drain the gauge gains exactly a tenth per cut, so nine cuts
    // give 0.9 and the tenth starts fire mode.
    player()->fmCutsCount = 10.f;
    player()->drainRate = 0.f;
    player()->fmDuration = 1.5f;
    std::vector<platform::Ref<platform::GameObject>> crates;
    // The crates stand at 6, 10 and so on up to 46, with the saw at 56. The tenth crate is at 42,
    // so the eleventh and the saw must both be reached within the 1.5 seconds of fire mode that
    // its cut starts.
    for (int i = 0; i < 11; ++i)
        crates.emplace_back(&Place("CrateStack", 6.f + 4.f * static_cast<float>(i),
                                   i % 2 ? kLeftBlade : kRightBlade));
    platform::GameObject& saw = Place("Saw", 56.f);
    platform::Ref<platform::GameObject> sawRef = &saw;
    Go();
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(StepUntil([&] { return !crates[i].get(); }, 2.f)) << i;
    EXPECT_NEAR(player()->gaugeFill(), 0.9f, 1e-4f) << "nothing drained";
    EXPECT_FALSE(player()->isInvulnerable());
    auto flamesShown = [&] {
        int shown = 0;
        for (auto& fx : player()->fireModeFXs) shown += fx && fx->activeInHierarchy() ? 1 : 0;
        return shown;
    };
    ASSERT_EQ(player()->fireModeFXs.size(), 3u);  // the body's and both blades' flames
    EXPECT_EQ(flamesShown(), 0);

    ASSERT_TRUE(StepUntil([&] { return !crates[9].get(); }, 2.f));
    EXPECT_TRUE(player()->isInvulnerable()) << "the tenth cut starts fire mode";
    EXPECT_EQ(flamesShown(), 3) << "with its flames";
    EXPECT_EQ(player()->cutsCount(), 0.f);
    EXPECT_EQ(follower().speed, player()->fmSpeed);
    // The first colour key of the trail stands for the whole change: white is the plain trail,
    // both before and after fire mode.
    EXPECT_FALSE(SameRgb(player()->rightSword->trailRenderer->colorGradient.colorKeys[0].color,
                         Color::White()))
        << "the trails take their fire-mode colours";

    // Read before the eleventh cut so that the two values can be compared: the gauge must go on
    // falling through the cut, not jump up at it.
    const float gauge = player()->gaugeFill();
    ASSERT_TRUE(StepUntil([&] { return !crates[10].get(); }, 2.f));
    EXPECT_EQ(player()->cutsCount(), 0.f) << "a cut in fire mode does not count";
    EXPECT_LT(player()->gaugeFill(), gauge) << "nor fills the gauge";
    EXPECT_EQ(player()->colorPick(), 11) << "but it cuts";
    EXPECT_EQ(GameManager::Score(), 11 * lm->obstacleScore);

    auto* sawBody = saw.GetComponent<platform::Rigidbody>();
    // A saw is kinematic until it is knocked away, so the change to dynamic marks the moment of
    // contact.
    ASSERT_TRUE(StepUntil([&] { return !sawBody->isKinematic(); }, 2.f)) << "never reached";
    ASSERT_TRUE(player()->isInvulnerable());
    // The knock shows in the velocity only after another step.
    engine->Step();
    EXPECT_GT(sawBody->velocity().y, 20.f) << "knocked away";
    EXPECT_EQ(player()->_heartsLeft, 3);
    EXPECT_FALSE(player()->hurting());
    EXPECT_EQ(platform::Time::timeScale(), 1.f);

    ASSERT_TRUE(StepUntil([&] { return !player()->isInvulnerable(); }, 1.5f));
    EXPECT_LT(player()->gaugeFill(), 0.05f) << "fire mode empties the gauge as it runs";
    EXPECT_EQ(flamesShown(), 0) << "its flames hidden again";
    EXPECT_EQ(follower().speed, player()->forwardSpeed);
    EXPECT_TRUE(SameRgb(player()->rightSword->trailRenderer->colorGradient.colorKeys[0].color,
                        Color::White()))
        << "plain trails after it";
    // The saw is watched through its Ref here, because the plain reference is of no use once the
    // object has been destroyed.
    EXPECT_TRUE(StepUntil([&] { return !sawRef.get(); }, 2.1f)) << "the saw is gone 2 s later";
}

TEST_F(CuttingRoadTest, TwoHitsWithinASecondCostOneHeart) {
    Ready();
    platform::Rigidbody& first = *Place("Saw", 6.f).GetComponent<platform::Rigidbody>();
    platform::Rigidbody& second = *Place("Saw", 10.f).GetComponent<platform::Rigidbody>();
    Go();
    ASSERT_TRUE(StepUntil([&] { return !first.isKinematic(); }, 2.f));
    const float hitAt = platform::Time::time();
    // The second saw must be hit as well: it is knocked away like the first, and only the heart is
    // spared.
    ASSERT_TRUE(StepUntil([&] { return !second.isKinematic(); }, 2.f)) << "knocked too";
    // Guards the premise of the test. If the hits were a second or more apart, a second heart
    // could rightly be lost and the count below would mean nothing.
    EXPECT_LT(platform::Time::time() - hitAt, 1.f);
    EXPECT_EQ(player()->_heartsLeft, 2);
    // Two of three hearts are left, so both the player's gauge and the mask of the play screen
    // must stand at 2 / 3.
    EXPECT_NEAR(player()->heartsGauge(), 2.f / 3.f, 1e-6f) << "the hearts display";
    const platform::Image* hud = GameManager::GameUi()->uiPlay->heartsMask.get();
    ASSERT_NE(hud, nullptr);
    EXPECT_NEAR(static_cast<float>(hud->fillAmount), 2.f / 3.f, 1e-6f)
        << "the play screen's hearts show two of three";
}

TEST_F(CuttingRoadTest, TheHurtSlowsTimeAndZoomsFrameByFrame) {
    Ready();
    Place("Saw", 6.f);
    Go();
    ASSERT_TRUE(StepUntil([&] { return player()->_heartsLeft == 2; }, 2.f));  // frame 1: the hit
    struct Row {
        int frame;
        float timeScale, fov;
        bool canCut;
    };
    // Frames counted from the hit's; values as that frame ends.
    const Row rows[] = {
        {1, 0.2f, 59.f, false},   {10, 0.2f, 50.f, false},  {11, 0.2f, 49.f, false},
        {12, 0.22f, 49.f, false}, {30, 0.58f, 49.f, false}, {52, 1.02f, 49.f, false},
        {53, 1.f, 50.f, false},   {62, 1.f, 59.f, false},   {63, 1.f, 60.f, false},
        {64, 1.f, 60.f, true},    {80, 1.f, 60.f, true},
    };
    // The rows follow two ramps. Time stays at 0.2 up to frame 11, then gains 0.02 a frame: frame
    // 30 has 0.2 + 19 * 0.02 = 0.58, and frame 52 has 1.02 before it is set to 1. The view narrows
    // by 1 a frame from 60 to 49 at frame 11, waits for normal time, and widens again from frame
    // 53 to 60 at frame 63. Cutting returns one frame later.
    int frame = 1;
    for (const Row& r : rows) {
        // Steps only the frames between two rows. The frame of the hit has already run, so the
        // first row steps none.
        for (; frame < r.frame; ++frame) engine->Step();
        // The tolerance is about half of the 0.02 that a frame adds, so a ramp one frame early or
        // late fails.
        EXPECT_NEAR(platform::Time::timeScale(), r.timeScale, 0.011f) << "frame " << r.frame;
        // The physics step must shrink with the time scale: 0.2 gives 0.004 seconds instead of
        // 0.02.
        EXPECT_NEAR(platform::Time::fixedDeltaTime(), r.timeScale * 0.02f, 0.0003f)
            << "frame " << r.frame;
        EXPECT_FLOAT_EQ(player()->vcam->lens.fieldOfView, r.fov) << "frame " << r.frame;
        EXPECT_EQ(player()->canCut(), r.canCut) << "frame " << r.frame;
    }
}

TEST_F(CuttingRoadTest, TheThirdHitKillsWithoutSlowMotionAndLosesTheLevel) {
    Ready();
    // The saws stand 16 units apart, far enough for each hit to cost a heart of its own.
    for (float ahead : {6.f, 22.f, 38.f}) Place("Saw", ahead);
    // Taken while the runner lives, because the swords cannot be reached through player() once it
    // is gone.
    platform::Ref<Sword> right = player()->rightSword, left = player()->leftSword;
    platform::GameObject* body = lm->playerObj();
    Go();
    ASSERT_TRUE(StepUntil([&] { return player()->_heartsLeft == 1; }, 4.f));
    // The null test comes first, since the player may disappear in the frame that takes the last
    // heart.
    ASSERT_TRUE(StepUntil([&] { return !player() || player()->_heartsLeft == 0; }, 4.f));
    // The lose screen is up on the frame of the hit, unseen at first so that the throw reads.
    platform::GameObject& lose = ui->uiLose->gameObject();
    auto* fade = lose.GetComponent<platform::CanvasGroup>();
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(lose.activeInHierarchy()) << "the lose screen at once";
    EXPECT_EQ(fade->alpha, 0.f);
    EXPECT_EQ(platform::Time::timeScale(), 1.f) << "no slow motion on the last heart";
    EXPECT_EQ(platform::Time::fixedDeltaTime(), 0.02f);
    // The hit takes the last heart in one frame, and the Player component must be gone by the
    // next.
    engine->Step();
    EXPECT_EQ(player(), nullptr) << "the Player is gone";
    EXPECT_EQ(lm->playerObj(), body) << "its body stays as a ragdoll";
    EXPECT_EQ(right.get(), nullptr);
    EXPECT_EQ(left.get(), nullptr);
    EXPECT_FALSE(GameManager::GameStart());
    EXPECT_TRUE(ui->uiLose->gameObject().activeInHierarchy()) << "the lose screen";
    // Level end (lose), the last event about the level, stored by the offline sender.
    const auto& events = Orn::GameEventProto::GameEventSender::Instance().PersistedEvents();
    std::string last;
    nlohmann::json value;
    for (const auto& e : events) {
        std::string type, text;
        // The order of the string fields is not relied on: both are collected before they are
        // used. Events of other types are passed over, so the last start or end of a level
        // remains.
        for (const auto& [k, v] : e.GetStringFields()) {
            if (k == "event_type") type = v;
            if (k == "value") text = v;
        }
        if (type == "start_level" || type == "end_level") {
            last = type;
            value = nlohmann::json::parse(text);
        }
    }
    EXPECT_EQ(last, "end_level");
    EXPECT_EQ(value["win"], false) << value.dump();
    EXPECT_EQ(value["levelId"], 1);
    // Its replay button does nothing while it is unseen and replays once it has faded in.
    platform::GameObject& replay = lose.transform().Find("Panel")->Find("Replay")->gameObject();
    // The first tap comes while the screen is fully transparent and must have no effect. After 0.3
    // seconds it is still unseen, and after 0.9 more it is opaque, so the same tap must now start
    // the replay.
    Tap(replay);
    Seconds(0.3f);
    EXPECT_EQ(fade->alpha, 0.f) << "still unseen";
    EXPECT_FALSE(ui->_update) << "a press on the unseen screen replays nothing";
    Seconds(0.9f);
    EXPECT_EQ(fade->alpha, 1.f) << "faded in";
    Tap(replay);
    EXPECT_TRUE(ui->_update) << "the replay starts";
    EXPECT_TRUE(StepUntil([&] { return player() && player()->pathFinded(); }, 3.f));
}

// The last heart throws the runner as one ragdoll: its limbs, kinematic and posed by the running
// animation until then, turn dynamic, fly forward and up together, stay jointed and come to
// rest on the road; the swords fly off on their own. A replay leaves only the new runner's
// joints.
TEST_F(CuttingRoadTest, TheLastHeartThrowsTheRunnerAsOneRagdollThatComesToRestOnTheRoad) {
    Ready();
    for (float ahead : {6.f, 22.f, 38.f}) Place("Saw", ahead);
    platform::GameObject& runner = *lm->playerObj();
    auto& physics = engine->Service<platform::PhysicsWorld>();
    const auto joints = runner.GetComponentsInChildren<platform::CharacterJoint>();
    ASSERT_EQ(joints.size(), 9u) << "head, upper arms, forearms, thighs and shins";
    std::vector<platform::Rigidbody*> limbs;
    for (auto* j : joints) limbs.push_back(j->GetComponent<platform::Rigidbody>());
    // The torso has no joint of its own, so it is reached through the body the first joint hangs
    // on. With it there are ten limbs for nine joints.
    limbs.push_back(joints.front()->connectedBody.get());  // the torso, which holds the head
    EXPECT_EQ(physics.jointCount(), 9u);
    std::vector<ShapeAtStep*> shapes;
    // One probe for each limb, in the same order, so that index k below names a limb and its probe
    // alike.
    for (auto* rb : limbs) shapes.push_back(&rb->gameObject().AddComponent<ShapeAtStep>());

    // Running: every limb kinematic, its body where the animation put its collider.
    Go();
    platform::Transform& thigh = joints[5]->transform();
    // The index depends on the order in which the joints are found; the name check stops the test
    // if that order changes.
    ASSERT_EQ(thigh.name(), "LeftHip");
    const platform::Quaternion stride = thigh.localRotation;
    engine->RunFrames(12);
    ASSERT_NE(player(), nullptr);
    // Without this check a motionless runner would pass the comparison below, since its bodies and
    // colliders would agree without following any animation.
    EXPECT_LT(std::abs(glm::dot(stride, thigh.localRotation)), 0.9999f) << "the leg swings";
    for (size_t k = 0; k < limbs.size(); ++k) {
        EXPECT_TRUE(limbs[k]->isKinematic()) << limbs[k]->name();
        EXPECT_LT(platform::Distance(limbs[k]->worldCenterOfMass(), shapes[k]->centre), 1e-3f)
            << limbs[k]->name();
    }
    for (auto* j : joints) EXPECT_FALSE(j->isHolding()) << "nothing to hold while alive";

    // The third saw.
    Vector3 forward(0.f);
    ASSERT_TRUE(StepUntil(
        [&] {
            // Renewed in each frame while the player lives, so it ends as the running direction
            // just before the throw; the falling body's own direction would be useless.
            if (player()) forward = runner.transform().forward();
            return !player();
        },
        6.f));
    engine->RunFrames(3);
    for (auto* rb : limbs) {
        EXPECT_FALSE(rb->isKinematic()) << rb->name();
        // Every limb must move forward and up, not just the one that was hit, which shows that the
        // body is thrown as a whole.
        EXPECT_GT(platform::Dot(rb->velocity(), forward), 1.f) << rb->name();
        EXPECT_GT(rb->velocity().y, 0.5f) << rb->name();
    }
    for (auto* j : joints) EXPECT_TRUE(j->isHolding()) << j->name();
    float apart = 0.f;
    for (int frame = 0; frame < 300; ++frame) {
        engine->Step();
        // Keeps the largest gap between the two anchors of any joint over the whole fall, so a
        // joint that parts for a moment and closes again still fails.
        for (auto* j : joints)
            apart =
                std::max(apart, platform::Distance(j->worldAnchor(), j->worldConnectedAnchor()));
    }
    EXPECT_LT(apart, 0.08f) << "the joints hold the body together";
    const int road = platform::LayerMask::GetMask({"Road"});
    for (auto* rb : limbs) {
        EXPECT_LT(platform::Magnitude(rb->velocity()), 0.2f) << rb->name() << " at rest";
        platform::RaycastHit hit;
        const Vector3 at = rb->worldCenterOfMass();
        // The ray starts one unit above the limb's centre of mass, so a distance of 1 would mean a
        // centre level with the road. More than 1 is above the surface, and less than 1.4 keeps
        // the centre within 0.4 of it.
        ASSERT_TRUE(
            physics.Raycast(at + Vector3(0.f, 1.f, 0.f), Vector3(0.f, -1.f, 0.f), hit, 3.f, road))
            << rb->name();
        EXPECT_GT(hit.distance, 1.f) << rb->name() << " above the road, not through it";
        EXPECT_LT(hit.distance, 1.4f) << rb->name() << " lies on it";
    }
    // The swords left the hands on their own.
    for (const char* name : {"LeftSword", "RightSword"}) {
        platform::Rigidbody* sword = nullptr;
        for (auto* rb : runner.GetComponentsInChildren<platform::Rigidbody>())
            if (rb->name() == name) sword = rb;
        ASSERT_NE(sword, nullptr);
        EXPECT_FALSE(sword->isKinematic());
        // The sword is still a child of the hand it was held in, so its distance from its parent
        // shows how far it has flown.
        EXPECT_GT(platform::Distance(sword->transform().position(),
                                     sword->transform().parent()->position()),
                  1.f)
            << name;
    }
    ui->ReplayGame();
    ASSERT_TRUE(StepUntil([&] { return player() && player()->pathFinded(); }, 3.f));
    engine->Step();
    EXPECT_EQ(physics.jointCount(), 9u) << "only the new runner's";
}

TEST_F(CuttingRoadTest, AReplayDuringAHurtLeavesNormalTime) {
    Ready();
    Place("Saw", 6.f);
    Go();
    ASSERT_TRUE(StepUntil([&] { return player()->hurting(); }, 2.f));
    // A few frames into the hurt, while time is still slowed; the assertion after it makes sure
    // that the replay really interrupts the slow motion.
    engine->RunFrames(5);
    ASSERT_LT(platform::Time::timeScale(), 1.f);
    platform::Ref<Player> hurt = player();
    ui->ReplayGame();
    // Waits for the old player to be gone as well as for a new one to be ready, since the checks
    // below would otherwise read the runner that was hurt.
    ASSERT_TRUE(StepUntil([&] { return !hurt.get() && player() && player()->pathFinded(); }, 3.f));
    EXPECT_EQ(platform::Time::timeScale(), 1.f);
    EXPECT_EQ(platform::Time::fixedDeltaTime(), 0.02f);
    EXPECT_EQ(player()->vcam->lens.fieldOfView, 60.f);
    EXPECT_EQ(player()->_heartsLeft, 3);
}

TEST_F(CuttingRoadTest, AWallCountsHitsATenthOfASecondApartFromBladeOrBody) {
    struct Case {
        const char* what;
        int hits;
        std::vector<int> touches;  // physics steps (0.02 s) at which the wall is touched
        int breaksOn;              // 1-based touch
        bool blade;
    };
    // In the first case the touch at step 2 comes 0.04 seconds after the first and does not count,
    // so steps 0, 10 and 20 make the three hits and the wall breaks on the fourth touch. A wall
    // with no hits left breaks on the first. The last case shows that the body counts like a
    // blade.
    for (const Case& c :
         {Case{"two touches in 0.1 s", 3, {0, 2, 10, 20}, 4, true},
          Case{"apart", 3, {0, 10, 20}, 3, true}, Case{"no hits left", 0, {0}, 1, true},
          Case{"the body", 2, {0, 10}, 2, false}}) {
        SCOPED_TRACE(c.what);
        Ready();
        platform::GameObject& wall = Place("Wall", 40.f);
        wall.GetComponent<WallTriger>()->NumberHitsDestroy = c.hits;
        platform::Ref<platform::GameObject> ref = &wall;
        const Vector3 away = wall.transform().position();
        // Frames of exactly one physics step make the step counter below match the touch times.
        engine->Step(0.02f);
        // The wall's volume (2.4 wide, 1.8 high, 3.4 deep behind its face) is put for one
        // physics step just over the right blade's tip, clear of the body, or low over the
        // body's feet, below the blades.
        const platform::Transform& root = player()->transform();
        platform::Transform& tip = *player()->rightSword->swordEnd;
        platform::Transform& body = *player()->body();
        int broke = 0, step = 0;
        Vector3 landed;
        for (size_t i = 0; i < c.touches.size() && !broke; ++i) {
            // Runs the empty steps up to the next touch while the wall is out of reach.
            for (; step < c.touches[i]; ++step) engine->Step(0.02f);
            landed = c.blade ? tip.position() : body.position();
            const Vector3 at = root.InverseTransformPoint(landed);
            // The offsets are given in the runner's frame, so they hold whichever way the road
            // runs. Half the wall's width is 1.2, so a shift of 1 to the right still covers the
            // blade's tip but keeps the wall away from the body.
            wall.transform().SetPosition(
                root.TransformPoint(c.blade ? Vector3(at.x + 1.f, 0.f, at.z + 1.5f)
                                            : Vector3(at.x, -1.2f, at.z + 1.5f)));
            engine->Step(0.02f);
            ++step;
            // A wall that survives is moved away again, so that the next touch is a new contact
            // and not the same one going on.
            if (!ref.get())
                broke = static_cast<int>(i) + 1;
            else
                wall.transform().SetPosition(away);
        }
        EXPECT_EQ(broke, c.breaksOn);
        EXPECT_EQ(player()->_heartsLeft, 3) << "a wall is no obstacle";
        // A break effect may hold several particle systems, so their roots are collected in a set
        // and one effect counts once. Effects elsewhere in the scene are ruled out by the
        // distance.
        std::set<platform::Transform*> effects;
        for (auto* e : engine->FindObjectsOfType<platform::ParticleEffect>())
            if (platform::Distance(e->transform().root()->position(), landed) < 0.05f)
                effects.insert(e->transform().root());
        EXPECT_EQ(effects.size(), 1u) << "the break effect where the last hit landed";
    }
}

TEST_F(CuttingRoadTest, APickupBurstsOnceForTheRunnersBodyAndNotForABlade) {
    for (float side : {0.f, kRightBlade}) {
        SCOPED_TRACE(side);
        Ready();
        platform::GameObject& star = Place("Star", 6.f, side);
        StarTriger& pickup = *star.GetComponent<StarTriger>();
        platform::ParticleEffect& burst = *pickup.onCollectedParticle;
        Go();
        const float past = follower().distanceTravelled + 8.f;
        // Ends on a pickup or two units past the star, which stands 6 ahead. With the star in the
        // blade's lane the run has to end by distance.
        StepUntil([&] { return pickup.hasCollision || follower().distanceTravelled > past; }, 2.f);
        if (side != 0.f) {
            EXPECT_FALSE(pickup.hasCollision) << "a blade does not collect";
            EXPECT_EQ(GameManager::Score(), 0);
            continue;
        }
        ASSERT_TRUE(pickup.hasCollision);
        EXPECT_TRUE(burst.gameObject().activeInHierarchy());
        EXPECT_TRUE(burst.isPlaying());
        EXPECT_EQ(GameManager::Score(), pickup.scoreToAdd);
        // Touched again further on: nothing more.
        burst.Stop(true, true);
        PlaceObject(star, 4.f, 0.f);
        // The star now lies 4 ahead, so 6 units take the runner's body through it and 2 beyond.
        // The score must still be that of one pickup.
        const float further = follower().distanceTravelled + 6.f;
        StepUntil([&] { return follower().distanceTravelled > further; }, 2.f);
        EXPECT_FALSE(burst.isPlaying());
        EXPECT_EQ(GameManager::Score(), pickup.scoreToAdd);
    }
}

}  // namespace
}  // namespace twinblade::testing
