// Content bindings of the road shape settings, with the checks that keep generation defined.
#include "track/path_noise_setting.h"

#include <cmath>

namespace twinblade {

using platform::Codec;
using platform::Fields;
using platform::Json;
using platform::LoadContext;

namespace {

// The range is symmetric, so a negative amplitude is accepted and mirrors the drift.
float ReadAmplitude(const Json& j, LoadContext& ctx) {
    return platform::ReadNumberWithin(j, ctx, -kMaxNoiseAmplitude, kMaxNoiseAmplitude,
                                      "a noise amplitude");
}

// A template because each record type needs its own Fields<T>; the curve setting binds the
// inherited fields through it as well.
template <class T>
void BindCommon(Fields<T>& f) {
    f.Custom("noiseNormalZ",
             [](T& s, const Json& j, LoadContext& ctx) { s.noiseNormalZ = ReadAmplitude(j, ctx); });
    f.Custom("noiseStepZ", [](T& s, const Json& j, LoadContext& ctx) {
        Codec<int>::Read(s.noiseStepZ, j, ctx);
        // Rows wrap at the image height going up; a negative step has no row to wrap to.
        if (s.noiseStepZ < 0) ctx.Fail("a row step cannot be negative");
    });
    f.Custom("noiseNormalY",
             [](T& s, const Json& j, LoadContext& ctx) { s.noiseNormalY = ReadAmplitude(j, ctx); });
    f.Custom("noiseStepY", [](T& s, const Json& j, LoadContext& ctx) {
        Codec<int>::Read(s.noiseStepY, j, ctx);
        if (s.noiseStepY < 0) ctx.Fail("a row step cannot be negative");
    });
    // At the smallest spacing of 1, the longest road content may ask for, 10,000 units, comes to
    // 10,000 steps.
    f.Custom("distanceBetween", [](T& s, const Json& j, LoadContext& ctx) {
        // The point count is the road length divided by this spacing.
        s.distanceBetween = platform::ReadNumberWithin(j, ctx, kMinPointSpacing,
                                                       platform::ContentLimits::kCoordinate,
                                                       "the spacing of the road points");
    });
}

// The lambda runs while the constant is initialised and registers both record types; the returned
// value only gives the constant something to hold.
const bool kRegistered = [] {
    platform::RegisterRecord<PathNoiseSetting>("PathNoiseSetting", BindPathNoiseSettingFields);
    platform::RegisterRecord<PathNoiseCurveSetting>(
        "PathNoiseCurveSetting", [](Fields<PathNoiseCurveSetting>& f) {
            BindCommon(f);
            f.Field("curve", &PathNoiseCurveSetting::curve);
            f.Custom("curveMagnitude",
                     [](PathNoiseCurveSetting& s, const Json& j, LoadContext& ctx) {
                         s.curveMagnitude = ReadAmplitude(j, ctx);
                     });
        });
    return true;
}();

}  // namespace

void BindPathNoiseSettingFields(Fields<PathNoiseSetting>& f) {
    BindCommon(f);
}

std::shared_ptr<PathNoiseSetting> ReadPathNoiseSetting(const Json& j, LoadContext& ctx,
                                                       const PathNoiseSetting* current) {
    if (!j.is_object())
        ctx.Fail("expected an object, got " + std::string(platform::JsonKindName(j)));
    // The kind of the current setting counts too: an object holding only "noiseStepZ", read over a
    // curve setting, still gives a curve setting and so keeps its profile.
    const bool curved = j.contains("curve") || j.contains("curveMagnitude") ||
                        dynamic_cast<const PathNoiseCurveSetting*>(current) != nullptr;
    if (curved) {
        // The result is a new object, so `current` and whoever else holds it stay unchanged.
        auto s = std::make_shared<PathNoiseCurveSetting>();
        // A curve setting is copied whole. From a plain one only the shared fields are taken,
        // which leaves the curve at its default and the magnitude at 0.
        if (auto* c = dynamic_cast<const PathNoiseCurveSetting*>(current))
            *s = *c;
        else if (current)
            static_cast<PathNoiseSetting&>(*s) = *current;
        // Reading has to follow the copy, otherwise the current values would overwrite those given
        // in the content.
        Codec<PathNoiseCurveSetting>::Read(*s, j, ctx);
        return s;
    }
    // `current` is never a curve setting here, so copying it as a plain one loses nothing. With no
    // current setting the defaults apply: a spacing of 50 and no drift.
    auto s = std::make_shared<PathNoiseSetting>(current ? *current : PathNoiseSetting());
    Codec<PathNoiseSetting>::Read(*s, j, ctx);
    return s;
}

}  // namespace twinblade
