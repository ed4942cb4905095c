// A road from the stored splines: a path holder that samples one stored spline, chosen by index
// or at random, has the road mesh rebuilt along it and then announces the new path.
#pragma once

#include <vector>

#include "track/bezier_path.h"
#include "track/path_vertex.h"
#include "track/road_mesh_creator_vertex_path.h"

namespace twinblade {

class PathReload : public PathVertex {
  public:
    platform::Ref<RoadMeshCreatorVertexPath> roadMeshCreatorVertexPath;  // without it: no road
    bool randomIndex = false;
    int pathIndex = 0;
    std::vector<BezierPath> bezierPaths;  // the stored splines, loaded once and kept

    // Loads every stored spline when none is kept yet (logs "Reload Path" + their count).
    void RealodPaths();
    // A stored spline picked at random, sampled on this holder.
    std::shared_ptr<const VertexPath> RandomPath();
    // Stored spline `index` sampled on this holder's placement.
    std::shared_ptr<const VertexPath> Path(int index);

    // Builds now with a lowest height of 0.
    void PathCreated() override;
    // Picks and samples a spline, rebuilds the road (lowering `minYBounds` to the road's lowest
    // point) and announces it. Without a road builder, or without a stored spline to pick,
    // nothing is built or announced (the latter is logged).
    void PathCreated(float& minYBounds) override;
};

}  // namespace twinblade
