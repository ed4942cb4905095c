// The noise road with an extra height profile along its length: every anchor point is lifted
// by the profile at its place along the road (0 at the first point, 1 at the last) times the
// magnitude.
#pragma once

#include "platform/animation_curve.h"
#include "track/path_noise.h"

namespace twinblade {

class PathNoiseCurve : public PathNoise {
  public:
    platform::AnimationCurve curve;  // height profile over 0..1 along the road
    float curveMagnitude = 0.f;

    // Takes `curve` and `curveMagnitude` from the setting first when it is a
    // PathNoiseCurveSetting.
    std::shared_ptr<const VertexPath> PathFromNoise() override;
};

}  // namespace twinblade
