// Back-and-forth movers: the object swings between startP and endP forever, each leg lasting
// `duration` seconds and shaped by an easing curve. Tween2Movement moves relative to where the
// object stood when enabled (world space); Tween2MovementLocal sets the local position itself
// and starts at a random phase.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"
#include "util/tween_scale_functions.h"

namespace twinblade {

class Tween2MovementBase : public platform::Component {
  public:
    using TypeScaleFunctions = TweenScaleFunctions::TypeScaleFunctions;

    TypeScaleFunctions TweenFunction = TypeScaleFunctions::CubicEaseInOut;
    float duration = 0.f;
    platform::Vector3 startP{0.f};
    platform::Vector3 endP{0.f};
    TweenScaleFunctions::ScaleFunction _scaleFunctions = &TweenScaleFunctions::Linear;
    bool _inLeft = false;  // true: on the leg from endP back to startP
    float _currentTime = 0.f;
    float _currentProgress = 0.f;

    void OnEnable() override;
    void Update() override;

    // Restarts the current leg in the other direction.
    void Switch();

  protected:
    // Restarts in the other direction at a random phase of up to one second.
    void ResetPhase();
    virtual void Place(const platform::Vector3& value) = 0;
};

class Tween2Movement : public Tween2MovementBase {
  public:
    platform::Vector3 _startPosition{0.f};  // world position when enabled

    void OnEnable() override;
    void Reset();

  protected:
    void Place(const platform::Vector3& value) override;
};

class Tween2MovementLocal : public Tween2MovementBase {
  public:
    void Start() override;
    void Reset() { ResetPhase(); }

  protected:
    void Place(const platform::Vector3& value) override;
};

}  // namespace twinblade
