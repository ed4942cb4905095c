// The road mesh builder handed a sampled path directly (generated and stored roads) instead of
// reading an authored path holder.
#pragma once

#include <memory>

#include "track/road_mesh_creator.h"

namespace twinblade {

class RoadMeshCreatorVertexPath : public RoadMeshCreator {
  public:
    std::shared_ptr<const VertexPath> vertexPath;

    const VertexPath* path() override { return vertexPath.get(); }
    // Rebuilds only on request (CreatePath), never on a path holder's update.
    void PathUpdated() override {}
    // One complete build along `vertexPath`; nothing without one.
    void CreatePath();
};

}  // namespace twinblade
