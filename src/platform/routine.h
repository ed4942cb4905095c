// Routines: C++20 coroutines that wait across frames. A component starts one with
// StartRoutine(MyRoutine()); the engine resumes it when its wait is over, and drops it (never
// resumes it again) once its owner is destroyed or deactivated, or when StopRoutine ends it.
//
//   Routine Door::Open() {
//       co_await wait::Seconds(0.5f);   // scaled game time: holds while the game is paused
//       co_await Slide();               // runs another routine to its end
//   }
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace platform {

enum class WaitKind : uint8_t { None, NextFrame, EndOfFrame, FixedStep, Seconds, Until, Child };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        float until = 0.f;        // Seconds: scaled time at which to resume
        int64_t frame = 0;        // NextFrame / EndOfFrame: frame stamp when suspended
        int64_t fixedStep = 0;    // FixedStep: step stamp when suspended
        std::function<bool()> predicate;
        std::coroutine_handle<promise_type> child;   // the routine this one awaits
        std::coroutine_handle<promise_type> parent;  // the routine awaiting this one
        std::exception_ptr error;
        bool done = false;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto& p = h.promise();
                p.done = true;
                if (p.parent) return p.parent;  // continue the awaiting routine at once
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {
            error = std::current_exception();
            done = true;
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : _h(h) {}
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    explicit operator bool() const { return static_cast<bool>(_h); }
    Handle handle() const { return _h; }
    Handle Release() { return std::exchange(_h, {}); }
    void Reset() {
        if (_h) {
            DestroyChain(_h);
            _h = {};
        }
    }
    // Destroys a routine frame together with the routines it awaits.
    static void DestroyChain(Handle h) {
        while (h) {
            Handle next = h.promise().child;
            h.promise().child = {};
            h.destroy();
            h = next;
        }
    }

    // Awaiting a routine runs it at once until its first wait, and resumes the awaiting routine
    // when it ends. An error inside it ends the awaiting routine too.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept {
            parent.promise().wait = WaitKind::Child;
            parent.promise().child = child;
            child.promise().parent = parent;
            return child;
        }
        void await_resume() {
            if (!child) return;
            std::exception_ptr err = child.promise().error;
            if (child.promise().parent) child.promise().parent.promise().child = {};
            child.destroy();
            child = {};
            if (err) std::rethrow_exception(err);
        }
    };
    Awaiter operator co_await() && { return Awaiter{Release()}; }

private:
    Handle _h;
};

// What the scheduler compares waits against; set by the engine.
struct RoutineClock {
    float time = 0.f;         // scaled game time
    int64_t frame = 0;        // frame count
    int64_t fixedStep = 0;    // fixed steps taken
    bool inEndOfFrame = false;
};
const RoutineClock& CurrentRoutineClock();

namespace wait {

struct Base {
    bool await_ready() const noexcept { return false; }
    void await_resume() const noexcept {}
};

// Resumes on the next frame, after Update; holds nothing while the game is paused.
struct NextFrame : Base {
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::NextFrame;
        h.promise().frame = CurrentRoutineClock().frame;
    }
};
// Resumes at the end of this frame (or of the next, when already there).
struct EndOfFrame : Base {
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::EndOfFrame;
        const auto& c = CurrentRoutineClock();
        h.promise().frame = c.inEndOfFrame ? c.frame + 1 : c.frame;
    }
};
// Resumes after the next physics step.
struct FixedStep : Base {
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::FixedStep;
        h.promise().fixedStep = CurrentRoutineClock().fixedStep;
    }
};
// Resumes once `seconds` of scaled game time have passed (checked after Update).
struct Seconds : Base {
    float seconds;
    explicit Seconds(float s) : seconds(s) {}
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::Seconds;
        h.promise().until = CurrentRoutineClock().time + seconds;
        h.promise().frame = CurrentRoutineClock().frame;
    }
};
// Resumes on the first frame (after Update) where the predicate holds.
// GCC 12 destroys a lambda (or any brace-initialised temporary) written inside a co_await
// expression twice; when it captures something with a destructor (a string, a shared_ptr),
// name it first: `auto ready = [s] {...}; co_await wait::Until(ready);`.
struct Until {
    std::function<bool()> predicate;
    explicit Until(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const { return predicate(); }
    void await_suspend(Routine::Handle h) {
        h.promise().wait = WaitKind::Until;
        h.promise().predicate = std::move(predicate);
    }
    void await_resume() const noexcept {}
};

}  // namespace wait

// Identifies a started routine for StopRoutine; 0 is "none".
struct RoutineHandle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

}  // namespace platform
