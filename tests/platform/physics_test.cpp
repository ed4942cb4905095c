// Physics on Bullet: trigger enter/stay/exit as bodies move through volumes, notifications after
// destroy / disable, the kinematic switch, explosion force, sphere sweeps and the other queries,
// triggers on child colliders, mesh colliders and content bindings.
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/primitives.h"
#include "platform/render.h"

using namespace platform;

namespace {

// One trigger notification as a recorder saw it. The object's name is kept as a string, so a
// notice stays readable after that object is destroyed, and the defaulted comparison lets a test
// match a whole journal against an expected list.
struct Notice {
    int step;
    std::string receiver;  // label of the recording component
    std::string kind;      // "enter", "stay", "exit"
    std::string other;     // name of the other collider's object
    bool operator==(const Notice&) const = default;
};
using Journal = std::vector<Notice>;
// GoogleTest finds this by argument-dependent lookup, so a failed journal comparison prints lines
// such as "3 zone exit Ball" instead of raw bytes.
void PrintTo(const Notice& n, std::ostream* os) {
    *os << n.step << " " << n.receiver << " " << n.kind << " " << n.other;
}

// Writes every trigger notification it receives into a shared journal.
class TriggerRecorder : public Component {
  public:
    // The recorder owns neither the journal nor the step counter; both must outlive the component.
    // Recorders share one journal, which therefore also keeps the order of notices between
    // different receivers.
    TriggerRecorder(Journal* journal, const int* step, std::string label)
        : _journal(journal), _step(step), _label(std::move(label)) {}
    void OnTriggerEnter(Collider& other) override { Note("enter", other); }
    void OnTriggerStay(Collider& other) override { Note("stay", other); }
    void OnTriggerExit(Collider& other) override { Note("exit", other); }

  private:
    void Note(const char* kind, Collider& other) {
        // The step is read through the pointer at the moment of delivery, so a notice carries the
        // number of the step that sent it and not the one in which the recorder was made.
        _journal->push_back({*_step, _label, kind, other.name()});
    }
    Journal* _journal;
    const int* _step;
    std::string _label;
};

// Does something to the first collider that enters.
class OnEnterDo : public Component {
  public:
    enum class Action { Destroy, DestroyImmediate, Deactivate, DisableCollider };
    explicit OnEnterDo(Action a) : _action(a) {}
    void OnTriggerEnter(Collider& other) override {
        // Later enters are ignored. With two balls entering in one step, without this guard the
        // zone would remove both and there would be no surviving partner to compare with.
        if (_done) return;
        _done = true;
        switch (_action) {
            case Action::Destroy:
                platform::Destroy(&other.gameObject());
                break;
            case Action::DestroyImmediate:
                platform::DestroyImmediate(&other.gameObject());
                break;
            case Action::Deactivate:
                other.gameObject().SetActive(false);
                break;
            case Action::DisableCollider:
                other.SetEnabled(false);
                break;
        }
    }

  private:
    Action _action;
    bool _done = false;
};

// A closed box mesh of the given size whose centre sits at `centre` in its own space.
MeshPtr BoxMesh(const Vector3& size, const Vector3& centre) {
    auto m = std::make_shared<Mesh>();
    const Vector3 h = size * 0.5f;
    // The low three bits of i choose the side on x, y and z. For size (1, 4, 4) around the origin,
    // i = 5 is binary 101 and gives the corner (0.5, -2, 2). The triangle list below relies on
    // this numbering.
    for (int i = 0; i < 8; ++i)
        m->vertices.push_back(
            centre + Vector3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z));
    // Twelve triangles, two to a face, in the order -z, +z, -y, +y, -x, +x. They are wound so that
    // the cross product of the first two edges points outwards: 0, 2, 1 goes up and then right on
    // the back face, which gives -z.
    m->subMeshes.push_back({0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
    return m;
}

// The helpers build objects before the first step and then advance the engine in whole fixed
// steps, while recorders write into the shared journal. Step numbers start at 1 and keep counting
// when a test clears the journal.
class PhysicsTest : public ::testing::Test {
  protected:
    // One fixed step (0.02 s) per frame.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            // Counted before the engine runs, so notifications sent during the first step are
            // labelled 1. Code that predicts the coming step therefore uses step + 1.
            ++step;
            engine.Step(0.02f);
        }
    }
    GameObject& Object(const std::string& name, const Vector3& position,
                       Transform* parent = nullptr) {
        GameObject& g = engine.CreateGameObject(name, parent);
        g.transform().localPosition = position;  // under a parent: relative to it
        return g;
    }
    BoxCollider& AddBox(GameObject& g, const Vector3& size, bool trigger = false) {
        auto& b = g.AddComponent<BoxCollider>();
        b.size = size;
        // Size and flag are plain fields. Once the collider is in the world, a change to them is
        // seen by queries after the next step, as later tests rely on.
        b.isTrigger = trigger;
        return b;
    }
    SphereCollider& AddSphere(GameObject& g, float radius, bool trigger = false) {
        auto& s = g.AddComponent<SphereCollider>();
        s.radius = radius;
        s.isTrigger = trigger;
        return s;
    }
    // Gravity is off unless asked for, so a dynamic body with no force on it keeps its place or
    // its velocity, and expected positions stay simple arithmetic.
    Rigidbody& AddBody(GameObject& g, bool kinematic, bool gravity = false) {
        auto& rb = g.AddComponent<Rigidbody>();
        rb.SetIsKinematic(kinematic);
        rb.useGravity = gravity;
        return rb;
    }
    // The label names the receiver and the object's name appears as the other side, so tests use
    // lower-case labels and capitalised names to tell the two apart.
    TriggerRecorder& Record(GameObject& g, const std::string& label) {
        return g.AddComponent<TriggerRecorder>(&journal, &step, label);
    }
    // The notices one receiver got, in order.
    Journal Of(const std::string& receiver) const {
        Journal out;
        for (const Notice& n : journal)
            if (n.receiver == receiver) out.push_back(n);
        return out;
    }

    // Journal and step are declared before the engine, so they are destroyed after it. Recorders
    // living in the engine's objects hold pointers to both, and those must stay valid while the
    // engine tears its objects down.
    Journal journal;
    int step = 0;
    Engine engine;
    // A reference into the engine's own service, so it has to be initialised after the engine and
    // must not be used once the engine is gone.
    PhysicsWorld& world = engine.Service<PhysicsWorld>();
};

// Checks that `notices` (of one receiver about one other) read enter, a stay in every following
// step, then exit, and nothing else; returns the steps of the enter and of the exit.
std::pair<int, int> ExpectEnterStaysExit(const Journal& notices) {
    EXPECT_GE(notices.size(), 3u);
    // The ASSERT macros need a function returning void, so the size is checked softly and the
    // function leaves by hand; front() and back() on an empty journal would be undefined. The -1
    // steps are never recorded, so callers that look up positions get 0 from the map and fail
    // their range checks.
    if (notices.size() < 3) return {-1, -1};
    EXPECT_EQ(notices.front().kind, "enter");
    EXPECT_EQ(notices.back().kind, "exit");
    // The first and last notices are left out: for enter 13, stays 14 to 27 and exit 28, this
    // covers the stays. Comparing each step with the one before catches both a skipped step and a
    // doubled notice.
    for (size_t i = 1; i + 1 < notices.size(); ++i) {
        EXPECT_EQ(notices[i].kind, "stay") << "notice " << i;
        EXPECT_EQ(notices[i].step, notices[i - 1].step + 1) << "one notice per step, notice " << i;
    }
    // The exit belongs to the step right after the last stay. A late exit, or one in the same step
    // as a stay, fails here.
    EXPECT_EQ(notices.back().step, notices[notices.size() - 2].step + 1);
    return {notices.front().step, notices.back().step};
}

// --- a body moving through a trigger ------------------------------------------------------------

enum class Mover {
    DynamicBody,
    KinematicByTransform,
    KinematicByMovePosition,
    BodilessByTransform
};

struct PassCase {
    const char* name;
    Mover mover;
    bool moverIsTrigger;  // else the zone is the trigger
};

class TriggerPassTest : public PhysicsTest, public ::testing::WithParamInterface<PassCase> {};

