// Snaps a decoration onto the road when it is first activated: to the nearest point of the
// path, upright and facing along it, optionally shifted sideways at random within the road.
#pragma once

#include "track/use_path.h"

namespace twinblade {

class MagneticToPath : public UsePath {
  public:
    bool dependPath = false;  // also shift sideways at random

    void Start() override;
};

}  // namespace twinblade
