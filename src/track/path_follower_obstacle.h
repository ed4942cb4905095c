// A vehicle on the road: parked until the run starts and the runner comes within the level's
// vehicle start distance, then it drives along the road and starts over from the beginning
// once it is well past the end.
#pragma once

#include "track/path_follower.h"

namespace twinblade {

class PathFollowerObstacle : public PathFollower {
  public:
    // Keeps an authored vehicle's place and sideways offset on an authored road; on a generated
    // road picks a random distance (at least 10) and one of three lanes.
    void Start() override;
    void FollowPath() override;

    bool visible() const { return _visible; }

  protected:
    bool _visible = false;  // reached by the runner: drives
};

}  // namespace twinblade