// Both objects record, so the run checks that the trigger and the solid collider hear the same
// crossing. The ball starts at x = -2 and covers 0.1 m a step, so 40 steps bring it to x = 2, well
// clear of the cube on the far side.
TEST_P(TriggerPassTest, EnterThenAStayEachStepThenExitOnBothSides) {
    const PassCase& c = GetParam();
    // A 1 m cube at the origin and a ball of radius 0.25 crossing it along x at 5 m/s.
    GameObject& zone = Object("Zone", {0.f, 0.f, 0.f});
    // Exactly one of the two is the trigger, so the flag is inverted here and passed as it is to
    // the ball.
    AddBox(zone, Vector3(1.f), !c.moverIsTrigger);
    Record(zone, "zone");
    GameObject& ball = Object("Ball", {-2.f, 0.f, 0.f});
    AddSphere(ball, 0.25f, c.moverIsTrigger);
    Record(ball, "ball");
    // Stays null for the collider without a body; the loop touches it for MovePosition alone, and
    // that case has made a body.
    Rigidbody* rb = nullptr;
    if (c.mover == Mover::DynamicBody) {
        rb = &AddBody(ball, false);
        rb->SetVelocity({5.f, 0.f, 0.f});
    } else if (c.mover != Mover::BodilessByTransform) {
        rb = &AddBody(ball, true);
    }

    std::map<int, float> xAtStep;  // where the ball was when each step's overlaps were found
    for (int i = 0; i < 40; ++i) {
        const Vector3 p = ball.transform().position();
        // A dynamic body is moved after the step's overlaps are found, so they belong to its
        // position before the step. The other movers are placed first and count at their new
        // position. Either way the first overlap is at x = -0.7: in step 14 for the dynamic ball
        // and step 13 for the rest.
        xAtStep[step + 1] = c.mover == Mover::DynamicBody ? p.x : p.x + 0.1f;
        if (c.mover == Mover::KinematicByTransform || c.mover == Mover::BodilessByTransform)
            ball.transform().SetPosition(p + Vector3(0.1f, 0.f, 0.f));
        else if (c.mover == Mover::KinematicByMovePosition)
            rb->MovePosition(p + Vector3(0.1f, 0.f, 0.f));
        Steps(1);
    }
    // Confirms that the mover really travelled the whole way; a ball that stuck to the cube would
    // otherwise show up as a confusing missing exit.
    EXPECT_NEAR(ball.transform().position().x, 2.f, 1e-3f);

    for (const char* side : {"zone", "ball"}) {
        SCOPED_TRACE(side);
        const Journal notices = Of(side);
        for (const Notice& n : notices)
            EXPECT_EQ(n.other, side == std::string("zone") ? "Ball" : "Zone");
        auto [enter, exit] = ExpectEnterStaysExit(notices);
        // Overlap while |x| < 0.75 (half the cube plus the radius).
        EXPECT_GT(xAtStep[enter], -0.75f - 1e-3f);
        // Positions fall on a 0.1 m grid, so the first overlap is expected at -0.7. The bound
        // leaves room for one step of delay and no more.
        EXPECT_LT(xAtStep[enter], -0.55f);
        EXPECT_GT(xAtStep[exit], 0.70f);
        // The first clear position on the grid is 0.8. The upper bound is the edge of the overlap
        // plus one step of travel, so an exit sent a step late fails.
        EXPECT_LT(xAtStep[exit], 0.75f + 0.1f + 1e-3f);
    }
    // After the exit the world must forget the pair. A pair left behind would count as still
    // overlapping and spoil the next enter.
    EXPECT_EQ(world.triggerPairCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Movers, TriggerPassTest,
    ::testing::Values(PassCase{"DynamicBodyIntoTriggerZone", Mover::DynamicBody, false},
                      PassCase{"DynamicTriggerThroughSolid", Mover::DynamicBody, true},
                      PassCase{"KinematicByTransform", Mover::KinematicByTransform, true},
                      PassCase{"KinematicByMovePosition", Mover::KinematicByMovePosition, false},
                      PassCase{"ColliderWithoutBodyMovedByHand", Mover::BodilessByTransform, true}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, SolidPairsWithoutATriggerSendNothing) {
    GameObject& floor = Object("Floor", {0.f, -0.5f, 0.f});
    AddBox(floor, {10.f, 1.f, 10.f});
    Record(floor, "floor");
    GameObject& crate = Object("Crate", {0.f, 1.f, 0.f});
    AddBox(crate, Vector3(1.f));
    AddBody(crate, false, true);
    Record(crate, "crate");
    // Two seconds of simulation for a fall of half a metre, so the crate spends most of the run in
    // contact with the floor. The empty journal is thus not merely due to the two never touching.
    Steps(100);
    EXPECT_TRUE(journal.empty());
    // ...and the crate came to rest on the floor.
    EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.03f);
}

// --- one notice per pair per step, and none after a destroy -----------------------------------

TEST_F(PhysicsTest, ABodyWithTwoCollidersInOneTriggerGetsOneNoticePerColliderPerStep) {
    GameObject& zone = Object("Zone", {0.f, 0.f, 0.f});
    AddBox(zone, Vector3(4.f), true);
    Record(zone, "zone");
    GameObject& cart = Object("Cart", {0.f, 0.f, 0.f});
    // The body sits on the parent, which has no collider, and the boxes on the children. The
    // cart's recorder therefore hears through its body, while the zone is told about the child
    // colliders by name.
    AddBody(cart, true);
    Record(cart, "cart");
    GameObject& front = Object("Front", {0.5f, 0.f, 0.f}, &cart.transform());
    AddBox(front, Vector3(0.5f));
    GameObject& back = Object("Back", {-0.5f, 0.f, 0.f}, &cart.transform());
    AddBox(back, Vector3(0.5f));
    // Both boxes touch the zone over several contact points each.
    Steps(5);
    // Keyed by step, receiver and other name, so a notice sent twice in one step, for instance
    // once for each contact point, shows up as a count above the expected one.
    std::map<std::tuple<int, std::string, std::string>, int> count;
    for (const Notice& n : journal) ++count[{n.step, n.receiver, n.other}];
    // The zone hears once a step about each collider; the cart's object hears about the zone
    // once a step for each collider of its own.
    for (int s = 1; s <= 5; ++s) {
        SCOPED_TRACE(s);
        const char* kind = s == 1 ? "enter" : "stay";
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((count[{s, "zone", "Front"}]), 1);
        EXPECT_EQ((count[{s, "zone", "Back"}]), 1);
        EXPECT_EQ((count[{s, "cart", "Zone"}]), 2);
        for (const Notice& n : journal)
            if (n.step == s) {
                EXPECT_EQ(n.kind, kind);
            }
    }
    // Four notices a step, two to the zone and two to the cart, over five steps. The total rules
    // out notices under keys that the loop does not look at.
    EXPECT_EQ(journal.size(), 20u);
    // Pairs are kept by collider and not by body, so one cart in one zone makes two.
    EXPECT_EQ(world.triggerPairCount(), 2u);
}

struct RemovalCase {
    const char* name;
    OnEnterDo::Action action;
    // Decides what the zone hears in the following step: a destroyed ball simply vanishes from its
    // notices, while a ball that is switched off but still exists ends with an exit.
    bool partnerGetsExit;  // a collider still alive but switched off leaves with an exit
};

class RemovalInNotificationTest : public PhysicsTest,
                                  public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalInNotificationTest, TheRemovedColliderGetsNoFurtherNotices) {
    const RemovalCase& c = GetParam();
    // Two balls enter the zone in the same step; the zone removes the first one it hears of.
    GameObject& zone = Object("Zone", {0.f, 0.f, 0.f});
    AddBox(zone, Vector3(1.f), true);
    Record(zone, "zone");
    zone.AddComponent<OnEnterDo>(c.action);
    GameObject& a = Object("A", {0.f, 0.f, 0.f});
    AddSphere(a, 0.25f);
    AddBody(a, true);
    Record(a, "a");
    // Slightly off the first ball so the two are distinct, yet both lie well inside the 1 m cube
    // and enter in step 1.
    GameObject& b = Object("B", {0.1f, 0.f, 0.f});
    AddSphere(b, 0.25f);
    AddBody(b, true);
    Record(b, "b");

    Steps(1);
    ASSERT_FALSE(Of("zone").empty());
    // Which ball is reported first is left to the engine, so the names and labels are derived from
    // the journal and the expectations hold for either order.
    const std::string removed = Of("zone").front().other;
    const std::string kept = removed == "A" ? "B" : "A";
    const std::string removedLabel = removed == "A" ? "a" : "b";
    const std::string keptLabel = removed == "A" ? "b" : "a";
    // The zone's enter about the removed ball came first; nothing about it or to it afterwards.
    EXPECT_EQ(Of("zone"), (Journal{{1, "zone", "enter", removed}, {1, "zone", "enter", kept}}));
    // The removed ball misses even its own enter of step 1: it was gone or switched off before its
    // turn came. The surviving ball still gets its enter in that step, so the removal must not cut
    // the delivery short.
    EXPECT_TRUE(Of(removedLabel).empty());
    EXPECT_EQ(Of(keptLabel), (Journal{{1, keptLabel, "enter", "Zone"}}));

    // From here on the journal holds only what steps 2 to 4 send, so the expected lists need not
    // repeat step 1.
    journal.clear();
    Steps(3);
    Journal expectZone;
    if (c.partnerGetsExit) expectZone.push_back({2, "zone", "exit", removed});
    // The zone also hears stays about the surviving ball, so its notices are narrowed to those
    // naming the removed one before comparing.
    Journal zoneAboutRemoved;
    for (const Notice& n : Of("zone"))
        if (n.other == removed) zoneAboutRemoved.push_back(n);
    EXPECT_EQ(zoneAboutRemoved, expectZone);
    EXPECT_TRUE(Of(removedLabel).empty());
    EXPECT_EQ(Of(keptLabel), (Journal{{2, keptLabel, "stay", "Zone"},
                                      {3, keptLabel, "stay", "Zone"},
                                      {4, keptLabel, "stay", "Zone"}}));
    // Only the surviving ball's pair remains. The count also shows that a pair with a removed
    // collider is dropped, with or without an exit.
    EXPECT_EQ(world.triggerPairCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, RemovalInNotificationTest,
    ::testing::Values(RemovalCase{"Destroy", OnEnterDo::Action::Destroy, false},
                      RemovalCase{"DestroyImmediate", OnEnterDo::Action::DestroyImmediate, false},
                      RemovalCase{"Deactivate", OnEnterDo::Action::Deactivate, true},
                      RemovalCase{"DisableCollider", OnEnterDo::Action::DisableCollider, true}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, DisablingAColliderBetweenStepsSendsAnExitToItsPartnerOnly) {
    GameObject& zone = Object("Zone", {0.f, 0.f, 0.f});
    AddBox(zone, Vector3(1.f), true);
    Record(zone, "zone");
    GameObject& ball = Object("Ball", {0.f, 0.f, 0.f});
    SphereCollider& sphere = AddSphere(ball, 0.25f);
    AddBody(ball, true);
    Record(ball, "ball");
    Steps(2);
    journal.clear();
    sphere.SetEnabled(false);
    Steps(2);
    // The whole journal is compared, so this covers three points: the exit comes in step 3, step 4
    // is silent, and the disabled ball itself is told nothing.
    EXPECT_EQ(journal, (Journal{{3, "zone", "exit", "Ball"}}));
    // Switched back on inside the zone: a fresh enter.
    journal.clear();
    sphere.SetEnabled(true);
    Steps(1);
    // The overlap starts over with an enter on both sides and no stay, though neither object has
    // moved. Comparing the whole journal also fixes the order, the zone's notice before the
    // ball's.
    EXPECT_EQ(journal, (Journal{{5, "zone", "enter", "Ball"}, {5, "ball", "enter", "Zone"}}));
}

TEST_F(PhysicsTest, AnExceptionInANotificationIsLoggedAndTheOthersStillArrive) {
    // Shares the zone with a recorder, so the test covers both a component on the same object and
    // one on the other side of the pair.
    class Thrower : public Component {
      public:
        void OnTriggerEnter(Collider&) override { throw std::runtime_error("boom"); }
    };
    GameObject& zone = Object("Zone", {0.f, 0.f, 0.f});
    AddBox(zone, Vector3(1.f), true);
    zone.AddComponent<Thrower>();
    Record(zone, "zone");
    GameObject& ball = Object("Ball", {0.f, 0.f, 0.f});
    AddSphere(ball, 0.25f);
    AddBody(ball, true);
    Record(ball, "ball");
    // Has to exist before the step that throws, since it is the record of what was logged during
    // it.
    LogCapture log;
    Steps(1);
    EXPECT_TRUE(log.Contains(LogType::Error, "boom"));
    EXPECT_EQ(Of("zone"), (Journal{{1, "zone", "enter", "Ball"}}));
    EXPECT_EQ(Of("ball"), (Journal{{1, "ball", "enter", "Zone"}}));
}

// --- triggers on child colliders ---------------------------------------------------------------

TEST_F(PhysicsTest, ATriggerOnAChildNotifiesTheChildAndTheObjectOfItsBody) {
    // A runner with a kinematic body; its blade, a child, carries the trigger.
    GameObject& runner = Object("Runner", {0.f, 0.f, -3.f});
    AddBody(runner, true);
    Record(runner, "runner");
    GameObject& arm = Object("Arm", {0.f, 1.f, 0.f}, &runner.transform());  // no collider
    GameObject& blade = Object("Blade", {0.5f, 0.f, 0.f}, &arm.transform());
    auto& capsule = blade.AddComponent<CapsuleCollider>();
    capsule.radius = 0.1f;
    capsule.height = 1.f;
    capsule.isTrigger = true;
    Record(blade, "blade");
    Record(arm, "arm");
    GameObject& crate = Object("Crate", {0.5f, 1.f, 0.f});
    AddBox(crate, Vector3(1.f));
    Record(crate, "crate");

    // Sixty steps of 0.1 m take the runner from z = -3 to z = 3. The blade overlaps the crate
    // while |z| is below 0.6, half the crate plus the capsule's radius, so it passes right through
    // and leaves.
    for (int i = 0; i < 60; ++i) {
        runner.transform().Translate({0.f, 0.f, 0.1f}, true);
        Steps(1);
    }
    for (const char* side : {"runner", "blade"}) {
        SCOPED_TRACE(side);
        const Journal n = Of(side);
        for (const Notice& x : n) EXPECT_EQ(x.other, "Crate");
        ExpectEnterStaysExit(n);
    }
    // The runner's journal must equal the blade's in steps, kinds and order once the receiver's
    // label is swapped, so the body's object hears exactly what its child's trigger hears.
    EXPECT_EQ(Of("runner"), [&] {
        Journal j = Of("blade");
        for (auto& n : j) n.receiver = "runner";
        return j;
    }());
    EXPECT_TRUE(Of("arm").empty());  // between the two, not notified
    const Journal c = Of("crate");
    for (const Notice& x : c) EXPECT_EQ(x.other, "Blade");  // the collider, not the body's object
    // The crate hears one notice a step although two objects on the other side are notified; a
    // second would break the run of consecutive steps.
    ExpectEnterStaysExit(c);
    // The blade's collider finds its body two levels up, past the arm, which has neither body nor
    // collider.
    EXPECT_EQ(capsule.attachedRigidbody(), runner.GetComponent<Rigidbody>());
}

TEST_F(PhysicsTest, CollidersOfOneBodyNeverNotifyEachOther) {
    GameObject& runner = Object("Runner", {0.f, 0.f, 0.f});
    AddBox(runner, Vector3(1.f));
    AddBody(runner, true);
    Record(runner, "runner");
    GameObject& aura = Object("Aura", {0.f, 0.f, 0.f}, &runner.transform());
    // A radius of 2 m encloses the whole runner box, so the two overlap from the first step. The
    // silence comes from their sharing the runner's body and not from a gap between them.
    AddSphere(aura, 2.f, true);
    Record(aura, "aura");
    Steps(3);
    EXPECT_TRUE(journal.empty());
}

// --- the kinematic switch ----------------------------------------------------------------------

TEST_F(PhysicsTest, KinematicSwitchStopsAndReleasesABody) {
    GameObject& crate = Object("Crate", {0.f, 10.f, 0.f});
    AddBox(crate, Vector3(1.f));
    Rigidbody& rb = AddBody(crate, true, true);
    Steps(25);
    // An exact comparison: gravity is switched on, but a kinematic body is not integrated, so not
    // even rounding may move it.
    EXPECT_EQ(crate.transform().position(), Vector3(0.f, 10.f, 0.f));

    rb.SetIsKinematic(false);
    Steps(25);  // half a second of free fall: about 1.2 m
    const float y = crate.transform().position().y;
    // The formula gives 8.77 m. Stepping in 0.02 s pieces falls about 5 cm further than the
    // continuous solution, which the tolerance allows for.
    EXPECT_NEAR(y, 10.f - 0.5f * 9.81f * 0.5f * 0.5f, 0.15f);
    EXPECT_LT(rb.velocity().y, -4.f);

    rb.SetIsKinematic(true);  // stops at once, where it is
    EXPECT_EQ(rb.velocity(), Vector3(0.f));
    Steps(10);
    // The body keeps the height at which it was switched, exactly; a leftover velocity would carry
    // it on over these ten steps.
    EXPECT_EQ(crate.transform().position().y, y);

    // Kinematic again, it follows its transform.
    crate.transform().SetPosition({3.f, 4.f, 5.f});
    Steps(1);
    EXPECT_EQ(crate.transform().position(), Vector3(3.f, 4.f, 5.f));
    RaycastHit hit;
    // Checks that the shape in the physics world moved along with the transform: the ray must meet
    // the crate's top at 4 + 0.5, at its new place.
    ASSERT_TRUE(world.Raycast({3.f, 10.f, 5.f}, vec3::down, hit));
    EXPECT_NEAR(hit.point.y, 4.5f, 1e-3f);
}

TEST_F(PhysicsTest, KinematicSwitchInsideANotificationThrowsTheObstacle) {
    // What the runner does to an obstacle it hits: dynamic at once, then a velocity.
    class KnockAway : public Component {
      public:
        void OnTriggerEnter(Collider& other) override {
            Rigidbody* rb = other.attachedRigidbody();
            rb->SetIsKinematic(false);
            rb->SetVelocity(Vector3(0.f, 1.f, 1.f) * 33.f);
        }
    };
    GameObject& runner = Object("Runner", {0.f, 0.f, 0.f});
    AddBox(runner, Vector3(1.f), true);
    AddBody(runner, true);
    runner.AddComponent<KnockAway>();
    GameObject& obstacle = Object("Obstacle", {0.f, 0.f, 0.5f});
    AddBox(obstacle, Vector3(1.f));
    Rigidbody& rb = AddBody(obstacle, true, true);
    // The enter arrives in step 1, and the body turns dynamic while that notification is still
    // being handled. The displacement is measured one step later, when the new velocity has been
    // applied for one whole step.
    Steps(1);
    EXPECT_FALSE(rb.isKinematic());
    Steps(1);
    const Vector3 p = obstacle.transform().position();
    // One step at 33 m/s is 0.66 m, so z goes from 0.5 to 1.16. Gravity changes y by about 4 mm in
    // that time, inside the tolerance used for it.
    EXPECT_NEAR(p.z, 0.5f + 33.f * 0.02f, 0.02f);
    EXPECT_NEAR(p.y, 33.f * 0.02f, 0.02f);
}

// Everything here is set before the first step, when the simulation has not yet built the bodies.
// Mass, velocity, impulse and the kinematic flag must all be carried over when it does.
TEST_F(PhysicsTest, StateSetBeforeTheBodyIsBuiltIsKept) {
    GameObject& a = Object("A", {0.f, 0.f, 0.f});
    AddSphere(a, 0.5f);
    Rigidbody& ra = AddBody(a, false);
    ra.mass = 2.f;
    ra.SetVelocity({1.f, 0.f, 0.f});
    ra.AddForce({0.f, 0.f, 4.f}, ForceMode::Impulse);  // +2 m/s along z for 2 kg
    GameObject& k = Object("K", {5.f, 0.f, 0.f});
    AddSphere(k, 0.5f);
    Rigidbody& rk = AddBody(k, false, true);
    rk.SetIsKinematic(true);  // before the first step: never falls
    Steps(1);
    EXPECT_NEAR(ra.velocity().x, 1.f, 1e-4f);
    // The impulse of 4 divided by the mass of 2 gives 2 m/s. It must add to the velocity set
    // before it, which still shows as 1 m/s along x.
    EXPECT_NEAR(ra.velocity().z, 2.f, 1e-4f);
    Steps(10);
    EXPECT_EQ(k.transform().position(), Vector3(5.f, 0.f, 0.f));
}

// --- forces ------------------------------------------------------------------------------------

struct ExplosionCase {
    const char* name;
    Vector3 body;  // the explosion is at the origin, radius 10, force 100, upwards modifier `up`
    float up;
    Vector3 expectedDirection;
    // One minus the distance over the radius, and never below zero. At 2.5 m from the centre with
    // radius 10 this is 0.75, so a 2 kg piece gets 100 * 0.75 / 2 = 37.5 m/s.
    float expectedFalloff;
};

class ExplosionTest : public PhysicsTest, public ::testing::WithParamInterface<ExplosionCase> {};

TEST_P(ExplosionTest, PushesAwayFromTheCentreFallingOffLinearlyToTheRadius) {
    const ExplosionCase& c = GetParam();
    GameObject& g = Object("Piece", c.body);
    AddSphere(g, 0.1f);
    Rigidbody& rb = AddBody(g, false);
    rb.mass = 2.f;
    Steps(1);  // built, at rest
    rb.AddExplosionForce(100.f, vec3::zero, 10.f, c.up, ForceMode::Impulse);
    // Read without another step: an impulse changes the velocity at once, so neither gravity nor
    // integration enters the comparison.
    const Vector3 dv = rb.velocity();
    const float expected = 100.f * c.expectedFalloff / 2.f;
    EXPECT_NEAR(Magnitude(dv), expected, 1e-3f);
    // At or beyond the radius the velocity is zero and has no direction to normalise, so only its
    // size is checked there.
    if (expected > 0.f) {
        const Vector3 d = Normalize(dv);
        EXPECT_NEAR(d.x, c.expectedDirection.x, 1e-4f);
        EXPECT_NEAR(d.y, c.expectedDirection.y, 1e-4f);
        EXPECT_NEAR(d.z, c.expectedDirection.z, 1e-4f);
    }
}

// At the centre there is no direction away from the explosion, so straight up is expected. In the
// last case the modifier moves the centre to (0, -5, 0) for the direction: (5, 5, 0) normalised
// gives 0.707 on x and y, while the distance of 5 m still gives a falloff of 0.5.
INSTANTIATE_TEST_SUITE_P(
    Falloff, ExplosionTest,
    ::testing::Values(
        ExplosionCase{"AtTheCentreGoesUp", {0.f, 0.f, 0.f}, 0.f, {0.f, 1.f, 0.f}, 1.f},
        ExplosionCase{"QuarterRadius", {2.5f, 0.f, 0.f}, 0.f, {1.f, 0.f, 0.f}, 0.75f},
        ExplosionCase{"HalfRadius", {0.f, 0.f, -5.f}, 0.f, {0.f, 0.f, -1.f}, 0.5f},
        ExplosionCase{"Diagonal", {3.f, 0.f, 4.f}, 0.f, {0.6f, 0.f, 0.8f}, 0.5f},
        ExplosionCase{"Below", {0.f, -7.5f, 0.f}, 0.f, {0.f, -1.f, 0.f}, 0.25f},
        ExplosionCase{"AtTheRadius", {10.f, 0.f, 0.f}, 0.f, {1.f, 0.f, 0.f}, 0.f},
        ExplosionCase{"Beyond", {0.f, 12.f, 0.f}, 0.f, {0.f, 1.f, 0.f}, 0.f},
        // The modifier lowers the centre for the direction only; the falloff keeps the distance.
        ExplosionCase{
            "UpwardsModifier", {5.f, 0.f, 0.f}, 5.f, {0.70710678f, 0.70710678f, 0.f}, 0.5f}),
    [](const ::testing::TestParamInfo<ExplosionCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(PhysicsTest, ForceModesScaleByMassAndStep) {
    struct Row {
        ForceMode mode;
        // The rows come to 0.05, 0.2, 2.5 and 10 m/s. Force and acceleration are spread over the
        // step and scale with its 0.02 s; mass counts for force and impulse only.
        float expectedDv;  // for a 4 kg body pushed with 10 along x, after one 0.02 s step
    };
    const Row rows[] = {{ForceMode::Force, 10.f / 4.f * 0.02f},
                        {ForceMode::Acceleration, 10.f * 0.02f},
                        {ForceMode::Impulse, 10.f / 4.f},
                        {ForceMode::VelocityChange, 10.f}};
    std::vector<Rigidbody*> bodies;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Ten metres apart, so the balls of radius 0.5 cannot touch and a collision cannot alter
        // the measured velocities.
        GameObject& g = Object("B" + std::to_string(i), {float(i) * 10.f, 0.f, 0.f});
        AddSphere(g, 0.5f);
        Rigidbody& rb = AddBody(g, false);
        rb.mass = 4.f;
        rb.angularDrag = 0.f;
        bodies.push_back(&rb);
    }
    // Builds the bodies first, so the pushes below act on bodies at rest that already have their
    // mass.
    Steps(1);
    for (size_t i = 0; i < std::size(rows); ++i)
        bodies[i]->AddForce({10.f, 0.f, 0.f}, rows[i].mode);
    Steps(1);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_NEAR(bodies[i]->velocity().x, rows[i].expectedDv, 1e-4f) << "row " << i;

    // Torque: an impulse on a 4 kg ball of radius 0.5 (I = 0.4) spins it at 1 / 0.4 rad/s.
    bodies[0]->AddTorque({0.f, 1.f, 0.f}, ForceMode::Impulse);
    EXPECT_NEAR(bodies[0]->angularVelocity().y, 2.5f, 1e-3f);
    bodies[1]->AddTorque({0.f, 0.f, 3.f}, ForceMode::VelocityChange);
    // A velocity change skips the inertia, so the 3 rad/s arrive as given; an impulse of the same
    // size would have given 7.5.
    EXPECT_NEAR(bodies[1]->angularVelocity().z, 3.f, 1e-4f);
}

// --- queries -----------------------------------------------------------------------------------

TEST_F(PhysicsTest, SphereCastAllReturnsEveryHitInOrderWithItsPoint) {
    // Along +x from the origin: a crate at 3, a body's child collider at 6, a wall made of a
    // triangle mesh at 9; a crate off the path and one beyond the distance.
    GameObject& near = Object("Near", {3.f, 0.f, 0.f});
    AddBox(near, Vector3(1.f));
    GameObject& cart = Object("Cart", {6.f, 0.f, 0.f});
    AddBody(cart, true);
    GameObject& cartBox = Object("CartBox", {0.f, 0.f, 0.f}, &cart.transform());
    AddBox(cartBox, Vector3(1.f));
    GameObject& wall = Object("Wall", {9.f, 0.f, 0.f});
    auto& mesh = wall.AddComponent<MeshCollider>();
    mesh.sharedMesh = BoxMesh({1.f, 4.f, 4.f}, vec3::zero);
    GameObject& aside = Object("Aside", {4.5f, 3.f, 0.f});
    AddBox(aside, Vector3(1.f));
    GameObject& far = Object("Far", {30.f, 0.f, 0.f});
    AddBox(far, Vector3(1.f));

    // The crate set aside has its lowest face at y = 2.5, out of reach of a sphere of radius 0.5,
    // and the far one begins at 29.5, beyond the 20 m sweep. That leaves three hits, reported
    // nearest first.
    const auto hits = world.SphereCastAll(vec3::zero, 0.5f, vec3::right, 20.f);
    ASSERT_EQ(hits.size(), 3u);
    const char* names[] = {"Near", "CartBox", "Wall"};
    const float surface[] = {2.5f, 5.5f, 8.5f};
    for (size_t i = 0; i < hits.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(hits[i].collider);
        EXPECT_EQ(hits[i].collider->name(), names[i]);
        EXPECT_NEAR(hits[i].point.x, surface[i], 0.02f);
        EXPECT_NEAR(hits[i].point.y, 0.f, 0.02f);
        // The distance is how far the sphere's centre has travelled at contact and not the
        // distance to the surface: a face at x = 2.5 is met after 2 m.
        EXPECT_NEAR(hits[i].distance, surface[i] - 0.5f, 0.02f);
        EXPECT_NEAR(hits[i].normal.x, -1.f, 1e-3f);
    }
    // A hit names the child's collider but resolves its body to the parent's, so code that pushes
    // what it hit reaches the cart.
    EXPECT_EQ(hits[1].rigidbody(), cart.GetComponent<Rigidbody>());
    EXPECT_EQ(hits[2].transform(), &wall.transform());

    // Layers and triggers filter; a shorter sweep stops early.
    cartBox.layer = LayerMask::NameToLayer("Obstacle");
    near.GetComponent<BoxCollider>()->isTrigger = true;
    Steps(1);  // the trigger flag is taken up at the next step
    auto filtered =
        world.SphereCastAll(vec3::zero, 0.5f, vec3::right, 20.f, ~LayerMask::GetMask({"Obstacle"}),
                            QueryTriggerInteraction::Ignore);
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].collider->name(), "Wall");
    // After 4 m the sphere's front is at x = 4.5, past the first crate at 2.5 and short of the
    // next at 5.5. The first crate is a trigger by now, so the default settings still report
    // triggers.
    EXPECT_EQ(world.SphereCastAll(vec3::zero, 0.5f, vec3::right, 4.f).size(), 1u);
    // The static call has to reach the same world as the member function, and with its defaults it
    // filters neither the layer nor the trigger set up above.
    EXPECT_EQ(Physics::SphereCastAll(vec3::zero, 0.5f, vec3::right, 20.f).size(), 3u);
}

TEST_F(PhysicsTest, SphereCastAllPutsWhatItStartsInFirstAtDistanceZero) {
    // The blade case: the sweep starts inside the object it is cutting.
    GameObject& log = Object("Log", {0.f, 0.f, 0.f});
    AddBox(log, {1.f, 1.f, 1.f});
    GameObject& next = Object("Next", {0.f, 0.f, 4.f});
    AddBox(next, Vector3(1.f));
    const auto hits = world.SphereCastAll({0.f, 0.f, 0.2f}, 0.1f, vec3::forward, 10.f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider->name(), "Log");
    EXPECT_EQ(hits[0].distance, 0.f);
    // Inside an object there is no surface to take a normal from; the result is the reverse of the
    // sweep direction, so callers still get a unit vector pointing back at them.
    EXPECT_EQ(hits[0].normal, -vec3::forward);
    // The contact point may lie anywhere in the box, so only its bounds are checked, with a margin
    // of 1 cm.
    EXPECT_TRUE(Bounds::FromMinMax(Vector3(-0.51f), Vector3(0.51f)).Contains(hits[0].point));
    EXPECT_EQ(hits[1].collider->name(), "Next");
    EXPECT_NEAR(hits[1].point.z, 3.5f, 0.02f);
}

TEST_F(PhysicsTest, RaycastAndOverlapSphereFindWhatTheyShould) {
    GameObject& a = Object("A", {0.f, 0.f, 5.f});
    AddBox(a, Vector3(1.f));
    GameObject& b = Object("B", {0.f, 0.f, 8.f});
    AddSphere(b, 1.f);
    GameObject& c = Object("C", {3.f, 0.f, 0.f});
    AddSphere(c, 0.5f, true);

    RaycastHit hit;
    ASSERT_TRUE(world.Raycast(vec3::zero, vec3::forward, hit));
    EXPECT_EQ(hit.collider->name(), "A");
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.f, 1e-4f);
    // The near face is 4.5 m away, so a limit of 4 m must miss it. The limit counts from the ray's
    // origin to the surface, not to the object's centre.
    EXPECT_FALSE(world.Raycast(vec3::zero, vec3::forward, hit, 4.f));
    EXPECT_FALSE(world.Raycast(vec3::zero, vec3::back, hit));

    // Sorted, so the comparisons do not depend on the order in which the query returns its
    // results.
    auto names = [](const std::vector<Ref<Collider>>& v) {
        std::vector<std::string> out;
        for (auto& r : v) out.push_back(r->name());
        std::sort(out.begin(), out.end());
        return out;
    };
    // From z = 6.5 the box ends 1 m away at 5.5 and the ball begins 0.5 m away at 7. A radius of
    // 1.1 reaches both, and 0.4 reaches neither.
    EXPECT_EQ(names(world.OverlapSphere({0.f, 0.f, 6.5f}, 1.1f)),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names(world.OverlapSphere({0.f, 0.f, 6.5f}, 0.4f)), std::vector<std::string>{});
    // The ball's surface is 0.5 m from the query's centre, inside 0.6. It is a trigger, so the
    // default finds it and the Ignore setting in the next check drops it.
    EXPECT_EQ(names(world.OverlapSphere({2.f, 0.f, 0.f}, 0.6f)), (std::vector<std::string>{"C"}));
    EXPECT_EQ(names(world.OverlapSphere({2.f, 0.f, 0.f}, 0.6f, kAllLayers,
                                        QueryTriggerInteraction::Ignore)),
              std::vector<std::string>{});
}

