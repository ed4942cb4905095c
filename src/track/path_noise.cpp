// Noise road generation: anchor points from the noise image, spline, sampled path, road mesh,
// announcement.
#include "track/path_noise.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/random.h"

namespace twinblade {

namespace {
// Generated roads are sampled with the stored-path constants.
constexpr float kMaxAngleError = 0.3f;
constexpr float kMinVertexDst = 1.f;
const Vector3 kForward{1.f, 0.f, 0.f};  // the road advances along the holder's local +X
}  // namespace

// The setting goes through the virtual Clone, so a copied PathNoiseCurveSetting keeps its curve
// and magnitude. The image and the road builder reference are carried over as they are, since
// generation only reads the image.
PathNoise::PathNoise(const PathNoise& o)
    : PathVertex(o),
      pathTargetLenght(o.pathTargetLenght),
      roadMeshCreatorVertexPath(o.roadMeshCreatorVertexPath),
      noiseSetting(o.noiseSetting ? o.noiseSetting->Clone() : nullptr),
      textureNoise(o.textureNoise),
      _coutPoint(o._coutPoint),
      _startPoint(o._startPoint) {}

void PathNoise::PathCreated() {
    StartRoutine(CreateNextFrame());
}

platform::Routine PathNoise::CreateNextFrame() {
    co_await platform::wait::NextFrame();
    // Starting from 0 caps the plane height given to the road builder at 0, even when the whole
    // road lies higher. The lowered value is dropped when the routine ends.
    float minYBounds = 0.f;
    PathCreated(minYBounds);
}

void PathNoise::PathCreated(float& minYBounds) {
    if (!textureNoise || textureNoise->width() <= 0 || textureNoise->height() <= 0) return;
    // Written as a negated comparison so that a NaN spacing is refused along with zero and
    // negative ones. PointCount divides by this value.
    if (!noiseSetting || !(noiseSetting->distanceBetween > 0.f)) {
        platform::Log::Error("PathNoise on '" + gameObject().name +
                             "': the spacing of the road points must be positive");
        return;
    }
    // A virtual call: derived roads supply their own points here and share the rest. The path is
    // stored before the announcement because path() reads vertexPath, so a listener that asks for
    // it gets the new road.
    vertexPath = PathFromNoise();
    if (RoadMeshCreatorVertexPath* road = roadMeshCreatorVertexPath.get()) {
        road->roadWidth = pathWidht;
        road->vertexPath = vertexPath;
        // Only ever lowers the caller's value: from 0, a lowest vertex at -12 gives -12, while one
        // at 3 leaves 0.
        minYBounds = std::min(minYBounds, vertexPath->bounds.min().y);
        road->planXZpositionY = minYBounds;
        road->CreatePath();
    }
    pathUpdated.Invoke();
}

std::shared_ptr<const VertexPath> PathNoise::PathFromNoise() {
    return SamplePoints(ListOfNoisePathPoint());
}

std::shared_ptr<const VertexPath> PathNoise::SamplePoints(const std::vector<Vector3>& points) {
    const BezierPath spline(points, false, PathSpace::xyz);
    return std::make_shared<VertexPath>(spline, platform::Ref<platform::Transform>(&transform()),
                                        kMaxAngleError, kMinVertexDst);
}

int PathNoise::PointCount() const {
    // Rounds up so that the steps cover at least the wanted length: 120 / 50 = 2.4 gives 3.
    const float n = std::ceil(pathTargetLenght / noiseSetting->distanceBetween);
    // A negative or absurd length still gives a defined count.
    if (!(n > 0.f)) return 0;
    // Capped before the cast, because converting a float too large for an int is undefined.
    return n >= 1e8f ? 100000000 : static_cast<int>(n);
}

float PathNoise::Grey(int column, int row) const {
    const platform::Color c = textureNoise->GetPixel(column, row);
    // The weights add up to 1, so a pixel with all three channels at 0.5 gives 0.5, the grey at
    // which the plain road does not drift.
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

PathNoise::Cursor PathNoise::DrawCursor() const {
    Cursor c;
    const int w = textureNoise ? textureNoise->width() : 0;
    const int h = textureNoise ? textureNoise->height() : 0;
    // The column stays the same for the whole generation; only the rows move on from point to
    // point.
    c.column = platform::Random::Range(0, w);
    c.rowZ = platform::Random::Range(0, h);
    c.rowY = platform::Random::Range(0, h);
    return c;
}

void PathNoise::Advance(Cursor& c) const {
    // The height must be above zero for the remainders below, so callers advance only when the
    // image is readable. With 64 rows, row 62 and step 3 give row 1.
    const int h = textureNoise->height();
    // Rows wrap at the image height (steps are not negative, but keep a row in range anyway).
    auto wrap = [h](int row, int step) { return ((row + step % h) % h + h) % h; };
    c.rowZ = wrap(c.rowZ, noiseSetting->noiseStepZ);
    c.rowY = wrap(c.rowY, noiseSetting->noiseStepY);
}

// Returns max(n, 2) + 2 points: two straight ones at the start, n - 2 drifting ones and two
// straight ones at the end. With n = 3 and a spacing of 50 they lie at 0, 50, 100, 150 and 200
// along +X from the start point.
std::vector<Vector3> PathNoise::ListOfNoisePathPoint() {
    const float d = noiseSetting->distanceBetween;
    const int n = PointCount();
    _coutPoint = n;
    std::vector<Vector3> points;
    points.reserve(static_cast<size_t>(std::max(n, 2)) + 2);
    const bool readable = textureNoise && textureNoise->width() > 0 && textureNoise->height() > 0;
    // Without a readable image nothing is drawn from the random generator and the road comes out
    // straight.
    Cursor cursor = readable ? DrawCursor() : Cursor{};

    points.push_back(_startPoint);
    points.push_back(_startPoint + d * kForward);
    Vector3 at = _startPoint + 2.f * d * kForward;
    float z = 0.f, y = 0.f;
    for (int i = 0; i < n - 2; ++i) {
        if (readable) {
            const float gZ = Grey(cursor.column, cursor.rowZ);
            const float gY = Grey(cursor.column, cursor.rowY);
            // The offsets are running sums, so each point drifts on from the one before. With
            // noiseNormalZ 10, greys of 0.8 and then 0.6 give z = 3 and then 4.
            z += (gZ - 0.5f) * noiseSetting->noiseNormalZ;
            y += (gY - 0.5f) * noiseSetting->noiseNormalY;
            Advance(cursor);
        }
        // The offsets are added to a copy of the undrifted position. Adding them to `at` itself
        // would count the earlier drift again at every step.
        points.push_back(at + Vector3(0.f, y, z));
        at += d * kForward;
    }
    // The road ends with two straight steps at its final offsets.
    const Vector3 last = points.back();
    points.push_back(last + d * kForward);
    points.push_back(last + 2.f * d * kForward);
    return points;
}

namespace {
const bool kRegistered = platform::RegisterComponent<PathNoise>(
    "PathNoise", [](platform::Fields<PathNoise>& f) { PathNoise::BindFields(f); });
}  // namespace

}  // namespace twinblade
