// Turns a decoration, when it is first activated, to look level along the road: at the path
// point a set distance ahead of its nearest point.
#pragma once

#include "track/use_path.h"

namespace twinblade {

class LockToPath : public UsePath {
  public:
    float _positionOffset = 0.f;  // look-ahead distance

    void Start() override;
};

}  // namespace twinblade