// --- mesh colliders, reshaping ------------------------------------------------------------------

TEST_F(PhysicsTest, AConvexPieceFallsOntoATriangleMeshFloorAndRestsOnIt) {
    GameObject& floor = Object("Floor", {0.f, 0.f, 0.f});
    auto& floorMesh = floor.AddComponent<MeshCollider>();
    // One metre thick and centred at -0.5, so the floor's top lies at y = 0 and resting heights
    // can be read directly from it.
    floorMesh.sharedMesh = BoxMesh({20.f, 1.f, 20.f}, {0.f, -0.5f, 0.f});
    // A sliced piece: its mesh sits above its object's origin, as an upper half does; the
    // collider added to it takes the mesh of its MeshFilter.
    GameObject& piece = Object("Piece", {0.f, 3.f, 0.f});
    piece.AddComponent<MeshFilter>().sharedMesh = BoxMesh({1.f, 0.5f, 1.f}, {0.f, 0.25f, 0.f});
    auto& hull = piece.AddComponent<MeshCollider>();
    // The mesh is taken over when the collider is added, so the MeshFilter must already be there
    // with its mesh set.
    EXPECT_EQ(hull.sharedMesh, piece.GetComponent<MeshFilter>()->sharedMesh);
    hull.convex = true;
    Rigidbody& rb = AddBody(piece, false, true);
    Steps(150);
    EXPECT_NEAR(piece.transform().position().y, 0.f, 0.03f);   // its mesh's bottom on the floor
    EXPECT_GT(Dot(piece.transform().up(), vec3::up), 0.999f);  // did not tip over
    // The piece's mesh spans 0 to 0.5 above its origin. The centre of mass must follow the shape
    // to 0.25; were it left at the origin, the piece would balance differently.
    EXPECT_NEAR(rb.worldCenterOfMass().y, 0.25f, 0.03f);
}

