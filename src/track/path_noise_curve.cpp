// Noise road with a height profile: the plain road's points lifted by the curve.
#include "track/path_noise_curve.h"

namespace twinblade {

std::shared_ptr<const VertexPath> PathNoiseCurve::PathFromNoise() {
    // A null or plain setting fails the cast, and the component's own curve and magnitude stay in
    // use. A curve setting overwrites both at each generation.
    if (auto* s = dynamic_cast<const PathNoiseCurveSetting*>(noiseSetting.get())) {
        curve = s->curve;
        curveMagnitude = s->curveMagnitude;
    }
    std::vector<Vector3> points = ListOfNoisePathPoint();
    const size_t count = points.size();  // always at least four
    for (size_t i = 0; i < count; ++i) {
        // Places go by point index, not by distance travelled: five points give 0, 0.25, 0.5, 0.75
        // and 1.
        const float t = static_cast<float>(i) / static_cast<float>(count - 1);
        // The lift comes on top of the noise drift and also reaches the straight points at both
        // ends.
        points[i] += Vector3(0.f, 1.f, 0.f) * curve.Evaluate(t) * curveMagnitude;
    }
    return SamplePoints(points);
}

namespace {
const bool kRegistered = platform::RegisterComponent<PathNoiseCurve>(
    "PathNoiseCurve", [](platform::Fields<PathNoiseCurve>& f) {
        PathNoise::BindFields(f);
        f.Field("curve", &PathNoiseCurve::curve);
        f.Custom("curveMagnitude",
                 [](PathNoiseCurve& p, const platform::Json& j, platform::LoadContext& ctx) {
                     p.curveMagnitude = platform::ReadNumberWithin(
                         j, ctx, -kMaxNoiseAmplitude, kMaxNoiseAmplitude, "a noise amplitude");
                 });
    });
}  // namespace

}  // namespace twinblade
