// Object scattering: counts rounded up, where each group's objects may lie, vehicle speeds,
// series spacing between the paddings, every sideways mode, the runs of randomX4/X6, the mix's
// kind sequence carried across generations, the verge band, replacement on a new announcement,
// and the groups as content.
#include "track/random_object_in_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/content.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "track/path_follower_obstacle.h"
#include "track/road_mesh_creator.h"
#include "track_fixture.h"
#include "support/scene_text.h"

namespace twinblade::testing {
namespace {

using platform::GameObject;
using platform::Ref;
using Scatter = RandomObjectInPath;

// A path user on a template's child, to see series copies handed the scatterer's path.
class RoadUser : public UsePath {};

constexpr float kWidth = 4.f;

// Tests fill the group lists, call BuildAllRandomObjects and then usually call OnPathCreated by
// hand, so the objects exist at once and no frame has to run.
class ScatterTest : public TrackTest {
  protected:
    // A straight road along +Z from the origin: lateral offsets are x, heights y.
    TestRoad& Road(float length) {
        TestRoad& road = MakeRoad({{0, 0, 0}, {0, 0, length}}, false, false);
        road.pathWidht = kWidth;
        float minY = 0.f;
        // No scatterer refers to this new road yet, so the announcement scatters nothing and the
        // test decides when generation happens.
        road.PathCreated(minY);
        return road;
    }
    Scatter& MakeScatter(Path& road) {
        auto& s = engine->CreateGameObject("Scatter").AddComponent<Scatter>();
        // Setting the holder directly lets OnPathCreated work without a start-up step. Each call
        // makes a new object, so a pass of a loop starts with empty lists.
        s.pathV = Ref<Path>(&road);
        return s;
    }
    GameObject& Template(const std::string& name) { return engine->CreateTemplate(name); }
    // A single template fixes which object is copied, but the scatterer still spends a random draw
    // on choosing it; the vehicle test counts that draw.
    std::vector<Ref<GameObject>> One(GameObject& t) { return {Ref<GameObject>(&t)}; }
    // Fields not set here keep their defaults, so a test that needs paddings changes them after
    // adding the series.
    Scatter::RandomObjectModeSeria Series(ModeSeriaExtra mode, float densite, GameObject& t) {
        Scatter::RandomObjectModeSeria s;
        s.name = "Series";
        s.objectTemplates = One(t);
        s.densite = densite;
        s.modeSeriaExtra = mode;
        return s;
    }
    static Vector3 Pos(const Ref<GameObject>& o) { return o->transform().position(); }
    static Vector3 Up(const Ref<GameObject>& o) { return o->transform().up(); }
};

TEST_F(ScatterTest, CountsAreTheDensityPerHundredUnitsRoundedUp) {
    struct Case {
        float densite;
        size_t count;
    };
    TestRoad& road = Road(150.f);
    // The counts below are worked out from this length, so a road sampled to another length must
    // stop the test here.
    ASSERT_FLOAT_EQ(road.vertexPath->length, 150.f);
    GameObject& crate = Template("Crate");
    // On 150 units a density of 2 gives exactly 3, 2.1 gives 3.15 and so 4, and 0.1 gives 0.15 and
    // so 1. Zero must stay zero and not be rounded up to one.
    for (const Case c : {Case{2.f, 3}, Case{2.1f, 4}, Case{0.f, 0}, Case{0.1f, 1}}) {
        SCOPED_TRACE(c.densite);
        Scatter& s = MakeScatter(road);
        s.randomObjects.resize(1);
        s.randomObjects[0].objectTemplates = One(crate);
        s.randomObjects[0].densite = c.densite;
        s.randomGazonObjects.resize(1);
        s.randomGazonObjects[0].objectTemplates = One(crate);
        s.randomGazonObjects[0].densite = c.densite;
        s.BuildAllRandomObjects();
        s.OnPathCreated();
        // The road group and the verge group have the same density, and both put their objects in
        // the one list, hence twice the count.
        EXPECT_EQ(s.allObjects.size(), 2 * c.count);
        EXPECT_EQ(s.gameObject().transform().childCount(), static_cast<int>(2 * c.count));
    }
}

TEST_F(ScatterTest, ScatteredObjectsStayWithinTheirSidewaysAndHeightRanges) {
    TestRoad& road = Road(150.f);
    Scatter& s = MakeScatter(road);
    s.offseP = {0.f, 0.5f, 0.f};
    s.randomObjects.resize(1);
    auto& group = s.randomObjects[0];
    group.objectTemplates = One(Template("Crate"));
    // 200 per hundred units on 150 units makes 300 objects, enough samples to reach near the edges
    // of the ranges.
    group.densite = 200.f;
    group.padding = 0.5f;
    group.minY = 1.f;
    group.maxY = 2.f;
    s.BuildAllRandomObjects();
    s.OnPathCreated();

    ASSERT_EQ(s.allObjects.size(), 300u);
    // The limit is 1.2 from the road width plus 0.5 of padding, so 1.7 to either side. Heights run
    // from 1 to 2 and offseP lifts them by 0.5, hence 1.5 to 2.5 below.
    const float side = 0.3f * kWidth + 0.5f;
    float widest = 0.f;
    for (const auto& o : s.allObjects) {
        const Vector3 p = Pos(o);
        EXPECT_LE(std::abs(p.x), side + 1e-4f);
        EXPECT_GE(p.y, 1.5f - 1e-4f);
        EXPECT_LE(p.y, 2.5f + 1e-4f);
        EXPECT_GE(p.z, 0.f);
        EXPECT_LE(p.z, 150.f);
        widest = std::max(widest, std::abs(p.x));
        ExpectNear(Up(o), {0.f, 1.f, 0.f});  // upright, facing along the road
        ExpectNear(o->transform().forward(), {0.f, 0.f, 1.f});
    }
    // Of a range of 1.7 either way, about three tenths lies beyond 1.2, so some of the 300 objects
    // must land there if the padding counts.
    EXPECT_GT(widest, 0.3f * kWidth);  // the padding widens the range
}

TEST_F(ScatterTest, ScatteredObjectsKeepClearOfTheRoadsStartWhereTheRunnerWaits) {
    struct Case {
        float clearance, length;
        float nearest;  // no object before this distance
    };
    // A clearance of 20 holds on 150 units, but on a road of 30 it is dropped and objects may lie
    // from distance 0.
    for (const Case& c : {Case{20.f, 150.f, 20.f}, Case{0.f, 150.f, 0.f}, Case{20.f, 30.f, 0.f}}) {
        TestRoad& road = Road(c.length);
        Scatter& s = MakeScatter(road);
        s.startClearance = c.clearance;
        s.randomObjects.resize(1);
        s.randomObjects[0].objectTemplates = One(Template("Crate"));
        s.randomObjects[0].densite = 200.f;
        s.BuildAllRandomObjects();
        s.OnPathCreated();
        // The starting values lie outside any road, so a scatterer that made nothing would leave
        // nearest at 1e9 and fail the upper check below.
        float nearest = 1e9f, farthest = 0.f;
        for (const auto& o : s.allObjects) {
            nearest = std::min(nearest, Pos(o).z);
            farthest = std::max(farthest, Pos(o).z);
        }
        EXPECT_GE(nearest, c.nearest - 1e-3f) << c.clearance << " on " << c.length;
        // At two objects per unit about six are expected in any 3 units, so a first object further
        // away means the clear stretch is longer than asked for.
        EXPECT_LT(nearest, c.nearest + 3.f) << "spread right from there";
        EXPECT_GT(farthest, c.length - 3.f) << "to the end";
    }
}

TEST_F(ScatterTest, VehiclesTakeSpeedsFromTheRangeInReverseOrderOfCreation) {
    TestRoad& road = Road(150.f);
    GameObject& car = Template("Car");
    // The speed is written to this component on the copies, so a vehicle template has to carry it.
    car.AddComponent<PathFollowerObstacle>();
    Scatter& s = MakeScatter(road);
    s.vehicleSpeedMin = 4.f;
    s.vehicleSpeedMax = 12.f;
    s.randomObjects.resize(2);
    s.randomObjects[0].name = "Vecles";
    s.randomObjects[0].objectTemplates = One(car);
    s.randomObjects[0].densite = 2.f;
    s.randomObjects[1].name = "vecles";  // only the exact name is a vehicle group
    s.randomObjects[1].objectTemplates = One(car);
    s.randomObjects[1].densite = 1.f;
    s.BuildAllRandomObjects();

    // The draws the three vehicles make: template, time, sideways, height; then the speeds.
    platform::Random::InitState(7);
    const float side = 0.3f * kWidth;
    // The results are thrown away; the calls just move the generator on by four draws per vehicle.
    // The height draw counts too, although both its bounds are 0, and the template draw takes ints
    // while the others take floats.
    for (int i = 0; i < 3; ++i) {
        platform::Random::Range(0, 1);
        platform::Random::Range(0.f, 1.f);
        platform::Random::Range(-side, side);
        platform::Random::Range(0.f, 0.f);
    }
    std::vector<float> speeds(3);
    // The first speed drawn belongs to the last vehicle created, so the loop runs down from 2 to
    // 0.
    for (int i = 2; i >= 0; --i)
        speeds[static_cast<size_t>(i)] = platform::Random::Range(4.f, 12.f);

    // The same seed again, so that the scatterer meets the stream replayed above. The speeds must
    // be drawn before the second group starts, or its draws would shift them.
    platform::Random::InitState(7);
    s.OnPathCreated();
    // On 150 units a density of 2 gives 3 vehicles and a density of 1 gives 1.5, rounded up to 2.
    ASSERT_EQ(s.allObjects.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        const float speed = s.allObjects[i]->GetComponent<PathFollowerObstacle>()->speed;
        EXPECT_FLOAT_EQ(speed, speeds[i]);
        EXPECT_GE(speed, 4.f);
        EXPECT_LE(speed, 12.f);
        EXPECT_EQ(s.origins()[i].group, "Vecles");
        EXPECT_EQ(s.origins()[i].templateName, "Car");
    }
    for (size_t i = 3; i < 5; ++i)
        EXPECT_FLOAT_EQ(s.allObjects[i]->GetComponent<PathFollowerObstacle>()->speed, 0.f);
}

TEST_F(ScatterTest, SeriesSitEvenlyBetweenTheFreeLengthsAtBothEnds) {
    TestRoad& road = Road(130.f);
    GameObject& post = Template("Post");
    // The template is switched off, so the activeSelf check below proves that series copies are
    // switched on.
    post.SetActive(false);
    auto& child = engine->CreateGameObject("Rider", &post.transform());
    // The path user sits on a child without a path of its own, so handing the path to the copy's
    // root object alone would not pass.
    child.AddComponent<RoadUser>();
    Scatter& s = MakeScatter(road);
    s.offseP = {0.f, 0.25f, 0.f};
    s.randomObjectsSeria.push_back(Series(ModeSeriaExtra::statics, 5.f, post));
    // Of 130 units 10 and 20 stay free, which leaves 100. Density 5 makes 5 objects with a step of
    // 20, at 10, 30, 50, 70 and 90; the last stands one step before the free end at 110.
    s.randomObjectsSeria[0].paddingStart = 10.f;
    s.randomObjectsSeria[0].paddingEnd = 20.f;
    // A series whose paddings leave nothing produces nothing.
    s.randomObjectsSeria.push_back(Series(ModeSeriaExtra::statics, 5.f, post));
    // 70 and 60 use up the whole 130, so the length left is 0.
    s.randomObjectsSeria[1].paddingStart = 70.f;
    s.randomObjectsSeria[1].paddingEnd = 60.f;
    s.BuildAllRandomObjects();
    s.OnPathCreated();

    // The five objects come from the first series; one more would mean that the second placed
    // something in its empty stretch.
    ASSERT_EQ(s.allObjects.size(), 5u);
    for (size_t j = 0; j < 5; ++j) {
        ExpectNear(Pos(s.allObjects[j]), {0.f, 0.25f, 10.f + 20.f * static_cast<float>(j)});
        EXPECT_TRUE(s.allObjects[j]->activeSelf());
        auto* user = s.allObjects[j]->GetComponentInChildren<RoadUser>();
        ASSERT_NE(user, nullptr);
        EXPECT_TRUE(user->pathV == &road);
    }
}

// Expected place of a series object across the road, in road widths, and its up axis.
struct Placed {
    float right, up;
    Vector3 upAxis;
};
// Four sides of a tube whose centre is one road width above the road. With width 4 the walls are
// at x = 4 and -4, y = 4, and the ceiling at y = 8; each up axis points to the centre.
const Placed kFloor{0.f, 0.f, {0, 1, 0}}, kRightWall{1.f, 1.f, {-1, 0, 0}},
    kCeiling{0.f, 2.f, {0, -1, 0}}, kLeftWall{-1.f, 1.f, {1, 0, 0}};

TEST_F(ScatterTest, FixedModesPutEverySeriesObjectInOnePlace) {
    struct Case {
        ModeSeriaExtra mode;
        Placed placed;
    };
    // The fixed left and right modes turn the other way from the tube's walls.
    const Case cases[] = {{ModeSeriaExtra::statics, kFloor},
                          {ModeSeriaExtra::down, kFloor},
                          {ModeSeriaExtra::center, {0.f, 1.f, {0, 1, 0}}},
                          {ModeSeriaExtra::up, kCeiling},
                          {ModeSeriaExtra::left, {-1.f, 1.f, {-1, 0, 0}}},
                          {ModeSeriaExtra::right, {1.f, 1.f, {1, 0, 0}}}};
    // Density 10 on 120 units gives 12 objects with a step of 10, the first at distance 0.
    TestRoad& road = Road(120.f);
    GameObject& post = Template("Post");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Scatter& s = MakeScatter(road);
        s.randomObjectsSeria.push_back(Series(c.mode, 10.f, post));
        s.BuildAllRandomObjects();
        s.OnPathCreated();
        ASSERT_EQ(s.allObjects.size(), 12u);
        // Checking the whole series matters: a mode that changed sides along the road could still
        // have its first object in the right place.
        for (size_t j = 0; j < 12; ++j) {
            const Vector3 p = Pos(s.allObjects[j]);
            EXPECT_NEAR(p.x, c.placed.right * kWidth, 1e-4f);
            EXPECT_NEAR(p.y, c.placed.up * kWidth, 1e-4f);
            EXPECT_NEAR(p.z, 10.f * static_cast<float>(j), 1e-3f);
            ExpectNear(Up(s.allObjects[j]), c.placed.upAxis);
            ExpectNear(s.allObjects[j]->transform().forward(), {0.f, 0.f, 1.f});
        }
    }
}

TEST_F(ScatterTest, SquareModesPutEachGroupOnOneSideOfTheTube) {
    struct Case {
        ModeSeriaExtra mode;
        size_t group;
    };
    TestRoad& road = Road(260.f);
    GameObject& blade = Template("Blade");
    for (const Case c : {Case{ModeSeriaExtra::square, 1}, Case{ModeSeriaExtra::squareX2, 2},
                         Case{ModeSeriaExtra::squareX4, 4}, Case{ModeSeriaExtra::squareX6, 6}}) {
        SCOPED_TRACE(c.group);
        Scatter& s = MakeScatter(road);
        // With groups of 4 or 6, 26 objects leave a last group of two, so a group cut off by the
        // end of the series is covered as well.
        s.randomObjectsSeria.push_back(Series(c.mode, 10.f, blade));  // 26 objects
        s.BuildAllRandomObjects();
        s.OnPathCreated();
        ASSERT_EQ(s.allObjects.size(), 26u);
        std::vector<int> sides;
        for (const auto& o : s.allObjects) {
            const Vector3 p = Pos(o);
            // Stays -1 when an object fits none of the four sides, for example when it hangs
            // between two of them; the assertion after the loop then stops the test.
            int found = -1;
            const Placed all[] = {kFloor, kRightWall, kCeiling, kLeftWall};
            for (int k = 0; k < 4; ++k)
                if (std::abs(p.x - all[k].right * kWidth) < 1e-3f &&
                    std::abs(p.y - all[k].up * kWidth) < 1e-3f) {
                    found = k;
                    ExpectNear(Up(o), all[k].upAxis);
                }
            ASSERT_NE(found, -1) << p.x << ", " << p.y;
            sides.push_back(found);
        }
        // i - i % group is the first index of the object's own group: with groups of 4, object 6
        // is compared with object 4. With groups of 1 an object is compared with itself, so there
        // the side lookup above is the real check.
        for (size_t i = 0; i < sides.size(); ++i)
            EXPECT_EQ(sides[i], sides[i - i % c.group]) << "object " << i;
    }
}

TEST_F(ScatterTest, RandomAndNoiseModesStayWithinTheirMargins) {
    struct Case {
        ModeSeriaExtra mode;
        float padding;
        float reach;  // largest |x|
    };
    // The limit for random is the full half width, 2, even with a padding of 1. The other modes
    // have to keep the padding free on both sides: 2 - 0.5, or (4 - 1) / 2, is 1.5 either way.
    const Case cases[] = {{ModeSeriaExtra::random, 1.f, kWidth / 2.f},
                          {ModeSeriaExtra::randomX4, 0.5f, kWidth / 2.f - 0.5f},
                          {ModeSeriaExtra::randomX6, 0.5f, kWidth / 2.f - 0.5f},
                          {ModeSeriaExtra::noiseX2, 0.5f, (kWidth - 1.f) / 2.f},
                          {ModeSeriaExtra::noiseX4, 0.5f, (kWidth - 1.f) / 2.f},
                          {ModeSeriaExtra::noiseX6, 0.5f, (kWidth - 1.f) / 2.f}};
    TestRoad& road = Road(400.f);
    GameObject& post = Template("Post");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Scatter& s = MakeScatter(road);
        s.randomObjectsSeria.push_back(Series(c.mode, 10.f, post));
        s.randomObjectsSeria[0].padding = c.padding;
        s.BuildAllRandomObjects();
        s.OnPathCreated();
        ASSERT_EQ(s.allObjects.size(), 40u);
        float widest = 0.f;
        std::vector<float> xs;
        for (const auto& o : s.allObjects) {
            const Vector3 p = Pos(o);
            EXPECT_LE(std::abs(p.x), c.reach + 1e-4f);
            EXPECT_NEAR(p.y, 0.f, 1e-4f);
            widest = std::max(widest, std::abs(p.x));
            xs.push_back(p.x);
        }
        // Without this a mode that left its whole series on the centre line would pass the limits.
        EXPECT_GT(widest, 0.f);
        // The test goes by the enum's numeric order and counts on the noise modes being numbered
        // after the random ones. Neighbours may differ by less than 2.4, while the full range
        // allows a jump of 3.
        if (c.mode >= ModeSeriaExtra::noiseX2) {
            // Smooth noise: neighbours stay close.
            for (size_t i = 1; i < xs.size(); ++i)
                EXPECT_LT(std::abs(xs[i] - xs[i - 1]), 0.6f * kWidth);
        }
    }
}

