// Path holders and their notifications: lazy sampling of an authored spline, rebuilds after
// edits, copies placed by their own holder, authored JSON, and subscribers that die first.
#include <gtest/gtest.h>

#include <string>

#include "platform/content.h"
#include "track/notification.h"
#include "track/path_creator.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

// Adds to the track fixture a holder whose spline is set in code, so a test starts from anchor
// positions it knows.
class PathHolderTest : public TrackTest {
protected:
    // The spline is set before the caller can subscribe, so that first change is never counted by
    // a test's listener. path() is not called here, which leaves the first sampling to the test.
    PathCreator& MakeCreator(std::vector<Vector3> anchors, const char* name = "Authored") {
        auto& go = engine->CreateGameObject(name);
        auto& creator = go.AddComponent<PathCreator>();
        creator.SetBezierPath(BezierPath(anchors));
        return creator;
    }
};

// A component that only listens.
class Listener : public platform::Component {
public:
    // Raised by the handlers the tests write, not by the component itself. The component's part is
    // to be the subscriber whose lifetime the subscription is tied to.
    int calls = 0;
};

TEST_F(PathHolderTest, AuthoredPathIsSampledOnFirstUseAndCached) {
    PathCreator& creator = MakeCreator({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}});
    const VertexPath* first = creator.path();
    ASSERT_NE(first, nullptr);
    // Comparing addresses rather than contents shows that the second call hands back the object
    // already sampled.
    EXPECT_EQ(creator.path(), first);
    EXPECT_TRUE(creator.initialized);
    // Authored holders sample with their own settings (spacing 0.01), so they keep more vertices
    // than the generated roads' spacing of 1.
    const VertexPath generated(BezierPath({{0, 0, 0}, {0, 0, 50}, {50, 0, 50}}), nullptr, 0.3f, 1.f);
    EXPECT_GE(first->NumPoints(), generated.NumPoints());
    // Nothing above sets the width, so this pins the value a new holder starts with.
    EXPECT_FLOAT_EQ(creator.pathWidht, 4.4f);
}

TEST_F(PathHolderTest, AnEditFlagsTheCacheAndAnnouncesTheRebuild) {
    PathCreator& creator = MakeCreator({{0, 0, 0}, {0, 0, 50}});
    Listener& listener = engine->CreateGameObject("Listener").AddComponent<Listener>();
    creator.pathUpdated.Subscribe(listener, [&] { ++listener.calls; });
    // The listener is already subscribed at this point, so the count of 1 below also shows that
    // the first sampling announces nothing.
    EXPECT_FLOAT_EQ(creator.path()->length, 50.f);

    // The edit goes straight to the spline inside editorData, past the holder's own methods, so
    // the holder has to learn of it from the spline. The count is checked before path() is called
    // again: the announcement comes with the edit, not with the later sampling. The new anchor
    // extends the line from z = 50 to z = 80, hence the length of 80.
    creator.editorData._bezierPath.AddSegmentToEnd({0, 0, 80});
    EXPECT_EQ(listener.calls, 1);
    EXPECT_NEAR(creator.path()->length, 80.f, 1e-3f);

    // Replacing the whole spline counts as one more edit, and the new length of 20 shows that
    // nothing of the old samples survives.
    creator.SetBezierPath(BezierPath({{0, 0, 0}, {0, 0, 20}}));
    EXPECT_EQ(listener.calls, 2);
    EXPECT_NEAR(creator.path()->length, 20.f, 1e-3f);
}

TEST_F(PathHolderTest, MovingTheHolderMovesItsRoad) {
    PathCreator& creator = MakeCreator({{0, 0, 0}, {0, 0, 50}});
    const VertexPath* path = creator.path();
    creator.transform().SetPosition({10, 2, 0});
    // The pointer was taken before the move, so the points must be placed by the holder's
    // transform when they are asked for. Halfway along, the local point (0, 0, 25) plus the
    // position (10, 2, 0) gives (10, 2, 25).
    ExpectNear(path->GetPoint(0), {10, 2, 0});
    ExpectNear(path->GetPointAtDistance(25.f, EndOfPathInstruction::Stop), {10, 2, 25});
    EXPECT_EQ(creator.path(), path);  // moving is not an edit
}

