// Fonts over stb_truetype (glyph atlas, measuring, wrapping), the triangles the renderer draws for
// every canvas, and the immediate-mode label pass.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/canvas.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/utf8.h"

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace platform {

// --- fonts --------------------------------------------------------------------------------

namespace {
const bool kFontType =
    (Resources::RegisterType<Font>("font", {".ttf", ".otf"}, &Font::LoadFile), true);

// Next code point of UTF-8 text; ill-formed bytes read as U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + i;
    const int n = Utf8::Sequence(p, s.size() - i);
    if (n < 0) {
        i += static_cast<size_t>(-n);
        return 0xFFFD;
    }
    i += static_cast<size_t>(n);
    if (n == 1) return p[0];
    uint32_t cp = p[0] & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

struct Range {
    int first, count;
};
// Latin with its punctuation, typographic quotes, dashes, bullets, the euro sign and arrows.
constexpr Range kRanges[] = {{32, 95},    {160, 96},   {0x2010, 0x18}, {0x2030, 0x10},
                             {0x20AC, 1}, {0x2190, 4}, {0xFFFD, 1}};
}  // namespace

std::shared_ptr<Font> Font::LoadFile(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError(name, "", "cannot read the font file");
    auto font = std::make_shared<Font>();
    font->_name = name;
    font->_ttf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto info = std::make_shared<stbtt_fontinfo>();
    const unsigned char* data = font->_ttf.data();
    if (font->_ttf.size() < 12 || stbtt_GetNumberOfFonts(data) < 1 ||
        !stbtt_InitFont(info.get(), data, stbtt_GetFontOffsetForIndex(data, 0)))
        throw ContentError(name, "", "not a TrueType font");

    const float scale = stbtt_ScaleForPixelHeight(info.get(), kBakeSize);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(info.get(), &ascent, &descent, &gap);
    font->_ascent = ascent * scale;
    font->_descent = descent * scale;
    font->_lineGap = (ascent - descent + gap) * scale;

    int total = 0;
    for (auto& r : kRanges) total += r.count;
    std::vector<stbtt_packedchar> packed(static_cast<size_t>(total));
    std::vector<uint8_t> bitmap;
    int size = 512;
    for (;; size *= 2) {
        bitmap.assign(static_cast<size_t>(size) * size, 0);
        stbtt_pack_context pc;
        if (!stbtt_PackBegin(&pc, bitmap.data(), size, size, 0, 1, nullptr))
            throw ContentError(name, "", "cannot bake the font");
        std::vector<stbtt_pack_range> ranges;
        int at = 0;
        for (auto& r : kRanges) {
            stbtt_pack_range pr{};
            pr.font_size = kBakeSize;
            pr.first_unicode_codepoint_in_range = r.first;
            pr.num_chars = r.count;
            pr.chardata_for_range = packed.data() + at;
            ranges.push_back(pr);
            at += r.count;
        }
        const int ok =
            stbtt_PackFontRanges(&pc, data, 0, ranges.data(), static_cast<int>(ranges.size()));
        stbtt_PackEnd(&pc);
        if (ok || size >= 4096) break;
    }

    // A solid white texel block in free space, so untextured images draw from the same atlas as
    // text (one batch). Search from the bottom-right, away from the packed glyphs.
    for (int y = size - 8; y >= 0 && !font->_hasWhite; y -= 4)
        for (int x = size - 8; x >= 0 && !font->_hasWhite; x -= 4) {
            bool free = true;
            for (int j = 0; j < 8 && free; ++j)
                for (int i = 0; i < 8 && free; ++i)
                    free = bitmap[static_cast<size_t>(y + j) * size + x + i] == 0;
            if (!free) continue;
            for (int j = 2; j < 6; ++j)
                for (int i = 2; i < 6; ++i) bitmap[static_cast<size_t>(y + j) * size + x + i] = 255;
            font->_hasWhite = true;
            font->_whiteUv = {(x + 4.f) / size, (size - (y + 4.f)) / size};
        }

    // The atlas: white, coverage in alpha, rows bottom-up as every Texture2D.
    auto atlas = std::make_shared<Texture2D>(size, size, Color(1, 1, 1, 0));
    atlas->name = name + " atlas";
    {
        auto& px = const_cast<std::vector<uint8_t>&>(atlas->rgba());
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                px[(static_cast<size_t>(size - 1 - y) * size + x) * 4 + 3] =
                    bitmap[static_cast<size_t>(y) * size + x];
    }
    font->_atlas = atlas;

    const float inv = 1.f / static_cast<float>(size);
    int at = 0;
    for (auto& r : kRanges) {
        for (int k = 0; k < r.count; ++k) {
            const stbtt_packedchar& c = packed[static_cast<size_t>(at + k)];
            const uint32_t cp = static_cast<uint32_t>(r.first + k);
            if (stbtt_FindGlyphIndex(info.get(), static_cast<int>(cp)) == 0 && cp != 32) continue;
            Glyph g;
            g.u0 = c.x0 * inv;
            g.u1 = c.x1 * inv;
            g.v0 = (size - c.y1) * inv;
            g.v1 = (size - c.y0) * inv;
            g.x0 = c.xoff;
            g.x1 = c.xoff2;
            g.y0 = -c.yoff2;
            g.y1 = -c.yoff;
            g.advance = c.xadvance;
            font->_glyphs.emplace_back(cp, g);
        }
        at += r.count;
    }
    std::sort(font->_glyphs.begin(), font->_glyphs.end(),
              [](auto& a, auto& b) { return a.first < b.first; });
    // Missing characters show as the replacement mark, else a '?'.
    for (uint32_t fb : {0xFFFDu, static_cast<uint32_t>('?')}) {
        auto it = std::lower_bound(font->_glyphs.begin(), font->_glyphs.end(), fb,
                                   [](auto& e, uint32_t v) { return e.first < v; });
        if (it != font->_glyphs.end() && it->first == fb) {
            font->_fallback = it->second;
            break;
        }
    }
    // Kerning of the printable ASCII pairs, looked up for every glyph of every text each frame.
    font->_kern.assign(static_cast<size_t>(kKernSpan) * kKernSpan, 0.f);
    if (info->kern || info->gpos)
        for (uint32_t a = 0; a < kKernSpan; ++a)
            for (uint32_t b = 0; b < kKernSpan; ++b)
                font->_kern[a * kKernSpan + b] =
                    stbtt_GetCodepointKernAdvance(info.get(), static_cast<int>(a + 32),
                                                  static_cast<int>(b + 32)) *
                    scale;
    font->_info = info;
    return font;
}

std::shared_ptr<Font> Font::Default() {
    static std::shared_ptr<Font> font;
    if (font) return font;
    try {
        font = Resources::Load<Font>("fonts/Comfortaa-Bold");
    } catch (const ContentError& e) {
        Log::Error(e.what());
    }
    if (!font) {
        Log::Error("The interface font fonts/Comfortaa-Bold.ttf is missing: texts are not drawn");
        font = std::make_shared<Font>();
        font->_ascent = kBakeSize * 0.8f;
        font->_descent = -kBakeSize * 0.2f;
        font->_lineGap = kBakeSize;
    }
    return font;
}

const Font::Glyph& Font::GetGlyph(uint32_t cp) const {
    auto it = std::lower_bound(_glyphs.begin(), _glyphs.end(), cp,
                               [](auto& e, uint32_t v) { return e.first < v; });
    return it != _glyphs.end() && it->first == cp ? it->second : _fallback;
}

float Font::Kerning(uint32_t a, uint32_t b, float size) const {
    if (!_info) return 0.f;
    if (a - 32u < kKernSpan && b - 32u < kKernSpan)
        return _kern[(a - 32u) * kKernSpan + (b - 32u)] * size / kBakeSize;
    auto* info = static_cast<const stbtt_fontinfo*>(_info.get());
    if (!info->kern && !info->gpos) return 0.f;
    const float scale = stbtt_ScaleForPixelHeight(info, size);
    return stbtt_GetCodepointKernAdvance(info, static_cast<int>(a), static_cast<int>(b)) * scale;
}

float Font::Measure(std::string_view text, float size) const {
    const float k = size / kBakeSize;
    float w = 0.f;
    uint32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodepoint(text, i);
        if (cp == '\n') break;
        if (prev) w += Kerning(prev, cp, size);
        w += GetGlyph(cp).advance * k;
        prev = cp;
    }
    return w;
}

