// Readable RGBA images: PNG content (noise images, sprites, textures) read pixel by pixel, and
// PNG writing for tools and screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

namespace platform {

// An 8-bit RGBA image. Pixel (0, 0) is the bottom-left corner, as game engines (and GL) count
// rows; PNG files store the top row first, so reading and writing flip the rows.
class Texture2D {
  public:
    std::string name;

    Texture2D() = default;
    Texture2D(int width, int height, Color fill = Color::Clear());

    int width() const { return _width; }
    int height() const { return _height; }

    // Coordinates outside the image are clamped to its edge.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& c);  // ignored outside the image
    // Bilinear sample at normalised coordinates (0..1 across the image, clamped at the edges).
    Color GetPixelBilinear(float u, float v) const;

    // Rows bottom-up, 4 bytes per pixel.
    const std::vector<uint8_t>& rgba() const { return _rgba; }

    // Decodes a PNG (or any format stb_image reads). Throws ContentError naming `displayName`.
    static std::shared_ptr<Texture2D> Decode(const std::vector<uint8_t>& bytes,
                                             const std::string& displayName);
    static std::shared_ptr<Texture2D> LoadFile(const std::filesystem::path& file,
                                               const std::string& name);
    // PNG bytes of the image (empty for an empty image).
    std::vector<uint8_t> EncodeToPNG() const;
    // Writes a PNG atomically; false (with a warning) on failure.
    bool WritePng(const std::filesystem::path& file) const;

  private:
    int _width = 0, _height = 0;
    std::vector<uint8_t> _rgba;
};

}  // namespace platform
