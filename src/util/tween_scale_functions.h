// The standard easing curves, chosen by an enumeration: each maps the progress 0..1 of a motion
// to its eased progress (0 to 0, 1 to 1, inputs not clamped), plus the general power forms.
#pragma once

#include "platform/math.h"

namespace twinblade {

class TweenScaleFunctions {
  public:
    enum class TypeScaleFunctions {
        Linear = 0,
        QuadraticEaseIn = 1,
        QuadraticEaseOut = 2,
        QuadraticEaseInOut = 3,
        CubicEaseIn = 4,
        CubicEaseOut = 5,
        CubicEaseInOut = 6,
        QuarticEaseIn = 7,
        QuarticEaseOut = 8,
        QuarticEaseInOut = 9,
        QuinticEaseIn = 10,
        QuinticEaseOut = 11,
        QuinticEaseInOut = 12,
        SineEaseIn = 13,
        SineEaseOut = 14,
        SineEaseInOut = 15,
    };
    // A shared easing function; converts to platform::EaseFunction.
    using ScaleFunction = float (*)(float);

    static constexpr float halfPi = 1.5707964f;

    // The function of `type`; any value outside 1..15 gives Linear.
    static ScaleFunction GetTweenScaleFunctions(TypeScaleFunctions type);

    static float Linear(float p);
    static float QuadraticEaseIn(float p);
    static float QuadraticEaseOut(float p);
    static float QuadraticEaseInOut(float p);
    static float CubicEaseIn(float p);
    static float CubicEaseOut(float p);
    static float CubicEaseInOut(float p);
    static float QuarticEaseIn(float p);
    static float QuarticEaseOut(float p);
    static float QuarticEaseInOut(float p);
    static float QuinticEaseIn(float p);
    static float QuinticEaseOut(float p);
    static float QuinticEaseInOut(float p);
    static float SineEaseIn(float p);
    static float SineEaseOut(float p);
    static float SineEaseInOut(float p);

    // p^n; with s = 1 for odd n and -1 for even n: s((p - 1)^n + s); and the in-out form.
    static float EaseInPower(float p, int n);
    static float EaseOutPower(float p, int n);
    static float EaseInOutPower(float p, int n);
};

}  // namespace twinblade
