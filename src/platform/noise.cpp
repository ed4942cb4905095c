// PerlinNoise over stb_perlin; this file holds the one stb_perlin implementation of the program.
#include "platform/noise.h"

#include <algorithm>

#define STB_PERLIN_IMPLEMENTATION
#include <stb/stb_perlin.h>

namespace platform {

float PerlinNoise(float x, float y) {
    // A z = 0 slice of the 3D noise is 2D noise; its raw range is about -1..1.
    const float n = stb_perlin_noise3(x, y, 0.f, 0, 0, 0);
    return std::clamp(0.5f + 0.5f * n, 0.f, 1.f);
}

}  // namespace platform
