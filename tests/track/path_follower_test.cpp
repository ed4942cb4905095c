// Path followers: waiting for a path, first placement, riding, the end of the road, vehicles,
// the trailing follower and the placement helpers.
#include "track/path_follower.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/content.h"
#include "platform/resources.h"
#include "track/lock_to_path.h"
#include "track/magnetic_to_path.h"
#include "track/object_in_path.h"
#include "track/path_creator.h"
#include "track/path_follower_obstacle.h"
#include "track/suiv_path_follower.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

// Puts followers, vehicles, trailing followers and placement helpers on small known roads, steps
// the engine and compares distances and poses with values worked out by hand or read from the
// road. Fields are set before Awake; the first step then places a follower on a finished road, or
// leaves it subscribed until the road is built. After that, a moving follower advances by speed /
// 60 per frame and takes its pose from the distance travelled. Vehicles also depend on the static
// LevelManager values, which the vehicle tests set themselves.
constexpr float kFrame = 1.f / 60.f;

// Subscribe takes an owning component along with the callback; this one serves as that owner and
// keeps the tally.
class Counter : public platform::Component {
  public:
    int calls = 0;
};

class PathFollowerTest : public TrackTest {
  protected:
    // Creates an object with a follower whose road is set before Awake runs. Without the batch,
    // Awake would run inside AddComponent with no road set, and the follower would take the first
    // holder in the scene. The engine owns the object; the reference lasts until it is destroyed.
    template <class T = PathFollower>
    T& MakeFollower(Path* path, const char* name = "Runner") {
        auto& go = engine->CreateGameObject(name);
        engine->BeginBatch();  // fields first, then Awake
        auto& f = go.AddComponent<T>();
        f.pathV = path;
        engine->EndBatch();
        return f;
    }
    // Exactly 100 units along +z, so a distance on it equals z and the timer is the distance /
    // 100.
    const std::vector<Vector3> kStraight{{0, 0, 0}, {0, 0, 100}};
    // Starts along +z and turns right to end along +x, so heading and sideways axis change on the
    // way.
    const std::vector<Vector3> kBend{{0, 0, 0}, {0, 0, 50}, {50, 0, 50}};
};

TEST_F(PathFollowerTest, FollowerWaitingForItsPathPlacesItselfOnceAndUsesEveryRebuild) {
    TestRoad& road = MakeRoad(kStraight, /*waitOneFrame=*/true);
    PathFollower& follower = MakeFollower(&road);
    follower.distanceTravelled = 10.f;
    Counter& starts = engine->CreateGameObject("Counter").AddComponent<Counter>();
    follower.onStartFollower.Subscribe(starts, [&] { ++starts.calls; });

    engine->Step();  // start-up steps: the road asks for a build next frame, the follower waits
    // The road has no path yet, so the follower is not started and holds a subscription to
    // pathUpdated instead of a pose.
    EXPECT_FALSE(follower.start());
    EXPECT_TRUE(road.pathUpdated.IsSubscribed(follower));
    engine->Step();  // the road is built
    ASSERT_EQ(road.builds, 1);
    EXPECT_TRUE(follower.start());
    EXPECT_EQ(starts.calls, 1);
    ExpectNear(follower.transform().position(), {0, 0, 10});
    // The first build ends the subscription. This is why the rebuild below does not raise
    // onStartFollower again.
    EXPECT_FALSE(road.pathUpdated.IsSubscribed(follower));

    // A rebuild raises nothing more, but the next step rides the new road.
    road.anchors = {{5, 0, 0}, {5, 0, 100}};
    road.PathCreated();
    // Two frames, because this road builds one frame after it is asked to.
    engine->RunFrames(2);
    ASSERT_EQ(road.builds, 2);
    EXPECT_EQ(starts.calls, 1);
    // A follower that is not moving keeps its old pose, even though the road beneath it has
    // shifted to x = 5.
    ExpectNear(follower.transform().position(), {0, 0, 10});
    follower.move = true;
    engine->Step();
    // Once it moves, it reads the rebuilt road at the same distance: x goes from 0 to 5 while z
    // stays 10.
    ExpectNear(follower.transform().position(), {5, 0, 10});
}

TEST_F(PathFollowerTest, FollowerOnAReadyPathPlacesItselfAtItsStartUpStep) {
    TestRoad& road = MakeRoad(kStraight);
    PathFollower& follower = MakeFollower(&road);
    follower.distanceTravelled = 30.f;
    // The road exists when the follower starts up, so one step is enough and no build has to be
    // waited for.
    engine->Step();
    EXPECT_TRUE(follower.start());
    ExpectNear(follower.transform().position(), {0, 0, 30});
}