// A dome of a detailed sphere (thousands of points, as a sliced piece of a round object has):
// its hull, made of far fewer points, still reaches the mesh's surface on every side, and the
// dome falls and rests on its flat face.
TEST_F(PhysicsTest, AHullOfThousandsOfPointsKeepsItsMeshsShapeAndRestsOnItsFlatFace) {
    auto dome = std::make_shared<Mesh>(Primitives::Sphere(0.5f, 4));
    // Clamping presses the lower half of the sphere onto the plane y = 0. This gives a flat face
    // without changing the indices, with the object's origin at the centre of that face.
    for (Vector3& v : dome->vertices) v.y = std::max(v.y, 0.f);
    // Guards the premise: with a coarse sphere the hull would need no reduction and the checks
    // below would prove nothing.
    ASSERT_GT(dome->vertices.size(), 1000u);
    GameObject& still = Object("Still", {0.f, 0.f, 10.f});
    auto& shape = still.AddComponent<MeshCollider>();
    shape.sharedMesh = dome;
    shape.convex = true;
    Steps(1);
    const Vector3 centre(0.f, 0.f, 10.f);
    for (int a = 0; a < 24; ++a)
        for (float up : {0.05f, 0.3f, 0.6f, 0.9f}) {
            // 0.2618 rad is about 15 degrees, so 24 turns go once round the dome. The four heights
            // aim from just above the rim to well up its side.
            const float turn = float(a) * 0.2618f;
            const Vector3 dir = Normalize(Vector3(std::cos(turn), up, std::sin(turn)));
            RaycastHit hit;
            ASSERT_TRUE(world.Raycast(centre + dir * 3.f, -dir, hit)) << a << " " << up;
            // Each ray is aimed at the sphere's centre from 3 m out, so on a perfect dome it stops
            // at the radius of 0.5. The hull may cut inside the round surface by at most 15 mm.
            EXPECT_NEAR(Distance(hit.point, centre), 0.5f, 0.015f) << a << " " << up;
        }

    GameObject& floor = Object("Floor", {0.f, 0.f, 0.f});
    floor.AddComponent<MeshCollider>().sharedMesh = BoxMesh({20.f, 1.f, 20.f}, {0.f, -0.5f, 0.f});
    GameObject& falling = Object("Falling", {0.f, 2.f, 0.f});
    falling.AddComponent<MeshFilter>().sharedMesh = dome;
    falling.AddComponent<MeshCollider>().convex = true;
    AddBody(falling, false, true);
    Steps(150);
    EXPECT_NEAR(falling.transform().position().y, 0.f, 0.015f);
    EXPECT_GT(Dot(falling.transform().up(), vec3::up), 0.999f);
}

