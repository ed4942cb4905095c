// Texture2D over stb_image / stb_image_write; this file holds their one implementation. Also
// registers PNG images as a named asset type.
#include "platform/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/content.h"
#include "platform/files.h"
#include "platform/resources.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO  // every read goes through our own file layer
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace platform {
namespace {

// "textures/noise.png": the asset's path under the content folder, as errors should name it.
std::string DisplayName(const std::filesystem::path& file) {
    std::error_code ec;
    auto rel = std::filesystem::relative(file, Resources::Root(), ec);
    // A path outside the content folder comes out as "../..", and is then named by its bare file
    // name.
    if (ec || rel.empty() || *rel.begin() == "..") return file.filename().string();
    return rel.generic_string();
}

uint8_t ToByte(float v) {
    // Rounds to the nearest step instead of cutting off: 0.5 gives 127.5 and is stored as 128, so
    // reading it back yields about 0.502.
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.f));
}

// The constant exists for its initialiser, which registers the loader during static
// initialisation, with no explicit call needed.
const bool kRegistered = [] {
    Resources::RegisterType<Texture2D>("texture", {".png"}, &Texture2D::LoadFile);
    return true;
}();

}  // namespace

Texture2D::Texture2D(int width, int height, Color fill)
    : _width(std::max(0, width)), _height(std::max(0, height)) {
    // Widening before the product keeps it out of int, where 65536 x 65536 would overflow. A
    // negative side has become 0, which leaves the buffer empty and the fill loop idle.
    _rgba.resize(static_cast<size_t>(_width) * _height * 4);
    const uint8_t px[4] = {ToByte(fill.r), ToByte(fill.g), ToByte(fill.b), ToByte(fill.a)};
    for (size_t i = 0; i < _rgba.size(); i += 4) std::memcpy(&_rgba[i], px, 4);
}

// Coordinates outside the image read the nearest edge pixel, which GetPixelBilinear relies on at
// the borders. Only an image without pixels gives Clear.
Color Texture2D::GetPixel(int x, int y) const {
    if (_width == 0 || _height == 0) return Color::Clear();
    x = std::clamp(x, 0, _width - 1);
    y = std::clamp(y, 0, _height - 1);
    const uint8_t* p = &_rgba[(static_cast<size_t>(y) * _width + x) * 4];
    return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
}

void Texture2D::SetPixel(int x, int y, const Color& c) {
    // Unlike GetPixel this ignores outside coordinates, since clamping would paint over the edge
    // pixels.
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    uint8_t* p = &_rgba[(static_cast<size_t>(y) * _width + x) * 4];
    p[0] = ToByte(c.r);
    p[1] = ToByte(c.g);
    p[2] = ToByte(c.b);
    p[3] = ToByte(c.a);
}

Color Texture2D::GetPixelBilinear(float u, float v) const {
    if (_width == 0 || _height == 0) return Color::Clear();
    // Pixel centres sit at half-integers.
    const float fx = Clamp01(u) * _width - 0.5f;
    const float fy = Clamp01(v) * _height - 0.5f;
    // Floor, not a plain cast, because fx can be negative: u = 0 gives -0.5, so x0 = -1 and tx =
    // 0.5, and both columns clamp to 0. A cast would give x0 = 0 and tx = -0.5, blending outside
    // the two colours.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - x0, ty = fy - y0;
    // With a width of 2, u = 0.5 gives fx = 0.5, an even mix of columns 0 and 1. Row 0 is the
    // bottom of the image, so y0 is the lower row.
    const Color bottom = Lerp(GetPixel(x0, y0), GetPixel(x0 + 1, y0), tx);
    const Color top = Lerp(GetPixel(x0, y0 + 1), GetPixel(x0 + 1, y0 + 1), tx);
    return Lerp(bottom, top, ty);
}

std::shared_ptr<Texture2D> Texture2D::Decode(const std::vector<uint8_t>& bytes,
                                             const std::string& displayName) {
    if (bytes.empty()) throw ContentError(displayName, "", "empty image file");
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        throw ContentError(displayName, "", "image file too large");
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels whatever the file holds, which matches the RGBA
    // layout; images without alpha come out opaque.
    stbi_uc* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) {
        const char* why = stbi_failure_reason();
        throw ContentError(displayName, "",
                           std::string("cannot decode image: ") + (why ? why : "unknown error"));
    }
    auto tex = std::make_shared<Texture2D>();
    tex->_width = w;
    tex->_height = h;
    tex->_rgba.resize(static_cast<size_t>(w) * h * 4);
    // Rows are copied in reverse order: for h = 3, file row 0 lands in row 2 and file row 2 in row
    // 0.
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)  // file rows are top-down
        std::memcpy(&tex->_rgba[static_cast<size_t>(h - 1 - y) * row], data + y * row, row);
    stbi_image_free(data);
    return tex;
}

std::shared_ptr<Texture2D> Texture2D::LoadFile(const std::filesystem::path& file,
                                               const std::string& name) {
    const std::string display = DisplayName(file);
    auto bytes = Files::ReadAll(file);
    // Missing and damaged files both end in a ContentError, so a returned texture is never null.
    if (!bytes) throw ContentError(display, "", "cannot read image file");
    auto tex = Decode(*bytes, display);
    // The asset's own name is its file name without folder or extension, as content shows it.
    tex->name = std::filesystem::path(name).filename().string();
    return tex;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<uint8_t> out;
    if (_width == 0 || _height == 0) return out;
    // PNG rows run from the top, so this undoes the flip made by Decode, and a decoded image keeps
    // its orientation when written.
    std::vector<uint8_t> topDown(_rgba.size());
    const size_t row = static_cast<size_t>(_width) * 4;
    for (int y = 0; y < _height; ++y)
        std::memcpy(&topDown[static_cast<size_t>(_height - 1 - y) * row], &_rgba[y * row], row);
    // stb may deliver the file in several pieces, so each call appends to the vector passed as
    // ctx.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        const auto* p = static_cast<const uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    // A failed encode clears partial output, so an empty result covers both failure and an image
    // without pixels.
    if (!stbi_write_png_to_func(sink, &out, _width, _height, 4, topDown.data(),
                                static_cast<int>(row)))
        out.clear();
    return out;
}

bool Texture2D::WritePng(const std::filesystem::path& file) const {
    auto png = EncodeToPNG();
    // Returns before touching the file, so an existing one is not replaced by an empty image.
    if (png.empty()) return false;
    return Files::WriteAtomic(file, png);
}

}  // namespace platform