std::vector<std::string> Font::Wrap(std::string_view text, float size, float maxWidth) const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        std::string_view para =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (maxWidth <= 0.f || Measure(para, size) <= maxWidth) {
            lines.emplace_back(para);
        } else {
            std::string line;
            size_t i = 0;
            while (i <= para.size()) {
                size_t sp = para.find(' ', i);
                if (sp == std::string_view::npos) sp = para.size();
                std::string word(para.substr(i, sp - i));
                i = sp + 1;
                if (word.empty() && sp < para.size()) continue;
                std::string candidate = line.empty() ? word : line + " " + word;
                if (Measure(candidate, size) <= maxWidth) {
                    line = std::move(candidate);
                    continue;
                }
                if (!line.empty()) lines.push_back(std::move(line));
                line = std::move(word);
                // A word wider than the line breaks between characters.
                while (Measure(line, size) > maxWidth) {
                    size_t cut = 0, j = 0;
                    while (j < line.size()) {
                        size_t next = j;
                        NextCodepoint(line, next);
                        if (cut > 0 &&
                            Measure(std::string_view(line).substr(0, next), size) > maxWidth)
                            break;
                        cut = j = next;
                    }
                    if (cut == 0 || cut >= line.size()) break;
                    lines.push_back(line.substr(0, cut));
                    line.erase(0, cut);
                }
            }
            lines.push_back(std::move(line));
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// --- text ---------------------------------------------------------------------------------

Font& Text::GetFont() const {
    return font ? *font : *Font::Default();
}

const std::vector<std::string>& Text::Lines() {
    auto* rt = rectTransform();
    return Lines(rt ? rt->rect().width : 0.f);
}

const std::vector<std::string>& Text::Lines(float boxWidth) {
    const float width = wrap ? boxWidth : 0.f;
    const Font& f = GetFont();
    if (_lines.font != &f || _lines.size != fontSize || _lines.width != width ||
        _lines.text != text) {
        _lines.font = &f;
        _lines.size = fontSize;
        _lines.width = width;
        _lines.text = text;
        _lines.lines = f.Wrap(text, fontSize, width);
    }
    return _lines.lines;
}

Vector2 Text::preferredSize() {
    Font& f = GetFont();
    const auto& lines = Lines();
    float w = 0.f;
    for (auto& l : lines) w = std::max(w, f.Measure(l, fontSize));
    const float lh = f.LineHeight(fontSize) * lineSpacing;
    const float h =
        lines.empty() ? 0.f : (lines.size() - 1) * lh + f.Ascent(fontSize) - f.Descent(fontSize);
    return {w, h};
}

namespace {
// Lays lines out in `box` (y up) and hands each glyph's quad and uv box to `emit`.
template <class Emit>
void LayOutLines(const Font& f, const std::vector<std::string>& lines, float size, float spacing,
                 const Rect& box, TextAnchor align, Emit&& emit) {
    const int a = static_cast<int>(align);
    const int column = a % 3, row = a / 3;
    const float k = size / Font::kBakeSize;
    const float lh = f.LineHeight(size) * spacing;
    const float blockH =
        lines.empty() ? 0.f : (lines.size() - 1) * lh + f.Ascent(size) - f.Descent(size);
    float top = box.y + box.height;
    if (row == 1) top = box.y + box.height * 0.5f + blockH * 0.5f;
    if (row == 2) top = box.y + blockH;
    float baseline = top - f.Ascent(size);
    for (auto& line : lines) {
        const float w = f.Measure(line, size);
        float x = box.x;
        if (column == 1) x = box.x + (box.width - w) * 0.5f;
        if (column == 2) x = box.x + box.width - w;
        uint32_t prev = 0;
        for (size_t i = 0; i < line.size();) {
            const uint32_t cp = NextCodepoint(line, i);
            if (prev) x += f.Kerning(prev, cp, size);
            const Font::Glyph& g = f.GetGlyph(cp);
            if (g.x1 > g.x0 && g.y1 > g.y0)
                emit(Rect{x + g.x0 * k, baseline + g.y0 * k, (g.x1 - g.x0) * k, (g.y1 - g.y0) * k},
                     Rect{g.u0, g.v0, g.u1 - g.u0, g.v1 - g.v0});
            x += g.advance * k;
            prev = cp;
        }
        baseline -= lh;
    }
}

// --- geometry -----------------------------------------------------------------------------

struct Emitter {
    CanvasGeometry& g;
    const Rect* clip = nullptr;  // screen pixels

    void Use(const std::shared_ptr<Texture2D>& tex) {
        if (g.batches.empty() || g.batches.back().texture != tex)
            g.batches.push_back({tex, static_cast<uint32_t>(g.indices.size()), 0});
    }
    uint32_t Vertex(Vector2 p, Vector2 uv, Color c) {
        g.vertices.push_back({p, uv, c});
        return static_cast<uint32_t>(g.vertices.size() - 1);
    }
    void Tri(uint32_t a, uint32_t b, uint32_t c) {
        g.indices.insert(g.indices.end(), {a, b, c});
        g.batches.back().indexCount += 3;
    }
    // An axis-aligned box with its uv box, cut to the clip rectangle.
    void Box(Rect r, Rect uv, Color c) {
        if (clip) {
            const float x0 = std::max(r.x, clip->x), y0 = std::max(r.y, clip->y);
            const float x1 = std::min(r.x + r.width, clip->x + clip->width);
            const float y1 = std::min(r.y + r.height, clip->y + clip->height);
            if (x1 <= x0 || y1 <= y0) return;
            auto mapU = [&](float x) { return uv.x + (x - r.x) / r.width * uv.width; };
            auto mapV = [&](float y) { return uv.y + (y - r.y) / r.height * uv.height; };
            uv = {mapU(x0), mapV(y0), mapU(x1) - mapU(x0), mapV(y1) - mapV(y0)};
            r = {x0, y0, x1 - x0, y1 - y0};
        }
        if (r.width <= 0 || r.height <= 0) return;
        Quad({r.min(), {r.x, r.y + r.height}, r.max(), {r.x + r.width, r.y}},
             {uv.min(), {uv.x, uv.y + uv.height}, uv.max(), {uv.x + uv.width, uv.y}}, c);
    }
    // Corners bottom-left, top-left, top-right, bottom-right.
    void Quad(const std::array<Vector2, 4>& p, const std::array<Vector2, 4>& uv, Color c) {
        if (clip && !clip->Contains((p[0] + p[2]) * 0.5f)) return;
        const uint32_t a = Vertex(p[0], uv[0], c), b = Vertex(p[1], uv[1], c);
        const uint32_t d = Vertex(p[2], uv[2], c), e = Vertex(p[3], uv[3], c);
        Tri(a, b, d);
        Tri(a, d, e);
    }
};

bool AxisAligned(const glm::mat3& m) {
    return std::abs(m[0][1]) < 1e-6f && std::abs(m[1][0]) < 1e-6f;
}

// Local point to screen pixels.
struct Mapper {
    glm::mat3 m;
    float scale;
    Vector2 operator()(Vector2 p) const { return Vector2(m * glm::vec3(p, 1.f)) * scale; }
};

void LocalBox(Emitter& em, const Mapper& map, bool aligned, Rect r, Rect uv, Color c) {
    if (aligned) {
        const Vector2 a = map(r.min()), b = map(r.max());
        const Vector2 lo = glm::min(a, b), hi = glm::max(a, b);
        // A mirrored element flips its uvs with it.
        if (a.x > b.x) uv = {uv.x + uv.width, uv.y, -uv.width, uv.height};
        if (a.y > b.y) uv = {uv.x, uv.y + uv.height, uv.width, -uv.height};
        em.Box({lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}, uv, c);
        return;
    }
    em.Quad({map(r.min()), map({r.x, r.y + r.height}), map(r.max()), map({r.x + r.width, r.y})},
            {uv.min(), Vector2{uv.x, uv.y + uv.height}, uv.max(), Vector2{uv.x + uv.width, uv.y}},
            c);
}

// The point where a ray from the centre at `angle` (radians) leaves the rectangle.
Vector2 EdgePoint(const Rect& r, float angle) {
    const Vector2 c = r.center(), h = r.size() * 0.5f;
    const Vector2 d(std::cos(angle), std::sin(angle));
    float t = 1e30f;
    if (std::abs(d.x) > 1e-7f) t = std::min(t, h.x / std::abs(d.x));
    if (std::abs(d.y) > 1e-7f) t = std::min(t, h.y / std::abs(d.y));
    return c + d * t;
}

void DrawImage(Emitter& em, Image& img, const RectTransform::Placement& pl, float alpha,
               float scale) {
    Color c = img.color;
    c.a *= alpha;
    if (c.a <= 0.f) return;
    Rect r = pl.rect;
    if (img.preserveAspect && img.sprite && img.sprite->width() > 0 && img.sprite->height() > 0) {
        const float aspect = static_cast<float>(img.sprite->width()) / img.sprite->height();
        if (r.width / std::max(r.height, 1e-6f) > aspect) {
            const float w = r.height * aspect;
            r = {r.x + (r.width - w) * 0.5f, r.y, w, r.height};
        } else {
            const float h = r.width / aspect;
            r = {r.x, r.y + (r.height - h) * 0.5f, r.width, h};
        }
    }
    const glm::mat3& m = pl.toCanvas;
    const Mapper map{m, scale};
    const bool aligned = AxisAligned(m);
    // Without a sprite: the font atlas's white texel, so plain panels batch with the text.
    const Font& font = *Font::Default();
    Vector2 white;
    const bool plain = !img.sprite && font.atlas() && font.WhiteUv(white);
    em.Use(plain ? font.atlas() : img.sprite);
    auto uvBox = [&](Rect uv) { return plain ? Rect{white.x, white.y, 0.f, 0.f} : uv; };
    const float amount = img.type == Image::Type::Filled ? static_cast<float>(img.fillAmount) : 1.f;
    if (amount <= 0.f) return;
    if (amount >= 1.f || img.fillMethod != Image::FillMethod::Radial360) {
        Rect part = r, uv{0, 0, 1, 1};
        if (amount < 1.f) {
            const int axis = img.fillMethod == Image::FillMethod::Horizontal ? 0 : 1;
            const bool fromEnd = img.fillOrigin == 1;
            float* pos = axis == 0 ? &part.x : &part.y;
            float* len = axis == 0 ? &part.width : &part.height;
            float* upos = axis == 0 ? &uv.x : &uv.y;
            float* ulen = axis == 0 ? &uv.width : &uv.height;
            if (fromEnd) {
                *pos += *len * (1.f - amount);
                *upos = 1.f - amount;
            }
            *len *= amount;
            *ulen = amount;
        }
        LocalBox(em, map, aligned, part, uvBox(uv), c);
        return;
    }
    // Radial: a fan from the centre, starting at the origin side and sweeping by the amount.
    constexpr float kPi = 3.14159265358979f;
    const float start =
        std::array<float, 4>{-kPi / 2, 0.f, kPi / 2, kPi}[std::clamp(img.fillOrigin, 0, 3)];
    const float dir = img.fillClockwise ? -1.f : 1.f;
    const float sweep = amount * 2.f * kPi;
    std::array<float, 6> angles{start};
    size_t count = 1;
    const float corner = std::atan2(r.height, r.width);
    for (float ca : {corner, kPi - corner, kPi + corner, 2 * kPi - corner}) {
        // Distance along the sweep from the start to this corner.
        float along = std::fmod((ca - start) * dir + 4 * kPi, 2 * kPi);
        if (along > 1e-5f && along < sweep) angles[count++] = start + dir * along;
    }
    std::sort(angles.begin() + 1, angles.begin() + static_cast<std::ptrdiff_t>(count),
              [&](float a, float b) { return (a - start) * dir < (b - start) * dir; });
    angles[count++] = start + dir * sweep;
    auto uvOf = [&](Vector2 p) { return plain ? white : (p - r.min()) / r.size(); };
    const Vector2 centre = r.center();
    for (size_t i = 0; i + 1 < count; ++i) {
        const Vector2 p0 = EdgePoint(r, angles[i]), p1 = EdgePoint(r, angles[i + 1]);
        const Vector2 s0 = map(centre), s1 = map(p0), s2 = map(p1);
        if (em.clip && !em.clip->Contains((s0 + s1 + s2) / 3.f)) continue;
        const uint32_t a = em.Vertex(s0, uvOf(centre), c), b = em.Vertex(s1, uvOf(p0), c);
        const uint32_t d = em.Vertex(s2, uvOf(p1), c);
        em.Tri(a, b, d);
    }
}

void DrawText(Emitter& em, Text& t, const RectTransform::Placement& pl, float alpha, float scale) {
    Color c = t.color;
    c.a *= alpha;
    if (c.a <= 0.f || t.text.empty()) return;
    Font& f = t.GetFont();
    if (!f.atlas()) return;
    const glm::mat3& m = pl.toCanvas;
    const Mapper map{m, scale};
    const bool aligned = AxisAligned(m);
    em.Use(f.atlas());
    const auto& lines = t.Lines(pl.rect.width);
    // Shadows and outlines: copies of the glyphs, offset, drawn first in the effect's colour.
    for (auto& comp : t.gameObject().components()) {
        auto* fx = dynamic_cast<Shadow*>(comp.get());
        if (!fx || !fx->enabled()) continue;
        Color fc = fx->effectColor;
        fc.a *= c.a;
        if (fc.a <= 0.f) continue;
        const Vector2 d = fx->effectDistance;
        const bool outline = dynamic_cast<Outline*>(fx) != nullptr;
        const Vector2 offsets[4] = {d, {-d.x, d.y}, {d.x, -d.y}, -d};
        for (int k = 0; k < (outline ? 4 : 1); ++k) {
            Rect box = pl.rect;
            box.x += offsets[k].x;
            box.y += offsets[k].y;
            LayOutLines(f, lines, t.fontSize, t.lineSpacing, box, t.alignment,
                        [&](Rect quad, Rect uv) { LocalBox(em, map, aligned, quad, uv, fc); });
        }
    }
    LayOutLines(f, lines, t.fontSize, t.lineSpacing, pl.rect, t.alignment,
                [&](Rect quad, Rect uv) { LocalBox(em, map, aligned, quad, uv, c); });
}
}  // namespace

// --- immediate-mode pass ------------------------------------------------------------------

namespace {
struct GuiState : EngineService {
    Matrix4x4 matrix{1.f};
    Color color = Color::White();
    std::vector<GUILabel> labels;
    int64_t passFrame = Time::frameCount();  // made by the first label: that pass is on
    // The first hook of a frame's pass replaces the last pass's labels, so a renderer drawing
    // before the pass (in OnRender) shows the previous frame's and one drawing after Step() this
    // frame's.
    void OnGUIBegin() override {
        if (passFrame != Time::frameCount()) {
            passFrame = Time::frameCount();
            labels.clear();
        }
        matrix = Matrix4x4(1.f);
        color = Color::White();
    }
};
GuiState& Gui() {
    static GuiState loose;  // drawing with no engine goes nowhere
    Engine* e = Engine::Current();
    return e ? e->Service<GuiState>() : loose;
}
}  // namespace

namespace GUI {
Matrix4x4& matrix() {
    return Gui().matrix;
}
void SetMatrix(const Matrix4x4& m) {
    Gui().matrix = m;
}
Color& color() {
    return Gui().color;
}
void Label(const Rect& rect, const std::string& text, const GUIStyle& style) {
    Label(rect, text, style, Gui().color);
}
void Label(const Rect& rect, const std::string& text, const GUIStyle& style, const Color& tint) {
    GuiState& g = Gui();
    g.labels.push_back({rect, g.matrix, text, style, tint});
}
const std::vector<GUILabel>& labels() {
    return Gui().labels;
}
}  // namespace GUI

Rect GUILabel::ScreenRect() const {
    const Vector4 a = matrix * Vector4(rect.x, rect.y, 0.f, 1.f);
    const Vector4 b = matrix * Vector4(rect.x + rect.width, rect.y + rect.height, 0.f, 1.f);
    const float h = static_cast<float>(Screen::height());
    const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const float y0 = h - std::max(a.y, b.y), y1 = h - std::min(a.y, b.y);  // flip: y up
    return {x0, y0, x1 - x0, y1 - y0};
}

void BuildCanvasGeometry(Engine& engine, CanvasGeometry& out) {
    out.Clear();
    engine.Service<CanvasSystem>().Refresh();
    Emitter em{out};
    Rect clipPx;
    detail::WalkCanvases(engine, [&](const detail::CanvasVisit& v) {
        const float k = v.scale;
        em.clip = nullptr;
        if (v.clipped) {
            clipPx = {v.clip.x * k, v.clip.y * k, v.clip.width * k, v.clip.height * k};
            em.clip = &clipPx;
        }
        if (auto* img = dynamic_cast<Image*>(v.graphic))
            DrawImage(em, *img, v.placement, v.alpha, k);
        else if (auto* txt = dynamic_cast<Text*>(v.graphic))
            DrawText(em, *txt, v.placement, v.alpha, k);
    });
    em.clip = nullptr;
    // The immediate-mode labels go on top of every canvas.
    for (const GUILabel& label : GUI::labels()) {
        if (label.text.empty()) continue;
        Font& f = *Font::Default();
        if (!f.atlas()) break;
        const float sy = std::abs(label.matrix[1][1]);
        const float size =
            static_cast<float>(label.style.fontSize > 0 ? label.style.fontSize : 14) * sy;
        const Rect box = label.ScreenRect();
        Color c = label.style.textColor;
        c = {c.r * label.color.r, c.g * label.color.g, c.b * label.color.b, c.a * label.color.a};
        em.Use(f.atlas());
        auto lines = label.style.wordWrap ? f.Wrap(label.text, size, box.width)
                                          : f.Wrap(label.text, size, 0.f);
        LayOutLines(f, lines, size, 1.f, box, label.style.alignment,
                    [&](Rect quad, Rect uv) { em.Box(quad, uv, c); });
    }
}

}  // namespace platform
