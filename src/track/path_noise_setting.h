// Shape settings of a generated road: how far it drifts sideways and up per unit of grey
// deviation read from the noise image, how many image rows each point advances, and the spacing
// of its points. Also stored inside every random-pool entry of the level catalogue.
#pragma once

#include <memory>

#include "platform/animation_curve.h"
#include "platform/content.h"

namespace twinblade {

// What content may ask of a generated road (see the README's table of limits): drifts and
// spacings beyond these would make roads whose sampling takes unbounded time.
constexpr float kMaxNoiseAmplitude = 1000.f;  // noiseNormalY, noiseNormalZ, curveMagnitude: +-
constexpr float kMinPointSpacing = 1.f;       // distanceBetween, from 1 to 100,000 units
// pathLenght and pathTargetLenght: a road of 10,000 units is minutes of running, and its
// densest legal level still builds in seconds.
constexpr float kMaxRoadLength = 10000.f;

class PathNoiseSetting {
  public:
    float noiseNormalZ = 0.f;      // sideways drift per unit of grey deviation
    int noiseStepZ = 0;            // image rows advanced per point, sideways channel
    float noiseNormalY = 0.f;      // height drift per unit of grey deviation
    int noiseStepY = 0;            // image rows advanced per point, height channel
    float distanceBetween = 50.f;  // spacing of the points along the road

    PathNoiseSetting() = default;
    PathNoiseSetting(float normalZ, int stepZ, float normalY, int stepY, float between)
        : noiseNormalZ(normalZ),
          noiseStepZ(stepZ),
          noiseNormalY(normalY),
          noiseStepY(stepY),
          distanceBetween(between) {}
    PathNoiseSetting(const PathNoiseSetting&) = default;
    PathNoiseSetting& operator=(const PathNoiseSetting&) = default;
    virtual ~PathNoiseSetting() = default;

    // A deep copy of the same kind (a holder copied with its object gets its own setting).
    virtual std::shared_ptr<PathNoiseSetting> Clone() const {
        return std::make_shared<PathNoiseSetting>(*this);
    }
};

// The noise road with an extra height profile along its length (read by PathNoiseCurve).
class PathNoiseCurveSetting : public PathNoiseSetting {
  public:
    platform::AnimationCurve curve;  // maps 0..1 along the road to a height factor
    float curveMagnitude = 0.f;

    std::shared_ptr<PathNoiseSetting> Clone() const override {
        return std::make_shared<PathNoiseCurveSetting>(*this);
    }
};

// Binds the setting's fields (with their checks: row steps not negative, a positive spacing).
void BindPathNoiseSettingFields(platform::Fields<PathNoiseSetting>& f);

// Reads a holder's setting from content: an object with "curve" or "curveMagnitude" is a
// PathNoiseCurveSetting, any other object a plain one. Fields not given keep the values of
// `current` (the holder's own defaults).
std::shared_ptr<PathNoiseSetting> ReadPathNoiseSetting(const platform::Json& j,
                                                       platform::LoadContext& ctx,
                                                       const PathNoiseSetting* current);

}  // namespace twinblade