TEST_F(ScatterTest, RandomRunModesKeepTheirFirstObjectsCentredThenShareOffsetsInRuns) {
    struct Case {
        ModeSeriaExtra mode;
        float densite;  // on 100 units
        size_t centred;
        size_t shortest, longest;
    };
    TestRoad& road = Road(100.f);
    GameObject& post = Template("Post");
    // On 100 units the counts equal the densities: 10 objects leave 6 after the 4 centred ones,
    // and 25 leave 19 after the first 6, so several runs fit in either case.
    for (const Case c : {Case{ModeSeriaExtra::randomX4, 10.f, 4, 3, 4},
                         Case{ModeSeriaExtra::randomX6, 25.f, 6, 5, 6}}) {
        // Run lengths and offsets are random, so several fixed seeds cover different splits while
        // a failure can still be repeated.
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " seed " << seed);
            platform::Random::InitState(seed);
            Scatter& s = MakeScatter(road);
            s.randomObjectsSeria.push_back(Series(c.mode, c.densite, post));
            s.BuildAllRandomObjects();
            s.OnPathCreated();
            std::vector<float> xs;
            for (const auto& o : s.allObjects) xs.push_back(Pos(o).x);
            for (size_t i = 0; i < c.centred; ++i) EXPECT_FLOAT_EQ(xs[i], 0.f);
            std::vector<size_t> runs;
            for (size_t i = c.centred; i < xs.size(); ++i) {
                // The exact comparison of floats is meant: objects of one run share the same
                // offset, so any difference starts a new run.
                if (i == c.centred || xs[i] != xs[i - 1])
                    runs.push_back(1);
                else
                    ++runs.back();
            }
            ASSERT_FALSE(runs.empty());
            for (size_t r = 0; r < runs.size(); ++r) {
                EXPECT_LE(runs[r], c.longest);
                // Six objects after the centred ones may split into runs of 4 and 2, so the lower
                // limit is not applied to the last run.
                if (r + 1 < runs.size()) {
                    EXPECT_GE(runs[r], c.shortest);  // the last run may be cut short
                }
            }
        }
    }
}

