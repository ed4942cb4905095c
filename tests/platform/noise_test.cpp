// PerlinNoise: the range the road generator and scatterer rely on, smoothness, repeatability.
#include "platform/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

TEST(PerlinNoiseTest, StaysWithinZeroToOneAndUsesMostOfIt) {
    float lo = 1.f, hi = 0.f;
    double sum = 0.0;
    int n = 0;
    for (float y = -40.f; y < 40.f; y += 0.173f)
        for (float x = -40.f; x < 40.f; x += 0.191f) {
            const float v = PerlinNoise(x, y);
            ASSERT_GE(v, 0.f) << x << ", " << y;
            ASSERT_LE(v, 1.f) << x << ", " << y;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            ++n;
        }
    // A remap that squashed the noise into a narrow band would make flat roads.
    EXPECT_LT(lo, 0.2f);
    EXPECT_GT(hi, 0.8f);
    EXPECT_NEAR(sum / n, 0.5, 0.03);
}

TEST(PerlinNoiseTest, IsOneHalfOnTheLattice) {
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            EXPECT_FLOAT_EQ(PerlinNoise(static_cast<float>(x), static_cast<float>(y)), 0.5f);
}

TEST(PerlinNoiseTest, ChangesSmoothlyBetweenNearbyPoints) {
    // The scatterer steps by 10/512 per object; neighbouring samples must stay close, while
    // points a unit apart must differ (the noise is not flat).
    float largestStep = 0.f, largestSpread = 0.f;
    for (float y = 0.05f; y < 8.f; y += 0.37f)
        for (float x = 0.05f; x < 8.f; x += 0.29f) {
            const float v = PerlinNoise(x, y);
            largestStep = std::max(largestStep, std::abs(PerlinNoise(x + 1e-3f, y) - v));
            largestStep = std::max(largestStep, std::abs(PerlinNoise(x, y + 1e-3f) - v));
            largestSpread = std::max(largestSpread, std::abs(PerlinNoise(x + 0.5f, y) - v));
        }
    EXPECT_LT(largestStep, 0.005f);
    EXPECT_GT(largestSpread, 0.2f);
}

TEST(PerlinNoiseTest, GivesTheSameValueForTheSameInput) {
    const float a = PerlinNoise(3.7f, -12.25f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PerlinNoise(3.7f, -12.25f), a);
    EXPECT_NE(PerlinNoise(3.7f, -12.25f), PerlinNoise(-12.25f, 3.7f));
}

}  // namespace
}  // namespace platform
