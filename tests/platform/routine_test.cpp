// Routines: every kind of wait under normal, slow and paused time, their place in the frame,
// StopRoutine, routines dropped with their owner, and errors inside routines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/loop.h"

using namespace platform;

namespace {

using Journal = std::vector<std::string>;

// Adds no behaviour of its own; it exists to own the routines that the tests start from outside.
class Host : public Component {};

// Notes "label:Hook" for the callbacks that matter next to routines.
class Recorder : public Component {
public:
    // The journal is not owned, so it must outlive the component, including the OnDestroy call.
    explicit Recorder(Journal* j) : _journal(j) {}
    void FixedUpdate() override { _journal->push_back("FixedUpdate"); }
    void Update() override { _journal->push_back("Update"); }
    void LateUpdate() override { _journal->push_back("LateUpdate"); }
    void OnDestroy() override { _journal->push_back("OnDestroy"); }

private:
    Journal* _journal;
};

// Sets a flag when the routine frame holding it is destroyed.
struct FrameGuard {
    std::shared_ptr<bool> destroyed;
    ~FrameGuard() {
        if (destroyed) *destroyed = true;
    }
};

// The frame on which the wait under test ended (nullopt while still waiting).
using Resumed = std::shared_ptr<std::optional<int64_t>>;

// These routines take their arguments by value, so each frame holds its own shared pointer and can
// write the result long after the caller's statement has ended. The frame number is stored only
// after the wait, so an empty optional means still waiting.
Routine AwaitNextFrame(Resumed at) {
    co_await wait::NextFrame();
    *at = Time::frameCount();
}
Routine AwaitEndOfFrame(Resumed at) {
    co_await wait::EndOfFrame();
    *at = Time::frameCount();
}
Routine AwaitFixedStep(Resumed at) {
    co_await wait::FixedStep();
    *at = Time::frameCount();
}
Routine AwaitSeconds(Resumed at, float seconds) {
    co_await wait::Seconds(seconds);
    *at = Time::frameCount();
}
Routine AwaitUntil(Resumed at, std::shared_ptr<bool> flag) {
    // Named first: GCC 12 destroys a lambda written inside the co_await expression twice.
    auto raised = [flag] { return *flag; };
    co_await wait::Until(raised);
    *at = Time::frameCount();
}
// Two waits in a row, so as a child it ends one frame later than a plain Seconds of the same
// length.
Routine SecondsThenNextFrame(float seconds) {
    co_await wait::Seconds(seconds);
    co_await wait::NextFrame();
}
// Resumes only when the whole child has ended, which tests that both of the child's waits are
// counted.
Routine AwaitChild(Resumed at, float seconds) {
    co_await SecondsThenNextFrame(seconds);
    *at = Time::frameCount();
}

enum class Kind { NextFrame, EndOfFrame, FixedStep, Seconds, Until, Child };

// One wait under one time scale, with the range of frames in which it must end. A range rather
// than one number allows for float rounding where time is summed up.
struct WaitCase {
    const char* name;
    Kind kind;
    float timeScale;
    int earliest;  // frames after the start (frame 0 = the frame it was started in)
    // With -1 the test returns before it looks at earliest.
    int latest;    // -1: must still be waiting after 600 frames
};

class RoutineWaitTest : public ::testing::TestWithParam<WaitCase> {
protected:
    Engine engine;
};

// Started from Update on frame 1; the flag of Until is raised on frame 10. Frames are 1/60 s,
// fixed steps 0.02 s.
TEST_P(RoutineWaitTest, ResumesWhenItsWaitIsOver) {
    const WaitCase c = GetParam();
    // Starting from Update puts the start inside a frame, as in a game. That is what lets an
    // EndOfFrame wait finish in the very frame it began, 0 frames after the start.
    struct Starter : Component {
        std::function<Routine()> make;
        void Update() override {
            // The exchange empties make before the routine is started, so later Updates don't
            // start another.
            if (make) StartRoutine(std::exchange(make, nullptr)());
        }
    };
    auto at = std::make_shared<std::optional<int64_t>>();
    auto flag = std::make_shared<bool>(false);
    auto& starter = engine.CreateGameObject("Starter").AddComponent<Starter>();
    starter.make = [&]() -> Routine {
        switch (c.kind) {
            case Kind::NextFrame: return AwaitNextFrame(at);
            case Kind::EndOfFrame: return AwaitEndOfFrame(at);
            case Kind::FixedStep: return AwaitFixedStep(at);
            case Kind::Seconds: return AwaitSeconds(at, 1.f);
            case Kind::Until: return AwaitUntil(at, flag);
            case Kind::Child: return AwaitChild(at, 1.f);
        }
        return {};
    };
    // Set before the first step, so the starting frame already runs at the case's speed.
    Time::SetTimeScale(c.timeScale);
    engine.Step();
    const int64_t started = Time::frameCount();
    // 600 frames are ten real seconds, about twice what the slowest finite case needs (302
    // frames).
    for (int i = 0; i < 600 && !at->has_value(); ++i) {
        // At this point frameCount is still that of the frame just finished. With the start on
        // frame 1, the flag goes up after frame 10 and is first seen on frame 11, which is 10
        // frames after the start.
        if (Time::frameCount() - started == 9) *flag = true;
        engine.Step();
    }
    if (c.latest < 0) {
        // The message is built only when the check fails, so the empty optional isn't read in the
        // passing case.
        EXPECT_FALSE(at->has_value()) << "resumed " << **at - started << " frames after the start";
        EXPECT_EQ(engine.routineCount(), 1u);
        return;
    }
    ASSERT_TRUE(at->has_value()) << "never resumed";
    const int64_t after = **at - started;
    EXPECT_GE(after, c.earliest);
    EXPECT_LE(after, c.latest);
    EXPECT_EQ(engine.routineCount(), 0u);
}

// One second takes 60 frames at full speed and 300 at a fifth of it; the upper bound allows one
// more for rounding. The Child rows add one frame for the child's second wait. For FixedStepSlow
// the starting frame already contributes 1/300 s, so six shares, 0.02 s, are complete five frames
// after the start, or six if rounding falls short.
INSTANTIATE_TEST_SUITE_P(
    Waits, RoutineWaitTest,
    ::testing::Values(
        // A paused game holds waits on game time, not waits on frames.
        WaitCase{"NextFrame", Kind::NextFrame, 1.f, 1, 1},
        WaitCase{"NextFrameSlow", Kind::NextFrame, 0.2f, 1, 1},
        WaitCase{"NextFramePaused", Kind::NextFrame, 0.f, 1, 1},
        WaitCase{"EndOfFrame", Kind::EndOfFrame, 1.f, 0, 0},
        WaitCase{"EndOfFramePaused", Kind::EndOfFrame, 0.f, 0, 0},
        // Frame 1 left 1/60 s in the accumulator; the next step is due on the next frame.
        WaitCase{"FixedStep", Kind::FixedStep, 1.f, 1, 1},
        // 1/300 s of game time per frame: the step falls due 6 frames in.
        WaitCase{"FixedStepSlow", Kind::FixedStep, 0.2f, 5, 6},
        WaitCase{"FixedStepPaused", Kind::FixedStep, 0.f, 0, -1},
        WaitCase{"Seconds", Kind::Seconds, 1.f, 60, 61},
        WaitCase{"SecondsSlow", Kind::Seconds, 0.2f, 300, 301},
        WaitCase{"SecondsPaused", Kind::Seconds, 0.f, 0, -1},
        WaitCase{"Until", Kind::Until, 1.f, 10, 10},
        WaitCase{"UntilPaused", Kind::Until, 0.f, 10, 10},
        WaitCase{"Child", Kind::Child, 1.f, 61, 62},
        WaitCase{"ChildSlow", Kind::Child, 0.2f, 301, 302},
        WaitCase{"ChildPaused", Kind::Child, 0.f, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Supplies an engine with one active object and a component on it to own routines. No frame has
// run yet, so the first Step in a test is frame 1.
class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostObject = &engine.CreateGameObject("Host");
        host = &hostObject->AddComponent<Host>();
    }
    // Declared before the engine and so destroyed after it: a Recorder may still write its
    // OnDestroy here while the engine goes away.
    Journal journal;
    Engine engine;
    GameObject* hostObject = nullptr;
    Host* host = nullptr;
};

TEST_F(RoutineTest, PausedGameHoldsSecondsButNotNextFrame) {
    auto counter = std::make_shared<int>(0);
    auto at = std::make_shared<std::optional<int64_t>>();
    // The lambda captures nothing and takes its state as parameters. Captures live in the lambda
    // object, which is gone after this statement, while parameters are copied into the routine's
    // frame and stay valid across waits. The other routine lambdas in these tests follow the same
    // rule.
    host->StartRoutine([](std::shared_ptr<int> n) -> Routine {
        for (;;) {
            co_await wait::NextFrame();
            ++*n;
        }
    }(counter));
    host->StartRoutine(AwaitSeconds(at, 0.1f));
    Time::SetTimeScale(0.f);
    engine.RunFrames(100);
    // Started outside a frame, the loop resumes once in each frame, so the count equals the number
    // of frames run even at time scale 0.
    EXPECT_EQ(*counter, 100);
    EXPECT_FALSE(at->has_value());
    Time::SetTimeScale(1.f);
    // 0.1 s is 6 frames of 1/60 s; the seventh allows for rounding. None of the 100 paused frames
    // may have counted towards it.
    engine.RunFrames(7);
    EXPECT_EQ(*counter, 107);
    EXPECT_TRUE(at->has_value());
}

// A routine's waits fall at their places in the frame: fixed steps after FixedUpdate, the next
// frame after Update, the end of the frame after LateUpdate and before deferred destruction.
TEST_F(RoutineTest, WaitsEndAtTheirPlaceInTheFrame) {
    Time::SetFixedDeltaTime(0.02f);
    GameObject& watched = engine.CreateGameObject("Watched");
    watched.AddComponent<Recorder>(&journal);
    // Leaves 0.01 s in the fixed-step accumulator, too little for a step, and gets the Recorder's
    // first frame over before the journal is cleared.
    engine.Step(0.01f);
    journal.clear();

    host->StartRoutine([](Journal* j) -> Routine {
        j->push_back("routine:started");
        co_await wait::FixedStep();
        j->push_back("routine:FixedStep");
        co_await wait::NextFrame();
        j->push_back("routine:NextFrame");
        co_await wait::EndOfFrame();
        j->push_back("routine:EndOfFrame");
        co_await wait::EndOfFrame();  // already at the end: the next frame's end
        j->push_back("routine:EndOfFrame2");
    }(&journal));
    // StartRoutine itself runs the body up to its first wait, before any frame.
    EXPECT_EQ(journal, (Journal{"routine:started"}));
    journal.clear();

    engine.Step(0.03f);  // with the 0.01 s carried: two fixed steps
    // The wait ends after the first of the two steps. The NextFrame wait that follows begins in
    // this frame, so this frame's Update must not end it.
    EXPECT_EQ(journal, (Journal{"FixedUpdate", "routine:FixedStep", "FixedUpdate", "Update",
                                "LateUpdate"}));
    journal.clear();
    // Destruction is deferred, so the object still gets this frame's Update and LateUpdate, and
    // OnDestroy falls after the end-of-frame waits.
    engine.Destroy(&watched);
    // 0.005 s is less than a fixed step and nothing was carried over, so no FixedUpdate appears.
    engine.Step(0.005f);
    EXPECT_EQ(journal, (Journal{"Update", "routine:NextFrame", "LateUpdate", "routine:EndOfFrame",
                                "OnDestroy"}));
    journal.clear();
    engine.Step(0.005f);
    // The Recorder is gone by now, so only the routine writes.
    EXPECT_EQ(journal, (Journal{"routine:EndOfFrame2"}));
}

TEST_F(RoutineTest, AwaitedRoutineRunsAtOnceAndHandsBackWhenItEnds) {
    auto child = [](Journal* j) -> Routine {
        j->push_back("child:start");
        co_await wait::NextFrame();
        j->push_back("child:end");
    };
    auto instant = [](Journal* j) -> Routine {
        j->push_back("instant");
        co_return;
    };
    // The two children are created as arguments but don't run until they are awaited; that is why
    // "instant" is absent from the first journal check. They are moved into co_await because the
    // awaiting routine takes them over.
    host->StartRoutine([](Journal* j, Routine a, Routine b) -> Routine {
        j->push_back("parent:start");
        co_await std::move(a);
        j->push_back("parent:after-child:" + std::to_string(Time::frameCount()));
        co_await std::move(b);
        j->push_back("parent:after-instant:" + std::to_string(Time::frameCount()));
        co_await wait::NextFrame();
        j->push_back("parent:end");
    }(&journal, child(&journal), instant(&journal)));
    EXPECT_EQ(journal, (Journal{"parent:start", "child:start"}));
    engine.Step();
    // A single resume on frame 1 ends the child, continues the parent and runs the second child
    // through. Neither handing back nor awaiting a routine that never waits costs a frame.
    EXPECT_EQ(journal, (Journal{"parent:start", "child:start", "child:end", "parent:after-child:1",
                                "instant", "parent:after-instant:1"}));
    engine.Step();
    EXPECT_EQ(journal.back(), "parent:end");
    EXPECT_EQ(engine.routineCount(), 0u);
}

TEST_F(RoutineTest, StopRoutineEndsItAndFreesItsFrames) {
    auto counter = std::make_shared<int>(0);
    auto parentGone = std::make_shared<bool>(false);
    auto childGone = std::make_shared<bool>(false);
    auto child = [](std::shared_ptr<int> n, std::shared_ptr<bool> gone) -> Routine {
        FrameGuard guard{gone};
        for (;;) {
            co_await wait::NextFrame();
            ++*n;
        }
    };
    // The outer routine does nothing but await the endless inner one, so a stop must take down a
    // chain of two frames; each has its own guard to prove it.
    RoutineHandle h = host->StartRoutine(
        [](Routine inner, std::shared_ptr<bool> gone) -> Routine {
            FrameGuard guard{gone};
            co_await std::move(inner);
        }(child(counter, childGone), parentGone));
    ASSERT_TRUE(h);
    engine.RunFrames(3);
    EXPECT_EQ(*counter, 3);
    EXPECT_TRUE(host->IsRoutineRunning(h));

    // StopRoutine clears only the handle it is given. The copy still names the stopped routine, so
    // it can be used to ask about it and to stop it a second time.
    RoutineHandle copy = h;
    host->StopRoutine(h);
    EXPECT_FALSE(h) << "StopRoutine clears the caller's handle";
    EXPECT_FALSE(host->IsRoutineRunning(copy));
    engine.RunFrames(3);
    EXPECT_EQ(*counter, 3);
    EXPECT_TRUE(*parentGone);
    EXPECT_TRUE(*childGone);
    EXPECT_EQ(engine.routineCount(), 0u);
    host->StopRoutine(copy);  // stopping a finished routine is harmless
}

TEST_F(RoutineTest, StopRoutineLeavesTheOtherRoutinesOfItsOwner) {
    auto a = std::make_shared<int>(0);
    auto b = std::make_shared<int>(0);
    auto loop = [](std::shared_ptr<int> n) -> Routine {
        for (;;) {
            co_await wait::NextFrame();
            ++*n;
        }
    };
    RoutineHandle ha = host->StartRoutine(loop(a));
    RoutineHandle hb = host->StartRoutine(loop(b));
    EXPECT_NE(ha, hb);
    engine.Step();
    host->StopRoutine(ha);
    engine.RunFrames(4);
    // The first loop ran on the one frame before its stop; the second also ran on the four after
    // it, 1 + 4 = 5.
    EXPECT_EQ(*a, 1);
    EXPECT_EQ(*b, 5);
    host->StopAllRoutines();
    engine.RunFrames(2);
    EXPECT_EQ(*b, 5);
}

// How the owner goes away: the routine is dropped and never resumed, even if the owner returns.
// A deferred Destroy lets the routine run once more in the frame it was asked in.
struct OwnerLossCase {
    const char* name;
    // How many more times the routine resumes after the loss: 1 for a deferred Destroy, 0 when the
    // loss takes effect at once.
    int framesStillRun;
    std::function<void(Engine&, GameObject& owner, GameObject& parent, Host& host)> lose;
    // Null for the cases that destroy the owner, since nothing is left to bring back.
    std::function<void(GameObject& owner, GameObject& parent, Host& host)> restore;
};

class RoutineOwnerTest : public ::testing::TestWithParam<OwnerLossCase> {
protected:
    Engine engine;
};

TEST_P(RoutineOwnerTest, DropsTheRoutine) {
    const auto& c = GetParam();
    GameObject& parent = engine.CreateGameObject("Parent");
    GameObject& owner = engine.CreateGameObject("Owner", &parent.transform());
    Host& host = owner.AddComponent<Host>();
    auto counter = std::make_shared<int>(0);
    auto gone = std::make_shared<bool>(false);
    RoutineHandle h = host.StartRoutine([](std::shared_ptr<int> n, std::shared_ptr<bool> g) -> Routine {
        FrameGuard guard{g};
        for (;;) {
            co_await wait::NextFrame();
            ++*n;
        }
    }(counter, gone));
    engine.RunFrames(2);
    ASSERT_EQ(*counter, 2);

    // After this call a destroyed owner or host must not be touched, so the rest of the test uses
    // only the engine and the shared flags, except where restore shows that the objects still
    // exist.
    c.lose(engine, owner, parent, host);
    engine.RunFrames(3);
    EXPECT_EQ(*counter, 2 + c.framesStillRun);
    EXPECT_TRUE(*gone) << "the routine's frame was not freed";
    EXPECT_EQ(engine.routineCount(), 0u);
    if (c.restore) {
        c.restore(owner, parent, host);
        EXPECT_FALSE(host.IsRoutineRunning(h));
        engine.RunFrames(3);
        // Reactivating must not revive the routine: the count stays where the loss left it.
        EXPECT_EQ(*counter, 2 + c.framesStillRun);
    }
}

// The two ways of destroying differ in timing: Destroy waits for the end of the frame, so the loop
// counts once more, while DestroyImmediate takes the parent and its child at once. Deactivating
// also drops routines at once, whether the object itself or its parent is switched off.
INSTANTIATE_TEST_SUITE_P(
    Losses, RoutineOwnerTest,
    ::testing::Values(
        OwnerLossCase{"ObjectDestroyed", 1,
                      [](Engine& e, GameObject& o, GameObject&, Host&) { e.Destroy(&o); }, nullptr},
        OwnerLossCase{"ParentDestroyedAtOnce", 0,
                      [](Engine& e, GameObject&, GameObject& p, Host&) { e.DestroyImmediate(&p); },
                      nullptr},
        OwnerLossCase{"ComponentDestroyed", 1,
                      [](Engine& e, GameObject&, GameObject&, Host& h) { e.Destroy(&h); }, nullptr},
        OwnerLossCase{"Deactivated", 0,
                      [](Engine&, GameObject& o, GameObject&, Host&) { o.SetActive(false); },
                      [](GameObject& o, GameObject&, Host&) { o.SetActive(true); }},
        OwnerLossCase{"ParentDeactivated", 0,
                      [](Engine&, GameObject&, GameObject& p, Host&) { p.SetActive(false); },
                      [](GameObject&, GameObject& p, Host&) { p.SetActive(true); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutineTest, CannotStartOnAnInactiveObject) {
    LogCapture log;
    hostObject->SetActive(false);
    auto at = std::make_shared<std::optional<int64_t>>();
    // The routine is refused, not postponed: the handle is empty, and activating the object later
    // must not start it.
    RoutineHandle h = host->StartRoutine(AwaitNextFrame(at));
    EXPECT_FALSE(h);
    EXPECT_TRUE(log.Has(LogType::Warning, "Routine couldn't be started because 'Host' is inactive"));
    hostObject->SetActive(true);
    engine.RunFrames(2);
    EXPECT_FALSE(at->has_value());
}

// Three things share the object: a looping routine, a failing routine and a component with Update.
// Only the failing routine may stop.
TEST_F(RoutineTest, AnErrorEndsOnlyThatRoutine) {
    struct Ticker : Component {
        int updates = 0;
        void Update() override { ++updates; }
    };
    auto& ticker = hostObject->AddComponent<Ticker>();
    auto counter = std::make_shared<int>(0);
    auto gone = std::make_shared<bool>(false);
    LogCapture log;
    host->StartRoutine([](std::shared_ptr<int> n) -> Routine {
        for (;;) {
            co_await wait::NextFrame();
            ++*n;
        }
    }(counter));
    host->StartRoutine([](std::shared_ptr<bool> g) -> Routine {
        FrameGuard guard{g};
        co_await wait::NextFrame();
        throw std::runtime_error("bad step");
    }(gone));
    engine.RunFrames(4);
    // The whole list is compared, so the error must be logged exactly once although three more
    // frames follow it.
    EXPECT_EQ(log.Messages(LogType::Error),
              (std::vector<std::string>{"Exception in Host.routine on 'Host': bad step"}));
    EXPECT_TRUE(*gone);
    EXPECT_EQ(*counter, 4);
    EXPECT_EQ(ticker.updates, 4);
    EXPECT_EQ(engine.routineCount(), 1u);
}

// Errors wherever they come from: before the first wait, inside an awaited routine, inside a
// wait's condition.
TEST_F(RoutineTest, ErrorsFromEveryPartOfARoutineAreLogged) {
    LogCapture log;
    RoutineHandle early = host->StartRoutine([]() -> Routine {
        throw std::runtime_error("at once");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself, before StartRoutine had a routine to run.
        co_return;
    }());
    // No frame has run yet: the body throws while StartRoutine runs it to its first wait, and
    // StartRoutine logs the error instead of passing it on.
    EXPECT_TRUE(log.Has(LogType::Error, "Exception in Host.routine on 'Host': at once"));
    EXPECT_FALSE(host->IsRoutineRunning(early));

    auto parentResumed = std::make_shared<bool>(false);
    auto inner = []() -> Routine {
        co_await wait::NextFrame();
        throw std::runtime_error("in the child");
    };
    host->StartRoutine([](Routine child, std::shared_ptr<bool> resumed) -> Routine {
        co_await std::move(child);
        *resumed = true;
    }(inner(), parentResumed));
    host->StartRoutine([]() -> Routine {
        co_await wait::Until([]() -> bool { throw std::runtime_error("in the condition"); });
    }());
    engine.RunFrames(3);
    EXPECT_TRUE(log.Has(LogType::Error, "Exception in Host.routine on 'Host': in the child"));
    EXPECT_TRUE(log.Has(LogType::Error, "Exception in Host.routine on 'Host': in the condition"));
    // Three sources, three entries: the child's error ends its parent as well but must not be
    // logged a second time for it.
    EXPECT_EQ(log.Count(LogType::Error), 3u);
    EXPECT_FALSE(*parentResumed) << "an error in an awaited routine ends the awaiting one";
    EXPECT_EQ(engine.routineCount(), 0u);
}

TEST_F(RoutineTest, RoutinesStartedByRoutinesWaitTheirTurn) {
    auto at = std::make_shared<std::optional<int64_t>>();
    host->StartRoutine([](Host* h, Resumed r) -> Routine {
        co_await wait::NextFrame();
        // Started while the scheduler walks its list: it still waits a whole frame.
        h->StartRoutine(AwaitNextFrame(r));
    }(host, at));
    // Frame 1 resumes the outer routine, which starts the inner one in the middle of the
    // scheduler's pass. If that same pass also reached the new routine, its wait would end here
    // instead of on frame 2.
    engine.Step();
    EXPECT_FALSE(at->has_value());
    engine.Step();
    ASSERT_TRUE(at->has_value());
    EXPECT_EQ(**at, 2);
}

// The wait is far from over when the engine leaves its scope, so only the engine's teardown can
// free the frame and set the flag.
TEST(RoutineTeardownTest, EngineTeardownFreesWaitingRoutines) {
    auto gone = std::make_shared<bool>(false);
    {
        Engine local;
        auto& h = local.CreateGameObject("H").AddComponent<Host>();
        h.StartRoutine([](std::shared_ptr<bool> g) -> Routine {
            FrameGuard guard{g};
            co_await wait::Seconds(100.f);
        }(gone));
    }
    EXPECT_TRUE(*gone);
}

// Callbacks that run while the engine goes away may still start routines; those are freed too.
TEST(RoutineTeardownTest, RoutinesStartedDuringTeardownAreFreed) {
    // Starts its routine on another object's component, because its own object is already on its
    // way out when OnDisable runs. The check on keeper guards against that one having gone first.
    struct LastWords : Component {
        std::shared_ptr<bool> gone;
        Ref<Host> keeper;
        void OnDisable() override {
            if (keeper) keeper->StartRoutine(Wait(gone));
        }
        // Static, with the flag as a parameter, so the frame holds nothing that points back to the
        // component being destroyed.
        static Routine Wait(std::shared_ptr<bool> g) {
            FrameGuard guard{g};
            co_await wait::NextFrame();
        }
    };
    auto gone = std::make_shared<bool>(false);
    {
        Engine local;
        auto& keeper = local.CreateGameObject("Keeper").AddComponent<Host>();
        auto& words = local.CreateGameObject("Words").AddComponent<LastWords>();
        words.gone = gone;
        words.keeper = Ref<Host>(keeper);
    }
    // The guard exists only once the routine's body has begun, so a set flag proves both that the
    // routine was started during teardown and that its frame was freed afterwards.
    EXPECT_TRUE(*gone);
}

}  // namespace
