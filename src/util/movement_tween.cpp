// Tween-driven movers: one tween per leg, the swap of ends (and settings) at each end, reset.
#include "util/movement_tween.h"

#include <utility>

#include "platform/content.h"

namespace twinblade {

using platform::Quaternion;
using platform::Ref;
using platform::Transform;
using platform::Vector3;

// Keeps a target moving or turning between two values by chaining tweens. Start looks up the
// easing curve and calls StartLeg, which launches one tween; the tween's completion callback swaps
// the ends and calls StartLeg again. The handle is replaced on each leg, so Reset and OnDestroy
// stop the current tween through it. The three movers share this cycle and differ in what they
// swap and which part of the transform they write.
std::string InstanceId(const platform::Object& o) {
    return std::to_string(o.slotIndex());
}

namespace {
// The returned step holds the reference, not a raw pointer, and resolves it on each call, so a
// target that disappears in mid-leg is skipped. Positions are relative to the target's parent.
platform::Tweens::Vector3Step MoveLocal(Ref<Transform> t) {
    return [t](const Vector3& v) {
        if (Transform* tr = t.get()) tr->localPosition = v;
    };
}
}  // namespace

void MovementTween::Start() {
    // Must come before StartLeg, which passes the function on. It is looked up only here, so a
    // later change to TweenFunction does not alter the motion.
    _scaleFunctions = TweenScaleFunctions::GetTweenScaleFunctions(TweenFunction);
    StartLeg();
}

void MovementTween::StartLeg() {
    Transform* t = target.get();
    // A missing target ends the chain for good: with no tween there is no callback to try again.
    if (!t) return;
    _movementTween = platform::Tweens::Get().Start(
        t->gameObject(), "MovementCircle" + InstanceId(*t), startPosition, endPosition, duration,
        _scaleFunctions, MoveLocal(target), [this] {
            // With ends 0 and 10 the first leg runs 0 to 10; after the swap the next one runs 10
            // to 0.
            std::swap(startPosition, endPosition);
            StartLeg();
        });
}

void MovementTween::Reset() {
    // Stopped first, or the tween's next step would overwrite the position set below. The ends are
    // not swapped back: during a return leg the target goes to the authored end position.
    _movementTween.Stop();
    if (Transform* t = target.get()) t->localPosition = startPosition;
}

void MovementTween::OnDestroy() {
    // The completion callback captures this component as a raw pointer, so the tween must not
    // outlive it.
    _movementTween.Stop();
}

void MovementTweenCouple::Start() {
    // Both curves are looked up in advance because the legs only exchange the function pointers.
    _scaleFunctions1 = TweenScaleFunctions::GetTweenScaleFunctions(TweenFunction1);
    _scaleFunctions2 = TweenScaleFunctions::GetTweenScaleFunctions(TweenFunction2);
    StartLeg();
}

void MovementTweenCouple::StartLeg() {
    Transform* t = target.get();
    if (!t) return;
    // The settings numbered 1 are those of the leg about to run; the swap below brings the other
    // pair into their place.
    _movementTween = platform::Tweens::Get().Start(
        t->gameObject(), "MovementCircle" + InstanceId(*t), startPosition, endPosition, duration1,
        _scaleFunctions1, MoveLocal(target), [this] {
            // The legs alternate between the first and the second setting.
            std::swap(startPosition, endPosition);
            // Durations of 2 and 5 seconds give legs of 2, 5, 2, 5 and so on.
            std::swap(duration1, duration2);
            std::swap(TweenFunction1, TweenFunction2);
            // StartLeg reads these pointers, not the enum values, so swapping the enums alone
            // would leave the curve unchanged.
            std::swap(_scaleFunctions1, _scaleFunctions2);
            StartLeg();
        });
}

void MovementTweenCouple::Reset() {
    _movementTween.Stop();
    if (Transform* t = target.get()) t->localPosition = startPosition;
}

void MovementTweenCouple::OnDestroy() {
    _movementTween.Stop();
}

void RotationTween::Start() {
    _scaleFunctions = TweenScaleFunctions::GetTweenScaleFunctions(TweenFunction);
    // Converted once: later edits to startAngle or endAngle have no effect, while the Euler
    // setters write the quaternions that the next leg uses.
    _startAngle = platform::Euler(startAngle);
    _endAngle = platform::Euler(endAngle);
    StartLeg();
}

void RotationTween::StartLeg() {
    Transform* t = target.get();
    if (!t) return;
    // A local copy lets the step capture the reference alone instead of reaching it through this
    // component.
    Ref<Transform> ref = target;
    _quaternionTween = platform::Tweens::Get().Start(
        t->gameObject(), "RotateCircle" + InstanceId(*t), _startAngle, _endAngle, duration,
        _scaleFunctions,
        [ref](const Quaternion& q) {
            if (Transform* tr = ref.get()) tr->localRotation = q;
        },
        [this] {
            // Only the quaternions trade places; the authored angles keep their order.
            std::swap(_startAngle, _endAngle);
            StartLeg();
        });
}

void RotationTween::Reset() {
    _quaternionTween.Stop();
    if (Transform* t = target.get()) t->localRotation = _startAngle;
}

void RotationTween::OnDestroy() {
    _quaternionTween.Stop();
}

namespace {
const bool kMovementTween = platform::RegisterComponent<MovementTween>(
    "MovementTween", [](platform::Fields<MovementTween>& f) {
        f.Field("target", &MovementTween::target);
        f.Field("startPosition", &MovementTween::startPosition);
        f.Field("endPosition", &MovementTween::endPosition);
        f.Field("TweenFunction", &MovementTween::TweenFunction);
        f.Field("duration", &MovementTween::duration);
    });
const bool kMovementTweenCouple = platform::RegisterComponent<MovementTweenCouple>(
    "MovementTweenCouple", [](platform::Fields<MovementTweenCouple>& f) {
        f.Field("target", &MovementTweenCouple::target);
        f.Field("startPosition", &MovementTweenCouple::startPosition);
        f.Field("endPosition", &MovementTweenCouple::endPosition);
        f.Field("TweenFunction1", &MovementTweenCouple::TweenFunction1);
        f.Field("duration1", &MovementTweenCouple::duration1);
        f.Field("TweenFunction2", &MovementTweenCouple::TweenFunction2);
        f.Field("duration2", &MovementTweenCouple::duration2);
    });
const bool kRotationTween = platform::RegisterComponent<RotationTween>(
    "RotationTween", [](platform::Fields<RotationTween>& f) {
        f.Field("target", &RotationTween::target);
        f.Field("startAngle", &RotationTween::startAngle);
        f.Field("endAngle", &RotationTween::endAngle);
        f.Field("TweenFunction", &RotationTween::TweenFunction);
        f.Field("duration", &RotationTween::duration);
    });
}  // namespace

}  // namespace twinblade
