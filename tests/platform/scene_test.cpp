// Engine core: the callbacks of a frame in their order, activation through the hierarchy,
// handles after destruction, Instantiate's copies and exceptions escaping callbacks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/loop.h"

using namespace platform;

namespace {

using Journal = std::vector<std::string>;

// Writes "label:Hook" into a journal for every callback it receives.
class Recorder : public Component {
public:
    // The journal pointer is borrowed, so the journal must outlive the component. A copied
    // Recorder carries the same pointer and label, so the original and its copy write identical
    // lines into one journal and only the number of lines tells them apart.
    Recorder(Journal* journal, std::string label) : _journal(journal), _label(std::move(label)) {}

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    void Note(const char* hook) { _journal->push_back(_label + ":" + hook); }
    Journal* _journal;
    std::string _label;
};

// Takes what the journal gathered since the last call.
Journal Drain(Journal& j) {
    // Swapping with an empty vector hands over the lines and leaves the journal empty in one go,
    // so an expectation after a Drain covers just the callbacks that came since the previous one.
    Journal out;
    out.swap(j);
    return out;
}

// The shared fixture builds a new journal and engine for each test. gtest calls SetUp after the
// members are constructed, so the engine already exists when the fixed step is set.
class SceneTest : public ::testing::Test {
protected:
    // Fixed steps once a second, so the short frames of most tests have none; the tests about
    // fixed steps set the usual 0.02 s.
    void SetUp() override { Time::SetFixedDeltaTime(1.f); }
    Recorder& AddRecorder(GameObject& g, const std::string& label) {
        return g.AddComponent<Recorder>(&journal, label);
    }
    // Members are destroyed in reverse order of declaration, so this one has to stay above the
    // engine.
    Journal journal;  // outlives the engine, whose teardown still calls OnDestroy
    Engine engine;
};

// --- the frame ---------------------------------------------------------------------------------

TEST_F(SceneTest, CallbacksOfANewComponentFollowTheFrameOrder) {
    Time::SetFixedDeltaTime(0.02f);
    GameObject& g = engine.CreateGameObject("A");
    AddRecorder(g, "a");
    // Both callbacks run inside AddComponent, before any frame has been stepped; Start waits for
    // the next Step.
    EXPECT_EQ(Drain(journal), (Journal{"a:Awake", "a:OnEnable"}));

    // 0.04 s holds exactly two fixed steps of 0.02 s; Start comes before all of them.
    engine.Step(0.04f);
    EXPECT_EQ(Drain(journal), (Journal{"a:Start", "a:FixedUpdate", "a:FixedUpdate", "a:Update",
                                       "a:LateUpdate"}));

    // The 0.01 s stays in the accumulator. The following 0.01 s brings it to 0.02 s, which is
    // exactly one fixed step.
    engine.Step(0.01f);  // not enough for a fixed step
    EXPECT_EQ(Drain(journal), (Journal{"a:Update", "a:LateUpdate"}));
    engine.Step(0.01f);  // the two halves make one
    EXPECT_EQ(Drain(journal), (Journal{"a:FixedUpdate", "a:Update", "a:LateUpdate"}));

    // Destroy takes effect at the end of the frame: the frame still runs in full first.
    engine.Destroy(&g);
    EXPECT_TRUE(journal.empty());
    // After the last fixed step the accumulator was empty, so this frame only brings it to 0.01 s
    // and no FixedUpdate is expected among the final callbacks.
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"a:Update", "a:LateUpdate", "a:OnDisable", "a:OnDestroy"}));
    engine.Step(0.01f);
    EXPECT_TRUE(journal.empty());
}

TEST_F(SceneTest, ComponentsRunInCreationOrderAndStartBeforeAnyUpdate) {
    GameObject& a = engine.CreateGameObject("A");
    GameObject& b = engine.CreateGameObject("B");
    // The recorder on B is added first although A is the older object. That way the expected order
    // can only come from the creation of the components, not of their objects.
    AddRecorder(b, "b");
    AddRecorder(a, "a");
    Drain(journal);
    engine.Step(0.01f);
    // Each phase goes through all components before the next phase begins, so both Starts come
    // before the first Update.
    EXPECT_EQ(Drain(journal), (Journal{"b:Start", "a:Start", "b:Update", "a:Update", "b:LateUpdate",
                                       "a:LateUpdate"}));
}

