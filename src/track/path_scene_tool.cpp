// Path scene tool: the path it reads and the destruction notice.
#include "track/path_scene_tool.h"

namespace twinblade {

const VertexPath* PathSceneTool::path() {
    PathCreator* holder = pathCreator.get();
    return holder ? holder->path() : nullptr;
}

void PathSceneTool::OnDestroy() {
    onDestroyed.Invoke();
}

}  // namespace twinblade
