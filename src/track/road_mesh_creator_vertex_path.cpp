// Road mesh builder on a handed-over sampled path.
#include "track/road_mesh_creator_vertex_path.h"

namespace twinblade {

void RoadMeshCreatorVertexPath::CreatePath() {
    if (vertexPath) Initialized();
}

}  // namespace twinblade