TEST_F(SceneTest, FixedStepsAreCappedAndSeeTheFixedDeltaTime) {
    // Records what Time::deltaTime() reads in each kind of callback: the fixed step inside
    // FixedUpdate, the whole frame inside Update. The initial -1 cannot be mistaken for a real
    // frame time if Update never runs.
    struct Probe : Component {
        std::vector<float> fixedDeltas;
        float updateDelta = -1.f;
        void FixedUpdate() override { fixedDeltas.push_back(Time::deltaTime()); }
        void Update() override { updateDelta = Time::deltaTime(); }
    };
    Time::SetFixedDeltaTime(0.02f);
    auto& p = engine.CreateGameObject().AddComponent<Probe>();
    // Without the cap, 1 s / 0.02 s would ask for 50 steps. The cap limits only the fixed steps:
    // Update still sees the full 1 s.
    engine.Step(1.f);  // a long stall: at most maxFixedStepsPerFrame steps, not 50
    EXPECT_EQ(p.fixedDeltas.size(), static_cast<size_t>(engine.options().maxFixedStepsPerFrame));
    for (float d : p.fixedDeltas) EXPECT_FLOAT_EQ(d, 0.02f);
    EXPECT_FLOAT_EQ(p.updateDelta, 1.f);
    p.fixedDeltas.clear();
    // 0.01 s is less than one step, so a FixedUpdate here could only come from time left over from
    // the stall.
    engine.Step(0.01f);  // the backlog was dropped, not carried
    EXPECT_TRUE(p.fixedDeltas.empty());

    Time::SetTimeScale(0.5f);
    // Scaled time is 0.08 * 0.5 = 0.04 s, which makes two steps. A remainder carried from earlier
    // is below 0.02 s and so cannot complete a third. The list was cleared and stayed empty, so
    // its size counts this frame alone.
    engine.Step(0.08f);
    EXPECT_EQ(p.fixedDeltas.size(), 2u);  // 0.04 s of scaled time (plus 0.005 carried)
    EXPECT_FLOAT_EQ(p.updateDelta, 0.04f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.08f);
}

TEST_F(SceneTest, StartRunsOnceAndAwakeOnceWhateverTheToggling) {
    GameObject& g = engine.CreateGameObject("A");
    Recorder& r = AddRecorder(g, "a");
    // OnEnable already ran when the component was added, so disabling it now gives OnDisable at
    // once. Start stays pending until a frame finds the component enabled.
    r.SetEnabled(false);
    engine.Step(0.01f);  // disabled before its first frame: no Start yet
    EXPECT_EQ(Drain(journal), (Journal{"a:Awake", "a:OnEnable", "a:OnDisable"}));

    r.SetEnabled(true);
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"a:OnEnable", "a:Start", "a:Update", "a:LateUpdate"}));

    // A frame passes while the object is inactive and adds nothing to the journal. Each later
    // switch back on brings another OnEnable, whether it came through the object or the component,
    // but neither Awake nor Start repeats.
    g.SetActive(false);
    engine.Step(0.01f);
    g.SetActive(true);
    r.SetEnabled(false);
    r.SetEnabled(true);
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"a:OnDisable", "a:OnEnable", "a:OnDisable", "a:OnEnable",
                                       "a:Update", "a:LateUpdate"}));
}

TEST_F(SceneTest, SetActiveRunsThroughTheHierarchyInHierarchyOrder) {
    GameObject& root = engine.CreateGameObject("Root");
    GameObject& first = engine.CreateGameObject("First", &root.transform());
    GameObject& leaf = engine.CreateGameObject("Leaf", &first.transform());
    GameObject& second = engine.CreateGameObject("Second", &root.transform());
    GameObject& hidden = engine.CreateGameObject("Hidden", &root.transform());
    // Switched off before its recorder is added, because AddComponent on an active object would
    // wake the component immediately.
    hidden.SetActive(false);
    // The element type is deduced from the first entry, which is why only that one spells out
    // std::pair. The recorders are added in hierarchy order, depth first with leaf before second,
    // so the creation order that Update follows is the same here.
    for (auto [g, label] : {std::pair{&root, "root"}, {&first, "first"}, {&leaf, "leaf"},
                            {&second, "second"}, {&hidden, "hidden"}})
        AddRecorder(*g, label);
    // An object that was never active has not woken up.
    EXPECT_EQ(Drain(journal),
              (Journal{"root:Awake", "root:OnEnable", "first:Awake", "first:OnEnable", "leaf:Awake",
                       "leaf:OnEnable", "second:Awake", "second:OnEnable"}));
    engine.Step(0.01f);
    Drain(journal);

    // Only the root's own flag changes, and the objects below follow from it. The hidden object
    // gets no OnDisable since it was never enabled.
    root.SetActive(false);
    EXPECT_EQ(Drain(journal), (Journal{"root:OnDisable", "first:OnDisable", "leaf:OnDisable",
                                       "second:OnDisable"}));
    // activeSelf is the object's own flag and is left alone by the parent; activeInHierarchy also
    // needs the ancestors to be active. Keeping the two apart lets the subtree come back as it
    // was.
    EXPECT_FALSE(leaf.activeInHierarchy());
    EXPECT_TRUE(leaf.activeSelf());
    engine.Step(0.01f);
    EXPECT_TRUE(journal.empty()) << "inactive objects get no Update";

    // Showing a child of a hidden parent changes nothing until the parent shows.
    hidden.SetActive(true);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(hidden.activeInHierarchy());

    // The hidden object's own flag was set while the root was off, so this is the first moment it
    // is active in the hierarchy. It gets Awake before OnEnable, while the others, already awake,
    // get OnEnable only.
    root.SetActive(true);
    EXPECT_EQ(Drain(journal), (Journal{"root:OnEnable", "first:OnEnable", "leaf:OnEnable",
                                       "second:OnEnable", "hidden:Awake", "hidden:OnEnable"}));
    // Only the newly woken component still owes a Start, and it runs ahead of the Updates of
    // components that are older than it.
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal),
              (Journal{"hidden:Start", "root:Update", "first:Update", "leaf:Update", "second:Update",
                       "hidden:Update", "root:LateUpdate", "first:LateUpdate", "leaf:LateUpdate",
                       "second:LateUpdate", "hidden:LateUpdate"}));
}