TEST_F(PhysicsTest, ChangedShapeFieldsAndScaleTakeEffectAtTheNextStep) {
    GameObject& post = Object("Post", {0.f, 0.f, 0.f});
    BoxCollider& box = AddBox(post, Vector3(1.f));
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({0.f, 10.f, 0.f}, vec3::down, hit));
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-3f);
    box.size = {1.f, 4.f, 1.f};
    box.center = {0.f, 1.f, 0.f};
    // The new size and centre reach the world in this step. The top is then at 1 + 4 / 2 = 3.
    Steps(1);
    ASSERT_TRUE(world.Raycast({0.f, 10.f, 0.f}, vec3::down, hit));
    EXPECT_NEAR(hit.point.y, 3.f, 1e-3f);
    post.transform().localScale = {1.f, 2.f, 1.f};
    Steps(1);
    ASSERT_TRUE(world.Raycast({0.f, 10.f, 0.f}, vec3::down, hit));
    EXPECT_NEAR(hit.point.y, 6.f, 1e-3f);  // centre 1 * 2 + half height 2 * 2
}

TEST_F(PhysicsTest, AMeshColliderWithoutAMeshOrWithBadIndicesDoesNotCrash) {
    GameObject& empty = Object("Empty", {0.f, 0.f, 0.f});
    empty.AddComponent<MeshCollider>();
    GameObject& broken = Object("Broken", {0.f, 0.f, 3.f});
    auto& mc = broken.AddComponent<MeshCollider>();
    auto mesh = BoxMesh(Vector3(1.f), vec3::zero);
    // The box has eight vertices, so index 99 points at none of them. The bad triangle sits at the
    // end of an otherwise good list, which must remain usable.
    mesh->subMeshes[0].insert(mesh->subMeshes[0].end(), {0, 1, 99});
    mc.sharedMesh = mesh;
    LogCapture log;
    Steps(2);
    EXPECT_TRUE(log.Contains(LogType::Warning, "out of range"));
    RaycastHit hit;
    // The ray passes through the place of the object without a mesh before it meets the broken
    // one, so one query shows that the first has no shape and the second still has one.
    ASSERT_TRUE(world.Raycast({0.f, 0.f, -5.f}, vec3::forward, hit));
    EXPECT_EQ(hit.collider->name(), "Broken");
}

