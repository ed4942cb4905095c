// Easing curves: the table of sixteen shapes and the power forms they are special cases of.
#include "util/tween_scale_functions.h"

#include <array>
#include <cmath>

#include "platform/content.h"

namespace twinblade {

namespace {
// Computes eased progress with functions that share no state. The polynomial curves pass a fixed
// exponent to one of three power forms, which rest on IntPow and Sign; the sine curves call
// std::sin directly. GetTweenScaleFunctions turns an enumeration value into a plain function
// pointer that a caller can keep and call as often as it likes. The enumeration's numbers, the
// table's order and the registered names must agree, so a new curve has to be added to all three.
constexpr float kPi = 3.14159265f;

// Multiplies in a loop, so a negative base keeps its sign: (-0.5)^3 is -0.125. With n = 0 the loop
// does not run and the result is 1; a negative n gives the reciprocal.
float IntPow(float x, int n) {
    const bool invert = n < 0;
    unsigned k = static_cast<unsigned>(invert ? -static_cast<long>(n) : n);
    float r = 1.f;
    for (; k > 0; --k) r *= x;
    return invert ? 1.f / r : r;
}
// A negative odd n leaves a remainder of -1, so the test is against 0 and not against 1.
float Sign(int n) {
    return n % 2 != 0 ? 1.f : -1.f;
}
}  // namespace

float TweenScaleFunctions::EaseInPower(float p, int n) {
    return IntPow(p, n);
}

float TweenScaleFunctions::EaseOutPower(float p, int n) {
    const float s = Sign(n);
    // The sign makes the curve rise for even and odd powers alike. At p = 0.5, n = 2 gives -(0.25
    // - 1) = 0.75 and n = 3 gives -0.125 + 1 = 0.875.
    return s * (IntPow(p - 1.f, n) + s);
}

float TweenScaleFunctions::EaseInOutPower(float p, int n) {
    const float q = p * 2.f;
    // The two halves meet at 0.5 where q = 1. For n = 2, p = 0.25 gives 0.5 * 0.25 = 0.125 here,
    // and p = 0.75 goes on to -0.5 * (0.25 - 2) = 0.875.
    if (q < 1.f) return 0.5f * IntPow(q, n);
    const float s = Sign(n);
    return s * 0.5f * (IntPow(q - 2.f, n) + 2.f * s);
}

float TweenScaleFunctions::Linear(float p) {
    return p;
}
float TweenScaleFunctions::QuadraticEaseIn(float p) {
    return EaseInPower(p, 2);
}
float TweenScaleFunctions::QuadraticEaseOut(float p) {
    return EaseOutPower(p, 2);
}
float TweenScaleFunctions::QuadraticEaseInOut(float p) {
    return EaseInOutPower(p, 2);
}
float TweenScaleFunctions::CubicEaseIn(float p) {
    return EaseInPower(p, 3);
}
float TweenScaleFunctions::CubicEaseOut(float p) {
    return EaseOutPower(p, 3);
}
float TweenScaleFunctions::CubicEaseInOut(float p) {
    return EaseInOutPower(p, 3);
}
float TweenScaleFunctions::QuarticEaseIn(float p) {
    return EaseInPower(p, 4);
}
float TweenScaleFunctions::QuarticEaseOut(float p) {
    return EaseOutPower(p, 4);
}
float TweenScaleFunctions::QuarticEaseInOut(float p) {
    return EaseInOutPower(p, 4);
}
float TweenScaleFunctions::QuinticEaseIn(float p) {
    return EaseInPower(p, 5);
}
float TweenScaleFunctions::QuinticEaseOut(float p) {
    return EaseOutPower(p, 5);
}
float TweenScaleFunctions::QuinticEaseInOut(float p) {
    return EaseInOutPower(p, 5);
}
float TweenScaleFunctions::SineEaseIn(float p) {
    return std::sin(p * halfPi - halfPi) + 1.f;
}
float TweenScaleFunctions::SineEaseOut(float p) {
    return std::sin(p * halfPi);
}
float TweenScaleFunctions::SineEaseInOut(float p) {
    return (std::sin(p * kPi - halfPi) + 1.f) * 0.5f;
}

TweenScaleFunctions::ScaleFunction TweenScaleFunctions::GetTweenScaleFunctions(
    TypeScaleFunctions type) {
    static constexpr std::array<ScaleFunction, 16> kTable = {
        &Linear,           &QuadraticEaseIn,  &QuadraticEaseOut, &QuadraticEaseInOut,
        &CubicEaseIn,      &CubicEaseOut,     &CubicEaseInOut,   &QuarticEaseIn,
        &QuarticEaseOut,   &QuarticEaseInOut, &QuinticEaseIn,    &QuinticEaseOut,
        &QuinticEaseInOut, &SineEaseIn,       &SineEaseOut,      &SineEaseInOut,
    };
    const int i = static_cast<int>(type);
    // A number outside the enumeration must not index the table; it gets Linear, so the result is
    // never null.
    return i >= 1 && i < static_cast<int>(kTable.size()) ? kTable[i] : &Linear;
}

namespace {
using Type = TweenScaleFunctions::TypeScaleFunctions;
// The constant is there for its initialiser, which registers the names during static
// initialisation. Each number must equal the enumerator of the same name.
const bool kEnum = platform::RegisterEnum<Type>("TypeScaleFunctions", {{"Linear", 0},
                                                                       {"QuadraticEaseIn", 1},
                                                                       {"QuadraticEaseOut", 2},
                                                                       {"QuadraticEaseInOut", 3},
                                                                       {"CubicEaseIn", 4},
                                                                       {"CubicEaseOut", 5},
                                                                       {"CubicEaseInOut", 6},
                                                                       {"QuarticEaseIn", 7},
                                                                       {"QuarticEaseOut", 8},
                                                                       {"QuarticEaseInOut", 9},
                                                                       {"QuinticEaseIn", 10},
                                                                       {"QuinticEaseOut", 11},
                                                                       {"QuinticEaseInOut", 12},
                                                                       {"SineEaseIn", 13},
                                                                       {"SineEaseOut", 14},
                                                                       {"SineEaseInOut", 15}});
}  // namespace

}  // namespace twinblade