TEST_F(PathHolderTest, ACopyIsPlacedByItsOwnHolderAndAnnouncesItsOwnEdits) {
    PathCreator& source = MakeCreator({{0, 0, 0}, {0, 0, 50}}, "Section");
    // Sampling the source first means the copy is made from a holder whose cache is filled, the
    // case in which a copy could go on using the source's samples or transform.
    ASSERT_NE(source.path(), nullptr);
    auto& copyObject = engine->Instantiate(source.gameObject(), Vector3(100, 0, 0), platform::kIdentity);
    auto* copy = copyObject.GetComponent<PathCreator>();
    ASSERT_NE(copy, nullptr);
    ExpectNear(copy->path()->GetPoint(0), {100, 0, 0});
    ExpectNear(source.path()->GetPoint(0), {0, 0, 0});

    Listener& listener = engine->CreateGameObject("Listener").AddComponent<Listener>();
    // One listener subscribes to both holders, so separate counters are needed to tell which of
    // them announced.
    int sourceCalls = 0;
    source.pathUpdated.Subscribe(listener, [&] { ++sourceCalls; });
    copy->pathUpdated.Subscribe(listener, [&] { ++listener.calls; });
    // The new anchor is in the holder's own space. The copy stands at x = 100, so its length comes
    // to 90 only if (0, 0, 90) is read relative to it.
    copy->editorData._bezierPath.AddSegmentToEnd({0, 0, 90});
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(sourceCalls, 0);
    EXPECT_NEAR(copy->path()->length, 90.f, 1e-3f);
    EXPECT_NEAR(source.path()->length, 50.f, 1e-3f);
}

TEST_F(PathHolderTest, CodeBuiltHolderBuildsAtItsStartUpStepWhenAsked) {
    TestRoad& eager = MakeRoad({{0, 0, 0}, {0, 0, 100}});
    TestRoad& lazy = MakeRoad({{0, 0, 0}, {0, 0, 100}}, false, /*createOnStart=*/false);
    // Unlike an authored holder, which samples when path() is first called, a code-built one
    // returns null until its build has run.
    EXPECT_EQ(eager.path(), nullptr);
    engine->Step();
    EXPECT_NE(eager.path(), nullptr);
    EXPECT_EQ(lazy.path(), nullptr);
    // path() was called on this road both before and after the step, so a count of 1 shows that
    // asking for the path does not build it again.
    EXPECT_EQ(eager.builds, 1);
}

TEST_F(PathHolderTest, AuthoredSplineFromContent) {
    const auto doc = platform::ParseJson(R"({"objects": [
        {"name": "Road", "position": [0, 0, 5], "components": [
            {"type": "PathCreator", "pathWidht": 6,
             "editorData": {"_bezierPath": {"anchors": [[0,0,0], [0,0,40], [20,0,80]]},
                            "vertexPathMinVertexSpacing": 1}}]},
        {"name": "Stored", "components": [
            {"type": "PathCreator",
             "editorData": {"_bezierPath": {"points": [[0,0,0], [0,0,10], [0,0,30], [0,0,40]],
                                            "space": "xyz", "controlMode": "Free",
                                            "perAnchorNormalsAngle": [0, 0]}}}]}]})",
                                         "road.json");
    const auto roots = platform::LoadSceneDocument(*engine, doc, "road.json");
    ASSERT_EQ(roots.size(), 2u);
    auto* road = roots[0]->GetComponent<PathCreator>();
    ASSERT_NE(road, nullptr);
    EXPECT_FLOAT_EQ(road->pathWidht, 6.f);
    EXPECT_EQ(road->bezierPath().NumAnchorPoints(), 3);
    // The document names no mode for this road, so Automatic is what a spline given by anchors
    // alone receives. The stored spline below keeps the Free it names.
    EXPECT_EQ(road->bezierPath().controlMode, BezierPath::ControlMode::Automatic);
    ExpectNear(road->path()->GetPoint(0), {0, 0, 5});
    // The last anchor (20, 0, 80) is shifted by the object's position (0, 0, 5).
    ExpectNear(road->path()->GetPoint(road->path()->NumPoints() - 1), {20, 0, 85});

    auto* stored = roots[1]->GetComponent<PathCreator>();
    EXPECT_EQ(stored->bezierPath().controlMode, BezierPath::ControlMode::Free);
    // Four stored points make one segment: ends at z = 0 and 40, with control points at 10 and 30
    // on the same line, so the length is exactly the distance between the ends.
    EXPECT_NEAR(stored->path()->length, 40.f, 1e-3f);
}

