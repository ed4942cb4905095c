// Vehicle follower: placement at start-up, waiting for the runner, wrapping past the end.
#include "track/path_follower_obstacle.h"

#include "game/level_manager.h"
#include "platform/random.h"
#include "track/path_creator.h"

namespace twinblade {

void PathFollowerObstacle::Start() {
    move = false;
    Path* holder = pathV.get();
    if (!holder) return;
    if (dynamic_cast<PathCreator*>(holder)) {
        platform::Transform& tr = transform();
        const Vector3 p0 = tr.position();
        OnPathChanged();
        OnPathCreated();
        const Vector3 p1 = tr.position();
        xSet = (tr.rotation() * (p0 - p1)).x;
        Follow(distanceTravelled, false);
        return;
    }
    distanceTravelled = 100.f;
    PathFollower::Start();
    const VertexPath* p = holder->path();
    if (!p) return;  // placed at 100 once the road is built
    distanceTravelled = platform::Random::Range(10.f, p->length);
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
