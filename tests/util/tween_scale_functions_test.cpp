// Easing curves: known values, the ends of every curve, the lookup with values out of range,
// and the power forms against the named curves they generalise.
#include "util/tween_scale_functions.h"

#include <gtest/gtest.h>

namespace twinblade {
namespace {

using F = TweenScaleFunctions;
using Type = F::TypeScaleFunctions;

// Checks the easing curves as plain functions, with no engine or shared state. A curve is reached
// either by name or through a lookup from an enum value to a function pointer, and the power forms
// take the exponent as an argument. The tests pin sample values first, then the two ends, then the
// lookup's numbering and fallback, and last the agreement between the power forms and the named
// curves.
TEST(TweenScaleFunctions, KnownValues) {
    struct Case {
        Type type;
        float p, expected;
    };
    // The in-out curves are two mirrored halves. For the cubic, p = 0.25 gives 4 x 0.25^3 =
    // 0.0625, and p = 0.75 gives 1 - 0.0625 = 0.9375. The last two rows leave the 0 to 1 range:
    // 1.5^2 = 2.25, and 1 - (1 + 1)^3 = -7, so a caller that can overshoot has to clamp for
    // itself.
    const Case cases[] = {
        {Type::CubicEaseInOut, 0.25f, 0.0625f},    {Type::QuadraticEaseOut, 0.5f, 0.75f},
        {Type::SineEaseInOut, 0.5f, 0.5f},         {Type::Linear, 0.3f, 0.3f},
        {Type::QuadraticEaseIn, 0.5f, 0.25f},      {Type::QuadraticEaseInOut, 0.75f, 0.875f},
        {Type::CubicEaseIn, 0.5f, 0.125f},         {Type::CubicEaseOut, 0.5f, 0.875f},
        {Type::CubicEaseInOut, 0.75f, 0.9375f},    {Type::QuarticEaseIn, 0.5f, 0.0625f},
        {Type::QuarticEaseOut, 0.5f, 0.9375f},     {Type::QuarticEaseInOut, 0.25f, 0.03125f},
        {Type::QuarticEaseInOut, 0.75f, 0.96875f}, {Type::QuinticEaseIn, 0.5f, 0.03125f},
        {Type::QuinticEaseOut, 0.5f, 0.96875f},    {Type::QuinticEaseInOut, 0.75f, 0.984375f},
        {Type::SineEaseIn, 0.5f, 0.29289322f},     {Type::SineEaseOut, 0.5f, 0.70710677f},
        {Type::QuadraticEaseIn, 1.5f, 2.25f},  // inputs are not clamped
        {Type::CubicEaseOut, -1.f, -7.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_NEAR(F::GetTweenScaleFunctions(c.type)(c.p), c.expected, 1e-6f) << "p=" << c.p;
    }
}

TEST(TweenScaleFunctions, EveryCurveRunsFromZeroToOne) {
    // The loop goes by number, so it covers 0, which falls back to Linear, as well as the named
    // curves up to 15.
    for (int i = 0; i <= 15; ++i) {
        SCOPED_TRACE(i);
        auto f = F::GetTweenScaleFunctions(static_cast<Type>(i));
        EXPECT_NEAR(f(0.f), 0.f, 1e-6f);
        EXPECT_NEAR(f(1.f), 1.f, 1e-6f);
    }
}

TEST(TweenScaleFunctions, LookupFallsBackToLinearOutsideTheTable) {
    EXPECT_EQ(F::GetTweenScaleFunctions(Type::CubicEaseInOut), &F::CubicEaseInOut);
    // The numeric positions are pinned as well as the names: reordering the enum or the table
    // would make a stored number select another curve.
    EXPECT_EQ(F::GetTweenScaleFunctions(static_cast<Type>(6)), &F::CubicEaseInOut);
    EXPECT_EQ(F::GetTweenScaleFunctions(static_cast<Type>(15)), &F::SineEaseInOut);
    EXPECT_EQ(F::GetTweenScaleFunctions(static_cast<Type>(0)), &F::Linear);
    EXPECT_EQ(F::GetTweenScaleFunctions(static_cast<Type>(42)), &F::Linear);
    // A negative value needs its own check, because a test against the upper bound alone would let
    // it index before the table.
    EXPECT_EQ(F::GetTweenScaleFunctions(static_cast<Type>(-1)), &F::Linear);
    EXPECT_FLOAT_EQ(F::halfPi, 1.5707964f);
}

TEST(TweenScaleFunctions, PowerFormsMatchTheNamedCurves) {
    // Rows are the powers 2 to 5 and columns are in, out and in-out, hence the n - 2 below. A new
    // row needs the loop bound raised with it.
    const F::ScaleFunction named[][3] = {
        {&F::QuadraticEaseIn, &F::QuadraticEaseOut, &F::QuadraticEaseInOut},
        {&F::CubicEaseIn, &F::CubicEaseOut, &F::CubicEaseInOut},
        {&F::QuarticEaseIn, &F::QuarticEaseOut, &F::QuarticEaseInOut},
        {&F::QuinticEaseIn, &F::QuinticEaseOut, &F::QuinticEaseInOut},
    };
    for (int n = 2; n <= 5; ++n)
        for (float p : {0.f, 0.1f, 0.35f, 0.5f, 0.8f, 1.f}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " p=" << p);
            // For example, n = 3 and p = 0.5 give 0.125 for in, 0.875 for out and 0.5 for in-out.
            EXPECT_FLOAT_EQ(F::EaseInPower(p, n), named[n - 2][0](p));
            EXPECT_FLOAT_EQ(F::EaseOutPower(p, n), named[n - 2][1](p));
            EXPECT_FLOAT_EQ(F::EaseInOutPower(p, n), named[n - 2][2](p));
        }
    // Higher powers keep both ends and their symmetry; the first power is a straight line.
    EXPECT_FLOAT_EQ(F::EaseOutPower(1.f, 6), 1.f);
    // Odd and even powers are both tried beyond the named ones, since a negative base changes sign
    // only under an odd power.
    EXPECT_FLOAT_EQ(F::EaseInOutPower(1.f, 7), 1.f);
    EXPECT_FLOAT_EQ(F::EaseInOutPower(0.5f, 8), 0.5f);
    EXPECT_FLOAT_EQ(F::EaseOutPower(0.3f, 1), 0.3f);
    EXPECT_FLOAT_EQ(F::EaseInOutPower(0.7f, 1), 0.7f);
}

}  // namespace
}  // namespace twinblade
