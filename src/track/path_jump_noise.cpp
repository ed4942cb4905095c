// Climbing noise road: points that only rise, then the last one 2 steps on with the drop.
#include "track/path_jump_noise.h"

#include "platform/random.h"

namespace twinblade {

std::shared_ptr<const VertexPath> PathJumpNoise::PathFromNoise() {
    return SamplePoints(ListOfJumpPathPoint());
}

std::vector<Vector3> PathJumpNoise::ListOfJumpPathPoint() {
    const Vector3 forward(1.f, 0.f, 0.f);
    const float d = noiseSetting->distanceBetween;
    const int n = PointCount();
    _coutPoint = n;
    const bool readable = textureNoise && textureNoise->width() > 0 && textureNoise->height() > 0;
    Cursor cursor = readable ? DrawCursor() : Cursor{};
    std::vector<Vector3> points;
    points.reserve(static_cast<size_t>(std::max(n, 1)) + 1);

    points.push_back(_startPoint);
    Vector3 at = _startPoint + d * forward;
    float z = 0.f, y = 0.f;
    for (int i = 1; i <= n - 1; ++i) {
        if (readable) {
            z += (Grey(cursor.column, cursor.rowZ) - 0.5f) * noiseSetting->noiseNormalZ;
            y += Grey(cursor.column, cursor.rowY) * noiseSetting->noiseNormalY;
            Advance(cursor);
        }
        points.push_back(at + Vector3(0.f, y, z));
        at += d * forward;
    }
    // The last point lies two steps beyond the last loop point, with the drop when asked.
    at += d * forward;
    if (readable) {
        const float k = curvEnd ? 1.f : 0.f;
        z += (Grey(cursor.column, cursor.rowZ) - 0.5f) * noiseSetting->noiseNormalZ;
        y += (Grey(cursor.column, cursor.rowY) - k) * noiseSetting->noiseNormalY;
    }
    points.push_back(at + Vector3(0.f, y, z));
    return points;
}

namespace {
const bool kRegistered = platform::RegisterComponent<PathJumpNoise>(
    "PathJumpNoise", [](platform::Fields<PathJumpNoise>& f) {
        PathNoise::BindFields(f);
        f.Field("curvEnd", &PathJumpNoise::curvEnd);
    });
}  // namespace

}  // namespace twinblade
