// One-shot interpolators: the shared timer, and the value each one drives.
#include "util/move_to_position.h"

#include <limits>

#include "platform/loop.h"

namespace twinblade {

// Runs a value from start to end once: the base class owns the timer, and the four derived classes
// decide what is written to the transform. Start and Restart zero the timer and apply the start
// value; each Update then adds the frame time and blends. Once progress has exceeded 1, Update
// writes the end value, sets _removed and destroys the component.
float OneShotInterpolator::Progress() const {
    // A zero duration counts as over as soon as any time has passed.
    if (duration > 0.f) return _timer / duration;
    // Avoids 0 / 0, whose NaN would never compare greater than 1. With duration 0 the first Update
    // already blends at t = 1, and the second one ends the run.
    return _timer > 0.f ? std::numeric_limits<float>::infinity() : 0.f;
}

void OneShotInterpolator::Start() {
    _timer = 0.f;
    ApplyStart();
}

void OneShotInterpolator::Update() {
    // Keeps the end from being applied, and Destroy from being called, a second time if another
    // update still arrives.
    if (_removed) return;
    // Checked before this frame's time: the end lands on the frame after the timer passes it.
    if (Progress() > 1.f) {
        ApplyEnd();
        _removed = true;
        platform::Destroy(this);
        return;
    }
    // With duration 0.05 and frames of 0.02 s, the timer reads 0.02, 0.04 and 0.06, so t is 0.4,
    // 0.8 and a clamped 1; the fourth Update sees 1.2 and ends.
    _timer += platform::Time::deltaTime();
    Apply(platform::Clamp01(Progress()));
}

void OneShotInterpolator::Restart() {
    if (_removed) return;
    _timer = 0.f;
    ApplyStart();
}

void MoveToPosition::ApplyStart() {
    // Taken once, before the object is first moved, so that a later Reset returns to the original
    // place and not to wherever the object is in mid-flight.
    if (!_startTaken) _firstPosition = transform().position();
    _startTaken = true;
    _start = useTransformPosition ? _firstPosition : starPosition;
    transform().SetPosition(_start);
}
void MoveToPosition::ApplyEnd() {
    transform().SetPosition(endPosition);
}
void MoveToPosition::Apply(float t) {
    transform().SetPosition(_start + (endPosition - _start) * t);
}

void MoveToTarget::ApplyStart() {
    transform().SetPosition(Vector3(starPosition, 0.f));
}
void MoveToTarget::ApplyEnd() {
    // Without a target the object stays where the last blend left it.
    if (target) transform().SetPosition(target->position());
}
void MoveToTarget::Apply(float t) {
    if (!target) return;
    const Vector3 from(starPosition, 0.f);
    // Blends from the fixed start, not from the current position, so a moving target bends the
    // path: at t = 0.5 from 0, a target at 10 gives 5 and one at 20 gives 10.
    transform().SetPosition(from + (target->position() - from) * t);
}

void ScaleTo::ApplyStart() {
    transform().localScale = starScale;
}
void ScaleTo::ApplyEnd() {
    transform().localScale = endScale;
}
void ScaleTo::Apply(float t) {
    transform().localScale = starScale + (endScale - starScale) * t;
}

void RotationTo::ApplyStart() {
    transform().localRotation = rotationStar;
}
void RotationTo::ApplyEnd() {
    transform().localRotation = rotationEnd;
}
void RotationTo::Apply(float t) {
    transform().localRotation = platform::Lerp(rotationStar, rotationEnd, t);
}

namespace {
// The members belong to the base class, so &T::duration is a pointer to a base member; the field
// type is spelled out for that reason.
template <class T>
void BindTimer(platform::Fields<T>& f) {
    f.template Field<float>("duration", &T::duration);
    f.template Field<float>("_timer", &T::_timer);
}
const bool kMoveToPosition = platform::RegisterComponent<MoveToPosition>(
    "MoveToPosition", [](platform::Fields<MoveToPosition>& f) {
        f.Field("useTransformPosition", &MoveToPosition::useTransformPosition);
        f.Field("starPosition", &MoveToPosition::starPosition);
        f.Field("endPosition", &MoveToPosition::endPosition);
        BindTimer(f);
    });
const bool kMoveToTarget = platform::RegisterComponent<MoveToTarget>(
    "MoveToTarget", [](platform::Fields<MoveToTarget>& f) {
        f.Field("starPosition", &MoveToTarget::starPosition);
        f.Field("target", &MoveToTarget::target);
        BindTimer(f);
    });
const bool kScaleTo =
    platform::RegisterComponent<ScaleTo>("ScaleTo", [](platform::Fields<ScaleTo>& f) {
        f.Field("starScale", &ScaleTo::starScale);
        f.Field("endScale", &ScaleTo::endScale);
        BindTimer(f);
    });
const bool kRotationTo =
    platform::RegisterComponent<RotationTo>("RotationTo", [](platform::Fields<RotationTo>& f) {
        f.Field("rotationStar", &RotationTo::rotationStar);
        f.Field("rotationEnd", &RotationTo::rotationEnd);
        BindTimer(f);
    });
}  // namespace

}  // namespace twinblade