TEST_F(ScatterTest, TheMixFollowsItsWeightsAndCarriesThemToTheNextGeneration) {
    TestRoad& road = Road(100.f);
    GameObject& a = Template("A");
    GameObject& b = Template("B");
    Scatter& s = MakeScatter(road);
    Scatter::RandomObjectModeSeriaBase kindA, kindB;
    kindA.name = "KindA";
    kindA.objectTemplates = One(a);
    kindA.densite = 3.f;
    kindB.name = "KindB";
    kindB.objectTemplates = One(b);
    kindB.densite = 1.f;
    kindB.modeSeriaExtra = ModeSeriaExtra::center;
    // The list holds copies of the kinds, so kindB can serve as the pattern for a third kind
    // further down.
    s.randomObjectsSeriaMix.randomObjectBases = {kindA, kindB};
    s.BuildAllRandomObjects();

    // Reads the kinds back from the group name recorded for each object, one letter each in the
    // order of creation.
    auto kinds = [&] {
        std::string out;
        for (const auto& o : s.origins()) out += o.group == "KindA" ? "A" : "B";
        return out;
    };
    s.OnPathCreated();
    EXPECT_EQ(kinds(), "AAAB");  // count 4, step 25; the first is of the heaviest kind
    // The weights left after a generation stay in the component, one per kind. They are pinned
    // here because the next generation goes on from them instead of from 3 and 1.
    ASSERT_EQ(s.tmpRandomModeSeriaDensites.size(), 2u);
    EXPECT_FLOAT_EQ(s.tmpRandomModeSeriaDensites[0], 1.5f);
    EXPECT_FLOAT_EQ(s.tmpRandomModeSeriaDensites[1], 1.f);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(Pos(s.allObjects[i]).z, 25.f * static_cast<float>(i), 1e-3f);
    // The center mode of kind B lifts its object by one road width, so the fourth object is at y =
    // 4 and z = 75.
    ExpectNear(Pos(s.allObjects[3]), {0.f, kWidth, 75.f}, 1e-3f);  // kind B's mode

    // Generated again without rebuilding the group list. A string of four letters also proves that
    // the origins of the first generation were cleared.
    s.OnPathCreated();
    EXPECT_EQ(kinds(), "AAAB");
    EXPECT_FLOAT_EQ(s.tmpRandomModeSeriaDensites[0], 2.25f);
    EXPECT_FLOAT_EQ(s.tmpRandomModeSeriaDensites[1], 1.75f);

    // Weights left by an earlier generation decide every object but the first.
    s.tmpRandomModeSeriaDensites = {0.75f, 5.f};
    s.OnPathCreated();
    EXPECT_EQ(kinds(), "ABBB");

    // A different number of kinds starts again from the weights.
    Scatter::RandomObjectModeSeriaBase kindC = kindB;
    kindC.name = "KindC";
    s.randomObjectsSeriaMix.randomObjectBases.push_back(kindC);
    // The group list holds pointers into these vectors, and push_back may move the elements, so it
    // has to be built again before the next generation.
    s.BuildAllRandomObjects();
    s.OnPathCreated();
    // The weights 3, 1 and 1 add up to 5 per hundred units.
    EXPECT_EQ(s.allObjects.size(), 5u);
    EXPECT_EQ(s.tmpRandomModeSeriaDensites.size(), 3u);
}

