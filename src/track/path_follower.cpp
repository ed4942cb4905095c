// Path follower: waiting for a path, first placement, advancing and placing along the path.
#include "track/path_follower.h"

#include "platform/loop.h"
#include "track/path_vertex.h"

namespace twinblade {

// Carries an object along a path: it takes a holder, waits if that has no path yet, places the
// object once, then advances it by speed. The `_start` flag gates this: until the first placement
// FollowPath does nothing, and Update repeats the start-up step when the holder changes. The
// travelled distance is what carries over between frames, and each placement is computed from it.
Quaternion RiderRotation(const Quaternion& pathRotation) {
    static const Quaternion kQuarterTurn = platform::AngleAxis(90.f, platform::vec3::forward);
    return pathRotation * kQuarterTurn;
}

void PathFollower::Awake() {
    if (!pathV) pathV = platform::FindObjectOfType<Path>();
}

void PathFollower::Start() {
    StartUp();
}

void PathFollower::StartUp() {
    // Recorded first, so Update reruns this step for a different holder and not on each frame
    // spent waiting.
    _startedWith = pathV;
    auto* holder = dynamic_cast<PathVertex*>(pathV.get());
    if (holder && !holder->path()) {
        StopListening();
        _listeningTo = pathV;
        holder->pathUpdated.Subscribe(*this, [this] { OnPathArrived(); });
    } else {
        // Any other holder, or none, is tried at once; if it has no path, the follower stays
        // unplaced.
        OnPathCreated();
    }
}

void PathFollower::Update() {
    if (!_start && pathV && pathV.get() != _startedWith.get()) StartUp();
    if (move) FollowPath();
}

void PathFollower::FollowPath() {
    if (!_start) return;
    distanceTravelled += speed * platform::Time::deltaTime();
    _timer = Follow(distanceTravelled, smouthRotation);
}

float PathFollower::Follow(float d, bool smouth) {
    Path* holder = pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;  // read afresh: rebuilds count at once
    if (!p) return _timer;
    float t = 0.f;
    Vector3 position;
    Quaternion pathRotation;
    p->GetPointAndRotationAtDistance(d, endOfPathInstruction, position, pathRotation, t);
    const Quaternion q = RiderRotation(pathRotation);
    // Blends from the previous angles: dampping 5 with a 0.02 s frame covers a tenth of the turn.
    angles = smouth ? platform::Slerp(angles, q, dampping * platform::Time::deltaTime()) : q;
    platform::Transform& tr = transform();
    // Must precede the offsets, which use the right and up axes of the new rotation.
    tr.SetRotation(angles);
    position += tr.right() * xSet + tr.up() * ySet;
    tr.SetPosition(position);
    return t;
}

void PathFollower::OnPathCreated() {
    if (!_start) {
        Path* holder = pathV.get();
        // Without a path there is nothing to stand on yet; keep waiting.
        if (!holder || !holder->path()) return;
        Follow(distanceTravelled, false);
        // Set before the notification, so its handlers already see a started follower.
        _start = true;
        onStartFollower.Invoke();
    }
    StopListening();
}

void PathFollower::OnPathChanged() {
    Path* holder = pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;
    if (!p) return;
    distanceTravelled = p->GetClosestDistanceAlongPath(transform().position());
}

void PathFollower::StopListening() {
    // pathV may have been replaced since subscribing, so both holders are released.
    if (Path* old = _listeningTo.get()) old->pathUpdated.Unsubscribe(*this);
    if (Path* current = pathV.get()) current->pathUpdated.Unsubscribe(*this);
    _listeningTo.Reset();
}

namespace {
const bool kRegistered = platform::RegisterComponent<PathFollower>(
    "PathFollower", [](platform::Fields<PathFollower>& f) { BindPathFollowerFields(f); });
}  // namespace

}  // namespace twinblade
