// Smooth 2D gradient noise for the procedural road and the scatterer's noise modes.
#pragma once

namespace platform {

// Classic improved Perlin noise sampled on the plane, remapped to 0..1: 0.5 on every integer
// lattice point, continuous everywhere, the same value for the same inputs on every run. The
// pattern repeats every 256 units on each axis.
float PerlinNoise(float x, float y);

}  // namespace platform