TEST_F(ScatterTest, VergeObjectsLieInTheBandOnEitherSide) {
    struct Case {
        const char* what;
        bool roadBuilder;
        float inner;
    };
    TestRoad& road = Road(150.f);
    GameObject& tree = Template("Tree");
    // The band starts half a road width out plus startGazom, 2 + 0.5. With a road builder on the
    // same object its sidewalk width takes the place of startGazom, 2 + 0.8; adding both would put
    // objects beyond the outer limit of 3.8.
    for (const Case c : {Case{"own band", false, 0.5f + kWidth / 2.f},
                         Case{"beyond the sidewalks", true, 0.8f + kWidth / 2.f}}) {
        SCOPED_TRACE(c.what);
        Scatter& s = MakeScatter(road);
        if (c.roadBuilder) s.gameObject().AddComponent<RoadMeshCreator>().sideWalkWidht = 0.8f;
        s.startGazom = 0.5f;
        s.widthGazom = 1.f;
        s.randomGazonObjects.resize(1);
        s.randomGazonObjects[0].objectTemplates = One(tree);
        s.randomGazonObjects[0].densite = 100.f;
        s.BuildAllRandomObjects();
        s.OnPathCreated();
        ASSERT_EQ(s.allObjects.size(), 150u);
        int left = 0, right = 0;
        for (const auto& o : s.allObjects) {
            const Vector3 p = Pos(o);
            EXPECT_GE(std::abs(p.x), c.inner - 1e-4f);
            EXPECT_LE(std::abs(p.x), c.inner + 1.f + 1e-4f);
            EXPECT_NEAR(p.y, 0.f, 1e-4f);
            (p.x < 0.f ? left : right) += 1;
        }
        // An even split of the 150 objects would be 75 a side; 40 leaves room for chance but still
        // fails if one side is favoured strongly.
        EXPECT_GT(left, 40);
        EXPECT_GT(right, 40);
    }
}

