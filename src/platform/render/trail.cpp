// Render model: colour gradients, the trail's ring of points and the smooth, eye-facing ribbon
// drawn through them.
#include "platform/render.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/loop.h"

namespace platform {

// --- Gradient ---------------------------------------------------------------------------------

bool operator==(const GradientColorKey& a, const GradientColorKey& b) {
    // Exact comparison without tolerance, so values that differ by rounding count as different.
    return a.color == b.color && a.time == b.time;
}
bool operator==(const GradientAlphaKey& a, const GradientAlphaKey& b) {
    return a.alpha == b.alpha && a.time == b.time;
}
bool operator==(const Gradient& a, const Gradient& b) {
    // Keys are compared in list order, so two gradients with the same keys listed differently are
    // unequal even though they may evaluate alike.
    return a.mode == b.mode && a.colorKeys == b.colorKeys && a.alphaKeys == b.alphaKeys;
}

void Gradient::SetKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas) {
    auto byTime = [](const auto& x, const auto& y) { return x.time < y.time; };
    // The stable sort keeps keys with equal times in the order given. That order matters, because
    // two keys at one time form a hard step.
    std::stable_sort(colors.begin(), colors.end(), byTime);
    std::stable_sort(alphas.begin(), alphas.end(), byTime);
    colorKeys = std::move(colors);
    alphaKeys = std::move(alphas);
}

namespace {
// The keys on either side of `t` (by time, whatever their order in the list): the latest key at
// or before t and the earliest at or after it; -1 where there is none.
template <class Key>
std::pair<int, int> Around(const std::vector<Key>& keys, float t) {
    int lo = -1, hi = -1;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        const float k = keys[i].time;
        // On equal times lo takes the last key and hi the first. With A and B both at 0.5, times
        // just before blend towards A and times just after start from B, while exactly 0.5 gives
        // A.
        if (k <= t && (lo < 0 || k >= keys[lo].time)) lo = i;
        if (k >= t && (hi < 0 || k < keys[hi].time)) hi = i;
    }
    return {lo, hi};
}
}  // namespace

// Colour and alpha have separate key lists and are looked up independently. Without colour keys
// the result is white, without alpha keys it is opaque, and the alpha stored in a colour key is
// not used.
Color Gradient::Evaluate(float time) const {
    const float t = Clamp01(time);
    Color rgb = Color::White();
    if (!colorKeys.empty()) {
        auto [lo, hi] = Around(colorKeys, t);
        // Before the first key or after the last, the nearest key's value is held.
        if (lo < 0) {
            rgb = colorKeys[hi].color;
        } else if (hi < 0) {
            rgb = colorKeys[lo].color;
        } else if (mode == GradientMode::Fixed || colorKeys[hi].time <= colorKeys[lo].time) {
            rgb = colorKeys[hi].color;
        } else {
            // With keys at 0.2 and 0.6 and t at 0.3, f is 0.25, a quarter of the way to the later
            // key.
            const float f = (t - colorKeys[lo].time) / (colorKeys[hi].time - colorKeys[lo].time);
            rgb = Lerp(colorKeys[lo].color, colorKeys[hi].color, f);
        }
    }
    float alpha = 1.f;
    if (!alphaKeys.empty()) {
        auto [lo, hi] = Around(alphaKeys, t);
        if (lo < 0) {
            alpha = alphaKeys[hi].alpha;
        } else if (hi < 0) {
            alpha = alphaKeys[lo].alpha;
        } else if (mode == GradientMode::Fixed || alphaKeys[hi].time <= alphaKeys[lo].time) {
            alpha = alphaKeys[hi].alpha;
        } else {
            const float f = (t - alphaKeys[lo].time) / (alphaKeys[hi].time - alphaKeys[lo].time);
            alpha = alphaKeys[lo].alpha + (alphaKeys[hi].alpha - alphaKeys[lo].alpha) * f;
        }
    }
    return {rgb.r, rgb.g, rgb.b, alpha};
}

// --- Trail ------------------------------------------------------------------------------------

void TrailRenderer::Reserve() {
    const size_t capacity = static_cast<size_t>(std::max(2, maxPoints));
    if (_ring.size() != capacity) {
        _ring.assign(capacity, Point{Vector3(0.f), 0.f});
        _head = 0;
        _count = 0;
    }
}