TEST_F(PathFollowerTest, WithoutAHolderItTakesTheFirstOneInTheScene) {
    TestRoad& road = MakeRoad(kStraight);
    // No batch here: Awake runs within AddComponent and finds the road, so pathV is already set
    // before the first step.
    PathFollower& follower = engine->CreateGameObject("Runner").AddComponent<PathFollower>();
    EXPECT_EQ(follower.pathV.get(), &road);
}

TEST_F(PathFollowerTest, AdvancesBySpeedWhileMovingAndStaysPutAtSpeedZero) {
    TestRoad& road = MakeRoad(kStraight);
    PathFollower& follower = MakeFollower(&road);
    engine->Step();
    follower.move = true;
    follower.speed = 6.f;
    // 30 frames at 6 / 60 = 0.1 units each make 3 units; the timer is 3 / 100 = 0.03.
    engine->RunFrames(30);
    EXPECT_NEAR(follower.distanceTravelled, 3.f, 1e-3f);
    EXPECT_NEAR(follower.timer(), 0.03f, 1e-5f);
    ExpectNear(follower.transform().position(), {0, 0, 3}, 1e-3f);

    follower.speed = 0.f;
    const float timer = follower.timer();
    engine->RunFrames(10);
    // Compared exactly: at speed zero the timer must not change at all, not even by rounding.
    EXPECT_EQ(follower.timer(), timer);
    ExpectNear(follower.transform().position(), {0, 0, 3}, 1e-3f);

    follower.move = false;
    // Ten frames at this speed would cover more than 8 units, so an unchanged distance shows that
    // move gates the advance.
    follower.speed = 50.f;
    engine->RunFrames(10);
    EXPECT_NEAR(follower.distanceTravelled, 3.f, 1e-3f);
}

TEST_F(PathFollowerTest, RidesUprightWithItsOffsetsAlongItsOwnAxes) {
    TestRoad& road = MakeRoad(kBend);
    PathFollower& follower = MakeFollower(&road);
    follower.xSet = 1.f;
    follower.ySet = 0.5f;
    engine->Step();
    follower.move = true;
    // Samples both ends and the stretches before and after the turn. Setting the distance directly
    // moves the rider there at the next step.
    for (float d : {0.f, 40.f, 60.f, 90.f}) {
        SCOPED_TRACE(d);
        follower.distanceTravelled = d;
        engine->Step();
        const VertexPath& p = *road.path();
        const Vector3 dir =
            platform::Normalize(p.GetDirectionAtDistance(d, EndOfPathInstruction::Stop));
        const Vector3 normal =
            platform::Normalize(p.GetNormalAtDistance(d, EndOfPathInstruction::Stop));
        const auto& tr = follower.transform();
        ExpectNear(tr.forward(), dir, 1e-3f);
        // The road's normal is the rider's right, and direction x normal is its up. On the first
        // leg, +z x +x = +y.
        ExpectNear(tr.right(), normal, 1e-3f);
        ExpectNear(tr.up(), platform::Cross(dir, normal), 1e-3f);
        ExpectNear(tr.up(), {0, 1, 0}, 1e-3f);  // a level road keeps the rider upright
        // xSet shifts along the normal and ySet along up. At distance 0 the normal is +x, so the
        // rider stands at (1, 0.5, 0).
        ExpectNear(tr.position(),
                   p.GetPointAtDistance(d, EndOfPathInstruction::Stop) + normal * 1.f +
                       Vector3(0, 0.5f, 0),
                   1e-3f);
    }
}

TEST_F(PathFollowerTest, PastTheEndTheTimerExceedsOneAndTheRiderRunsStraightOn) {
    TestRoad& road = MakeRoad(kBend);  // ends heading along +x
    PathFollower& follower = MakeFollower(&road);
    engine->Step();
    const VertexPath& p = *road.path();
    const Vector3 last = p.GetPoint(p.NumPoints() - 1);
    // Starts 1 unit short of the end, so 10 units of travel carry it 9 beyond.
    follower.distanceTravelled = p.length - 1.f;
    follower.speed = 60.f;
    follower.move = true;
    engine->RunFrames(10);  // 10 units further
    // The timer is not clamped at 1: it stays distance / length, which callers can use to see how
    // far past the end a rider is.
    EXPECT_NEAR(follower.timer(), (p.length + 9.f) / p.length, 1e-4f);
    EXPECT_GT(follower.timer(), 1.f);
    // The 9 extra units are added to the road's last point along world z, while the rotation stays
    // the one at the end of the road.
    ExpectNear(follower.transform().position(), last + Vector3(0, 0, 9), 1e-3f);
    ExpectSameRotation(follower.transform().rotation(),
                       RiderRotation(p.GetRotation(1.f, EndOfPathInstruction::Stop)));
}