TEST_F(ScatterTest, EachAnnouncementReplacesEveryObjectOfThePreviousOne) {
    // Made without the fixture's Road, which would announce the path before the scatterer listens
    // to it.
    TestRoad& road = MakeRoad({{0, 0, 0}, {0, 0, 150}}, false, false);
    Scatter& s = MakeScatter(road);
    s.randomObjects.resize(1);
    s.randomObjects[0].objectTemplates = One(Template("Crate"));
    s.randomObjects[0].densite = 4.f;
    s.BuildAllRandomObjects();
    engine->Step();  // start-up step: listens to the holder
    EXPECT_TRUE(s.allObjects.empty());

    float minY = 0.f;
    road.PathCreated(minY);
    // A copy of the references, because the second announcement replaces the content of the list.
    const auto first = s.allObjects;
    ASSERT_EQ(first.size(), 6u);
    road.PathCreated(minY);
    // The new list is complete as soon as the announcement returns, while the old objects are
    // still waiting to be removed.
    ASSERT_EQ(s.allObjects.size(), 6u);
    engine->Step();  // removal takes effect at the end of the frame
    // A reference turns false once its object has been destroyed, so this checks the objects
    // themselves and not just the list.
    for (const auto& o : first) EXPECT_FALSE(o);
    for (const auto& o : s.allObjects) EXPECT_TRUE(o);
    EXPECT_EQ(s.gameObject().transform().childCount(), 6);
}

