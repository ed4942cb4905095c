// Tiny noise images for the generator tests, written as PNG files and read back the way
// content reads them (rows flipped on both ways, so pixel (0, 0) stays the bottom-left one).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/image.h"

namespace twinblade::testing {

class NoiseImages {
  public:
    NoiseImages() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "twinblade-noise-XXXXXX").string();
        if (::mkdtemp(pattern.data())) _dir = pattern;
    }
    ~NoiseImages() {
        std::error_code ec;
        if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
    }
    NoiseImages(const NoiseImages&) = delete;
    NoiseImages& operator=(const NoiseImages&) = delete;

    // An image whose pixel (x, y) has the grey `grey(x, y)` (0..1).
    std::shared_ptr<platform::Texture2D> Make(const std::string& name, int width, int height,
                                              const std::function<float(int, int)>& grey) {
        platform::Texture2D image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float g = grey(x, y);
                image.SetPixel(x, y, platform::Color(g, g, g, 1.f));
            }
        const auto file = _dir / (name + ".png");
        EXPECT_TRUE(image.WritePng(file));
        return platform::Texture2D::LoadFile(file, name);
    }
    std::shared_ptr<platform::Texture2D> Uniform(float grey, int width = 4, int height = 4) {
        return Make("uniform" + std::to_string(static_cast<int>(grey * 255.f)), width, height,
                    [grey](int, int) { return grey; });
    }

  private:
    std::filesystem::path _dir;
};

}  // namespace twinblade::testing
