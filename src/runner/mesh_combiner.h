// Turns a prop built of several primitive parts into one sliceable mesh: on its first frame's
// late update (after every part has its final, possibly randomised, material) the meshes of all
// the parts below it are merged into the first part's mesh, one sub-mesh per part, and the other
// parts stop drawing. A blade then cuts the whole prop, not only its first part.
#pragma once

#include "platform/scene.h"

namespace twinblade {

class MeshCombiner : public platform::Component {
  public:
    void LateUpdate() override;
    bool combined() const { return _done; }

  private:
    bool _done = false;
};

}  // namespace twinblade