TEST_F(ScatterTest, WithoutAPathHolderTheScattererStaysIdle) {
    Scatter& s = engine->CreateGameObject("Scatter").AddComponent<Scatter>();
    s.randomObjects.resize(1);
    s.randomObjects[0].objectTemplates = One(Template("Crate"));
    s.randomObjects[0].densite = 4.f;
    s.BuildAllRandomObjects();
    engine->RunFrames(2);
    EXPECT_FALSE(s.pathV);
    // Called directly as well, with a group that asks for objects: without a path it must return
    // without creating any.
    s.OnPathCreated();
    EXPECT_TRUE(s.allObjects.empty());
}

TEST_F(ScatterTest, AllGroupsAreListedOnceInOrderAndACopyListsItsOwn) {
    TestRoad& road = Road(100.f);
    Scatter& s = MakeScatter(road);
    s.randomObjects.resize(2);
    s.randomObjectsSeria.resize(1);
    s.randomObjectsSeriaMix.randomObjectBases.resize(2);
    s.randomGazonObjects.resize(1);  // verge groups are not driven by the level data
    s.BuildAllRandomObjects();
    // The list points at the groups inside the component's own vectors, so these must not be
    // resized after the build without building it again.
    const std::vector<Scatter::RandomObjectBase*> expected = {
        &s.randomObjects[0], &s.randomObjects[1], &s.randomObjectsSeria[0],
        &s.randomObjectsSeriaMix.randomObjectBases[0],
        &s.randomObjectsSeriaMix.randomObjectBases[1]};
    EXPECT_EQ(s.allRandomObjects, expected);

    // BuildAllRandomObjects is not called on the copy. Pointers taken over as they are would still
    // lead to the groups of the original.
    Scatter& copy = *engine->Instantiate(s.gameObject()).GetComponent<Scatter>();
    ASSERT_EQ(copy.allRandomObjects.size(), 5u);
    EXPECT_EQ(copy.allRandomObjects[0], &copy.randomObjects[0]);
    EXPECT_EQ(copy.allRandomObjects[4], &copy.randomObjectsSeriaMix.randomObjectBases[1]);
}

