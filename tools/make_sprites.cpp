// Makes the interface's sprites as PNGs under assets/sprites/: white shapes (tinted by the
// interface's colours) and a few coloured icons, drawn from signed distance functions with
// smooth edges, so nothing is hand-drawn.
//   make-sprites [OUTPUT_DIR]     (default: the source tree's assets/sprites)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/image.h"

namespace {

using platform::Color;
using Vec = platform::Vector2;

float Length(Vec p) {
    return std::sqrt(p.x * p.x + p.y * p.y);
}
float Dot2(Vec p) {
    return p.x * p.x + p.y * p.y;
}

// Distances in the shape's own units; negative inside.
float RoundedBox(Vec p, Vec half, float r) {
    const Vec q{std::abs(p.x) - half.x + r, std::abs(p.y) - half.y + r};
    const Vec m{std::max(q.x, 0.f), std::max(q.y, 0.f)};
    return Length(m) + std::min(std::max(q.x, q.y), 0.f) - r;
}
float Circle(Vec p, float r) {
    return Length(p) - r;
}
float Segment(Vec p, Vec a, Vec b, float r) {
    const Vec pa = p - a, ba = b - a;
    const float h = std::clamp((pa.x * ba.x + pa.y * ba.y) / Dot2(ba), 0.f, 1.f);
    return Length(pa - ba * h) - r;
}
// A heart standing on its tip at (0, 0), about one unit tall.
float Heart(Vec p) {
    p.x = std::abs(p.x);
    if (p.y + p.x > 1.f) return std::sqrt(Dot2(p - Vec(0.25f, 0.75f))) - std::sqrt(2.f) / 4.f;
    const float a = Dot2(p - Vec(0.f, 1.f));
    const float m = 0.5f * std::max(p.x + p.y, 0.f);
    const float b = Dot2(p - Vec(m, m));
    return std::sqrt(std::min(a, b)) * (p.x - p.y > 0.f ? 1.f : -1.f);
}
// A five-pointed star of outer radius r, inner ratio k.
float Star(Vec p, float r, float k) {
    const float pi = 3.14159265f;
    float angle = std::atan2(p.x, p.y);
    const float sector = 2.f * pi / 5.f;
    angle = std::fmod(angle + 2.f * pi + sector / 2.f, sector) - sector / 2.f;
    const float len = Length(p);
    const Vec q{std::abs(std::sin(angle)) * len, std::cos(angle) * len};
    const Vec tip{0.f, r};
    const Vec inner{std::sin(sector / 2.f) * r * k, std::cos(sector / 2.f) * r * k};
    const Vec e = inner - tip, w = q - tip;
    const float h = std::clamp((w.x * e.x + w.y * e.y) / Dot2(e), 0.f, 1.f);
    const float d = Length(w - e * h);
    const float side = e.x * w.y - e.y * w.x;
    return side > 0.f ? d : -d;  // negative inside
}

// A triangle through three points.
float Triangle(Vec p, Vec p0, Vec p1, Vec p2) {
    const Vec e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    const Vec v0 = p - p0, v1 = p - p1, v2 = p - p2;
    auto along = [](Vec v, Vec e) {
        return v - e * std::clamp((v.x * e.x + v.y * e.y) / Dot2(e), 0.f, 1.f);
    };
    const Vec q0 = along(v0, e0), q1 = along(v1, e1), q2 = along(v2, e2);
    const float s = e0.x * e2.y - e0.y * e2.x > 0.f ? 1.f : -1.f;
    const float d = std::min({Dot2(q0), Dot2(q1), Dot2(q2)});
    const float inside = std::min({s * (v0.x * e0.y - v0.y * e0.x), s * (v1.x * e1.y - v1.y * e1.x),
                                   s * (v2.x * e2.y - v2.y * e2.x)});
    return -std::sqrt(d) * (inside > 0.f ? 1.f : -1.f);
}
// A phone seen from the front: a rounded outline with a speaker slot.
float Phone(Vec p) {
    const float body = std::abs(RoundedBox(p, {21, 36}, 10)) - 5.5f;
    return std::min(body, RoundedBox(p - Vec(0, 24), {6, 2.5f}, 2.5f));
}

// A loudspeaker facing right: a small box and its flaring cone, with its mouth at x = 0.
float Speaker(Vec p) {
    const float box = RoundedBox(p - Vec(-34, 0), {10, 15}, 3);
    const float cone = std::max({-(p.x + 26.f), p.x, std::abs(p.y) - (16.f + (p.x + 26.f) * 0.8f)});
    return std::min(box, cone);
}
// Sound waves leaving the speaker's mouth: arcs of radius r, 5 px wide.
float Waves(Vec p, std::initializer_list<float> radii) {
    float d = 1e9f;
    for (float r : radii)
        d = std::min(d, std::max(std::abs(Length(p) - r) - 5.f, std::abs(p.y) - 0.9f * p.x));
    return d;
}

// A flame: a round base with a tip rising out of it, slightly bent.
float Flame(Vec p) {
    p.x -= 0.004f * (p.y + 20.f) * (p.y + 20.f) * 0.05f;
    const float base = Circle(p - Vec(0, -22), 38);
    const float tip = Triangle(p, {-36, -16}, {36, -16}, {6, 60}) - 4.f;
    const float k = 12.f;  // smooth union
    const float h = std::clamp(0.5f + 0.5f * (tip - base) / k, 0.f, 1.f);
    return tip + (base - tip) * h - k * h * (1.f - h);
}

// A trophy cup: the lower half of a disc as its bowl, ring handles, a stem and a base.
float Trophy(Vec p) {
    p = p + Vec(0, 18);  // centred in its square
    const float bowl = std::max(Circle(p - Vec(0, 104), 84), p.y - 104.f);
    const Vec q{std::abs(p.x), p.y};
    const float handle = std::max(std::abs(Circle(q - Vec(80, 72), 30)) - 9.f, 80.f - q.x);
    const float stem = RoundedBox(p - Vec(0, 0), {14, 24}, 4);
    const float plinth = RoundedBox(p - Vec(0, -36), {34, 10}, 4);
    const float base = RoundedBox(p - Vec(0, -62), {64, 16}, 6);
    return std::min({bowl, handle, stem, plinth, base});
}
// `count` wedges of light from the centre.
float Rays(Vec p, int count) {
    const float pi = 3.14159265f;
    const float sector = 2.f * pi / static_cast<float>(count);
    float a = std::atan2(p.y, p.x);
    a = std::fmod(a + 2.f * pi + sector / 2.f, sector) - sector / 2.f;
    // Distance to the wedge's edge, which spans a third of each sector.
    return Length(p) * std::sin(std::abs(a) - sector / 6.f);
}

// One layer of a sprite: coverage from a distance (in pixels), with its colour.
struct Layer {
    std::function<float(Vec)> sdf;  // takes pixel coordinates from the image centre, y up
    Color color;
};

void Paint(platform::Texture2D& image, const Layer& layer) {
    const float cx = image.width() * 0.5f, cy = image.height() * 0.5f;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Vec p{x + 0.5f - cx, y + 0.5f - cy};
            const float cover = std::clamp(0.5f - layer.sdf(p), 0.f, 1.f);
            if (cover <= 0.f) continue;
            const Color under = image.GetPixel(x, y);
            const float a = layer.color.a * cover;
            const float outA = a + under.a * (1.f - a);
            auto mix = [&](float top, float bottom) {
                return outA > 0.f ? (top * a + bottom * under.a * (1.f - a)) / outA : 0.f;
            };
            image.SetPixel(x, y,
                           Color(mix(layer.color.r, under.r), mix(layer.color.g, under.g),
                                 mix(layer.color.b, under.b), outA));
        }
}