TEST_F(PhysicsTest, ATriangleMeshPastWhatBulletNumbersIsRefusedUntilItShrinks) {
    // One floor quad written over and over: one triangle more than a mesh collider holds. Built
    // as it is, its last triangles' numbers ran into Bullet's part bits and a ray crashed.
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Endless Floor";
    mesh->vertices = {{-5.f, 0.f, -5.f}, {5.f, 0.f, -5.f}, {-5.f, 0.f, 5.f}, {5.f, 0.f, 5.f}};
    mesh->subMeshes.emplace_back();
    std::vector<int32_t>& tris = mesh->subMeshes[0];
    tris.reserve(3 * (MeshCollider::kMaxTriangles + 1));
    const int32_t quad[6] = {0, 2, 1, 1, 2, 3};
    // Even t appends the first triangle of the quad and odd t the second. The loop runs up to and
    // including the limit, which makes the count exactly one more than allowed.
    for (size_t t = 0; t <= MeshCollider::kMaxTriangles; ++t)
        tris.insert(tris.end(), quad + 3 * (t % 2), quad + 3 * (t % 2) + 3);
    GameObject& floor = Object("Floor", {0.f, 0.f, 0.f});
    auto& collider = floor.AddComponent<MeshCollider>();
    collider.sharedMesh = mesh;
    LogCapture log;
    Steps(1);
    EXPECT_TRUE(log.Has(LogType::Error,
                        "MeshCollider on 'Floor': mesh 'Endless Floor' has 2097153 triangles, more "
                        "than a triangle mesh collider can hold (2097152); it collides with "
                        "nothing"));
    RaycastHit hit;
    // Refusal has to hold for all queries, so a ray and an overlap that would both touch the floor
    // must come back empty.
    EXPECT_FALSE(world.Raycast({0.f, 5.f, 0.f}, vec3::down, hit));
    EXPECT_TRUE(world.OverlapSphere({0.f, 0.f, 0.f}, 1.f).empty());

    tris.resize(6);  // the quad once
    // The mesh was shortened in place and the collider still points at the same object, so it has
    // to be told to look at it again.
    collider.Refresh();
    Steps(1);
    ASSERT_TRUE(world.Raycast({0.f, 5.f, 0.f}, vec3::down, hit));
    EXPECT_EQ(hit.collider->name(), "Floor");
    EXPECT_NEAR(hit.point.y, 0.f, 1e-4f);
}

