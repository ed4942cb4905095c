// The routine scheduler.
#include <exception>

#include "platform/log.h"
#include "platform/scene/internal.h"

namespace platform {

namespace {

// Runs coroutines on behalf of components. StartRoutine runs one up to its first wait and parks it
// in _newRoutines; the frame loop then calls ResumeRoutines for each phase, which continues those
// whose wait is over. Stopping a routine, or losing its owner, only makes its entry invalid, and
// the next walk frees it. Exceptions from a routine are logged and end that routine alone.
const RoutineClock kNoClock{};

}  // namespace

const RoutineClock& CurrentRoutineClock() { return g_current ? g_current->routineClock() : kNoClock; }

// ---------------------------------------------------------------------------------------------
// Engine: routines

RoutineHandle Engine::StartRoutine(Component& owner, Routine routine) {
    if (!routine) return {};
    if (owner._destroyed || !owner._gameObject->_activeInHierarchy) {
        Log::Warning("Routine couldn't be started because '" + owner._gameObject->name +
                     "' is inactive");
        return {};
    }
    RoutineEntry entry;
    // From here the entry owns the coroutine, so each path below must either store it or destroy
    // its chain.
    entry.handle = routine.Release();
    entry.owner = Ref<Component>(&owner);
    // Taken before the first resume, so a body that stops all routines or hides its owner no
    // longer matches and ends at the next walk.
    entry.epoch = owner._routineEpoch;
    entry.id = _nextRoutineId++;
    if (_nextRoutineId == 0) _nextRoutineId = 1;
    // Runs at once up to its first wait.
    entry.handle.resume();
    auto& p = entry.handle.promise();
    if (entry.handle.done() || p.done) {
        if (p.error) {
            // Rethrown only so that ReportException has a current exception to read.
            try {
                std::rethrow_exception(p.error);
            } catch (...) {
                ReportException(&owner, "routine");
            }
        }
        Routine::DestroyChain(entry.handle);
        return {entry.id};
    }
    _newRoutines.push_back(entry);
    return {entry.id};
}

// Only marks the entry, because the call may come from a routine that is running at that moment,
// whose frame must not be destroyed under it.
void Engine::StopRoutine(RoutineHandle handle) {
    for (auto* list : {&_routines, &_newRoutines})
        for (auto& r : *list)
            if (r.id == handle.id) r.stopped = true;
}

bool Engine::IsRoutineRunning(RoutineHandle handle) const {
    for (const auto* list : {&_routines, &_newRoutines})
        for (const auto& r : *list)
            if (r.id == handle.id && r.handle && !r.stopped) {
                Component* o = r.owner.get();
                // The entry can outlast its owner or epoch until the next walk, so finding it is
                // not enough.
                return o && o->_routineEpoch == r.epoch;
            }
    return false;
}

// A wait begun in frame 10 for the next frame is over in frame 11, while an end-of-frame wait for
// frame 10 can finish in frame 10 itself. Seconds are measured in scaled time, so they stand still
// while timeScale is 0.
bool Engine::WaitOver(const Routine::promise_type& p, WaitKind phase) const {
    switch (p.wait) {
        case WaitKind::NextFrame:
            return phase == WaitKind::NextFrame && p.frame < _clock.frameCount;
        case WaitKind::Seconds:
            return phase == WaitKind::NextFrame && p.frame < _clock.frameCount &&
                   _clock.time >= p.until;
        case WaitKind::Until:
            return phase == WaitKind::NextFrame && p.predicate && p.predicate();
        case WaitKind::EndOfFrame:
            return phase == WaitKind::EndOfFrame && _clock.frameCount >= p.frame;
        case WaitKind::FixedStep:
            return phase == WaitKind::FixedStep && _routineClock.fixedStep > p.fixedStep;
        default:
            return false;
    }
}

void Engine::ResumeRoutines(WaitKind phase) {
    if (!_newRoutines.empty()) {
        _routines.insert(_routines.end(), _newRoutines.begin(), _newRoutines.end());
        _newRoutines.clear();
    }
    bool finishedAny = false;
    // Fixed before the walk: routines started by a resumed body wait for the next call.
    const size_t n = _routines.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& r = _routines[i];
        if (!r.handle) continue;
        Component* owner = r.owner.get();
        if (r.stopped || !owner || owner->_routineEpoch != r.epoch) {
            Routine::DestroyChain(r.handle);
            _routines[i].handle = {};
            finishedAny = true;
            continue;
        }
        // Only the innermost child is suspended at a wait of its own, so its promise is the one to
        // test and resume.
        Routine::Handle leaf = r.handle;
        while (leaf.promise().child) leaf = leaf.promise().child;
        bool over;
        try {
            over = WaitOver(leaf.promise(), phase);
        } catch (...) {
            ReportException(owner, "routine");
            Routine::DestroyChain(_routines[i].handle);
            _routines[i].handle = {};
            finishedAny = true;
            continue;
        }
        if (!over) continue;
        // Cleared before resuming, because the body records its next wait while it runs.
        leaf.promise().wait = WaitKind::None;
        leaf.promise().predicate = nullptr;
        Routine::Handle root = r.handle;
        leaf.resume();
        // _routines may not grow during the walk (new ones wait in _newRoutines), so `r` holds.
        RoutineEntry& after = _routines[i];
        if (root.promise().done) {
            if (root.promise().error) {
                try {
                    std::rethrow_exception(root.promise().error);
                } catch (...) {
                    // Looked up again because the body may have destroyed its owner;
                    // ReportException accepts null.
                    ReportException(after.owner.get(), "routine");
                }
            }
            Routine::DestroyChain(root);
            after.handle = {};
            finishedAny = true;
        }
    }
    // Erasing waits until the walk is over, since it would shift the indices still to be visited.
    if (finishedAny) std::erase_if(_routines, [](const RoutineEntry& r) { return !r.handle; });
}

}  // namespace platform