TEST_F(PathFollowerTest, SmoothRotationBlendsAtTheDampingRate) {
    TestRoad& road = MakeRoad(kBend);
    PathFollower& follower = MakeFollower(&road);
    engine->Step();
    const Quaternion start = follower.transform().rotation();
    follower.smouthRotation = true;
    // The blend factor is dampping times the frame time, so 0 leaves the rotation untouched while
    // the position still follows the road.
    follower.dampping = 0.f;  // no blending: keeps its rotation
    follower.move = true;
    follower.distanceTravelled = 70.f;
    engine->Step();
    ExpectSameRotation(follower.transform().rotation(), start);
    follower.dampping = 30.f;  // 30 x 1/60 = half way per frame
    engine->Step();
    const Quaternion target =
        RiderRotation(road.path()->GetRotationAtDistance(70.f, EndOfPathInstruction::Stop));
    // The step at zero damping left the rotation at start, so this one blends half way from start
    // to the road's rotation at 70.
    ExpectSameRotation(follower.transform().rotation(), platform::Slerp(start, target, 0.5f),
                       1e-3f);
}

TEST_F(PathFollowerTest, PathChangeContinuesFromTheClosestPoint) {
    TestRoad& road = MakeRoad(kStraight);
    PathFollower& follower = MakeFollower(&road);
    engine->Step();
    // Three units beside the road: the closest point is (0, 0, 42), so the distance becomes 42 and
    // the sideways gap does not count.
    follower.transform().SetPosition({3, 0, 42});
    follower.OnPathChanged();
    EXPECT_NEAR(follower.distanceTravelled, 42.f, 1e-3f);
}

// Loads one object for each follower and helper type from JSON. References are given by object
// name and the end-of-path mode by its word, so renaming a field or mode breaks authored content,
// and this test.
TEST_F(PathFollowerTest, FollowersAreAuthoredInContent) {
    const auto doc = platform::ParseJson(R"({"objects": [
        {"name": "Road", "components": [
            {"type": "PathCreator", "editorData": {"_bezierPath": {"anchors": [[0,0,0], [0,0,100]]}}}]},
        {"name": "Runner", "components": [
            {"type": "PathFollower", "pathV": "Road", "speed": 6, "distanceTravelled": 20,
             "xSet": 1, "endOfPathInstruction": "Loop", "smouthRotation": true, "dampping": 4}]},
        {"name": "Shadow", "components": [
            {"type": "SuivPathFollower", "pathFollower": "Runner", "distance": 5}]},
        {"name": "Car", "components": [{"type": "PathFollowerObstacle", "pathV": "Road"}]},
        {"name": "Tree", "components": [{"type": "MagneticToPath", "pathV": "Road", "dependPath": true}]},
        {"name": "Sign", "components": [{"type": "LockToPath", "pathV": "Road", "_positionOffset": 3}]},
        {"name": "Prop", "components": [{"type": "ObjectInPath", "offseP": [0, 1, 0]}]},
        {"name": "Ramp", "components": [
            {"type": "ZoneSwitchPath", "path": "Road", "xSet": 1, "ySet": 2, "speed": 9}]}]})",
                                         "level.json");
    // Roots come back in document order, which is why the checks below use fixed indices.
    const auto roots = platform::LoadSceneDocument(*engine, doc, "level.json");
    auto* runner = roots[1]->GetComponent<PathFollower>();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->pathV.get(), roots[0]->GetComponent<Path>());
    EXPECT_EQ(runner->endOfPathInstruction, EndOfPathInstruction::Loop);
    EXPECT_EQ(runner->speed, 6.f);
    EXPECT_TRUE(runner->smouthRotation);
    EXPECT_EQ(roots[2]->GetComponent<SuivPathFollower>()->pathFollower.get(), runner);
    EXPECT_NE(roots[3]->GetComponent<PathFollowerObstacle>(), nullptr);
    EXPECT_TRUE(roots[4]->GetComponent<MagneticToPath>()->dependPath);
    EXPECT_EQ(roots[5]->GetComponent<LockToPath>()->_positionOffset, 3.f);
    EXPECT_EQ(roots[6]->GetComponent<ObjectInPath>()->offseP, Vector3(0, 1, 0));
    engine->Step();
    // Distance 20 with xSet 1 gives (1, 0, 20). The speed of 6 adds nothing, as move was not set.
    ExpectNear(runner->transform().position(), {1, 0, 20});
    // Trails by 5, so 20 - 5 = 15, on the centre line: the leader's xSet is not carried over.
    ExpectNear(roots[2]->transform().position(), {0, 0, 15});

    const auto bad = platform::ParseJson(R"({"objects": [{"name": "Runner", "components": [
        {"type": "PathFollower", "endOfPathInstruction": "Bounce"}]}]})",
                                         "bad.json");
    try {
        // An unknown mode must throw. The error has to name the exact field, so that whoever edits
        // the content can find it.
        platform::LoadSceneDocument(*engine, bad, "bad.json");
        ADD_FAILURE() << "loaded";
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.jsonPath(), "/objects/0/components/0/endOfPathInstruction");
    }
}