void TrailRenderer::Awake() { Reserve(); }

void TrailRenderer::Clear() {
    // Resetting the two counters is enough; the old cells stay in the ring and are overwritten by
    // later points.
    _head = 0;
    _count = 0;
}

// Index 0 is the oldest point and _count - 1 the newest. In a ring of 4 with _head 3, index 2 is
// cell 5 % 4 = 1. The range check also covers an empty ring, where the modulo would divide by
// zero.
Vector3 TrailRenderer::GetPosition(int index) const {
    if (index < 0 || index >= _count) return Vector3(0.f);
    return _ring[(static_cast<size_t>(_head) + index) % _ring.size()].position;
}

float TrailRenderer::GetAge(int index) const {
    if (index < 0 || index >= _count) return 0.f;
    return Time::time() - _ring[(static_cast<size_t>(_head) + index) % _ring.size()].birth;
}

void TrailRenderer::AddPosition(const Vector3& p) {
    Reserve();
    const int capacity = static_cast<int>(_ring.size());
    if (_count == capacity) {  // full: the oldest point makes room
        // With 3 cells, _head 1 and _count 3, this moves _head to 2 and _count to 2, and the new
        // point goes to cell (2 + 2) % 3 = 1, the one just freed.
        _head = (_head + 1) % capacity;
        --_count;
    }
    _ring[(static_cast<size_t>(_head) + _count) % _ring.size()] = Point{p, Time::time()};
    ++_count;
}

void TrailRenderer::LateUpdate() {
    Reserve();
    const float now = Time::time();
    // Points are stored in order of birth, so the check can stop at the first one that is young
    // enough.
    while (_count > 0 && now - _ring[_head].birth > time) {
        _head = (_head + 1) % static_cast<int>(_ring.size());
        --_count;
    }
    // Tested after the expiry loop, so a trail that stops emitting still shrinks and disappears.
    if (!emitting) return;
    const Vector3 p = transform().position();
    // Measures from the last stored point, not from the last frame, so slow movement adds up until
    // it is far enough. The empty check comes first because there is no last point to measure
    // from.
    if (_count == 0 || Distance(GetPosition(_count - 1), p) >= minVertexDistance) AddPosition(p);
}

namespace {
// The point at `u` in [0, 1] between p1 and p2 of a centripetal Catmull-Rom curve (knots
// spaced by the square root of the chord lengths: no cusps or loops at sharp turns), evaluated
// by Barry and Goldman's pyramid.
Vector3 CentripetalCatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                              const Vector3& p3, float u) {
    auto knot = [](const Vector3& a, const Vector3& b) {
        return std::max(std::sqrt(Distance(a, b)), 1e-4f);
    };
    const float t0 = 0.f;
    const float t1 = t0 + knot(p0, p1);
    const float t2 = t1 + knot(p1, p2);
    const float t3 = t2 + knot(p2, p3);
    const float t = t1 + (t2 - t1) * u;
    const Vector3 a1 = p0 * ((t1 - t) / (t1 - t0)) + p1 * ((t - t0) / (t1 - t0));
    const Vector3 a2 = p1 * ((t2 - t) / (t2 - t1)) + p2 * ((t - t1) / (t2 - t1));
    const Vector3 a3 = p2 * ((t3 - t) / (t3 - t2)) + p3 * ((t - t2) / (t3 - t2));
    const Vector3 b1 = a1 * ((t2 - t) / (t2 - t0)) + a2 * ((t - t0) / (t2 - t0));
    const Vector3 b2 = a2 * ((t3 - t) / (t3 - t1)) + a3 * ((t - t1) / (t3 - t1));
    return b1 * ((t2 - t) / (t2 - t1)) + b2 * ((t - t1) / (t2 - t1));
}

// The angle in degrees the polyline turns at b (0 straight on).
float TurnDegrees(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 u = b - a, v = c - b;
    const float d = std::sqrt(SqrMagnitude(u) * SqrMagnitude(v));
    if (d < 1e-12f) return 0.f;
    return std::acos(std::clamp(Dot(u, v) / d, -1.f, 1.f)) * Rad2Deg;
}

// The curve is halved until neighbouring pieces turn by less than this, at most kDeepest times.
constexpr float kSmoothDegrees = 6.f;
constexpr int kDeepest = 7;
}  // namespace

