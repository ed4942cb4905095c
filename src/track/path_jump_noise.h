// A noise road that only climbs, with an optional drop at its end: the same inputs and random
// draws as the plain noise road, but the height drift takes the whole grey value.
#pragma once

#include "track/path_noise.h"

namespace twinblade {

class PathJumpNoise : public PathNoise {
  public:
    bool curvEnd = true;  // the last point drops by one full height step

    std::shared_ptr<const VertexPath> PathFromNoise() override;
    // The climbing road's anchor points (n + 1 of them; two when n < 2).
    std::vector<Vector3> ListOfJumpPathPoint();
};

}  // namespace twinblade
