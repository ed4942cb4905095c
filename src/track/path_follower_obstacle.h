// A vehicle on the road: parked until the run starts and the runner comes within the level's
// vehicle start distance, then it drives along the road and starts over from the beginning
// once it is well past the end.
#pragma once

#include "track/path_follower.h"

namespace twinblade {

class PathFollowerObstacle : public PathFollower {
  public:
    // Parks the vehicle, then places it (see StartUp).
    void Start() override;
    void FollowPath() override;

    bool visible() const { return _visible; }

  protected:
    // On an authored road the vehicle keeps its authored place along the road and its sideways
    // offset, measured in the road's own frame at its closest point. On a generated road it
    // takes a random distance (at least 10, or the road's end on a shorter road) and one of three
    // lanes, as soon as the road exists.
    void StartUp() override;
    void OnPathArrived() override;

    bool _visible = false;  // reached by the runner: drives

  private:
    void PlaceOnGeneratedRoad();
};

}  // namespace twinblade
