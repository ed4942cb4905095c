// Render model: colour gradients and the trail ribbon's ring of points.
#include "platform/render.h"

#include <algorithm>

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
