// The triangles the renderer draws for every canvas: images, text and the immediate-mode labels.
#include <algorithm>
#include <cmath>

#include "platform/canvas/internal.h"

namespace platform {

namespace {
// Lays lines out in `box` (y up) and hands each glyph's quad and uv box to `emit`.
template <class Emit>
void LayOutLines(const Font& f, const std::vector<std::string>& lines, float size, float spacing,
                 const Rect& box, TextAnchor align, Emit&& emit) {
    // The alignment is read as row * 3 + column, rows from the top and columns from the left: 5
    // gives column 2 and row 1, the right end of the middle row. Reordering the enumerators would
    // break this.
    const int a = static_cast<int>(align);
    const int column = a % 3, row = a / 3;
    // Glyph boxes and advances are stored at the bake size, and k brings them to the wanted size.
    const float k = size / Font::kBakeSize;
    const float lh = f.LineHeight(size) * spacing;
    const float blockH =
        lines.empty() ? 0.f : (lines.size() - 1) * lh + f.Ascent(size) - f.Descent(size);
    float top = box.y + box.height;
    // In a box 100 high starting at 0, a block of 60 gets its top at 80 when centred and at 60
    // when it sits on the bottom. A block taller than the box sticks out instead of being shrunk.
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
            // Glyphs without an area, such as spaces, emit nothing but still move the pen below.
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
    // Null means no clipping. The rectangle is not owned and must outlive the drawing done with
    // it.
    const Rect* clip = nullptr;  // screen pixels

    // Must run before the first Tri of an element, since Tri adds to the last batch. Only
    // neighbours with the same texture share a batch; joining an earlier one would change the draw
    // order.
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
            // The box is cut on the CPU, and its uvs shrink in proportion: cutting the left
            // quarter of a box 100 wide moves its left u from 0 to 0.25. A box of zero width or
            // height leaves at the early return, so the divisions by r.width and r.height never
            // meet a zero.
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
        // A quad is not cut here but kept or dropped whole by its centre, the midpoint of two
        // opposite corners. Boxes coming from Box are already cut; rotated quads come straight
        // here and may reach past the clip edge.
        if (clip && !clip->Contains((p[0] + p[2]) * 0.5f)) return;
        const uint32_t a = Vertex(p[0], uv[0], c), b = Vertex(p[1], uv[1], c);
        const uint32_t d = Vertex(p[2], uv[2], c), e = Vertex(p[3], uv[3], c);
        // Both triangles share the diagonal from bottom-left to top-right.
        Tri(a, b, d);
        Tri(a, d, e);
    }
};

// Scaling and mirroring pass this test. A quarter turn does not, though its edges are parallel to
// the axes, and takes the general quad path.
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
        // Without rotation two opposite corners are enough. Box needs positive sizes, so a
        // mirrored pair is put in order here and the flip moves into the uvs.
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
    // A ray almost parallel to a pair of sides never reaches them, and dividing by its tiny
    // component is avoided. The smaller t is the side met first: in a 200 by 100 rectangle at
    // angle 0, t is 100, the middle of the right side. A unit vector has at least one component
    // above the limit, so t always gets a real value.
    if (std::abs(d.x) > 1e-7f) t = std::min(t, h.x / std::abs(d.x));
    if (std::abs(d.y) > 1e-7f) t = std::min(t, h.y / std::abs(d.y));
    return c + d * t;
}

