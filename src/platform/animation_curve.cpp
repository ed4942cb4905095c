// AnimationCurve evaluation and its content bindings.
#include "platform/animation_curve.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Evaluates keyframed curves and reads them from JSON content. The constructor and the content
// binding both hand their keys to SetKeys, which sorts by time, and AddKey inserts in place to
// keep that order. Evaluate relies on it: it binary-searches for the segment around a time and
// blends the two neighbouring keys.
bool KeyBefore(const Keyframe& a, const Keyframe& b) {
    return a.time < b.time;
}

const bool kRegistered = [] {
    RegisterRecord<Keyframe>("Keyframe", [](Fields<Keyframe>& f) {
        f.Field("time", &Keyframe::time);
        f.Field("value", &Keyframe::value);
        f.Field("inTangent", &Keyframe::inTangent);
        f.Field("outTangent", &Keyframe::outTangent);
    });
    RegisterRecord<AnimationCurve>("AnimationCurve", [](Fields<AnimationCurve>& f) {
        f.Custom("keys", [](AnimationCurve& curve, const Json& j, LoadContext& ctx) {
            std::vector<Keyframe> keys;
            Codec<std::vector<Keyframe>>::Read(keys, j, ctx);
            curve.SetKeys(std::move(keys));
        });
    });
    return true;
}();

}  // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
    SetKeys(std::move(keys));
}

void AnimationCurve::SetKeys(std::vector<Keyframe> keys) {
    // Stable, so keys sharing a time keep their given order.
    std::stable_sort(keys.begin(), keys.end(), KeyBefore);
    _keys = std::move(keys);
}

int AnimationCurve::AddKey(const Keyframe& key) {
    // Inserts after keys of equal time: adding time 1 to keys at 0, 1, 1, 2 returns index 3.
    auto it = std::upper_bound(_keys.begin(), _keys.end(), key, KeyBefore);
    it = _keys.insert(it, key);
    return static_cast<int>(it - _keys.begin());
}

void AnimationCurve::RemoveKey(int index) {
    if (index >= 0 && index < length()) _keys.erase(_keys.begin() + index);
}

float AnimationCurve::Evaluate(float time) const {
    if (_keys.empty()) return 0.f;
    // NaN fails every comparison, so it would pass both clamps and make the search return end(),
    // which is dereferenced below.
    if (std::isnan(time)) time = _keys.front().time;
    if (time <= _keys.front().time) return _keys.front().value;
    // With both ends handled, the search finds neither begin() nor end(), so it - 1 and it are
    // valid keys.
    if (time >= _keys.back().time) return _keys.back().value;
    // First key strictly after `time`; the segment is [it - 1, it].
    auto it = std::upper_bound(_keys.begin(), _keys.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& a = *(it - 1);
    const Keyframe& b = *it;
    const float dt = b.time - a.time;
    if (dt <= 0.f) return b.value;
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
    const float s = (time - a.time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2.f * s3 - 3.f * s2 + 1.f;
    const float h10 = s3 - 2.f * s2 + s;
    const float h01 = -2.f * s3 + 3.f * s2;
    const float h11 = s3 - s2;
    // Tangents are slopes per unit of time while s runs from 0 to 1, hence the dt factor.
    // EaseInOut(0, 0, 1, 1) at 0.25 has only the h01 term: -2 * 0.015625 + 3 * 0.0625 = 0.15625.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero, so the slope falls back to 0.
    const float slope = t1 == t0 ? 0.f : (v1 - v0) / (t1 - t0);
    return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0.f, 0.f}, {t1, v1, 0.f, 0.f}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
    return AnimationCurve({{t0, v, 0.f, 0.f}, {t1, v, 0.f, 0.f}});
}

void Codec<Keyframe>::Read(Keyframe& out, const Json& j, LoadContext& ctx) {
    if (j.is_object()) {
        RecordBinding<Keyframe>::fields->ReadInto(out, j, ctx, RecordBinding<Keyframe>::name);
        return;
    }
    if (!j.is_array() || (j.size() != 2 && j.size() != 4))
        ctx.Fail("expected a key [time, value] or [time, value, inTangent, outTangent], got " +
                 std::string(j.is_array() ? "an array of " + std::to_string(j.size())
                                          : JsonKindName(j)));
    float* slots[4] = {&out.time, &out.value, &out.inTangent, &out.outTangent};
    // A two-element key never writes these slots, so values already in out must be cleared.
    out.inTangent = out.outTangent = 0.f;
    for (size_t i = 0; i < j.size(); ++i) {
        auto scope = ctx.Push(i);
        Codec<float>::Read(*slots[i], j[i], ctx);
    }
}

}  // namespace platform