// --- vehicles --------------------------------------------------------------------------------

class VehicleTest : public PathFollowerTest {};

TEST_F(VehicleTest, OnAGeneratedRoadItTakesARandomDistanceAndOneOfThreeLanes) {
    TestRoad& road = MakeRoad({{0, 0, 0}, {0, 0, 300}});
    std::vector<PathFollowerObstacle*> vehicles;
    // Many vehicles on one road, so that the random lanes can cover all three values.
    for (int i = 0; i < 60; ++i) {
        auto& v = MakeFollower<PathFollowerObstacle>(&road, "Car");
        v.move = true;  // start-up clears it
        vehicles.push_back(&v);
    }
    engine->Step();
    std::set<int> lanes;
    for (auto* v : vehicles) {
        EXPECT_FALSE(v->move);
        EXPECT_TRUE(v->start());
        EXPECT_GE(v->distanceTravelled, PathFollowerObstacle::kNearestOnGeneratedRoad);
        EXPECT_LE(v->distanceTravelled, 300.f);
        // Lanes lie 4.4 * 0.32 = 1.408 apart, so xSet is -1.408, 0 or 1.408. Dividing by the
        // spacing must give a whole number, -1, 0 or 1.
        const float lane = v->xSet / (4.4f * 0.32f);
        EXPECT_NEAR(lane, std::round(lane), 1e-5f);
        lanes.insert(static_cast<int>(std::round(lane)));
        ExpectNear(v->transform().position(), {v->xSet, 0, v->distanceTravelled}, 1e-3f);
    }
    EXPECT_EQ(lanes, (std::set<int>{-1, 0, 1}));
}

TEST_F(VehicleTest, WaitsForTheRunAndForTheRunnerThenDrivesAndWrapsAtOneAndAHalf) {
    TestRoad& road = MakeRoad(kStraight);
    auto& car = MakeFollower<PathFollowerObstacle>(&road, "Car");
    car.speed = 30.f;
    engine->Step();
    // The start distance is random on this road, so the positions below are given relative to z0.
    const float z0 = car.transform().position().z;

    // A vehicle starts once the player is within this many units behind it. The player is first
    // put 100 behind, and later 61 and 59, on either side of the limit.
    LevelManager::distanceVehicleStartMove = 60.f;
    LevelManager::playerPosition = {0, 0, z0 - 100.f};
    engine->RunFrames(5);  // the run has not started: parked
    EXPECT_FLOAT_EQ(car.transform().position().z, z0);

    // Start-up cleared move, so the test switches it on in place of the run's start.
    car.move = true;
    LevelManager::playerPosition.z = z0 - 61.f;  // still too far behind
    engine->RunFrames(5);
    EXPECT_FALSE(car.visible());
    EXPECT_FLOAT_EQ(car.transform().position().z, z0);

    LevelManager::playerPosition.z = z0 - 59.f;
    // Coming into range makes it visible in this frame, while the first 30 / 60 = 0.5 units are
    // driven in the next.
    engine->Step();  // reached: drives from the next frame on
    EXPECT_TRUE(car.visible());
    EXPECT_FLOAT_EQ(car.transform().position().z, z0);
    engine->Step();
    EXPECT_NEAR(car.transform().position().z, z0 + 0.5f, 1e-3f);

    // Past the end it runs on; once beyond 1.5 lengths it starts over.
    car.distanceTravelled = 149.f;
    engine->Step();  // 149.5: timer 1.495
    EXPECT_NEAR(car.distanceTravelled, 149.5f, 1e-3f);
    engine->Step();  // 150.0: not beyond 1.5 yet
    engine->Step();  // 150.5: timer 1.505, distance back to 0
    // The timer still holds the value that triggered the wrap, 1.505, although the distance is
    // already 0. The test is strict: 150.0, exactly 1.5 lengths, does not wrap.
    EXPECT_GT(car.timer(), 1.5f);
    EXPECT_EQ(car.distanceTravelled, 0.f);
    engine->Step();
    EXPECT_NEAR(car.transform().position().z, 0.5f, 1e-3f);
}