const std::vector<TrailRenderer::Section>& TrailRenderer::BuildRibbon(const Vector3& eye) {
    _sections.clear();
    _points.clear();
    for (int i = 0; i < _count; ++i) _points.push_back(GetPosition(i));
    // The ribbon reaches the object itself, not only the last recorded point.
    const Vector3 head = transform().position();
    if (emitting && (_points.empty() || Distance(head, _points.back()) > 1e-4f))
        _points.push_back(head);
    const int n = static_cast<int>(_points.size());
    if (n < 2) return _sections;

    // Beyond the ends the curve goes on straight: mirrored neighbours.
    auto at = [&](int i) {
        if (i < 0) return _points[0] * 2.f - _points[1];
        if (i >= n) return _points[n - 1] * 2.f - _points[n - 2];
        return _points[i];
    };
    auto add = [&](const Vector3& c) {  // t holds the length from the tail for now
        const float along =
            _sections.empty() ? 0.f : _sections.back().t + Distance(_sections.back().centre, c);
        _sections.push_back(Section{c, Vector3(0.f), 0.f, Color::White(), along});
    };
    add(_points[0]);
    for (int i = 0; i + 1 < n; ++i) {
        const Vector3 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        if (TurnDegrees(p0, p1, p2) < kSmoothDegrees && TurnDegrees(p1, p2, p3) < kSmoothDegrees) {
            add(p2);
            continue;
        }
        // Halves [u0, u1] while the two halves turn too much, in order: a stack of the pieces
        // still to cut, each with its depth, walked left to right.
        struct Piece {
            float u0, u1;
            Vector3 a, b;
            int depth;
        };
        std::array<Piece, kDeepest + 2> stack;
        int top = 0;
        stack[top++] = Piece{0.f, 1.f, p1, p2, 0};
        while (top > 0) {
            const Piece piece = stack[--top];
            const float um = 0.5f * (piece.u0 + piece.u1);
            const Vector3 mid = CentripetalCatmullRom(p0, p1, p2, p3, um);
            if (piece.depth < kDeepest &&
                (piece.depth < 1 || TurnDegrees(piece.a, mid, piece.b) >= kSmoothDegrees)) {
                stack[top++] = Piece{um, piece.u1, mid, piece.b, piece.depth + 1};
                stack[top++] = Piece{piece.u0, um, piece.a, mid, piece.depth + 1};
            } else {
                add(mid);
                add(piece.b);
            }
        }
    }

    const int m = static_cast<int>(_sections.size());
    const float length = _sections.back().t;
    Vector3 lastSide(0.f);
    for (int i = 0; i < m; ++i) {
        Section& s = _sections[i];
        // Across the curve and the line of sight: the ribbon shows its face to the eye.
        const Vector3 tangent = _sections[std::min(i + 1, m - 1)].centre -
                                _sections[std::max(i - 1, 0)].centre;
        const Vector3 side = Cross(tangent, eye - s.centre);
        const float size = Magnitude(side);
        if (size > 1e-8f) {
            lastSide = side / size;
        } else if (lastSide == Vector3(0.f)) {  // seen end on from the start: any square side
            const Vector3 look = Normalize(eye - s.centre);
            lastSide = Normalize(Cross(look, std::fabs(look.y) < 0.9f ? Vector3(0, 1, 0)
                                                                      : Vector3(1, 0, 0)));
        }
        s.side = lastSide;
        s.t = length > 1e-6f ? 1.f - s.t / length : 1.f - float(i) / float(m - 1);
        s.halfWidth = WidthAt(s.t) * 0.5f;
        s.color = colorGradient.Evaluate(s.t);
    }
    return _sections;
}

Bounds TrailRenderer::bounds() const {
    if (_count == 0) return Renderer::bounds();
    Bounds b{GetPosition(0), Vector3(0.f)};
    for (int i = 1; i < _count; ++i) b.Encapsulate(GetPosition(i));
    // The points mark the ribbon's centre line, so the box grows by half the wider end: widths 0.4
    // and 0.1 add 0.2 on each side.
    const float w = std::max(startWidth, endWidth) * 0.5f;
    b.extents += Vector3(w);
    return b;
}

}  // namespace platform