TEST_F(PhysicsTest, DestroyingBodiesAndCollidersEmptiesTheWorld) {
    for (int i = 0; i < 5; ++i) {
        GameObject& g = Object("G" + std::to_string(i), {float(i), 0.f, 0.f});
        AddBox(g, Vector3(0.5f));
        AddBody(g, i % 2 == 0, true);
        GameObject& child = Object("C", {0.f, 1.f, 0.f}, &g.transform());
        AddSphere(child, 0.2f, true);
    }
    Steps(3);
    // Five boxes and five child spheres. The children have no body of their own, so the body count
    // stays at five, kinematic and dynamic alike.
    EXPECT_EQ(world.colliderCount(), 10u);
    EXPECT_EQ(world.bodyCount(), 5u);
    engine.UnloadSceneObjects();
    Steps(1);
    EXPECT_EQ(world.colliderCount(), 0u);
    EXPECT_EQ(world.bodyCount(), 0u);
}

TEST_F(PhysicsTest, RemovingTheBodyLeavesItsCollidersStanding) {
    GameObject& g = Object("Crate", {0.f, 5.f, 0.f});
    AddBox(g, Vector3(1.f));
    Rigidbody& rb = AddBody(g, false, true);
    Steps(10);
    const float y = g.transform().position().y;
    EXPECT_LT(y, 5.f);
    // Removes the component only, and the object stays. Its box must pass from the body to
    // standing on its own at the height it had reached.
    engine.DestroyImmediate(&rb);
    Steps(10);
    // Exactly equal, because with its body gone nothing may move the crate any more.
    EXPECT_EQ(g.transform().position().y, y);
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({0.f, 10.f, 0.f}, vec3::down, hit));
    EXPECT_NEAR(hit.point.y, y + 0.5f, 1e-3f);
}

TEST_F(PhysicsTest, CopiesOfATemplateGetBodiesAndCollidersOfTheirOwn) {
    GameObject& tpl = engine.CreateTemplate("Crate");
    AddBox(tpl, Vector3(1.f));
    Rigidbody& body = tpl.AddComponent<Rigidbody>();
    body.mass = 3.f;
    body.SetIsKinematic(true);
    GameObject& sensor = engine.CreateGameObject("Sensor", &tpl.transform());
    AddSphere(sensor, 1.f, true);
    Steps(1);
    EXPECT_EQ(world.colliderCount(), 0u);  // templates take no part

    GameObject& a = engine.Instantiate(tpl, {0.f, 5.f, 0.f}, kIdentity);
    GameObject& b = engine.Instantiate(tpl, {10.f, 5.f, 0.f}, kIdentity);
    // Changed on one copy only. The other copy staying at its height shows that the two share
    // neither body nor flags with each other.
    b.GetComponent<Rigidbody>()->SetIsKinematic(false);
    b.GetComponent<Rigidbody>()->useGravity = true;
    Record(b, "b");
    GameObject& zone = Object("Zone", {10.f, 4.f, 0.f});
    AddBox(zone, Vector3(1.f));
    Steps(10);
    // Two copies with a box and a sensor each, plus the zone. The template still adds nothing.
    EXPECT_EQ(world.colliderCount(), 5u);
    EXPECT_EQ(world.bodyCount(), 2u);
    EXPECT_EQ(a.transform().position(), Vector3(0.f, 5.f, 0.f));  // kinematic, as authored
    EXPECT_LT(b.transform().position().y, 5.f);                   // its copy falls
    EXPECT_EQ(b.GetComponent<Rigidbody>()->mass, 3.f);
    // The sensor sphere reaches down to y = 4 and the zone's top is at 4.5, so they overlap from
    // the start. The recorder is on the copy's root, which hears its child's trigger through the
    // body.
    ASSERT_FALSE(Of("b").empty());  // the copy's sensor felt the zone below
    EXPECT_EQ(Of("b").front().kind, "enter");
    EXPECT_EQ(Of("b").front().other, "Zone");
}

// --- joints, carried bodies and layers ---------------------------------------------------------

TEST_F(PhysicsTest, AJointHoldsAnArmAtItsAnchorWithinItsLimitsAndLetsGoWithItsBody) {
    GameObject& shoulder = Object("Shoulder", {0.f, 5.f, 0.f});
    AddBox(shoulder, Vector3(0.2f));
    Rigidbody& fixed = AddBody(shoulder, true);
    // The arm sticks out along +x from its pivot at the shoulder; it may swing about z only,
    // 45 degrees either way.
    GameObject& arm = Object("Arm", {0.f, 5.f, 0.f});
    auto& capsule = arm.AddComponent<CapsuleCollider>();
    capsule.radius = 0.1f;
    capsule.height = 1.f;
    capsule.direction = 0;
    // Moves the capsule so that it runs from x = 0.1 to 1.1, leaving the arm's origin, where the
    // joint sits, at its end and not in its middle.
    capsule.center = {0.6f, 0.f, 0.f};
    Rigidbody& body = AddBody(arm, false, true);
    auto& joint = arm.AddComponent<CharacterJoint>();
    joint.connectedBody = &fixed;
    joint.axis = vec3::forward;
    joint.swingAxis = vec3::up;
    joint.lowTwistLimit = -45.f;
    joint.highTwistLimit = 45.f;
    // Zero swing limits lock the other two axes, which leaves the twist about z as the one free
    // turn.
    joint.swing1Limit = joint.swing2Limit = 0.f;
    Steps(1);
    EXPECT_EQ(world.jointCount(), 1u);
    EXPECT_TRUE(joint.isHolding());
    EXPECT_NEAR(Distance(joint.worldConnectedAnchor(), shoulder.transform().position()), 0.f,
                1e-5f);

    float apart = 0.f;
    for (int i = 0; i < 150; ++i) {
        Steps(1);
        // Keeps the largest gap of the whole swing and not just the last one, so a joint that
        // gives way for a moment and recovers still fails.
        apart = std::max(apart, Distance(joint.worldAnchor(), joint.worldConnectedAnchor()));
    }
    EXPECT_LT(apart, 0.01f);
    const Vector3 along = arm.transform().right();
    EXPECT_NEAR(Angle(along, vec3::right), 45.f, 3.f) << "hangs at its limit";
    // A 45 degree angle alone would also fit an arm held upwards; the sign shows that it hangs.
    EXPECT_LT(along.y, 0.f);
    EXPECT_NEAR(along.z, 0.f, 0.01f) << "no turn about the locked axes";

    body.SetIsKinematic(true);
    Steps(1);
    EXPECT_FALSE(joint.isHolding()) << "nothing to hold between two kinematic bodies";
    body.SetIsKinematic(false);
    Steps(1);
    EXPECT_TRUE(joint.isHolding());
    // The connected body goes: the arm falls free, and the joint holds again once it is back.
    fixed.SetEnabled(false);
    Steps(25);
    // With the connected body disabled the joint leaves the world, though its component stays.
    // Half a second of free fall, about 1.2 m, then takes the arm below 4.
    EXPECT_EQ(world.jointCount(), 0u);
    EXPECT_LT(arm.transform().position().y, 4.f);
    fixed.SetEnabled(true);
    Steps(1);
    EXPECT_TRUE(joint.isHolding());
    engine.DestroyImmediate(&shoulder);
    Steps(1);
    EXPECT_EQ(world.jointCount(), 0u);
    // By now the joint's connected body is gone. Destroying the joint after its partner, and
    // stepping once more, must work just as well as the other order.
    engine.DestroyImmediate(&joint);
    Steps(1);
}

