// A vehicle on the road: parked until the run starts and the runner comes within the level's
// vehicle start distance, then it drives along the road and starts over from the beginning
// once it is well past the end.
#pragma once

#include "track/path_follower.h"

namespace twinblade {

class PathFollowerObstacle : public PathFollower {
  public:
    // The nearest a vehicle is parked on a generated road: 10 units beyond the runner, who waits
    // 10 units in, so that none stands on it before the first touch.
    static constexpr float kNearestOnGeneratedRoad = 20.f;

    // Parks the vehicle, then places it (see StartUp).
    void Start() override;
    void FollowPath() override;

    bool visible() const { return _visible; }

  protected:
    // On an authored road the vehicle keeps its authored place along the road and its sideways
    // offset, measured in the road's own frame at its closest point. On a generated road it
    // takes a random distance (at least kNearestOnGeneratedRoad, or the road's end on a shorter
    // road) and one of three lanes, as soon as the road exists.
    void StartUp() override;
    void OnPathArrived() override;

    bool _visible = false;  // reached by the runner: drives

  private:
    void PlaceOnGeneratedRoad();
};

}  // namespace twinblade
