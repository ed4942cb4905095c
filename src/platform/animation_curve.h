// Animation curves: keys with values and tangents, evaluated the way game-engine curves are
// (cubic Hermite between keys, clamped outside them). Authored in content as
//   {"keys": [[time, value, inTangent, outTangent], ...]}  or  [time, value] (flat tangents)
//   or {"keys": [{"time": 0, "value": 1, "inTangent": 0, "outTangent": 0}, ...]}.
#pragma once

#include <vector>

#include "platform/content.h"

namespace platform {

struct Keyframe {
    float time = 0.f;
    float value = 0.f;
    float inTangent = 0.f;   // slope arriving at the key
    float outTangent = 0.f;  // slope leaving the key
};

class AnimationCurve {
  public:
    AnimationCurve() = default;
    // Keys in any order; they are kept sorted by time.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // 0 without keys; the key's value with one key; the first or last value before the first or
    // after the last key; between two keys, the Hermite segment whose tangents are scaled by the
    // key interval. An infinite tangent on either side makes the segment a step (holds the left
    // value), as stepped keys do.
    float Evaluate(float time) const;

    // Inserts a key in time order; returns its index.
    int AddKey(const Keyframe& key);
    int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0.f, 0.f}); }
    void RemoveKey(int index);
    const std::vector<Keyframe>& keys() const { return _keys; }
    void SetKeys(std::vector<Keyframe> keys);
    int length() const { return static_cast<int>(_keys.size()); }

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // From (t0, v0) to (t1, v1) with flat tangents at both ends (smoothstep-shaped).
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    // The value v from t0 to t1.
    static AnimationCurve Constant(float t0, float t1, float v);

  private:
    std::vector<Keyframe> _keys;
};

// A key is a JSON array [t, v] or [t, v, in, out], or an object with named fields.
template <>
struct Codec<Keyframe> {
    static void Read(Keyframe& out, const Json& j, LoadContext& ctx);
};

}  // namespace platform
