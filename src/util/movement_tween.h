// Tween-driven movers: a target object travels (or turns) from a start to an end value and back,
// forever, one tween per leg. MovementTween repeats one setting both ways; MovementTweenCouple
// alternates two settings (duration and curve); RotationTween turns between two Euler angles.
// The tween runs under "MovementCircle" or "RotateCircle" + the target's instance id, so a
// second mover on the same target replaces the first one's motion.
#pragma once

#include <string>

#include "platform/math.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "util/tween_scale_functions.h"

namespace twinblade {

using TypeScaleFunctions = TweenScaleFunctions::TypeScaleFunctions;

// The decimal instance id the movers append to their tween keys.
std::string InstanceId(const platform::Object& o);

class MovementTween : public platform::Component {
  public:
    platform::Ref<platform::Transform> target;
    platform::Vector3 startPosition{0.f};
    platform::Vector3 endPosition{0.f};
    TypeScaleFunctions TweenFunction = TypeScaleFunctions::CubicEaseInOut;
    float duration = 2.f;
    TweenScaleFunctions::ScaleFunction _scaleFunctions = &TweenScaleFunctions::Linear;
    platform::TweenHandle _movementTween;

    void Start() override;
    void OnDestroy() override;
    // Stops the motion where it is and puts the target on the current start value.
    void Reset();

  private:
    void StartLeg();
};

class MovementTweenCouple : public platform::Component {
  public:
    platform::Ref<platform::Transform> target;
    platform::Vector3 startPosition{0.f};
    platform::Vector3 endPosition{0.f};
    TypeScaleFunctions TweenFunction1 = TypeScaleFunctions::CubicEaseInOut;
    float duration1 = 2.f;
    TypeScaleFunctions TweenFunction2 = TypeScaleFunctions::CubicEaseInOut;
    float duration2 = 2.f;
    TweenScaleFunctions::ScaleFunction _scaleFunctions1 = &TweenScaleFunctions::Linear;
    TweenScaleFunctions::ScaleFunction _scaleFunctions2 = &TweenScaleFunctions::Linear;
    platform::TweenHandle _movementTween;

    void Start() override;
    void OnDestroy() override;
    void Reset();

  private:
    void StartLeg();
};

class RotationTween : public platform::Component {
  public:
    platform::Ref<platform::Transform> target;
    platform::Vector3 startAngle{0.f};  // Euler degrees
    platform::Vector3 endAngle{0.f};
    TypeScaleFunctions TweenFunction = TypeScaleFunctions::CubicEaseInOut;
    float duration = 2.f;
    platform::Quaternion _startAngle = platform::kIdentity;
    platform::Quaternion _endAngle = platform::kIdentity;
    TweenScaleFunctions::ScaleFunction _scaleFunctions = &TweenScaleFunctions::Linear;
    platform::TweenHandle _quaternionTween;

    void Start() override;
    void OnDestroy() override;
    void Reset();

    platform::Vector3 EulerRotationStar() const { return platform::EulerAngles(_startAngle); }
    void EulerRotationStar(const platform::Vector3& d) { _startAngle = platform::Euler(d); }
    platform::Vector3 EulerRotationEnd() const { return platform::EulerAngles(_endAngle); }
    void EulerRotationEnd(const platform::Vector3& d) { _endAngle = platform::Euler(d); }

  private:
    void StartLeg();
};

}  // namespace twinblade
