// Vehicle follower: placement at start-up, waiting for the runner, wrapping past the end.
#include "track/path_follower_obstacle.h"

#include <algorithm>

#include "game/level_manager.h"
#include "platform/random.h"
#include "track/path_creator.h"

namespace twinblade {

void PathFollowerObstacle::Start() {
    move = false;
    StartUp();
}

void PathFollowerObstacle::StartUp() {
    Path* holder = pathV.get();
    if (!holder) {
        PathFollower::StartUp();  // remembers that it had none, so a holder given later counts
        return;
    }
    if (dynamic_cast<PathCreator*>(holder)) {
        platform::Transform& tr = transform();
        const Vector3 p0 = tr.position();
        OnPathChanged();
        OnPathCreated();
        if (!_start) return;
        // The sideways offset is read in the rider's own frame: on a road turned away from +z
        // the world x of the offset would put the vehicle on the other side of the road.
        const Vector3 centre = tr.position() - tr.right() * xSet - tr.up() * ySet;
        xSet = platform::Dot(tr.right(), p0 - centre);
        Follow(distanceTravelled, false);
        return;
    }
    distanceTravelled = 100.f;
    PathFollower::StartUp();
    if (holder->path()) PlaceOnGeneratedRoad();
    // Otherwise the road is built later: OnPathArrived places the vehicle then.
}

void PathFollowerObstacle::OnPathArrived() {
    OnPathCreated();
    if (_start) PlaceOnGeneratedRoad();
}

void PathFollowerObstacle::PlaceOnGeneratedRoad() {
    Path* holder = pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;
    if (!p) return;
    // A road shorter than the minimum distance parks its vehicles at its end.
    distanceTravelled =
        platform::Random::Range(std::min(kNearestOnGeneratedRoad, p->length), p->length);
    const int lane = platform::Random::Range(-1, 2);
    xSet = holder->pathWidht * 0.32f * static_cast<float>(lane);
    Follow(distanceTravelled, false);
}

void PathFollowerObstacle::FollowPath() {
    if (_visible) {
        PathFollower::FollowPath();
        if (_timer > 1.5f) distanceTravelled = 0.f;
        return;
    }
    if (LevelManager::playerPosition.z >
        transform().position().z - LevelManager::distanceVehicleStartMove)
        _visible = true;
}

namespace {
const bool kRegistered = platform::RegisterComponent<PathFollowerObstacle>(
    "PathFollowerObstacle",
    [](platform::Fields<PathFollowerObstacle>& f) { BindPathFollowerFields(f); });
}  // namespace

}  // namespace twinblade