TEST_F(PathHolderTest, MalformedSplinesAreContentErrorsNamingTheField) {
    struct Case {
        std::string spline;
        const char* path;
        std::string says;  // empty: any message
    };
    // Points 1 unit apart along z: `anchors` of them, or a stored spline of `segments`.
    auto anchors = [](int count) {
        std::string list;
        for (int i = 0; i < count; ++i) list += (i ? ", [0,0," : "[0,0,") + std::to_string(i) + "]";
        return R"({"anchors": [)" + list + "]}";
    };
    // Each segment adds three points to the first one, so points(1001) writes 3 * 1001 + 1 = 3004
    // of them. They span only 3003 units, which keeps the length limit out of the way of the
    // segment limit.
    auto points = [](int segments) {
        std::string list;
        for (int i = 0; i <= 3 * segments; ++i)
            list += (i ? ", [0,0," : "[0,0,") + std::to_string(i) + "]";
        return R"({"points": [)" + list + "]}";
    };
    // Five stored points fit no whole number of segments, since one takes 4 and two take 7. The
    // anchors that turn back measure 60 + 100060 = 100120 units, so length is counted along the
    // path and not between its ends.
    const Case cases[] = {
        {R"({"anchors": [[0,0,0]]})", "/objects/0/components/0/editorData/_bezierPath/anchors",
         ""},
        {R"({"points": [[0,0,0], [0,0,1], [0,0,2], [0,0,3], [0,0,4]]})",
         "/objects/0/components/0/editorData/_bezierPath/points", ""},
        {R"({"space": "xyzw"})", "/objects/0/components/0/editorData/_bezierPath/space", ""},
        {R"({"anchors": [[0,0,0], "north"]})",
         "/objects/0/components/0/editorData/_bezierPath/anchors/1", ""},
        // Longer or finer than any road is built along: the sidewalks would outgrow a collider.
        {R"({"anchors": [[0,0,0], [0,0,60], [0,0,-100000]]})",
         "/objects/0/components/0/editorData/_bezierPath/anchors",
         "a path may be at most 10000 units long, this one is about 100120"},
        {R"({"points": [[0,0,0], [0,0,4000], [0,0,8000], [0,0,12000]]})",
         "/objects/0/components/0/editorData/_bezierPath/points",
         "a path may be at most 10000 units long, this one is about 12000"},
        {anchors(1002), "/objects/0/components/0/editorData/_bezierPath/anchors",
         "a path may have at most 1001 anchor points, got 1002"},
        {points(1001), "/objects/0/components/0/editorData/_bezierPath/points",
         "a path may have at most 1000 segments, got 1001"},
    };
    for (const Case& c : cases) {
        // The generated lists run to thousands of characters, so the trace is cut short.
        SCOPED_TRACE(c.spline.substr(0, 200));
        // The spline is always placed in the first component of the first object, which is why the
        // expected paths share one prefix.
        const std::string text = std::string(R"({"objects": [{"name": "Road", "components": [
            {"type": "PathCreator", "editorData": {"_bezierPath": )") + c.spline + "}}]}]}";
        try {
            platform::LoadSceneDocument(*engine, platform::ParseJson(text, "bad.json"), "bad.json");
            ADD_FAILURE() << "loaded";
        } catch (const platform::ContentError& e) {
            EXPECT_EQ(e.file(), "bad.json");
            EXPECT_EQ(e.jsonPath(), c.path);
            if (!c.says.empty()) {
                EXPECT_EQ(e.message(), c.says);
            }
        }
    }
}

TEST_F(PathHolderTest, SubscribersMayBeDestroyedWithoutUnsubscribing) {
    Notification n;
    Listener& gone = engine->CreateGameObject("Gone").AddComponent<Listener>();
    Listener& stays = engine->CreateGameObject("Stays").AddComponent<Listener>();
    // The handler holds a reference to its own component, so calling it after that component is
    // destroyed would touch freed memory. The notification has to drop it unasked.
    n.Subscribe(gone, [&gone] { ++gone.calls; });
    n.Subscribe(stays, [&stays] { ++stays.calls; });
    engine->DestroyImmediate(&gone.gameObject());
    n.Invoke();
    EXPECT_EQ(stays.calls, 1);
    engine->DestroyImmediate(&stays.gameObject());
    // The list must read as empty although neither listener ever unsubscribed.
    EXPECT_FALSE(n.HasSubscribers());
    n.Invoke();  // nothing left to call
}

TEST_F(PathHolderTest, HandlersMayChangeTheListWhileItRuns) {
    Notification n;
    Listener& a = engine->CreateGameObject("A").AddComponent<Listener>();
    Listener& b = engine->CreateGameObject("B").AddComponent<Listener>();
    // a unsubscribes itself and subscribes b: b first runs on the next call.
    n.Subscribe(a, [&] {
        ++a.calls;
        // The handler goes on to use its captures n and b after removing itself, so the running
        // function must outlive its own entry in the list.
        n.Unsubscribe(a);
        n.Subscribe(b, [&] { ++b.calls; });
    });
    n.Invoke();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 0);
    n.Invoke();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    // A copy of the holder of a notification gets none of its subscribers.
    Notification copy = n;
    EXPECT_FALSE(copy.HasSubscribers());
    // Copying leaves the source's list alone: b, added during the first call, is still subscribed
    // there.
    EXPECT_TRUE(n.IsSubscribed(b));
}

}  // namespace
}  // namespace twinblade::testing
