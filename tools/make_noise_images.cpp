// Makes the grey-scale noise images the generated roads read their drift from, as 256 x 256 PNGs
// of smooth Perlin noise at a few scales, under assets/resources/noise/.
//   make-noise-images [OUTPUT_DIR]     (default: the source tree's assets/resources/noise)
//
// A road walks one column upwards, so the scale along the columns sets how often it bends. The
// grey stays centred on 0.5 (a road does not drift off to one side on average) and is stretched
// to use most of the range. Where a road wraps from the top row to the bottom one the grey may
// jump; the drift is a running sum of greys, so that only bends the road once more.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/noise.h"

namespace {

constexpr int kSize = 256;

struct ImageRecipe {
    const char* name;
    float features;  // noise cells across the image
    int octaves;
};

// Three scales: long gentle bends, medium ones and a busy, twisting road.
constexpr ImageRecipe kImages[] = {
    {"perlin_soft", 4.f, 2},
    {"perlin_medium", 8.f, 3},
    {"perlin_busy", 16.f, 4},
};

std::vector<float> Sample(const ImageRecipe& recipe) {
    std::vector<float> raw(static_cast<size_t>(kSize * kSize));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float sum = 0.f, weight = 0.f, amplitude = 1.f, scale = 1.f;
            for (int o = 0; o < recipe.octaves; ++o) {
                // Each octave twice as fine, away from the lattice points (where noise is 0.5).
                const float cells = recipe.features * scale / kSize;
                const float n = platform::PerlinNoise(
                    0.37f + 17.3f * static_cast<float>(o) + cells * static_cast<float>(x),
                    0.61f + 41.7f * static_cast<float>(o) + cells * static_cast<float>(y));
                sum += amplitude * (n - 0.5f);
                weight += amplitude;
                amplitude *= 0.5f;
                scale *= 2.f;
            }
            raw[static_cast<size_t>(y * kSize + x)] = sum / weight;
        }
    }
    return raw;
}

bool Write(const ImageRecipe& recipe, const std::filesystem::path& dir) {
    const std::vector<float> raw = Sample(recipe);
    float reach = 1e-6f;
    for (float v : raw) reach = std::max(reach, std::abs(v));
    const float stretch = 0.45f / reach;
    platform::Texture2D image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float g =
                std::clamp(0.5f + stretch * raw[static_cast<size_t>(y * kSize + x)], 0.f, 1.f);
            image.SetPixel(x, y, platform::Color(g, g, g, 1.f));
        }
    const auto file = dir / (std::string(recipe.name) + ".png");
    if (!image.WritePng(file)) return false;
    std::printf("wrote %s\n", file.string().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: make-noise-images [OUTPUT_DIR]\n");
        return 2;
    }
    const std::filesystem::path dir =
        argc == 2 ? std::filesystem::path(argv[1])
                  : std::filesystem::path(TWINBLADE_ASSETS_DIR) / "resources" / "noise";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const ImageRecipe& recipe : kImages)
        if (!Write(recipe, dir)) return 1;
    return 0;
}
