// Tweens: keyed start and replacement, per-frame stepping with easing, stop and completion.
#include "platform/tween.h"

#include <algorithm>
#include <exception>

#include "platform/log.h"

namespace platform {

namespace {
// Runs timed value changes from a list of boxed entries: both Start overloads build an entry and
// pass it to Add, and OnAnimation steps the live ones, easing the progress and handing the blended
// value to the caller's step callback. Ending a tween only clears its live flag; Compact later
// frees the entry, and _walking holds that back while entries are being stepped. Handles carry
// just an id, so with no engine or no Tweens service they stop nothing and report not running.
Tweens* CurrentTweens() {
    Engine* e = Engine::Current();
    return e ? e->FindService<Tweens>() : nullptr;
}
}  // namespace

void TweenHandle::Stop() {
    if (Tweens* t = CurrentTweens()) t->Stop(*this);
}

bool TweenHandle::IsRunning() const {
    const Tweens* t = CurrentTweens();
    return t && t->IsRunning(*this);
}

Tweens& Tweens::Get() {
    return Engine::Current()->Service<Tweens>();
}

std::unique_ptr<Tweens::Entry> Tweens::NewEntry(const GameObject& target, std::string key,
                                                float duration, EaseFunction ease,
                                                Completion onComplete) {
    auto e = std::make_unique<Entry>();
    e->key = std::move(key);
    e->target = Ref<GameObject>(target);
    e->duration = duration;
    e->ease = std::move(ease);
    e->onComplete = std::move(onComplete);
    return e;
}

TweenHandle Tweens::Start(const GameObject& target, std::string key, const Vector3& from,
                          const Vector3& to, float duration, EaseFunction ease, Vector3Step onStep,
                          Completion onComplete) {
    auto e = NewEntry(target, std::move(key), duration, std::move(ease), std::move(onComplete));
    e->from = from;
    e->to = to;
    e->onVector = std::move(onStep);
    return Add(std::move(e));
}

TweenHandle Tweens::Start(const GameObject& target, std::string key, const Quaternion& from,
                          const Quaternion& to, float duration, EaseFunction ease,
                          RotationStep onStep, Completion onComplete) {
    auto e = NewEntry(target, std::move(key), duration, std::move(ease), std::move(onComplete));
    e->from = from;
    e->to = to;
    e->onRotation = std::move(onStep);
    return Add(std::move(e));
}

TweenHandle Tweens::Add(std::unique_ptr<Entry> e) {
    // Must come before the push, since afterwards the same search would end the new tween too. The
    // replaced tween gets no completion call.
    Stop(e->key);  // one tween per key: the newer one wins
    e->id = _nextId++;
    // Id 0 means no tween, so when the counter wraps past 4294967295 it restarts at 1.
    if (_nextId == 0) _nextId = 1;
    e->startFrame = Time::frameCount();
    TweenHandle h(e->id);
    _entries.push_back(std::move(e));
    return h;
}

Tweens::Entry* Tweens::Find(uint32_t id) const {
    if (id == 0) return nullptr;
    for (const auto& e : _entries)
        if (e->live && e->id == id) return e.get();
    return nullptr;
}

void Tweens::Stop(TweenHandle handle) {
    if (Entry* e = Find(handle.id())) e->live = false;
    // Erasing during a walk would shift the indices OnAnimation uses and free the entry whose
    // callback is still running.
    if (_walking == 0) Compact();
}

void Tweens::Stop(const std::string& key) {
    for (auto& e : _entries)
        if (e->live && e->key == key) e->live = false;
    if (_walking == 0) Compact();
}

bool Tweens::IsRunning(TweenHandle handle) const {
    return Find(handle.id()) != nullptr;
}

bool Tweens::IsRunning(const std::string& key) const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const auto& e) { return e->live && e->key == key; });
}

size_t Tweens::runningCount() const {
    return static_cast<size_t>(
        std::count_if(_entries.begin(), _entries.end(), [](const auto& e) { return e->live; }));
}

void Tweens::OnAnimation() {
    const float dt = Time::deltaTime();
    const int64_t frame = Time::frameCount();
    ++_walking;
    // Callbacks may start tweens (appended, first stepped next frame) or stop any of them.
    const size_t count = _entries.size();
    // The index and the count taken beforehand stay usable when a callback's push reallocates the
    // vector, and the boxed entry does not move.
    for (size_t i = 0; i < count; ++i) {
        Entry* e = _entries[i].get();
        if (!e->live || e->startFrame >= frame) continue;
        if (!e->target) {
            e->live = false;
            continue;
        }
        e->elapsed += dt;
        // Testing the duration first keeps 0 away from the division below: such a tween is done on
        // its first step. With duration 2, elapsed 0.5 gives 0.25.
        const bool done = e->duration <= 0.f || e->elapsed >= e->duration;
        const float linear =
            done ? 1.f : std::clamp(static_cast<float>(e->elapsed / e->duration), 0.f, 1.f);
        const float eased = e->ease ? e->ease(linear) : linear;
        try {
            if (e->onVector) {
                const Vector3& a = std::get<Vector3>(e->from);
                const Vector3& b = std::get<Vector3>(e->to);
                // Passing b itself avoids the rounding of a + (b - a). A curve that ends at a
                // value other than 1 finishes on the blended point.
                e->onVector(done && eased == 1.f ? b : a + (b - a) * eased);
            } else if (e->onRotation) {
                const Quaternion& a = std::get<Quaternion>(e->from);
                const Quaternion& b = std::get<Quaternion>(e->to);
                e->onRotation(done && eased == 1.f ? b : glm::slerp(a, b, eased));
            }
            // A step may have stopped or replaced this very tween.
            if (done && e->live) {
                // Cleared before the completion runs, so that it sees the tween as ended and can
                // start another under the same key.
                e->live = false;
                if (e->onComplete) e->onComplete();
            }
        } catch (const std::exception& ex) {
            // A throwing step or completion ends its own tween only; the others still get their
            // step this frame.
            e->live = false;
            Log::Error("Tween '" + e->key + "': " + ex.what());
        } catch (...) {
            e->live = false;
            Log::Error("Tween '" + e->key + "': unknown error");
        }
    }
    --_walking;
    Compact();
}

void Tweens::Compact() {
    std::erase_if(_entries, [](const auto& e) { return !e->live; });
}

}  // namespace platform
