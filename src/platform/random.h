// Seedable random numbers: uniform integers (upper bound excluded), floats (both ends included),
// random unit vectors. Random:: uses the current engine's generator, seeded by --seed, so a run
// is repeatable for a given seed; a Rng can also be owned for a private sequence.
#pragma once

#include <cstdint>

#include "platform/math.h"

namespace platform {

class Rng {
public:
    explicit Rng(uint64_t seed = 0x9E3779B97F4A7C15ull) { Seed(seed); }
    void Seed(uint64_t seed);
    uint64_t NextU64();
    // [min, max) for min < max; min when max <= min.
    int Range(int min, int max);
    // [min, max] (either order).
    float Range(float min, float max);
    float Value();  // [0, 1]
    Vector3 OnUnitSphere();
    Vector3 InsideUnitSphere();
    Vector2 InsideUnitCircle();
    Quaternion RotationUniform();

private:
    uint64_t _s[4];
};

namespace Random {
void InitState(uint64_t seed);
// A seed that differs from launch to launch: the clock mixed with the system's entropy.
uint64_t FreshSeed();
int Range(int min, int max);
float Range(float min, float max);
float value();
Vector3 onUnitSphere();
Vector3 insideUnitSphere();
Vector2 insideUnitCircle();
Quaternion rotationUniform();
Rng& Generator();  // the current engine's (or a process-wide fallback)
}  // namespace Random

}  // namespace platform