TEST_F(VehicleTest, BeforeTheRunStartsTheDistanceIsZeroAndNothingStartsEarly) {
    TestRoad& road = MakeRoad(kStraight);
    auto& car = MakeFollower<PathFollowerObstacle>(&road, "Car");
    car.speed = 30.f;
    engine->Step();
    const float z0 = car.transform().position().z;
    car.move = true;
    LevelManager::distanceVehicleStartMove = 0.f;  // between a reload and the run
    // The gap of 0.5 is more than the start distance of 0, so the car stays hidden and parked even
    // with move set.
    LevelManager::playerPosition.z = z0 - 0.5f;    // right behind it
    engine->RunFrames(3);
    EXPECT_FALSE(car.visible());
}

// Authored vehicles stay where they were authored, whichever way their road runs.
TEST_F(VehicleTest, OnAnAuthoredRoadItKeepsItsAuthoredPlaceAndSidewaysOffset) {
    struct Case {
        const char* name;
        float roadYaw;     // the road holder's turn; its spline runs along its own +z
        Vector3 authored;  // where the vehicle was authored (world)
        float distance;    // expected distance along the road
        float offset;      // expected sideways offset along the rider's right axis
    };
    // A road turned by 90 runs along world +x and has its right axis along -z, so a car at (30, 0,
    // -2) is at distance 30 with offset +2. Positive offsets lie on the rider's right.
    const Case cases[] = {
        {"along +z", 0.f, {2, 0, 30}, 30.f, 2.f},
        {"along +z, left lane", 0.f, {-1.5f, 0, 70}, 70.f, -1.5f},
        {"turned 90", 90.f, {30, 0, -2}, 30.f, 2.f},  // right axis is world -z
        {"turned 90, other side", 90.f, {55, 0, 1.2f}, 55.f, -1.2f},
        {"turned 180", 180.f, {1.5f, 0, -40}, 40.f, -1.5f},  // right axis is world -x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& roadObject = engine->CreateGameObject("Section");
        roadObject.transform().SetRotation(platform::Euler(0, c.roadYaw, 0));
        // On a PathCreator road the vehicle keeps its authored place; on the TestRoad holders of
        // the other vehicle tests it draws a random distance and lane.
        auto& road = roadObject.AddComponent<PathCreator>();
        road.SetBezierPath(BezierPath({{0, 0, 0}, {0, 0, 100}}));
        auto& carObject = engine->CreateGameObject("Car");
        // Set before the component exists, because start-up turns this position into
        // distanceTravelled and xSet.
        carObject.transform().SetPosition(c.authored);
        engine->BeginBatch();
        auto& car = carObject.AddComponent<PathFollowerObstacle>();
        car.pathV = &road;
        engine->EndBatch();
        engine->Step();
        EXPECT_TRUE(car.start());
        EXPECT_FALSE(car.move);
        EXPECT_NEAR(car.distanceTravelled, c.distance, 1e-3f);
        EXPECT_NEAR(car.xSet, c.offset, 1e-3f);
        ExpectNear(car.transform().position(), c.authored, 1e-3f);
        ExpectNear(car.transform().up(), {0, 1, 0}, 1e-4f);
        // Removes road and car, then steps, so that the next case starts without them.
        engine->Destroy(&roadObject);
        engine->Destroy(&carObject);
        engine->Step();
    }
}

TEST_F(VehicleTest, TheShippedSectionsVehiclesStayWhereTheyWereAuthored) {
    // Loads the real Section asset from the source tree, so a change to its road or vehicles is
    // covered here too.
    platform::Resources::SetRoot(std::filesystem::path(TWINBLADE_SOURCE_DIR) / "assets");
    const platform::GameObject& source = platform::Resources::LoadTemplate(*engine, "Section");
    // Where each vehicle was authored, in the world of a section placed at (10, 0, 500).
    std::vector<std::pair<std::string, Vector3>> authored;
    for (const char* name : {"Car 1", "Truck 1"}) {
        const platform::Transform* t = source.transform().Find(name);
        ASSERT_NE(t, nullptr) << name;
        // Adding the offset is enough because the section is placed without rotation.
        authored.emplace_back(name, t->localPosition + Vector3(10, 0, 500));
    }
    auto& section = engine->Instantiate(source, Vector3(10, 0, 500), platform::kIdentity);
    engine->RunFrames(2);
    // Restored before the checks, so that a failed ASSERT below cannot leave the root set for
    // later tests.
    platform::Resources::SetRoot({});
    const VertexPath* road = section.GetComponent<PathCreator>()->path();
    ASSERT_NE(road, nullptr);
    for (const auto& [name, p0] : authored) {
        SCOPED_TRACE(name);
        auto* car =
            section.transform().Find(name)->gameObject().GetComponent<PathFollowerObstacle>();
        ASSERT_NE(car, nullptr);
        EXPECT_TRUE(car->start());
        // Expected: the road's closest point to the authored one, shifted along the rider's
        // right axis by the authored sideways offset.
        const float d = road->GetClosestDistanceAlongPath(p0);
        const Vector3 centre = road->GetPointAtDistance(d, EndOfPathInstruction::Stop);
        const Quaternion q =
            RiderRotation(road->GetRotationAtDistance(d, EndOfPathInstruction::Stop));
        const Vector3 right = q * Vector3(1, 0, 0);
        // Keeps only the sideways part of the authored offset. With right = +x, centre (0, 0, 30)
        // and an authored (2, 1, 30), the result is (2, 0, 30): the height comes from the road.
        const Vector3 expected = centre + right * platform::Dot(right, p0 - centre);
        EXPECT_NEAR(car->distanceTravelled, d, 1e-3f);
        ExpectNear(car->transform().position(), expected, 1e-3f);
        // Sideways and along the road it is where it was authored; it sits on the road.
        const Vector3 moved =
            platform::Inverse(car->transform().rotation()) * (car->transform().position() - p0);
        // The difference is turned into the car's own axes, where x is sideways and z is along the
        // road. The height, y, is left out on purpose, since the road decides it.
        EXPECT_NEAR(moved.x, 0.f, 1e-3f);
        EXPECT_NEAR(moved.z, 0.f, 0.01f);
    }
}