struct Recipe {
    const char* name;
    int width, height;
    std::vector<Layer> layers;
};

const Color kWhite{1, 1, 1, 1};
const Color kGold{1.f, 0.80f, 0.18f, 1};
const Color kGoldDark{0.93f, 0.58f, 0.05f, 1};
const Color kGreen{0.22f, 0.80f, 0.45f, 1};
const Color kGrey{0.80f, 0.84f, 0.90f, 1};
const Color kPink{1.f, 0.48f, 0.78f, 1};
const Color kPinkDark{0.88f, 0.30f, 0.62f, 1};

std::vector<Recipe> Recipes() {
    return {
        // Panels and bars: white, tinted where used.
        {"panel",
         128,
         128,
         {{[](Vec p) {
               return RoundedBox(p, {63, 63}, 30);
           },
           kWhite}}},
        // Large cards (the win and lose screens) keep modest corners when stretched.
        {"card",
         512,
         512,
         {{[](Vec p) {
               return RoundedBox(p, {255, 255}, 44);
           },
           kWhite}}},
        {"pill",
         256,
         64,
         {{[](Vec p) {
               return RoundedBox(p, {127, 31}, 31);
           },
           kWhite}}},
        // The player's own row of the ranking list: a gold panel with a darker rim.
        {"panel_you",
         128,
         128,
         {{[](Vec p) {
               return RoundedBox(p, {63, 63}, 30);
           },
           kGoldDark},
          {[](Vec p) {
               return RoundedBox(p, {56, 56}, 24);
           },
           kGold}}},
        {"circle", 128, 128, {{[](Vec p) { return Circle(p, 62); }, kWhite}}},
        // Level markers: a lit disc with a tick, and an unlit ring.
        {"marker_on",
         128,
         128,
         {{[](Vec p) { return Circle(p, 62); }, kGreen},
          {[](Vec p) {
               return std::min(Segment(p, {-26, 2}, {-8, -18}, 9),
                               Segment(p, {-8, -18}, {28, 22}, 9));
           },
           kWhite}}},
        {"marker_off",
         128,
         128,
         {{[](Vec p) { return Circle(p, 62); }, kWhite},
          {[](Vec p) { return Circle(p, 46); }, kGrey}}},
        // The level in play: a green ring round a white disc, a play sign inside.
        {"marker_current",
         128,
         128,
         {{[](Vec p) { return Circle(p, 62); }, kGreen},
          {[](Vec p) { return Circle(p, 46); }, kWhite},
          {[](Vec p) { return Triangle(p, {-12, 22}, {-12, -22}, {24, 0}) - 3.f; }, kGreen}}},
        // Name tags over opponents: the two round ends of a tag whose middle is a plain
        // rectangle (so the ends stay round at any width), and the tail pointing at the head.
        {"tag_left", 64, 128, {{[](Vec p) { return Circle(p - Vec(32, 0), 64); }, kWhite}}},
        {"tag_right", 64, 128, {{[](Vec p) { return Circle(p + Vec(32, 0), 64); }, kWhite}}},
        {"tag_tail",
         48,
         24,
         {{[](Vec p) { return Triangle(p, {-26, 14}, {0, -11}, {26, 14}); }, kWhite}}},
        // The vibration toggle: a phone shaking, and the same phone dimmed and struck through.
        {"vibration_on",
         128,
         128,
         {{[](Vec p) {
               float waves = 1e9f;
               for (float side : {-1.f, 1.f})
                   waves = std::min({waves, Segment(p, {side * 38, -15}, {side * 38, 15}, 5),
                                     Segment(p, {side * 52, -8}, {side * 52, 8}, 5)});
               return std::min(Phone(p), waves);
           },
           kWhite}}},
        {"vibration_off",
         128,
         128,
         {{[](Vec p) {
               const float line = Segment(p, {-38, -46}, {38, 46}, 0);
               return std::max(Phone(p), -(line - 11.f));
           },
           Color(1, 1, 1, 0.6f)},
          {[](Vec p) { return Segment(p, {-38, -46}, {38, 46}, 6); }, kWhite}}},
        // The sound toggle: a speaker sending out waves, and the same speaker dimmed and struck
        // through.
        {"sound_on",
         128,
         128,
         {{[](Vec p) {
               const Vec q = p + Vec(14, 0);
               return std::min(Speaker(q), Waves(q, {20.f, 36.f}));
           },
           kWhite}}},
        {"sound_off",
         128,
         128,
         {{[](Vec p) {
               const float line = Segment(p, {-38, -46}, {38, 46}, 0);
               return std::max(Speaker(p + Vec(2, 0)), -(line - 11.f));
           },
           Color(1, 1, 1, 0.6f)},
          {[](Vec p) { return Segment(p, {-38, -46}, {38, 46}, 6); }, kWhite}}},
        // The pause button's two bars, and the pause card's resume (play) and restart (a round
        // arrow) signs.
        {"pause",
         128,
         128,
         {{[](Vec p) {
               return std::min(RoundedBox(p - Vec(-20, 0), {11, 38}, 8),
                               RoundedBox(p - Vec(20, 0), {11, 38}, 8));
           },
           kWhite}}},
        {"resume",
         128,
         128,
         {{[](Vec p) { return Triangle(p, {-24, 40}, {-24, -40}, {40, 0}) - 6.f; }, kWhite}}},
        {"restart",
         128,
         128,
         {{[](Vec p) {
               // Three quarters of a ring, open at the top right, an arrow head at its top end.
               const float ring = std::abs(Length(p) - 36.f) - 8.f;
               const float arc = std::max(ring, std::min(p.x, p.y));
               const float head = Triangle(p, {-4, 62}, {-4, 10}, {30, 36}) - 2.f;
               return std::min(arc, head);
           },
           kWhite}}},
        // The fire-mode gauge's icon: a flame, red outside and yellow inside.
        {"flame",
         128,
         128,
         {{[](Vec p) { return Flame(p); }, Color(0.93f, 0.27f, 0.08f, 1.f)},
          {[](Vec p) { return Flame((p - Vec(0, -14)) / 0.6f) * 0.6f; }, kGold}}},
        // The hearts gauge: a row of three hearts, filled from the left.
        {"hearts",
         384,
         128,
         {{[](Vec p) {
               float d = 1e9f;
               for (int i = -1; i <= 1; ++i)
                   d = std::min(d, Heart((p - Vec(i * 124.f, -54.f)) / 112.f) * 112.f);
               return d;
           },
           Color(1.f, 0.25f, 0.37f, 1.f)}}},
        {"heart",
         128,
         128,
         {{[](Vec p) { return Heart((p - Vec(0, -54)) / 112.f) * 112.f; }, kWhite}}},
        {"coin",
         128,
         128,
         {{[](Vec p) { return Circle(p, 62); }, kGoldDark},
          {[](Vec p) { return Circle(p, 50); }, kGold},
          {[](Vec p) {
               return RoundedBox(p, {9, 28}, 9);
           },
           kGoldDark}}},
        {"star",
         256,
         256,
         {{[](Vec p) { return Star(p, 124, 0.48f) - 4.f; }, kGoldDark},
          {[](Vec p) { return Star(p * 1.12f, 124, 0.48f) / 1.12f; }, kGold}}},
        // The play hint: a finger on a track with arrows at both ends.
        {"swipe",
         256,
         256,
         {{[](Vec p) {
               return RoundedBox(p - Vec(0, -60), {110, 10}, 10);
           },
           Color(1, 1, 1, 0.7f)},
          {[](Vec p) {
               const float l = std::min(Segment(p, {-118, -60}, {-92, -36}, 8),
                                        Segment(p, {-118, -60}, {-92, -84}, 8));
               const float r = std::min(Segment(p, {118, -60}, {92, -36}, 8),
                                        Segment(p, {118, -60}, {92, -84}, 8));
               return std::min(l, r);
           },
           kWhite},
          {[](Vec p) {
               const float finger = RoundedBox(p - Vec(0, 30), {20, 70}, 20);
               const float palm = RoundedBox(p - Vec(14, -46), {42, 42}, 22);
               return std::min(finger, palm);
           },
           kWhite}}},
        // The win card's trophy: a gold cup with handles on a stem and a base, a star on the bowl.
        {"trophy",
         256,
         256,
         {{[](Vec p) { return Trophy(p) - 6.f; }, kGoldDark},
          {[](Vec p) { return Trophy(p); }, kGold},
          {[](Vec p) { return Star(p - Vec(0, 44), 30, 0.48f); }, Color(1.f, 0.96f, 0.78f, 1)},
          {[](Vec p) { return RoundedBox(p - Vec(-52, 60), {7, 16}, 7); },
           Color(1, 1, 1, 0.55f)}}},
        // Light rays behind the trophy, fading outwards (stacked layers of falling radius).
        {"burst",
         512,
         512,
         {{[](Vec p) { return std::max(Rays(p, 12), Circle(p, 250)); }, Color(1, 1, 1, 0.2f)},
          {[](Vec p) { return std::max(Rays(p, 12), Circle(p, 200)); }, Color(1, 1, 1, 0.25f)},
          {[](Vec p) { return std::max(Rays(p, 12), Circle(p, 150)); }, Color(1, 1, 1, 0.3f)},
          {[](Vec p) { return Circle(p, 110) / 30.f; }, Color(1, 1, 1, 0.35f)}}},
        // The gift at the end of the gift bar: a pink box, its lid and a white ribbon and bow.
        {"gift",
         128,
         128,
         {{[](Vec p) { return RoundedBox(p - Vec(0, -22), {44, 36}, 6); }, kPink},
          {[](Vec p) { return RoundedBox(p - Vec(0, 20), {54, 13}, 5); }, kPinkDark},
          {[](Vec p) { return RoundedBox(p - Vec(0, -10), {9, 48}, 2); }, kWhite},
          {[](Vec p) {
               const Vec q{std::abs(p.x), p.y};
               return std::abs(Circle(q - Vec(17, 44), 14)) - 5.f;
           },
           kWhite}}},
        // The crowd: a person's head and shoulders.
        {"person",
         128,
         128,
         {{[](Vec p) {
               return std::min(Circle(p - Vec(0, 30), 26),
                               std::max(RoundedBox(p - Vec(0, -40), {48, 40}, 34), p.y + 6.f));
           },
           kWhite}}},
        // The soft shadow under cards and buttons (sliced like the card).
        {"shadow",
         128,
         128,
         {{[](Vec p) { return RoundedBox(p, {40, 40}, 26) / 12.f; }, Color(0, 0, 0, 0.45f)}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: make-sprites [OUTPUT_DIR]\n");
        return 2;
    }
    const std::filesystem::path dir = argc == 2
                                          ? std::filesystem::path(argv[1])
                                          : std::filesystem::path(TWINBLADE_ASSETS_DIR) / "sprites";
    std::filesystem::create_directories(dir);
    for (const Recipe& r : Recipes()) {
        platform::Texture2D image(r.width, r.height);
        for (const Layer& l : r.layers) Paint(image, l);
        const auto file = dir / (std::string(r.name) + ".png");
        if (!image.WritePng(file)) return 1;
        std::printf("wrote %s\n", file.string().c_str());
    }
    return 0;
}
