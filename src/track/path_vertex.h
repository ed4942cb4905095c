// A path holder whose sampled path is built by code (a generated or a stored road): it builds
// once at its start-up step when asked to, and subclasses say how.
#pragma once

#include <memory>

#include "track/path.h"

namespace twinblade {

class PathVertex : public Path {
  public:
    bool createOnStart = true;
    std::shared_ptr<const VertexPath> vertexPath;

    const VertexPath* path() override { return PlacedHere(vertexPath); }
    // Start-up step: builds the path when `createOnStart` is set.
    void Start() override;
    // Builds the sampled path (and announces it through `pathUpdated`).
    virtual void PathCreated() = 0;
    // The same, lowering `minYBounds` to the lowest vertex height.
    virtual void PathCreated(float& minYBounds) = 0;
};

template <class T>
void BindPathVertexFields(platform::Fields<T>& f) {
    BindPathFields(f);
    f.template Field<bool>("createOnStart", &T::createOnStart);
}

}  // namespace twinblade
