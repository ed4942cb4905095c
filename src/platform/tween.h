// Tweens: a value (a 3D vector or a rotation) driven from a start to an end over a duration of
// scaled game time, shaped by an easing function. Each tween runs under a string key; starting
// another under a key that is running replaces it. The value itself lives with the caller: every
// step hands the current value to a callback, so stopping a tween leaves whatever it last wrote.
//
//   auto& tweens = platform::Tweens::Get();
//   _handle = tweens.Start(target, "Slide" + id, from, to, 2.f, ease,
//                          [t](const Vector3& v) { t->localPosition = v; },
//                          [this] { NextLeg(); });
//   _handle.Stop();  // the position stays where the last step put it
//
// Tweens advance once per frame in the animation phase (after Update, before LateUpdate) by the
// frame's scaled time; a tween started during a frame takes its first step on the next one, and
// its last step (the exact end value) on the frame where its elapsed time reaches the duration.
// A tween whose target object is destroyed ends silently, without its completion callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/loop.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace platform {

// Maps the linear progress 0..1 to the eased progress (may leave 0..1 for overshooting curves).
using EaseFunction = std::function<float(float)>;

// Identifies a started tween; 0 is "none". Stopping an ended tween does nothing.
class TweenHandle {
  public:
    TweenHandle() = default;
    explicit TweenHandle(uint32_t id) : _id(id) {}
    uint32_t id() const { return _id; }
    explicit operator bool() const { return _id != 0; }
    friend bool operator==(TweenHandle, TweenHandle) = default;

    // Ends the tween without a further step and without its completion callback.
    void Stop();
    bool IsRunning() const;

  private:
    uint32_t _id = 0;
};

class Tweens final : public EngineService {
  public:
    using Vector3Step = std::function<void(const Vector3&)>;
    using RotationStep = std::function<void(const Quaternion&)>;
    using Completion = std::function<void()>;

    // The current engine's service (created on first use); requires a live engine.
    static Tweens& Get();

    // Vectors are blended linearly by the eased progress; rotations by a spherical blend along
    // the shorter arc. A duration of 0 or less reaches the end value on the first step.
    TweenHandle Start(const GameObject& target, std::string key, const Vector3& from,
                      const Vector3& to, float duration, EaseFunction ease, Vector3Step onStep,
                      Completion onComplete = {});
    TweenHandle Start(const GameObject& target, std::string key, const Quaternion& from,
                      const Quaternion& to, float duration, EaseFunction ease, RotationStep onStep,
                      Completion onComplete = {});

    void Stop(TweenHandle handle);
    // Stops the tween running under `key`, if any.
    void Stop(const std::string& key);
    bool IsRunning(TweenHandle handle) const;
    bool IsRunning(const std::string& key) const;
    size_t runningCount() const;

    void OnAnimation() override;

  private:
    struct Entry {
        uint32_t id = 0;
        std::string key;
        Ref<GameObject> target;
        std::variant<Vector3, Quaternion> from, to;
        float duration = 0.f;
        double elapsed = 0.0;
        int64_t startFrame = 0;
        EaseFunction ease;
        Vector3Step onVector;
        RotationStep onRotation;
        Completion onComplete;
        bool live = true;
    };
    TweenHandle Add(std::unique_ptr<Entry> e);
    // An entry with what every tween has; the caller adds its values and step.
    static std::unique_ptr<Entry> NewEntry(const GameObject& target, std::string key,
                                           float duration, EaseFunction ease,
                                           Completion onComplete);
    Entry* Find(uint32_t id) const;
    void Compact();

    // Boxed so that callbacks may start tweens (growing the list) while one is being stepped.
    std::vector<std::unique_ptr<Entry>> _entries;
    uint32_t _nextId = 1;
    int _walking = 0;
};

}  // namespace platform