TEST_F(PhysicsTest, ADynamicChildBodyMovesOnItsOwnWhateverItsParentDoes) {
    GameObject& parent = Object("Parent", {0.f, 0.f, 0.f});
    GameObject& child = Object("Child", {0.f, 5.f, 0.f}, &parent.transform());
    AddBox(child, Vector3(0.5f));
    AddBody(child, false, true);
    Steps(1);
    for (int i = 1; i <= 20; ++i) {
        // The parent jumps a metre and turns 9 degrees each step. A child that followed its
        // transform as usual would be dragged along, so its world position must be held against
        // the parent's motion.
        parent.transform().localPosition.x = float(i);
        parent.transform().localRotation = Euler(0.f, 9.f * float(i), 0.f);
        Steps(1);
        EXPECT_NEAR(child.transform().position().x, 0.f, 1e-4f) << "step " << i;
        EXPECT_NEAR(child.transform().position().z, 0.f, 1e-4f) << "step " << i;
    }
    EXPECT_LT(child.transform().position().y, 4.5f) << "falling all the while";
    // Moved by hand, it is put there.
    child.transform().localPosition = {0.f, 5.f, 0.f};
    Steps(1);
    // Writing the child's own local position does count, and it is read relative to where the
    // parent is now: at x = 20 and turned by 180 degrees, which puts the child at x = 20, z = 0.
    const Vector3 there = parent.transform().TransformPoint({0.f, 5.f, 0.f});
    EXPECT_NEAR(child.transform().position().x, there.x, 1e-3f);
    EXPECT_NEAR(child.transform().position().z, there.z, 1e-3f);
}

TEST_F(PhysicsTest, AFastThinBodyStopsOnAThinFloorOnlyWhenContinuous) {
    GameObject& floor = Object("Floor", {0.f, 0.f, 0.f});
    auto quad = std::make_shared<Mesh>();
    quad->vertices = {{-5.f, 0.f, -5.f}, {5.f, 0.f, -5.f}, {-5.f, 0.f, 5.f}, {5.f, 0.f, 5.f}};
    quad->subMeshes = {{0, 2, 1, 1, 2, 3}};
    floor.AddComponent<MeshCollider>().sharedMesh = quad;
    for (auto mode : {CollisionDetectionMode::Discrete, CollisionDetectionMode::Continuous}) {
        // The start height matters. With gravity the centre is about 0.11 above the quad after
        // four steps and 0.07 below after five; at neither point does a ball of radius 0.05 touch
        // it, so checks made once per step miss the floor.
        GameObject& pebble = Object("Pebble", {0.f, 0.79f, 0.f});
        AddSphere(pebble, 0.05f);
        Rigidbody& rb = AddBody(pebble, false, true);
        rb.collisionDetectionMode = mode;
        rb.SetVelocity({0.f, -8.f, 0.f});  // 0.16 a step: three radii
        Steps(40);
        if (mode == CollisionDetectionMode::Discrete)
            EXPECT_LT(pebble.transform().position().y, -1.f) << "through the floor";
        else
            EXPECT_NEAR(pebble.transform().position().y, 0.05f, 0.02f) << "on the floor";
        // Cleared away so that the second mode starts from the same empty scene.
        engine.DestroyImmediate(&pebble);
    }
}

TEST_F(PhysicsTest, TheRagdollLayerMeetsOnlyTheRoadAndItself) {
    const int ragdoll = LayerMask::NameToLayer("Ragdoll");
    const int road = LayerMask::NameToLayer("Road");
    GameObject& floor = Object("Floor", {0.f, 0.f, 0.f});
    AddBox(floor, {10.f, 0.2f, 10.f});
    GameObject& roadFloor = Object("RoadFloor", {0.f, -3.f, 0.f});
    roadFloor.layer = road;
    AddBox(roadFloor, {10.f, 0.2f, 10.f});
    // The zone lies in the path of the falling limbs at x = 2, so they do pass through it and
    // would be reported if their layer met its layer.
    GameObject& zone = Object("Zone", {2.f, 1.f, 0.f});
    AddBox(zone, Vector3(2.f), true);
    Record(zone, "zone");
    GameObject& limb = Object("Limb", {2.f, 2.f, 0.f});
    limb.layer = ragdoll;
    AddBox(limb, Vector3(0.4f));
    AddBody(limb, false, true);
    GameObject& other = Object("OtherLimb", {2.f, 4.f, 0.f});
    other.layer = ragdoll;
    AddBox(other, Vector3(0.4f));
    AddBody(other, false, true);
    GameObject& crate = Object("Crate", {-2.f, 2.f, 0.f});
    AddBox(crate, Vector3(0.4f));
    AddBody(crate, false, true);
    Steps(150);
    EXPECT_NEAR(crate.transform().position().y, 0.3f, 0.03f) << "rests on the floor";
    // The road's top is at -2.9 and half the limb is 0.2, which gives -2.7. Coming to rest there
    // means it fell through the upper floor at the same x; the second limb rests another 0.4
    // higher.
    EXPECT_NEAR(limb.transform().position().y, -2.7f, 0.03f) << "only the road stops it";
    EXPECT_NEAR(other.transform().position().y, -2.3f, 0.03f) << "on the other limb";
    // The search is by part of the name, so it catches both limbs. The zone's box also reaches
    // into the floor below it, so the journal is not simply required to be empty.
    for (const Notice& n : Of("zone"))
        EXPECT_EQ(n.other.find("Limb"), std::string::npos) << "no trigger feels a limb";
}

// --- content -----------------------------------------------------------------------------------

TEST_F(PhysicsTest, CollidersAndBodiesLoadFromContent) {
    const Json doc = ParseJson(R"({"name": "Crate", "position": [0, 2, 0], "components": [
        {"type": "BoxCollider", "size": [1, 2, 3], "center": [0, 1, 0], "isTrigger": true},
        {"type": "CapsuleCollider", "radius": 0.2, "height": 1.5, "direction": 2},
        {"type": "Rigidbody", "mass": 3, "isKinematic": true, "useGravity": false}]})",
                               "crate.json");
    // The values are checked on the components before the first step and in the world after it,
    // which shows that loading alone sets the fields and the simulation then accepts them.
    GameObject& g = LoadObjectDocument(engine, doc, "crate.json", nullptr);
    auto* box = g.GetComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size, Vector3(1.f, 2.f, 3.f));
    EXPECT_TRUE(box->isTrigger);
    EXPECT_EQ(g.GetComponent<CapsuleCollider>()->direction, 2);
    auto* rb = g.GetComponent<Rigidbody>();
    EXPECT_TRUE(rb->isKinematic());
    EXPECT_EQ(rb->mass, 3.f);
    Steps(1);
    EXPECT_EQ(world.colliderCount(), 2u);

    // One faulty component each, with the field the error must point to and a piece of the
    // expected text.
    struct Bad {
        const char* json;
        const char* field;
        const char* message;
    };
    const Bad bad[] = {
        {R"({"type": "BoxCollider", "size": [1, -2, 1]})", "size", "size must not be negative"},
        {R"({"type": "SphereCollider", "radius": "big"})", "radius", ""},
        {R"({"type": "CapsuleCollider", "direction": 3})", "direction",
         "direction must be 0 (x), 1 (y) or 2 (z)"},
        {R"({"type": "Rigidbody", "mass": 0})", "mass", "mass must be greater than 0"},
        {R"({"type": "MeshCollider", "convex": 1})", "convex", ""},
        {R"({"type": "CharacterJoint", "swing1Limit": 90})", "swing1Limit",
         "swing1Limit must be between 0 and 85 degrees"},
        {R"({"type": "CharacterJoint", "lowTwistLimit": -200})", "lowTwistLimit",
         "between -180 and 180"},
        {R"({"type": "CharacterJoint", "axis": [0, 0, 0]})", "axis", "axis must not be zero"},
        {R"({"type": "CharacterJoint", "connectedBody": "Nowhere"})", "connectedBody", ""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.json);
        const Json d =
            ParseJson(std::string(R"({"name": "X", "components": [)") + b.json + "]}", "x.json");
        try {
            LoadObjectDocument(engine, d, "x.json", nullptr);
            // Reached only when loading succeeds, which is itself the failure. An exception of
            // another type is not caught below and fails the test too.
            ADD_FAILURE() << "loaded";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "x.json");
            // The path has to name the faulty field, so that someone editing content is led to the
            // value and not just to the file.
            EXPECT_NE(e.jsonPath().find(b.field), std::string::npos) << e.jsonPath();
            EXPECT_NE(e.message().find(b.message), std::string::npos) << e.message();
        }
    }
}

}  // namespace
