// Turns a prop built of several primitive parts into one sliceable mesh: when a blade is about to
// cut it, the meshes of all the parts below it are merged into the first part's mesh, one
// sub-mesh per part, and the other parts stop drawing. A blade then cuts the whole prop, not only
// its first part. Until then the parts keep their shared primitive meshes, so the renderer draws
// every copy of a prop in a few instanced batches. Copies of a prop share their merge, kept by
// the engine for the next cut of the same kind.
#pragma once

#include <cstddef>

#include "platform/loop.h"
#include "platform/scene.h"

namespace twinblade {

class MeshCombiner : public platform::Component {
  public:
    // Merges the parts once; later calls do nothing.
    void Combine();
    bool combined() const { return _done; }
    // The most merged meshes an engine keeps (the ones used last); one per kind of prop is usual.
    static constexpr size_t kMaxCachedMeshes = 64;
    // How many merged meshes the engine's cache holds now.
    static size_t CachedMeshes(platform::Engine& engine);

  private:
    bool _done = false;
};

}  // namespace twinblade