TEST_F(SceneTest, ComponentsAddedDuringUpdateWakeAtOnceAndStartNextFrame) {
    struct Spawner : Component {
        Journal* journal = nullptr;
        GameObject* target = nullptr;
        bool armed = false;
        void Update() override {
            journal->push_back("spawner:Update");
            if (!armed) return;
            // Disarmed before spawning, so the additions happen in one frame only and the later
            // frames show just the plain Update line.
            armed = false;
            // Both components are added while the engine is in the middle of its Update walk. The
            // walk has to cope with a growing list and leave the newcomers out until the next
            // frame.
            target->AddComponent<Recorder>(journal, "late");
            GameObject& fresh = gameObject().engine().CreateGameObject("Fresh");
            fresh.AddComponent<Recorder>(journal, "fresh");
        }
    };
    GameObject& host = engine.CreateGameObject("Host");
    AddRecorder(host, "host");
    auto& s = engine.CreateGameObject("Spawner").AddComponent<Spawner>();
    s.journal = &journal;
    s.target = &host;
    engine.Step(0.01f);
    Drain(journal);
    // Armed only after a first frame, so the host's Start is out of the way and the armed frame
    // shows nothing but updates and the spawned components.
    s.armed = true;
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal),
              (Journal{"host:Update", "spawner:Update", "late:Awake", "late:OnEnable", "fresh:Awake",
                       "fresh:OnEnable", "host:LateUpdate"}));
    // Update follows the creation of components across objects: "late" sits on the host, the
    // oldest object, yet runs after the spawner because it was added later.
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal),
              (Journal{"late:Start", "fresh:Start", "host:Update", "spawner:Update", "late:Update",
                       "fresh:Update", "host:LateUpdate", "late:LateUpdate", "fresh:LateUpdate"}));
}

// --- handles and destruction -------------------------------------------------------------------

TEST_F(SceneTest, RefReadsNullFromTheEndOfTheFrameOfDestroyOn) {
    // Destroys its target in Update and reports what the handles read for the rest of the frame.
    struct Killer : Component {
        // One handle to the object and one to a component on it, so the test covers both going
        // null when the object is destroyed.
        Ref<GameObject> target;
        Ref<Recorder> targetRecorder;
        std::vector<std::string> seen;
        bool fire = false;
        void Update() override {
            if (!fire) return;
            fire = false;
            // Destroy only queues the object, so the handle read on the next line still finds it.
            gameObject().engine().Destroy(target.get());
            seen.push_back(target ? "update:alive" : "update:null");
        }
        void LateUpdate() override {
            // Silent until Update has fired, which keeps the warm-up frame out of the list. With a
            // single frame after firing, the list ends with exactly two entries.
            if (!seen.empty()) seen.push_back(targetRecorder ? "late:alive" : "late:null");
        }
    };
    GameObject& victim = engine.CreateGameObject("Victim");
    GameObject& child = engine.CreateGameObject("Child", &victim.transform());
    Recorder& rec = AddRecorder(victim, "victim");
    Ref<GameObject> victimRef(victim);
    Ref<GameObject> childRef(child);
    Ref<Recorder> recRef(rec);
    Ref<Transform> transformRef(victim.transform());
    // Created after the victim's recorder, so the victim's Update runs before the kill. Its
    // LateUpdate still runs afterwards in the same frame.
    auto& k = engine.CreateGameObject("Killer").AddComponent<Killer>();
    k.target = victimRef;
    k.targetRecorder = recRef;
    engine.Step(0.01f);
    Drain(journal);

    k.fire = true;
    engine.Step(0.01f);
    EXPECT_EQ(k.seen, (std::vector<std::string>{"update:alive", "late:alive"}));
    EXPECT_EQ(Drain(journal), (Journal{"victim:Update", "victim:LateUpdate", "victim:OnDisable",
                                       "victim:OnDestroy"}));
    EXPECT_FALSE(victimRef);
    EXPECT_FALSE(childRef) << "children go with their parent";
    EXPECT_FALSE(recRef);
    EXPECT_FALSE(transformRef);
    // A handle whose target has died still differs from one that was never set: both read null,
    // but WasAssigned is true only for the first.
    EXPECT_TRUE(victimRef.WasAssigned());
    EXPECT_EQ(engine.Find("Victim"), nullptr);
    // Just the killer is left. The child hung under the victim, so it was not a root and went with
    // its parent.
    EXPECT_EQ(engine.roots().size(), 1u);
}

TEST_F(SceneTest, RefStaysNullWhenItsSlotIsReused) {
    GameObject& old = engine.CreateGameObject("Old");
    Ref<GameObject> oldRef(old);
    Ref<Transform> oldTransform(old.transform());
    engine.DestroyImmediate(&old);
    std::vector<Ref<GameObject>> fresh;
    // Creating many objects makes it likely that the freed slot is taken again. A handle that knew
    // its target by slot alone would then resolve to one of the new objects instead of null.
    for (int i = 0; i < 64; ++i) fresh.emplace_back(engine.CreateGameObject("New"));
    EXPECT_FALSE(oldRef);
    EXPECT_FALSE(oldTransform);
    for (auto& r : fresh) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, "New");
    }
}