// Nine boxes: corners at their border size, edges stretched along, the middle both ways.
void DrawSliced(Emitter& em, const Mapper& map, bool aligned, const Rect& r, const Image& img,
                Color c) {
    const float w = static_cast<float>(img.sprite->width());
    const float h = static_cast<float>(img.sprite->height());
    if (w <= 0.f || h <= 0.f) return;
    // Sprite pixels, kept inside the sprite.
    float pl = std::min(img.border.x, w), pr = std::min(img.border.z, w - pl);
    // The left and bottom borders take their share first and the opposite ones get what remains:
    // in a sprite 10 high, a bottom of 8 and a top of 5 become 8 and 2. This keeps the uv stops
    // below in rising order.
    float pb = std::min(img.border.y, h), pt = std::min(img.border.w, h - pb);
    // Canvas units, all shrunk by one factor where the element is smaller than its borders, so
    // round corners stay round.
    float k = img.borderScale;
    // An element 30 wide with two borders of 20 gives k = 0.75, so each border is 15 wide and the
    // middle column vanishes. Taking the smallest k of both axes keeps the corners in proportion.
    if (pl + pr > 0.f) k = std::min(k, std::abs(r.width) / (pl + pr));
    if (pb + pt > 0.f) k = std::min(k, std::abs(r.height) / (pb + pt));
    const float l = pl * k, rr = pr * k, b = pb * k, t = pt * k;
    const float xs[4] = {r.x, r.x + l, r.x + r.width - rr, r.x + r.width};
    const float ys[4] = {r.y, r.y + b, r.y + r.height - t, r.y + r.height};
    // The uv stops come from the unscaled borders, so the same sprite pixels land in the corners
    // whatever k is.
    const float us[4] = {0.f, pl / w, 1.f - pr / w, 1.f};
    const float vs[4] = {0.f, pb / h, 1.f - pt / h, 1.f};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const Rect box{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
            // Columns and rows squeezed to nothing, or missing because a border is 0, are left
            // out.
            if (box.width <= 0.f || box.height <= 0.f) continue;
            LocalBox(em, map, aligned, box, {us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]},
                     c);
        }
}

