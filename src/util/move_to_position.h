// One-shot interpolators: a move, a move toward another object, a scale and a rotation that run
// once over `duration` seconds of game time, land exactly on their end value and then remove
// themselves (the object stays). The start value is applied on their first frame.
#pragma once

#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

using platform::Quaternion;
using platform::Vector2;
using platform::Vector3;

// The timing shared by the one-shot interpolators: the frame after the timer passes the
// duration applies the end value and removes the behaviour.
class OneShotInterpolator : public platform::Component {
  public:
    float duration = 0.f;
    float _timer = 0.f;

    void Start() override;
    void Update() override;

  protected:
    // Restarts from the start value; nothing once the behaviour has removed itself.
    void Restart();
    virtual void ApplyStart() = 0;
    virtual void ApplyEnd() = 0;
    // Applies the blend at t in 0..1.
    virtual void Apply(float t) = 0;

  private:
    float Progress() const;
    bool _removed = false;
};

class MoveToPosition : public OneShotInterpolator {
  public:
    bool useTransformPosition = false;  // start where the object stands on its first frame
    Vector3 starPosition{0.f};
    Vector3 endPosition{0.f};

    void Reset() { Restart(); }

  protected:
    void ApplyStart() override;
    void ApplyEnd() override;
    void Apply(float t) override;

  private:
    Vector3 _start{0.f};  // starPosition, or where the object stood on its first frame
    Vector3 _firstPosition{0.f};
    bool _startTaken = false;
};

// Flies from (starPosition.x, starPosition.y, 0) to a target it reads again every frame.
class MoveToTarget : public OneShotInterpolator {
  public:
    Vector2 starPosition{0.f};
    platform::Ref<platform::Transform> target;

  protected:
    void ApplyStart() override;
    void ApplyEnd() override;
    void Apply(float t) override;
};

// Local scale from starScale to endScale.
class ScaleTo : public OneShotInterpolator {
  public:
    Vector3 starScale{0.f};
    Vector3 endScale{0.f};

  protected:
    void ApplyStart() override;
    void ApplyEnd() override;
    void Apply(float t) override;

  private:
    void Reset() { Restart(); }
};

// Local rotation from rotationStar to rotationEnd (a normalised linear blend).
class RotationTo : public OneShotInterpolator {
  public:
    Quaternion rotationStar = platform::kIdentity;
    Quaternion rotationEnd = platform::kIdentity;

    void Reset() { Restart(); }
    Vector3 EulerRotationStar() const { return platform::EulerAngles(rotationStar); }
    void EulerRotationStar(const Vector3& degrees) { rotationStar = platform::Euler(degrees); }
    Vector3 EulerRotationEnd() const { return platform::EulerAngles(rotationEnd); }
    void EulerRotationEnd(const Vector3& degrees) { rotationEnd = platform::Euler(degrees); }

  protected:
    void ApplyStart() override;
    void ApplyEnd() override;
    void Apply(float t) override;
};

}  // namespace twinblade