TEST_F(SceneTest, DestroyingAComponentLeavesItsObject) {
    GameObject& g = engine.CreateGameObject("A");
    Recorder& doomed = AddRecorder(g, "doomed");
    AddRecorder(g, "kept");
    Ref<Recorder> doomedRef(doomed);
    engine.Step(0.01f);
    Drain(journal);
    engine.Destroy(&doomed);
    EXPECT_TRUE(doomedRef);
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"doomed:Update", "kept:Update", "doomed:LateUpdate",
                                       "kept:LateUpdate", "doomed:OnDisable", "doomed:OnDestroy"}));
    EXPECT_FALSE(doomedRef);
    // GetComponent returns a Recorder and the surviving one was added last, so both sides name the
    // same component once the doomed one has left the object's list.
    EXPECT_EQ(g.GetComponent<Recorder>(), g.components().back().get());
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"kept:Update", "kept:LateUpdate"}));
}

// The delay counts in scaled seconds while the two checkpoints are in unscaled seconds, both
// measured from the call to Destroy.
struct DelayCase {
    float timeScale;
    float delay;
    float aliveUntil;  // unscaled seconds
    float goneBy;
};

class DelayedDestroyTest : public SceneTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayedDestroyTest, WaitsScaledSeconds) {
    const DelayCase c = GetParam();
    GameObject& g = engine.CreateGameObject("Timed");
    Ref<GameObject> ref(g);
    Time::SetTimeScale(c.timeScale);
    engine.Destroy(&g, c.delay);
    // RunSeconds advances by unscaled time, so the scaled time that passes is the argument times
    // timeScale.
    engine.RunSeconds(c.aliveUntil);
    EXPECT_TRUE(ref) << "destroyed early, at scaled time " << Time::time();
    // goneBy is measured from the start, so only the difference to the first checkpoint is left to
    // run.
    engine.RunSeconds(c.goneBy - c.aliveUntil);
    EXPECT_FALSE(ref) << "still alive at scaled time " << Time::time();
}

INSTANTIATE_TEST_SUITE_P(Scales, DelayedDestroyTest,
                         ::testing::Values(DelayCase{1.f, 0.5f, 0.45f, 0.55f},
                                           DelayCase{0.2f, 0.5f, 2.4f, 2.6f},
                                           DelayCase{1.f, 0.f, 0.f, 0.02f}));

TEST_F(SceneTest, DelayedDestroyHoldsWhilePaused) {
    GameObject& g = engine.CreateGameObject("Timed");
    Ref<GameObject> ref(g);
    engine.Destroy(&g, 0.1f);
    // With scale 0 the scaled clock stands still, so the 5 s that follow use up none of the 0.1 s
    // delay. The countdown goes on when the scale returns to 1.
    Time::SetTimeScale(0.f);
    engine.RunSeconds(5.f);
    EXPECT_TRUE(ref);
    Time::SetTimeScale(1.f);
    engine.RunSeconds(0.12f);
    EXPECT_FALSE(ref);
}

TEST_F(SceneTest, DestroyImmediateActsAtOnceEvenInTheMiddleOfAWalk) {
    struct Sniper : Component {
        Ref<Recorder> target;
        // Removes the recorder while the Update walk that would reach it next is still running, so
        // the walk must skip an entry that vanished ahead of it.
        void Update() override { gameObject().engine().DestroyImmediate(target.get()); }
    };
    auto& sniper = engine.CreateGameObject("Sniper").AddComponent<Sniper>();
    GameObject& g = engine.CreateGameObject("Victim");
    Recorder& rec = AddRecorder(g, "victim");
    sniper.target = Ref<Recorder>(rec);
    // Kept off for one frame so the recorder can start and its first callbacks can be drained. The
    // sniper was still created first and so keeps its place ahead of the recorder.
    sniper.SetEnabled(false);
    engine.Step(0.01f);
    Drain(journal);

    // The sniper runs first and removes the recorder, which then gets no Update at all.
    sniper.SetEnabled(true);
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"victim:OnDisable", "victim:OnDestroy"}));
    // The handle is null at once, without waiting for the end of a frame. The plain reference rec
    // must not be used from here on.
    EXPECT_FALSE(sniper.target);
    EXPECT_EQ(g.GetComponent<Recorder>(), nullptr);

    Ref<GameObject> gRef(g);
    engine.DestroyImmediate(&g);
    EXPECT_FALSE(gRef);
    EXPECT_EQ(engine.roots().size(), 1u);
}

TEST_F(SceneTest, OnDestroyOnlyForComponentsThatWokeUp) {
    GameObject& g = engine.CreateGameObject("Sleeper");
    // Inactive before the recorder is added, so Awake never runs. Destroying it must then skip
    // OnDestroy, which pairs with Awake, as well as OnDisable, which pairs with OnEnable.
    g.SetActive(false);
    AddRecorder(g, "sleeper");
    engine.Destroy(&g);
    engine.Step(0.01f);
    EXPECT_TRUE(journal.empty());
}

// --- Instantiate -------------------------------------------------------------------------------

struct Badge : Component {
    int number = 0;
};