// Groups written in content, with their templates in a scratch assets folder.
class ScatterContentTest : public ScatterTest {
  protected:
    void SetUp() override {
        ScatterTest::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "twinblade-scatter-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and root
        // may be set from the string only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "templates");
        // The temporary stream is closed at the end of the statement, so the template is complete
        // on disk before anything loads it.
        std::ofstream(root / "templates" / "Car.json")
            << R"({"name": "Car", "tag": "Obstacle", "components": [{"type": "PathFollowerObstacle"}]})";
        std::ofstream(root / "templates" / "Crate.json")
            << R"({"name": "Crate", "tag": "Obstacle"})";
        platform::Resources::SetRoot(root);
    }
    void TearDown() override {
        ScatterTest::TearDown();
        // The resource root is shared by the whole process, so it must not go on pointing at the
        // scratch folder that is deleted next.
        platform::Resources::SetRoot({});
        std::filesystem::remove_all(root);
    }
    // Takes the fields of one RandomObjectInPath component as JSON without the surrounding braces
    // and loads them in a scene with a single object. Returns the load error, or an empty string
    // if the scene was accepted.
    std::string Load(const std::string& component) {
        const std::string text =
            R"({"objects": [{"name": "Scatter", "components": [{"type": "RandomObjectInPath", )" +
            component + "}]}]}";
        return testing_support::SceneLoadError(*engine, text);
    }
    std::filesystem::path root;
};

