// Back-and-forth movers: easing per leg, the turn at each end, the random phase.
#include "util/tween2_movement.h"

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/random.h"

namespace twinblade {

// Moves an object back and forth between startP and endP. OnEnable looks up the easing curve; each
// Update advances the timer, eases the elapsed share of the leg and passes the blended point to
// Place, which derived classes apply as a world offset or a local position. _inLeft holds the
// direction and flips at the end of each leg.
void Tween2MovementBase::OnEnable() {
    _scaleFunctions = TweenScaleFunctions::GetTweenScaleFunctions(TweenFunction);
}

void Tween2MovementBase::Update() {
    _currentTime += platform::Time::deltaTime();
    // The frame that overshoots the leg evaluates the curve past 1 and clamps the result.
    _currentProgress = _scaleFunctions(_currentTime / duration);
    const float p = platform::Clamp01(_currentProgress);
    // With ends 0 and 10 and p at 0.25, this gives 2.5 on the way out and 7.5 when _inLeft is set.
    Place(_inLeft ? endP + (startP - endP) * p : startP + (endP - startP) * p);
    // Tested after placing, so the overshooting frame still shows the clamped result. The excess
    // is dropped: with duration 1 and frames of 0.3 s, the leg ends at 1.2 and the next starts
    // from 0.
    if (duration < _currentTime) {
        _currentTime = 0.f;
        _inLeft = !_inLeft;
    }
}

void Tween2MovementBase::Switch() {
    _currentTime = 0.f;
    _inLeft = !_inLeft;
}

void Tween2MovementBase::ResetPhase() {
    Switch();
    // Set after Switch, which zeroes the timer. The draw is in seconds and not scaled by duration.
    _currentTime = platform::Random::value();
}

void Tween2Movement::OnEnable() {
    Tween2MovementBase::OnEnable();
    // startP and endP are offsets from this point, which is taken again on each enable.
    _startPosition = transform().position();
}

void Tween2Movement::Reset() {
    _startPosition = transform().position();
    ResetPhase();
}

void Tween2Movement::Place(const platform::Vector3& value) {
    transform().SetPosition(value + _startPosition);
}

void Tween2MovementLocal::Start() {
    // A random point within the leg, so that copies with the same settings do not move in step.
    _currentTime = platform::Random::value() * duration;
}

void Tween2MovementLocal::Place(const platform::Vector3& value) {
    transform().localPosition = value;
}

namespace {
template <class T>
void BindTween2Fields(platform::Fields<T>& f) {
    f.template Field<Tween2MovementBase::TypeScaleFunctions>("TweenFunction", &T::TweenFunction);
    f.template Field<float>("duration", &T::duration);
    f.template Field<platform::Vector3>("startP", &T::startP);
    f.template Field<platform::Vector3>("endP", &T::endP);
    f.template Field<bool>("_inLeft", &T::_inLeft);
    f.template Field<float>("_currentTime", &T::_currentTime);
    f.template Field<float>("_currentProgress", &T::_currentProgress);
}
const bool kTween2Movement = platform::RegisterComponent<Tween2Movement>(
    "Tween2Movement", [](platform::Fields<Tween2Movement>& f) {
        BindTween2Fields(f);
        f.Field("_startPosition", &Tween2Movement::_startPosition);
    });
const bool kTween2MovementLocal = platform::RegisterComponent<Tween2MovementLocal>(
    "Tween2MovementLocal", [](platform::Fields<Tween2MovementLocal>& f) { BindTween2Fields(f); });
}  // namespace

}  // namespace twinblade
