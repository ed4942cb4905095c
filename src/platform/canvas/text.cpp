// Fonts over stb_truetype (glyph atlas, measuring, wrapping) and the lines of a Text.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/canvas/internal.h"
#include "platform/log.h"
#include "platform/resources.h"

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace platform {

// --- fonts --------------------------------------------------------------------------------

namespace {
// Loads font files into a glyph atlas and uses the resulting metrics to measure, wrap and size
// text. LoadFile bakes a fixed set of characters once at kBakeSize; other sizes are reached by
// scaling those numbers, so no size needs its own atlas. Text asks its font, or the default one,
// to wrap its string and caches the lines until an input changes. The comma expression here turns
// the registration call into a value that can initialise a bool.
const bool kFontType =
    (Resources::RegisterType<Font>("font", {".ttf", ".otf"}, &Font::LoadFile), true);

// Covers first up to first + count - 1, so {32, 95} means codepoints 32 to 126.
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
    // stb keeps a pointer into these bytes instead of copying them. Since _info is used later for
    // kerning, _ttf must not be changed or freed while the font lives.
    font->_ttf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto info = std::make_shared<stbtt_fontinfo>();
    const unsigned char* data = font->_ttf.data();
    // The size test stands first so that stb does not read a header from a buffer too short to
    // hold one.
    if (font->_ttf.size() < 12 || stbtt_GetNumberOfFonts(data) < 1 ||
        !stbtt_InitFont(info.get(), data, stbtt_GetFontOffsetForIndex(data, 0)))
        throw ContentError(name, "", "not a TrueType font");

    const float scale = stbtt_ScaleForPixelHeight(info.get(), kBakeSize);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(info.get(), &ascent, &descent, &gap);
    font->_ascent = ascent * scale;
    font->_descent = descent * scale;
    // Holds the full distance between baselines, not just the gap. Descent is negative below the
    // baseline: 800, -200 and 90 at scale 0.05 give 1090 * 0.05 = 54.5.
    font->_lineGap = (ascent - descent + gap) * scale;

    int total = 0;
    for (auto& r : kRanges) total += r.count;
    std::vector<stbtt_packedchar> packed(static_cast<size_t>(total));
    std::vector<uint8_t> bitmap;
    int size = 512;
    // Tries 512, 1024, 2048 and 4096 until packing succeeds, each time from a cleared bitmap. At
    // 4096 the loop ends whatever the result.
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
            // All ranges share one array, each with its own slice: the second starts at 95 and the
            // third at 191. The loop that builds the glyphs walks kRanges in the same order, so
            // its offsets match.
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
            // Only the inner 4x4 of the free 8x8 block is painted. The UV points at its centre,
            // where filtering blends white with white, and the empty rim keeps it apart from
            // neighbouring glyphs.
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
            // A character the font lacks is left out so that GetGlyph gives the fallback for it.
            // Space is kept regardless, for its advance.
            if (stbtt_FindGlyphIndex(info.get(), static_cast<int>(cp)) == 0 && cp != 32) continue;
            Glyph g;
            g.u0 = c.x0 * inv;
            g.u1 = c.x1 * inv;
            g.v0 = (size - c.y1) * inv;
            g.v1 = (size - c.y0) * inv;
            g.x0 = c.xoff;
            g.x1 = c.xoff2;
            // stb measures downwards from the baseline and Glyph upwards, so signs and ends swap:
            // yoff -30 and yoff2 4 become y0 = -4 and y1 = 30.
            g.y0 = -c.yoff2;
            g.y1 = -c.yoff;
            g.advance = c.xadvance;
            font->_glyphs.emplace_back(cp, g);
        }
        at += r.count;
    }
    // Both the fallback search below and GetGlyph use binary search, which needs this order.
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

// The substitute is cached like a real font, so a failed load is logged once and not tried again.
// It has no atlas, but its metrics still give lines a height.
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
    // The unsigned subtraction wraps for codepoints under 32, giving a huge number, so one
    // comparison checks both ends. Table values are at bake size and are scaled here; other pairs
    // are asked of stb directly.
    if (a - 32u < kKernSpan && b - 32u < kKernSpan)
        return _kern[(a - 32u) * kKernSpan + (b - 32u)] * size / kBakeSize;
    auto* info = static_cast<const stbtt_fontinfo*>(_info.get());
    if (!info->kern && !info->gpos) return 0.f;
    const float scale = stbtt_ScaleForPixelHeight(info, size);
    return stbtt_GetCodepointKernAdvance(info, static_cast<int>(a), static_cast<int>(b)) * scale;
}

// Measures up to the first newline, with kerning between neighbours. NextCodepoint advances i,
// which is why the loop has no step.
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

// Fills lines greedily, one paragraph per newline. With characters and spaces 10 wide and maxWidth
// 55, "aa bb cc" gives "aa bb" and "cc". A maxWidth of 0 or less turns wrapping off, and empty
// text yields one empty line.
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
                // Drops the empty words between repeated spaces, so a wrapped paragraph collapses
                // them; one that fits whole keeps its spacing.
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
                        // Requiring cut > 0 accepts at least one character even when it alone is
                        // too wide, so the split makes progress.
                        if (cut > 0 &&
                            Measure(std::string_view(line).substr(0, next), size) > maxWidth)
                            break;
                        cut = j = next;
                    }
                    // The whole remainder was accepted, as with a single overwide character;
                    // without this exit the loop would not end.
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

// The returned reference shows the cache, which a later call with another width, size, font or
// text overwrites. lineSpacing is not part of the key because it does not move line breaks.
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

// The width follows from lines already wrapped to the current rect. Spacing counts between
// baselines alone: 3 lines at 20 apart, ascent 16 and descent -4, make 2 * 20 + 16 + 4 = 60.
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

}  // namespace platform