// Holds handles of every kind, to see where the copy's point.
struct Linker : Component {
    Ref<GameObject> self;
    Ref<Badge> sibling;
    Ref<GameObject> child;
    Ref<Transform> grandchildTransform;
    Ref<Recorder> childRecorder;
    Ref<GameObject> outside;
    // Handles inside a container have to be redirected just like the direct members. The list
    // mixes targets inside and outside the tree.
    std::vector<Ref<GameObject>> parts;
    int value = 0;
    bool childWasOursAtAwake = false;
    void Awake() override {
        // Tells whether the handles were already redirected when Awake ran. The template never
        // wakes, so its flag stays false and the copy inherits false; a true in the copy can only
        // come from its own Awake with child pointing into its own tree.
        childWasOursAtAwake = child && child->transform().IsChildOf(transform());
    }
};

// Builds a sleeping template, Enemy with the children Gun (which holds Sight) and Spare
// (inactive), plus one live object outside it. The Linker on the root points at each kind of
// target, so one Instantiate exercises them all.
class InstantiateTest : public SceneTest {
protected:
    void SetUp() override {
        // The base version is hidden by this override and has to be called by hand, or the
        // one-second fixed step would not be set.
        SceneTest::SetUp();
        outside = &engine.CreateGameObject("Outside");
        tmpl = &engine.CreateTemplate("Enemy");
        GameObject& gun = engine.CreateGameObject("Gun", &tmpl->transform());
        GameObject& sight = engine.CreateGameObject("Sight", &gun.transform());
        GameObject& spare = engine.CreateGameObject("Spare", &tmpl->transform());
        spare.SetActive(false);
        Recorder& rec = AddRecorder(gun, "gun");
        // Added before the Linker's handles are filled in, since the sibling handle below is
        // looked up with GetComponent.
        tmpl->AddComponent<Badge>().number = 7;
        linker = &tmpl->AddComponent<Linker>();
        linker->self = Ref<GameObject>(*tmpl);
        linker->sibling = Ref<Badge>(tmpl->GetComponent<Badge>());
        linker->child = Ref<GameObject>(gun);
        linker->grandchildTransform = Ref<Transform>(sight.transform());
        linker->childRecorder = Ref<Recorder>(rec);
        linker->outside = Ref<GameObject>(*outside);
        linker->parts = {Ref<GameObject>(sight), Ref<GameObject>(*outside), Ref<GameObject>(spare)};
        linker->value = 42;
        tmpl->transform().localPosition = {1.f, 2.f, 3.f};
        gun.transform().localPosition = {0.f, 1.f, 0.f};
    }
    GameObject* outside = nullptr;
    GameObject* tmpl = nullptr;
    Linker* linker = nullptr;
};

TEST_F(InstantiateTest, TemplatesStayAsleep) {
    EXPECT_TRUE(journal.empty());
    engine.Step(0.01f);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(tmpl->activeInHierarchy());
    // Lookups pass over templates even though the Linker exists and is reachable through the tmpl
    // pointer.
    EXPECT_EQ(engine.FindObjectOfType<Linker>(), nullptr);
}

TEST_F(InstantiateTest, HandlesInsideTheCopyPointAtTheCopy) {
    GameObject& copy = engine.Instantiate(*tmpl);
    auto* l = copy.GetComponent<Linker>();
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l, linker);
    // A missing child gives a null pointer here, so the assertion below reports it instead of the
    // test crashing on a dereference.
    GameObject* gun = copy.transform().Find("Gun") ? &copy.transform().Find("Gun")->gameObject() : nullptr;
    ASSERT_NE(gun, nullptr);
    GameObject& sight = gun->transform().GetChild(0)->gameObject();
    GameObject& spare = copy.transform().Find("Spare")->gameObject();

    EXPECT_EQ(l->self.get(), &copy);
    EXPECT_EQ(l->sibling.get(), copy.GetComponent<Badge>());
    EXPECT_EQ(l->sibling->number, 7);
    EXPECT_EQ(l->child.get(), gun);
    EXPECT_EQ(l->grandchildTransform.get(), &sight.transform());
    EXPECT_EQ(l->childRecorder.get(), gun->GetComponent<Recorder>());
    EXPECT_EQ(l->outside.get(), outside) << "a handle out of the tree keeps its target";
    ASSERT_EQ(l->parts.size(), 3u);
    EXPECT_EQ(l->parts[0].get(), &sight);
    EXPECT_EQ(l->parts[1].get(), outside);
    EXPECT_EQ(l->parts[2].get(), &spare);
    EXPECT_EQ(l->value, 42);
    EXPECT_TRUE(l->childWasOursAtAwake) << "Awake ran before the handles were remapped";

    // The template is untouched.
    EXPECT_EQ(linker->child->transform().parent(), &tmpl->transform());
    EXPECT_EQ(linker->self.get(), tmpl);

    // Placement and activation are copied; the copy is a live scene object.
    EXPECT_EQ(copy.transform().localPosition, Vector3(1.f, 2.f, 3.f));
    // The gun's local (0, 1, 0) is added to the copied root position (1, 2, 3), as no rotation or
    // scale is set, giving (1, 3, 3).
    EXPECT_EQ(gun->transform().position(), Vector3(1.f, 3.f, 3.f));
    EXPECT_TRUE(copy.activeInHierarchy());
    EXPECT_FALSE(spare.activeSelf());
    // The two roots are Outside and the copy; the template is not counted among them.
    EXPECT_EQ(engine.roots().size(), 2u);
}