TEST_F(ScatterContentTest, GroupsLoadWithTheirModesAndVehicleTemplatesMustDrive) {
    ASSERT_EQ(
        Load(
            R"("randomObjects": [{"name": "Vecles", "objectTemplates": [{"template": "Car"}], "densite": 2}],
        "randomObjectsSeria": [{"name": "Obstacle", "objectTemplates": [{"template": "Crate"}],
                                "densite": 1, "modeSeriaExtra": "squareX4", "paddingStart": 30}],
        "randomObjectsSeriaMix": {"randomObjectBases": [{"name": "Enemy", "densite": 1, "modeSeriaExtra": 15}]},
        "widthGazom": 2)"),
        "");
    auto* s = engine->FindObjectOfType<Scatter>();
    ASSERT_NE(s, nullptr);
    // One group from each of the three lists, and the test has not called BuildAllRandomObjects:
    // loading fills the list.
    ASSERT_EQ(s->allRandomObjects.size(), 3u);
    EXPECT_EQ(s->randomObjectsSeria[0].modeSeriaExtra, ModeSeriaExtra::squareX4);
    // A mode can be written as a name or as its number; 15 in the content above is right.
    EXPECT_EQ(s->randomObjectsSeriaMix.randomObjectBases[0].modeSeriaExtra, ModeSeriaExtra::right);
    EXPECT_FLOAT_EQ(s->randomObjectsSeria[0].paddingStart, 30.f);

    // The whole message is compared, so the path has to lead to the template at fault: index 1 is
    // the crate, while the car at index 0 is accepted.
    EXPECT_EQ(
        Load(
            R"("randomObjects": [{"name": "Vecles", "objectTemplates": [{"template": "Car"}, {"template": "Crate"}]}])"),
        "level.json: /objects/0/components/0/randomObjects/0/objectTemplates/1: template 'Crate' "
        "of the \"Vecles\" group has no PathFollowerObstacle");
    EXPECT_NE(Load(R"("randomObjectsSeria": [{"name": "A", "modeSeriaExtra": "sideways"}])")
                  .find("/randomObjectsSeria/0/modeSeriaExtra: unknown ModeSeriaExtra 'sideways'"),
              std::string::npos);
}

}  // namespace
}  // namespace twinblade::testing