void DrawImage(Emitter& em, Image& img, const RectTransform::Placement& pl, float alpha,
               float scale) {
    Color c = img.color;
    c.a *= alpha;
    if (c.a <= 0.f) return;
    Rect r = pl.rect;
    if (img.preserveAspect && img.sprite && img.sprite->width() > 0 && img.sprite->height() > 0) {
        const float aspect = static_cast<float>(img.sprite->width()) / img.sprite->height();
        // Fits the sprite inside the rectangle and centres it: a square sprite in 300 by 100
        // becomes 100 by 100, moved right by 100.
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
    Vector2 white{0.f};
    const bool plain = !img.sprite && font.atlas() && font.WhiteUv(white);
    em.Use(plain ? font.atlas() : img.sprite);
    // For a plain image the uv box has no size, so every corner reads the same white texel and the
    // vertex colour alone shows.
    auto uvBox = [&](Rect uv) { return plain ? Rect{white.x, white.y, 0.f, 0.f} : uv; };
    // Slicing is a type of its own, so fillAmount has no effect on it. With no sprite or with all
    // borders 0 the image falls through to the single box below.
    if (img.type == Image::Type::Sliced && !plain && img.sprite &&
        std::max({img.border.x, img.border.y, img.border.z, img.border.w}) > 0.f) {
        DrawSliced(em, map, aligned, r, img, c);
        return;
    }
    const float amount = img.type == Image::Type::Filled ? static_cast<float>(img.fillAmount) : 1.f;
    if (amount <= 0.f) return;
    // A full radial fill is the whole rectangle, so it needs no fan.
    if (amount >= 1.f || img.fillMethod != Image::FillMethod::Radial360) {
        Rect part = r, uv{0, 0, 1, 1};
        if (amount < 1.f) {
            const int axis = img.fillMethod == Image::FillMethod::Horizontal ? 0 : 1;
            const bool fromEnd = img.fillOrigin == 1;
            // The pointers pick the axis once, so the box and its uvs are trimmed by the same
            // steps.
            float* pos = axis == 0 ? &part.x : &part.y;
            float* len = axis == 0 ? &part.width : &part.height;
            float* upos = axis == 0 ? &uv.x : &uv.y;
            float* ulen = axis == 0 ? &uv.width : &uv.height;
            // The uvs are trimmed along with the box, so the picture is uncovered rather than
            // squeezed: at 0.25 from the far end, a box 100 wide starts at 75 and shows u from
            // 0.75 to 1.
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
    // With y up, origins 0 to 3 stand for bottom, right, top and left; other values are clamped to
    // the nearest of these.
    const float start =
        std::array<float, 4>{-kPi / 2, 0.f, kPi / 2, kPi}[std::clamp(img.fillOrigin, 0, 3)];
    const float dir = img.fillClockwise ? -1.f : 1.f;
    const float sweep = amount * 2.f * kPi;
    // Six slots are just enough: the start, at most four corners and the end.
    std::array<float, 6> angles{start};
    size_t count = 1;
    // The angle of the top-right corner seen from the centre; the other three follow by symmetry.
    // The fan needs a vertex at each corner it passes, or its edge would cut straight across.
    const float corner = std::atan2(r.height, r.width);
    for (float ca : {corner, kPi - corner, kPi + corner, 2 * kPi - corner}) {
        // Distance along the sweep from the start to this corner.
        float along = std::fmod((ca - start) * dir + 4 * kPi, 2 * kPi);
        // Corners at the very start or beyond the end are left out. On a square filled clockwise
        // from the top by 0.25 the sweep is 90 degrees, and only the top-right corner, 45 degrees
        // along, is kept.
        if (along > 1e-5f && along < sweep) angles[count++] = start + dir * along;
    }
    // The corners were found in counter-clockwise order from angle 0, so they are sorted by
    // distance along the sweep. The start stays in slot 0.
    std::sort(angles.begin() + 1, angles.begin() + static_cast<std::ptrdiff_t>(count),
              [&](float a, float b) { return (a - start) * dir < (b - start) * dir; });
    angles[count++] = start + dir * sweep;
    auto uvOf = [&](Vector2 p) { return plain ? white : (p - r.min()) / r.size(); };
    const Vector2 centre = r.center();
    for (size_t i = 0; i + 1 < count; ++i) {
        const Vector2 p0 = EdgePoint(r, angles[i]), p1 = EdgePoint(r, angles[i + 1]);
        const Vector2 s0 = map(centre), s1 = map(p0), s2 = map(p1);
        // Like Quad, this keeps or drops each triangle whole, here by its centroid.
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
        // The effect fades with the text: 0.5 on both gives 0.25.
        fc.a *= c.a;
        if (fc.a <= 0.f) continue;
        const Vector2 d = fx->effectDistance;
        // An Outline is also found by the cast to Shadow above. It draws all four diagonal copies,
        // a plain shadow only the first.
        const bool outline = dynamic_cast<Outline*>(fx) != nullptr;
        const Vector2 offsets[4] = {d, {-d.x, d.y}, {d.x, -d.y}, -d};
        for (int k = 0; k < (outline ? 4 : 1); ++k) {
            // The offset is applied before the mapping, so it turns and scales with the element.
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

void BuildCanvasGeometry(Engine& engine, CanvasGeometry& out) {
    out.Clear();
    // Layout has to settle before the drawing walk below, which would otherwise draw children at
    // positions their layout group is about to change.
    engine.Service<CanvasSystem>().Refresh();
    Emitter em{out};
    // Lives outside the callback because em.clip points at it while an element is drawn.
    Rect clipPx;
    detail::WalkCanvases(engine, [&](const detail::CanvasVisit& v) {
        const float k = v.scale;
        // Reset at every visit, so an unclipped element does not inherit the previous one's clip.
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
        // All labels use the default font, so without its atlas none of the remaining ones can be
        // drawn either.
        if (!f.atlas()) break;
        // Text follows the matrix's vertical scale: size 20 under a scale of 1.5 is laid out at 30
        // pixels. A font size of 0 or less counts as 14.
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
