// The frame loop, and Time on the current engine.
#include <algorithm>
#include <cmath>

#include "platform/scene/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Engine: the frame

void Engine::MergeNewComponents() {
    if (_newComponents.empty()) return;
    for (Component* c : _newComponents) {
        if (!c) continue;
        c->_listIndex = static_cast<int32_t>(_components.size());
        for (int h = 0; h < kHooks; ++h)
            if (!(c->_idleHooks & (1 << h))) _hooked[h].push_back(c->_listIndex);
        _components.push_back(c);
    }
    _newComponents.clear();
}

void Engine::RunStarts() {
    for (int round = 0; round < 8 && !_pendingStart.empty(); ++round) {
        std::vector<Ref<Component>> batch;
        batch.swap(_pendingStart);
        for (auto& r : batch) {
            Component* c = r.get();
            if (!c || c->_started || !c->isActiveAndEnabled()) continue;
            c->_started = true;
            CallSafely(c, "Start", &Component::Start);
        }
        MergeNewComponents();
    }
}

void Engine::CompactLists() {
    if (!_listsDirty) return;
    std::erase(_components, nullptr);
    for (auto& list : _hooked) list.clear();
    for (size_t i = 0; i < _components.size(); ++i) {
        Component* c = _components[i];
        c->_listIndex = static_cast<int32_t>(i);
        for (int h = 0; h < kHooks; ++h)
            if (!(c->_idleHooks & (1 << h))) _hooked[h].push_back(static_cast<int32_t>(i));
    }
    _listsDirty = false;
}

void Engine::CallHook(int hookIndex, const char* where, void (Component::*hook)()) {
    // Most components (meshes, colliders, interface elements) have no per-frame hooks: once
    // their first call shows it, they leave the hook's list.
    std::vector<int32_t>& list = _hooked[hookIndex];
    const uint8_t idle = static_cast<uint8_t>(1 << hookIndex);
    const size_t n = list.size();
    bool learnt = false;
    for (size_t k = 0; k < n; ++k) {
        const int32_t i = list[k];
        Component* c = _components[i];
        if (!c || !c->_started || !c->_enabled || !c->_gameObject->_activeInHierarchy) continue;
        CallSafely(c, where, hook);
        if (_components[i] == c && (c->_idleHooks & idle)) learnt = true;
    }
    if (learnt)
        std::erase_if(list, [&](int32_t i) {
            const Component* c = _components[i];
            return c && (c->_idleHooks & idle);
        });
}

void Engine::RunSeconds(float seconds) {
    const int frames = static_cast<int>(std::ceil(seconds / _options.headlessFrameTime - 1e-4f));
    RunFrames(frames);
}

void Engine::Step(float dt) {
    // Services are walked by index: a hook may create another service.
    // One frame, in this order:
    //  1. services' frame begin; Start for components that have not started
    //  2. fixed steps while the accumulator holds one (capped): FixedUpdate, physics step with
    //     its trigger notifications, routines waiting for the physics step
    //  3. input: pointer events to the canvas
    //  4. Update; routines waiting for the next frame, for seconds or for a condition
    //  5. animation with its IK pass; LateUpdate
    //  6. rendering and OnGUI (only with a renderer)
    //  7. routines waiting for the end of the frame; deferred destruction
    dt = std::max(0.f, dt);
    _clock.frameCount++;
    _clock.unscaledDeltaTime = dt;
    _clock.deltaTime = dt * _clock.timeScale;
    _clock.unscaledTime += dt;
    _clock.realtime += dt;
    _clock.time += _clock.deltaTime;
    _routineClock.frame = _clock.frameCount;
    _routineClock.time = _clock.time;
    _routineClock.inEndOfFrame = false;

    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnFrameBegin();
    MergeNewComponents();
    RunStarts();

    _clock.accumulator += _clock.deltaTime;
    int steps = 0;
    while (_clock.accumulator >= _clock.fixedDeltaTime - 1e-6f) {
        _clock.accumulator -= _clock.fixedDeltaTime;
        if (++steps > _options.maxFixedStepsPerFrame) {
            _clock.accumulator = 0.f;  // too far behind: drop the rest rather than spiral
            break;
        }
        _clock.inFixed = true;
        CallHook(kFixedUpdateHook, "FixedUpdate", &Component::FixedUpdate);
        for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnFixedStep(_clock.fixedDeltaTime);
        _clock.inFixed = false;
        _routineClock.fixedStep++;
        ResumeRoutines(WaitKind::FixedStep);
    }

    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnInput();

    CallHook(kUpdateHook, "Update", &Component::Update);
    ResumeRoutines(WaitKind::NextFrame);

    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnAnimation();
    CallHook(kLateUpdateHook, "LateUpdate", &Component::LateUpdate);

    if (_options.hasRenderer) {
        for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnRender();
        const size_t n = _components.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = _components[i];
            if (!c || !c->_started || !c->_enabled || !c->_gameObject->_activeInHierarchy) continue;
            for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnGUIBegin();
            CallSafely(c, "OnGUI", &Component::OnGUI);
        }
    }

    _routineClock.inEndOfFrame = true;
    ResumeRoutines(WaitKind::EndOfFrame);
    FlushDestroyQueue();
    for (size_t si = 0; si < _services.size(); ++si) _services[si]->OnEndOfFrame();
    CompactLists();
}

void Engine::SendApplicationPause(bool paused) {
    MergeNewComponents();
    std::vector<Ref<Component>> all;
    for (Component* c : _components)
        if (c) all.emplace_back(c);
    for (auto& r : all)
        if (Component* c = r.get(); c && c->isActiveAndEnabled()) {
            try {
                c->OnApplicationPause(paused);
            } catch (...) {
                ReportException(c, "OnApplicationPause");
            }
        }
}

void Engine::SendApplicationQuit() {
    MergeNewComponents();
    std::vector<Ref<Component>> all;
    for (Component* c : _components)
        if (c) all.emplace_back(c);
    for (auto& r : all)
        if (Component* c = r.get(); c && c->isActiveAndEnabled())
            CallSafely(c, "OnApplicationQuit", &Component::OnApplicationQuit);
}

// ---------------------------------------------------------------------------------------------
// Time

namespace Time {
namespace {
Engine::Clock* C() { return g_current ? &g_current->clock() : nullptr; }
}  // namespace
float deltaTime() {
    auto* c = C();
    if (!c) return 0.f;
    return c->inFixed ? c->fixedDeltaTime : c->deltaTime;
}
float unscaledDeltaTime() { return C() ? C()->unscaledDeltaTime : 0.f; }
float time() { return C() ? C()->time : 0.f; }
float unscaledTime() { return C() ? C()->unscaledTime : 0.f; }
float realtimeSinceStartup() { return C() ? C()->realtime : 0.f; }
float timeScale() { return C() ? C()->timeScale : 1.f; }
void SetTimeScale(float scale) {
    if (auto* c = C()) c->timeScale = std::max(0.f, scale);
}
float fixedDeltaTime() { return C() ? C()->fixedDeltaTime : 0.02f; }
void SetFixedDeltaTime(float dt) {
    if (auto* c = C()) c->fixedDeltaTime = std::max(1e-4f, dt);
}
int64_t frameCount() { return C() ? C()->frameCount : 0; }
int targetFrameRate() { return C() ? C()->targetFrameRate : -1; }
void SetTargetFrameRate(int fps) {
    if (auto* c = C()) c->targetFrameRate = fps;
}
}  // namespace Time

}  // namespace platform
