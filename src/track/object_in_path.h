// A path user placed on a road object: when it has no path holder of its own it uses the one
// on its object.
#pragma once

#include <vector>

#include "platform/scene.h"
#include "track/use_path.h"

namespace twinblade {

class ObjectInPath : public UsePath {
  public:
    Vector3 offseP{0.f};
    // Authored alongside the offset; nothing reads them.
    std::vector<platform::Ref<platform::GameObject>> objects;
    std::vector<Vector3> positions;

    void Start() override;
};

}  // namespace twinblade