// Generated roads: a random distance of at least 20 (the end of a shorter road) and one of
// three lanes, whether the road exists at the vehicle's start-up or is built after it.
TEST_F(VehicleTest, OnAGeneratedRoadItIsPlacedWhenTheRoadFirstExists) {
    struct Case {
        const char* name;
        float length;
        bool late;  // the road is built one frame after the vehicles' start-up
    };
    const Case cases[] = {{"ready road", 300.f, false},
                          {"late road", 300.f, true},
                          {"road of 6 units", 6.f, false},
                          {"road of 15 units", 15.f, false},
                          {"late road of 6 units", 6.f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag makes the road build one frame later, so the same checks cover both ways in
        // which a vehicle meets its road.
        TestRoad& road = MakeRoad({{0, 0, 0}, {0, 0, c.length}}, c.late);
        std::vector<PathFollowerObstacle*> vehicles;
        for (int i = 0; i < 20; ++i)
            vehicles.push_back(&MakeFollower<PathFollowerObstacle>(&road, "Car"));
        engine->Step();
        if (c.late) {
            // After one step the late road is still unbuilt, so the vehicles must be waiting; the
            // second step builds it and places them.
            EXPECT_FALSE(vehicles[0]->start());
            engine->Step();
        }
        ASSERT_EQ(road.builds, 1);
        const float length = road.path()->length;
        std::set<int> lanes;
        std::set<float> distances;
        for (auto* v : vehicles) {
            EXPECT_TRUE(v->start());
            // The lower limit is 20, or the road's length if that is shorter: 20 on the road of
            // 300, 6 on the road of 6.
            EXPECT_GE(v->distanceTravelled,
                      std::min(PathFollowerObstacle::kNearestOnGeneratedRoad, length));
            EXPECT_LE(v->distanceTravelled, length);
            const float lane = v->xSet / (4.4f * 0.32f);
            EXPECT_NEAR(lane, std::round(lane), 1e-5f);
            lanes.insert(static_cast<int>(std::round(lane)));
            distances.insert(v->distanceTravelled);
            ExpectNear(v->transform().position(), {v->xSet, 0, v->distanceTravelled}, 1e-3f);
        }
        EXPECT_EQ(lanes, (std::set<int>{-1, 0, 1}));
        if (c.length < PathFollowerObstacle::kNearestOnGeneratedRoad) {
            // Every vehicle must hold the path's own length, so a set with this one float is
            // compared exactly.
            EXPECT_EQ(distances, (std::set<float>{length}));  // all parked at the road's end
        } else {
            // Random distances over 280 units seldom coincide; requiring more than 15 different
            // ones out of 20 rules out a shared draw.
            EXPECT_GT(distances.size(), 15u);
        }
        for (auto* v : vehicles) engine->Destroy(&v->gameObject());
        engine->Destroy(&road.gameObject());
        engine->Step();
    }
}

TEST_F(PathFollowerTest, AFollowerGivenItsPathAfterItsStartUpRidesFromThatFrame) {
    // No holder in the scene at its creation, so it starts without one.
    auto& runnerObject = engine->CreateGameObject("Runner");
    PathFollower& runner = runnerObject.AddComponent<PathFollower>();
    auto& carObject = engine->CreateGameObject("Car");
    auto& car = carObject.AddComponent<PathFollowerObstacle>();
    runner.distanceTravelled = 12.f;
    runner.speed = 60.f;
    runner.move = true;
    engine->RunFrames(3);
    // Running frames without a road must neither start the follower nor fail, even with move and
    // speed set.
    ASSERT_EQ(runner.pathV.get(), nullptr);
    EXPECT_FALSE(runner.start());

    TestRoad& road = MakeRoad(kStraight, /*waitOneFrame=*/true);
    TestRoad& ready = MakeRoad({{5, 0, 0}, {5, 0, 100}});
    // Runs the start-up of both roads: the first asks for its build in the next frame, the second
    // is ready.
    engine->Step();
    runner.pathV = &road;  // still being built: it waits for it, then rides
    car.pathV = &road;
    engine->Step();
    // The road is built during this step, and both followers are placed on it in the same frame,
    // although their own start-up was long over.
    EXPECT_TRUE(runner.start());
    EXPECT_TRUE(car.start());
    EXPECT_GE(car.distanceTravelled, PathFollowerObstacle::kNearestOnGeneratedRoad);
    ExpectNear(car.transform().position(), {car.xSet, 0, car.distanceTravelled}, 1e-3f);
    // Read after placement and compared relatively: 60 / 60 = 1 unit per frame from wherever the
    // runner is now.
    const float d = runner.distanceTravelled;
    engine->Step();
    ExpectNear(runner.transform().position(), {0, 0, d + 1.f}, 1e-3f);

    // Given a finished road, it is placed and moves that very frame.
    auto& lateObject = engine->CreateGameObject("Late");
    PathFollower& late = lateObject.AddComponent<PathFollower>();
    // Awake has already picked a road from the scene, so it is cleared to get a follower without
    // one.
    late.pathV.Reset();
    engine->Step();
    late.distanceTravelled = 20.f;
    late.speed = 60.f;
    late.move = true;
    late.pathV = &ready;
    engine->Step();
    EXPECT_TRUE(late.start());
    // Placed at 20 and moved by one unit within the same step, hence 21.
    ExpectNear(late.transform().position(), {5, 0, 21}, 1e-3f);
}

// --- trailing follower -----------------------------------------------------------------------

class TrailingTest : public PathFollowerTest {
  protected:
    // Creates a trailing follower with its leader and gap set before Awake, in the same batch
    // pattern as MakeFollower.
    SuivPathFollower& MakeTrailing(PathFollower& leader, float gap) {
        auto& go = engine->CreateGameObject("Trailing");
        engine->BeginBatch();
        auto& s = go.AddComponent<SuivPathFollower>();
        s.pathFollower = &leader;
        s.distance = gap;
        engine->EndBatch();
        return s;
    }
};

TEST_F(TrailingTest, KeepsItsGapButNeverGoesBelowZero) {
    platform::LogCapture log;
    TestRoad& road = MakeRoad(kStraight);
    PathFollower& leader = MakeFollower(&road);
    leader.distanceTravelled = 3.f;
    SuivPathFollower& trailing = MakeTrailing(leader, 5.f);
    engine->Step();
    EXPECT_TRUE(log.Has(platform::LogType::Info, "On Path Created"));
    // 3 - 5 = -2 is held at 0, the start of the road.
    EXPECT_EQ(trailing.distanceTravelled(), 0.f);
    ExpectNear(trailing.transform().position(), {0, 0, 0});

    leader.move = true;
    leader.speed = 60.f;  // one unit per frame
    engine->Step();       // leader at 4: 4 - 5 < 0, stays at 0
    EXPECT_EQ(trailing.distanceTravelled(), 0.f);
    // Four more frames take the leader to 8, and 8 - 5 = 3 is now above zero, so the full gap
    // opens.
    engine->RunFrames(4);  // leader at 8
    EXPECT_NEAR(trailing.distanceTravelled(), 3.f, 1e-3f);
    ExpectNear(trailing.transform().position(), {0, 0, 3}, 1e-3f);
    ExpectSameRotation(trailing.transform().rotation(), leader.transform().rotation());
}

TEST_F(TrailingTest, AfterTheLeaderSwitchesItFinishesTheOldPathFirst) {
    TestRoad& first = MakeRoad(kStraight);
    TestRoad& second = MakeRoad({{20, 0, 0}, {20, 0, 100}});
    PathFollower& leader = MakeFollower(&first);
    leader.distanceTravelled = 95.f;
    SuivPathFollower& trailing = MakeTrailing(leader, 10.f);  // at 85 on the first road
    engine->Step();
    leader.move = true;
    leader.speed = 60.f;

    leader.pathV = &second;  // what a switch zone does
    // The leader stands at z = 95 on the first road and is put at the closest point of the second,
    // again distance 95. The trailing follower keeps its own path and is not told to switch.
    leader.OnPathChanged();
    // 85 + 15 frames of one unit = 100, the exact length of the first road. The switch needs a
    // distance beyond the end, so it has not happened yet.
    engine->RunFrames(15);  // trailing at 100 exactly: still on the first road
    EXPECT_EQ(trailing.currentPath().get(), &first);
    EXPECT_NEAR(trailing.transform().position().x, 0.f, 1e-4f);
    engine->Step();  // beyond its end: adopts the leader's road
    EXPECT_EQ(trailing.currentPath().get(), &second);
    // The frame that adopts the new road does not move the object onto it yet; x changes one frame
    // later.
    EXPECT_NEAR(trailing.transform().position().x, 0.f, 1e-4f);
    engine->Step();
    // After 17 frames the leader has travelled to 112, so the follower is at 102 on the second
    // road, with the same gap of 10 as before.
    ExpectNear(trailing.transform().position(), {20, 0, leader.distanceTravelled - 10.f}, 1e-3f);
}

// --- placement helpers -----------------------------------------------------------------------

TEST_F(PathFollowerTest, MagneticSnapsOntoTheRoadFacingAlongIt) {
    TestRoad& road = MakeRoad(kStraight);
    road.transform().SetRotation(platform::Euler(0, 90, 0));  // the road runs along +x
    auto& tree = engine->CreateGameObject("Tree");
    tree.transform().SetPosition({42, 5, 3});
    engine->BeginBatch();
    auto& magnet = tree.AddComponent<MagneticToPath>();
    magnet.pathV = &road;
    engine->EndBatch();
    engine->Step();
    // The closest point to (42, 5, 3) on a road along the x axis is (42, 0, 0): both the height
    // and the sideways offset are dropped.
    ExpectNear(tree.transform().position(), {42, 0, 0}, 1e-3f);
    ExpectSameRotation(tree.transform().rotation(), platform::Euler(0, 90, 0));
}

TEST_F(PathFollowerTest, MagneticWithDependPathShiftsWithinTheRoadWidth) {
    TestRoad& road = MakeRoad(kStraight);
    std::vector<platform::GameObject*> trees;
    for (int i = 0; i < 20; ++i) {
        auto& tree = engine->CreateGameObject("Tree");
        // Each tree starts on the centre line, so an x other than 0 afterwards comes from the
        // random shift.
        tree.transform().SetPosition({0, 0, 10.f + i});
        engine->BeginBatch();
        auto& magnet = tree.AddComponent<MagneticToPath>();
        magnet.pathV = &road;
        magnet.dependPath = true;
        engine->EndBatch();
        trees.push_back(&tree);
    }
    engine->Step();
    float widest = 0.f;
    for (auto* t : trees) {
        const Vector3 p = t->transform().position();
        EXPECT_LE(std::abs(p.x), 4.4f);
        EXPECT_NEAR(p.y, 0.f, 1e-4f);
        widest = std::max(widest, std::abs(p.x));
    }
    // Without this check the limits above would also pass if no tree had been shifted at all.
    EXPECT_GT(widest, 0.5f);
}

TEST_F(PathFollowerTest, LockLooksLevelAlongTheRoadAhead) {
    platform::LogCapture log;
    TestRoad& road = MakeRoad(kStraight);
    auto& sign = engine->CreateGameObject("Sign");
    sign.transform().SetPosition({2, 3, 10});
    engine->BeginBatch();
    auto& lock = sign.AddComponent<LockToPath>();
    lock.pathV = &road;
    lock._positionOffset = 5.f;
    engine->EndBatch();
    engine->Step();
    // The sign is at distance 10 and looks at the road 5 further on, at (0, 0, 15). From (2, 3,
    // 10) that is (-2, -3, 5), and dropping the height keeps the view level: (-2, 0, 5).
    ExpectNear(sign.transform().forward(), platform::Normalize(Vector3(-2, 0, 5)), 1e-4f);
    // Only the rotation changes; the sign is not pulled onto the road.
    ExpectNear(sign.transform().position(), {2, 3, 10});
    EXPECT_TRUE(log.Contains(platform::LogType::Info, "10"));
}

TEST_F(PathFollowerTest, ObjectInPathFallsBackToTheHolderOnItsObject) {
    TestRoad& road = MakeRoad(kStraight);
    MakeRoad({{0, 0, 0}, {0, 0, 10}});  // another holder elsewhere
    // pathV is left empty on purpose: by the end of start-up it must hold the road on the same
    // object, even with a second holder in the scene.
    auto& user = road.gameObject().AddComponent<ObjectInPath>();
    engine->Step();
    EXPECT_EQ(user.pathV.get(), &road);
}

}  // namespace
}  // namespace twinblade::testing
