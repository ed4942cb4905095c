// Stored-spline road holder: load once, pick, sample, rebuild the road, announce.
#include "track/path_reload.h"

#include <algorithm>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/random.h"
#include "track/handle_scriptable_file.h"

namespace twinblade {

// Fills the list only while it is empty, so splines bound from content take precedence over the
// stored ones, and a filled list is not read again. If the store yields nothing, the next call
// tries again.
void PathReload::RealodPaths() {
    if (!bezierPaths.empty()) return;
    const auto stored = HandleScriptableFile::GetVertexPathsMyAssets();
    bezierPaths.resize(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) bezierPaths[i] = stored[i]->bezierPath;
    platform::Log::Info("Reload Path" + std::to_string(bezierPaths.size()));
}

// Needs a non-empty list and does not load it: call RealodPaths() first.
std::shared_ptr<const VertexPath> PathReload::RandomPath() {
    return Path(platform::Random::Range(0, static_cast<int>(bezierPaths.size())));
}

// Builds a new sampled path on each call, placed by this object's transform, and leaves
// `vertexPath` alone. The index is not checked here; PathCreated checks it beforehand.
std::shared_ptr<const VertexPath> PathReload::Path(int index) {
    return std::make_shared<VertexPath>(
        bezierPaths[static_cast<size_t>(index)], platform::Ref<platform::Transform>(&transform()),
        VertexPathSerialisable::MAX_AngleError, VertexPathSerialisable::MIN_VertexDst);
}

// Starts the minimum at 0, so the road's `planXZpositionY` is 0 or the path's lowest y if that is
// negative; the result is then dropped.
void PathReload::PathCreated() {
    float minYBounds = 0.f;
    PathCreated(minYBounds);
}

void PathReload::PathCreated(float& minYBounds) {
    RoadMeshCreatorVertexPath* road = roadMeshCreatorVertexPath.get();
    if (!road) return;
    RealodPaths();
    const int count = static_cast<int>(bezierPaths.size());
    // Sampling needs a spline to sample: without one the road stays as it was, unannounced,
    // and whoever waits for it stays unplaced.
    if (count == 0) {
        platform::Log::Error("PathReload on '" + gameObject().name + "': no stored path to build");
        return;
    }
    // The upper bound is exclusive: a count of 3 draws 0, 1 or 2. A fixed `pathIndex` can be out
    // of range, hence the test below.
    const int index = randomIndex ? platform::Random::Range(0, count) : pathIndex;
    if (index < 0 || index >= count) {
        platform::Log::Error("PathReload on '" + gameObject().name + "': pathIndex " +
                             std::to_string(index) + " is not one of the " + std::to_string(count) +
                             " stored paths");
        return;
    }
    if (bezierPaths[static_cast<size_t>(index)].NumSegments() == 0) {
        platform::Log::Error("PathReload on '" + gameObject().name + "': stored path " +
                             std::to_string(index) + " has no segment");
        return;
    }
    vertexPath = Path(index);  // RandomPath() when randomIndex: the same draw
    // CreatePath() comes after these assignments because they are its inputs.
    road->roadWidth = pathWidht;
    road->vertexPath = vertexPath;
    minYBounds = std::min(minYBounds, vertexPath->bounds.min().y);
    road->planXZpositionY = minYBounds;
    road->CreatePath();
    // Announced last, so subscribers run once `vertexPath` is replaced and CreatePath() has
    // returned.
    if (pathUpdated.HasSubscribers()) pathUpdated.Invoke();
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<PathReload>("PathReload", [](platform::Fields<PathReload>& f) {
        BindPathVertexFields(f);
        f.Field("roadMeshCreatorVertexPath", &PathReload::roadMeshCreatorVertexPath);
        f.Field("randomIndex", &PathReload::randomIndex);
        f.Field("pathIndex", &PathReload::pathIndex);
        f.Field("bezierPaths", &PathReload::bezierPaths);
        // The stored roads are read when the first road is built: a damaged one stops the load.
        f.Check([](PathReload& p, platform::LoadContext&) {
            // Splines given in content keep RealodPaths() from reading the store, so the check is
            // skipped for them.
            if (p.bezierPaths.empty()) HandleScriptableFile::CheckStoredRoads();
        });
    });
}  // namespace

}  // namespace twinblade