TEST_F(InstantiateTest, CopiesLiveTheirOwnLifecycle) {
    GameObject& a = engine.Instantiate(*tmpl);
    EXPECT_EQ(Drain(journal), (Journal{"gun:Awake", "gun:OnEnable"}));
    engine.Step(0.01f);
    EXPECT_EQ(Drain(journal), (Journal{"gun:Start", "gun:Update", "gun:LateUpdate"}));

    // Copying a live, started object gives a fresh one: it wakes and starts again.
    GameObject& b = engine.Instantiate(a);
    EXPECT_EQ(Drain(journal), (Journal{"gun:Awake", "gun:OnEnable"}));
    // The source is now itself a copy, so its handles point into its own tree, and those of b must
    // move on to b's tree rather than stay with a or the template.
    EXPECT_EQ(b.GetComponent<Linker>()->child.get(), &b.transform().GetChild(0)->gameObject());
    engine.Destroy(&a);
    engine.Step(0.01f);
    // Both guns write the same label. The single Start belongs to b, Update and LateUpdate come
    // twice because a lives through this frame, and the closing OnDisable and OnDestroy are a's.
    EXPECT_EQ(Drain(journal), (Journal{"gun:Start", "gun:Update", "gun:Update", "gun:LateUpdate",
                                       "gun:LateUpdate", "gun:OnDisable", "gun:OnDestroy"}));
    EXPECT_TRUE(b.GetComponent<Linker>()->child);
}

// Copying it copies its `prefab` first (a copy that makes copies of its own), then may refuse.
struct Spawner : Component {
    Ref<GameObject> prefab;
    bool refuse = false;
    // Declaring the copy constructor removes the implicit default one, which
    // AddComponent<Spawner>() needs.
    Spawner() = default;
    Spawner(const Spawner& o) : Component(o), prefab(o.prefab), refuse(o.refuse) {
        // Runs a complete Instantiate while the outer one is still copying components, so the
        // outer copy's record of originals and copies must survive the inner one. It comes before
        // the throw, so the extra object is made in both cases.
        if (GameObject* p = prefab.get()) p->engine().Instantiate(*p);
        if (refuse) throw std::runtime_error("this one cannot be copied");
    }
};

TEST_F(InstantiateTest, ACopyThatCopiesOrThrowsLeavesTheRestOfTheTreeRemapped) {
    // Both passes share one engine and objects from the first remain in the second, which is why
    // the roots are counted anew each time and the log capture lives inside the loop.
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the spawner's copy throws" : "the spawner's copy succeeds");
        LogCapture log;
        GameObject& t = engine.CreateTemplate("Spawning");
        Spawner& spawner = t.AddComponent<Spawner>();
        spawner.prefab = Ref<GameObject>(*tmpl);
        spawner.refuse = refuse;
        // Copied after the spawner, so its handles are copied once the spawner's copy is over.
        t.AddComponent<Linker>().self = Ref<GameObject>(t);
        const size_t rootsBefore = engine.roots().size();

        GameObject& copy = engine.Instantiate(t);
        EXPECT_EQ(copy.GetComponent<Linker>()->self.get(), &copy);
        // A component whose copy constructor throws is left out of the new object and an error is
        // logged, while the object and its other components are still created.
        EXPECT_EQ(copy.GetComponent<Spawner>() == nullptr, refuse);
        EXPECT_EQ(log.Contains(LogType::Error, "this one cannot be copied"), refuse);
        EXPECT_EQ(engine.roots().size(), rootsBefore + 2) << "the copy and the spawner's own";
        // Later copies remap as usual, and the engine tears down cleanly at the end.
        GameObject& plain = engine.Instantiate(*tmpl);
        EXPECT_EQ(plain.GetComponent<Linker>()->self.get(), &plain);
        engine.Step(0.01f);
    }
}

TEST_F(InstantiateTest, PlacesTheCopyUnderItsParent) {
    GameObject& holder = engine.CreateGameObject("Holder");
    holder.transform().localPosition = {10.f, 0.f, 0.f};
    holder.transform().localRotation = Euler(0.f, 90.f, 0.f);
    // The position and rotation given are in world space, although a parent is passed. Read as
    // local to the holder, which is turned 90 degrees at x = 10, (0, 0, 5) would end up at (15, 0,
    // 0) instead.
    GameObject& copy = engine.Instantiate(*tmpl, {0.f, 0.f, 5.f}, kIdentity, &holder.transform());
    EXPECT_EQ(copy.transform().parent(), &holder.transform());
    const Vector3 p = copy.transform().position();
    EXPECT_NEAR(p.x, 0.f, 1e-5f);
    EXPECT_NEAR(p.z, 5.f, 1e-5f);
    EXPECT_NEAR(Angle(copy.transform().rotation(), kIdentity), 0.f, 1e-3f);
}

TEST_F(InstantiateTest, DisabledComponentsStayDisabledInTheCopy) {
    tmpl->transform().Find("Gun")->gameObject().GetComponent<Recorder>()->SetEnabled(false);
    GameObject& copy = engine.Instantiate(*tmpl);
    // Awake depends on the object being active, not on the component being enabled, so it still
    // runs; OnEnable and Start do not.
    EXPECT_EQ(Drain(journal), (Journal{"gun:Awake"}));
    engine.Step(0.01f);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(copy.transform().GetChild(0)->gameObject().GetComponent<Recorder>()->enabled());
}

// --- lookups and scene loads -------------------------------------------------------------------

TEST_F(SceneTest, LookupsSkipTemplatesAndHiddenObjects) {
    struct Marker : Component {};
    engine.CreateTemplate("T").AddComponent<Marker>();
    GameObject& hidden = engine.CreateGameObject("Hidden");
    hidden.tag = "Player";
    auto& hiddenMarker = hidden.AddComponent<Marker>();
    hidden.SetActive(false);
    EXPECT_EQ(engine.FindObjectOfType<Marker>(), nullptr);
    // The flag admits inactive objects but not templates: the template's Marker was created first
    // and is still passed over.
    EXPECT_EQ(engine.FindObjectOfType<Marker>(true), &hiddenMarker);
    EXPECT_EQ(engine.FindGameObjectWithTag("Player"), nullptr);

    GameObject& parent = engine.CreateGameObject("Parent");
    GameObject& kid = engine.CreateGameObject("Kid", &parent.transform());
    kid.tag = "Player";
    auto& m = kid.AddComponent<Marker>();
    EXPECT_EQ(engine.FindObjectOfType<Marker>(), &m);
    EXPECT_EQ(engine.FindGameObjectWithTag("Player"), &kid);
    EXPECT_EQ(parent.GetComponentInChildren<Marker>(), &m);
    // The search upwards begins at the component's own object, so it finds the kid's transform
    // before the parent's.
    EXPECT_EQ(m.GetComponentInParent<Transform>(), &kid.transform());
    kid.SetActive(false);
    EXPECT_EQ(parent.GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(parent.GetComponentInChildren<Marker>(true), &m);
    EXPECT_EQ(parent.GetComponentsInChildren<Marker>(true).size(), 1u);
}

TEST_F(SceneTest, KeptObjectsSurviveASceneUnload) {
    GameObject& kept = engine.CreateGameObject("Kept");
    GameObject& keptChild = engine.CreateGameObject("KeptChild", &kept.transform());
    GameObject& level = engine.CreateGameObject("Level");
    // Called on a child on purpose: the mark has to reach the root, since a child cannot outlive
    // its parent.
    engine.DontDestroyOnLoad(keptChild);  // keeps its whole root
    Ref<GameObject> keptRef(kept), levelRef(level);
    engine.UnloadSceneObjects();
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(levelRef);
}

// --- transforms --------------------------------------------------------------------------------

void ExpectNear(const Vector3& a, const Vector3& b) {
    // Compared with a tolerance because positions that went through rotations carry rounding
    // errors.
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(SceneTest, WorldPlacementComposesThroughParents) {
    Transform& parent = engine.CreateGameObject("Parent").transform();
    parent.localPosition = {10, 0, 0};
    parent.localRotation = Euler(0, 90, 0);
    parent.localScale = {2, 2, 2};
    Transform& child = engine.CreateGameObject("Child", &parent).transform();
    child.localPosition = {0, 0, 1};
    child.localRotation = Euler(0, 90, 0);

    // Scale first, then rotation, then translation: (0, 0, 1) becomes (0, 0, 2), the 90 degree
    // turn makes it (2, 0, 0), and the parent's position gives (12, 0, 0).
    ExpectNear(child.position(), {12, 0, 0});  // forward of a parent turned right, scaled 2
    // The two turns of 90 degrees add up to 180, so forward points back and right points left.
    ExpectNear(child.forward(), vec3::back);
    ExpectNear(child.right(), vec3::left);
    ExpectNear(child.lossyScale(), {2, 2, 2});
    ExpectNear(parent.InverseTransformPoint(parent.TransformPoint({1, 2, 3})), {1, 2, 3});
    // With w = 1 the matrix also applies its translation, so the local origin has to land on the
    // child's world position.
    ExpectNear(Vector3(child.localToWorldMatrix() * Vector4(0, 0, 0, 1)), child.position());

    // SetPosition takes world space and works back to local: (10, 4, 0) minus the parent's
    // position is (0, 4, 0), the turn about y leaves it alone, and dividing by the scale of 2
    // gives (0, 2, 0).
    child.SetPosition({10, 4, 0});
    ExpectNear(child.localPosition, {0, 2, 0});
    child.SetRotation(kIdentity);
    ExpectNear(child.forward(), vec3::forward);
}

TEST_F(SceneTest, SetParentKeepsTheWorldPlacementUnlessAskedNotTo) {
    Transform& a = engine.CreateGameObject("A").transform();
    a.localPosition = {5, 0, 0};
    a.localRotation = Euler(0, 180, 0);
    Transform& b = engine.CreateGameObject("B").transform();
    b.localPosition = {1, 1, 1};

    // The local position is recomputed to hold the world one: (1, 1, 1) - (5, 0, 0) = (-4, 1, 1),
    // and undoing the 180 degree turn about y flips x and z to (4, 1, -1).
    b.SetParent(&a);
    EXPECT_EQ(b.parent(), &a);
    ExpectNear(b.position(), {1, 1, 1});
    ExpectNear(b.localPosition, {4, 1, -1});
    EXPECT_EQ(engine.roots().size(), 1u);
    EXPECT_EQ(a.Find("B"), &b);
    EXPECT_EQ(b.root(), &a);

    // With false the local values are kept instead, so (4, 1, -1) is now read as a world position.
    // The object joins the roots again behind A, at index 1.
    b.SetParent(nullptr, false);
    ExpectNear(b.position(), {4, 1, -1});
    EXPECT_EQ(b.GetSiblingIndex(), 1);

    // An object cannot go under its own child.
    LogCapture log;
    b.SetParent(&a);
    // This would close a loop in the hierarchy, so the call is refused with a logged error and A
    // stays a root.
    a.SetParent(&b);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_TRUE(log.Has(LogType::Error, "cannot parent 'A' under its own child 'B'"));
}

TEST_F(SceneTest, MovingUnderAHiddenParentHidesTheObject) {
    GameObject& hidden = engine.CreateGameObject("Hidden");
    hidden.SetActive(false);
    GameObject& g = engine.CreateGameObject("G");
    AddRecorder(g, "g");
    Drain(journal);
    // The object's own flag is still on; it is the inactive parent that disables it, and the
    // callback comes inside SetParent without waiting for a frame. Leaving that parent enables it
    // again with no second Awake.
    g.transform().SetParent(&hidden.transform());
    EXPECT_FALSE(g.activeInHierarchy());
    EXPECT_EQ(Drain(journal), (Journal{"g:OnDisable"}));
    g.transform().SetParent(nullptr);
    EXPECT_EQ(Drain(journal), (Journal{"g:OnEnable"}));
}

// --- exceptions --------------------------------------------------------------------------------

// Throws from the named hook the first time it runs.
class Thrower : public Component {
public:
    explicit Thrower(std::string hook) : _hook(std::move(hook)) {}
    int updates = 0;
    void Awake() override { Maybe("Awake"); }
    void OnEnable() override { Maybe("OnEnable"); }
    void Start() override { Maybe("Start"); }
    void FixedUpdate() override { Maybe("FixedUpdate"); }
    void Update() override {
        // Counted before the possible throw, so a call that ends in an exception is included.
        ++updates;
        Maybe("Update");
    }
    void LateUpdate() override { Maybe("LateUpdate"); }
    void OnDisable() override { Maybe("OnDisable"); }
    void OnDestroy() override { Maybe("OnDestroy"); }

private:
    void Maybe(const char* hook) {
        if (_hook != hook || _thrown) return;
        // Set before throwing, since nothing after the throw would run. The hook therefore fails
        // once and behaves normally afterwards, which keeps the log at one error per test.
        _thrown = true;
        throw std::runtime_error(std::string("boom in ") + hook);
    }
    std::string _hook;
    bool _thrown = false;
};

class CallbackExceptionTest : public SceneTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CallbackExceptionTest, IsLoggedWithTypeAndObjectAndPlayGoesOn) {
    const std::string hook = GetParam();
    Time::SetFixedDeltaTime(0.02f);
    // Must exist before the component is added, because the Awake and OnEnable cases throw inside
    // AddComponent.
    LogCapture log;
    GameObject& bomb = engine.CreateGameObject("Bomb");
    auto& t = bomb.AddComponent<Thrower>(hook);
    AddRecorder(engine.CreateGameObject("Bystander"), "other");
    // At 0.02 s per step, 0.04 s includes fixed steps, so the FixedUpdate case is reached too.
    // OnDisable and OnDestroy are reached at the end of the third frame, after Destroy.
    engine.Step(0.04f);
    engine.Step(0.04f);
    engine.Destroy(&bomb);
    engine.Step(0.04f);

    EXPECT_EQ(log.Messages(LogType::Error),
              (std::vector<std::string>{"Exception in Thrower." + hook + " on 'Bomb': boom in " + hook}));
    // The other components did not notice; the thrower itself kept being called.
    size_t updates = 0;
    // The comparison adds 1 for a match and 0 otherwise; three frames must give three Updates of
    // the bystander, whichever hook threw.
    for (auto& line : journal) updates += line == "other:Update";
    EXPECT_EQ(updates, 3u);
    EXPECT_EQ(journal.back(), "other:LateUpdate");
    (void)t;
}

INSTANTIATE_TEST_SUITE_P(Hooks, CallbackExceptionTest,
                         ::testing::Values("Awake", "OnEnable", "Start", "FixedUpdate", "Update",
                                           "LateUpdate", "OnDisable", "OnDestroy"));

TEST_F(SceneTest, AnUpdateThatThrowsIsCalledAgainNextFrame) {
    struct Flaky : Component {
        int calls = 0;
        void Update() override {
            // Fails on the first call only, so three calls with a single logged error show that
            // the exception neither disabled the component nor stopped the frames.
            if (++calls == 1) throw std::logic_error("first frame");
        }
    };
    LogCapture log;
    auto& f = engine.CreateGameObject("Flaky").AddComponent<Flaky>();
    engine.RunFrames(3);
    EXPECT_EQ(f.calls, 3);
    EXPECT_TRUE(log.Has(LogType::Error, "Exception in Flaky.Update on 'Flaky': first frame"));
    EXPECT_EQ(log.Count(LogType::Error), 1u);
}

}  // namespace
