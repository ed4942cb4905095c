// Trailing follower: placement behind the leader and the path-switch rule.
#include "track/suiv_path_follower.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/loop.h"

namespace twinblade {

// Places an object a fixed distance behind a leader on a sampled path. The leader's start event,
// or Awake itself when the leader has already started, takes over its path and snaps the object
// into place; after that LateUpdate works out the distance and follow turns it into a pose,
// optionally blended with the stored one. The path in use is kept apart from the leader's, so a
// switch shows when the two differ. SlerpVector supplies the position blend.
Vector3 SlerpVector(const Vector3& from, const Vector3& to, float t) {
    t = platform::Clamp01(t);
    const float fromLength = platform::Magnitude(from);
    const float toLength = platform::Magnitude(to);
    if (fromLength < 1e-6f || toLength < 1e-6f) return glm::mix(from, to, t);
    const Vector3 a = from / fromLength, b = to / toLength;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    const float cosAngle = std::clamp(platform::Dot(a, b), -1.f, 1.f);
    const float angle = std::acos(cosAngle);
    const float length = fromLength + (toLength - fromLength) * t;
    // Nearly parallel directions give a cross product too short to serve as an axis, so they are
    // blended linearly and rescaled.
    if (angle < 1e-5f) return glm::normalize(glm::mix(a, b, t)) * length;
    Vector3 axis = platform::Cross(a, b);
    if (platform::SqrMagnitude(axis) < 1e-12f) {
        // Opposite directions: turn about any axis at right angles to them.
        axis =
            platform::Cross(a, std::abs(a.x) < 0.9f ? platform::vec3::right : platform::vec3::up);
    }
    const Quaternion turn = glm::angleAxis(angle * t, glm::normalize(axis));
    return (turn * a) * length;
}

void SuivPathFollower::Awake() {
    PathFollower* leader = pathFollower.get();
    if (!leader) return;
    // Dropping an earlier subscription first keeps a repeated Awake from handling the start event
    // twice.
    leader->onStartFollower.Unsubscribe(*this);
    leader->onStartFollower.Subscribe(*this, [this] { OnPathCreated(); });
    // A leader that is already on its path raises nothing more.
    if (leader->start()) OnPathCreated();
}

void SuivPathFollower::OnPathCreated() {
    PathFollower* leader = pathFollower.get();
    if (!leader) return;
    platform::Log::Info("On Path Created");
    _pathV = leader->pathV;
    // With a gap of 5 and the leader at 3 this gives 0, the start of the path, not -2.
    _distanceTravelled = std::max(leader->distanceTravelled - distance, 0.f);
    // Unblended, because the stored pose may still hold its initial value and a blend would drag
    // the object in from there.
    follow(_distanceTravelled, false, false);
}

void SuivPathFollower::LateUpdate() {
    PathFollower* leader = pathFollower.get();
    if (leader && leader->start() && leader->move) followPath();
}

void SuivPathFollower::followPath() {
    PathFollower* leader = pathFollower.get();
    if (_pathV == leader->pathV) {
        const float behind = leader->distanceTravelled - distance;
        if (behind > 0.f) _distanceTravelled = behind;
        follow(_distanceTravelled, smouthPosition, smouthRotation);
    } else {
        // The leader has switched paths: finish the old one first.
        _distanceTravelled += leader->speed * platform::Time::deltaTime();
        const float t = follow(_distanceTravelled, smouthPosition, smouthRotation);
        // follow returns the unclamped share of the path: on a length of 100, a distance of 101
        // gives 1.01, and the next frame runs on the leader's path.
        if (t > 1.f) _pathV = leader->pathV;
    }
}

float SuivPathFollower::follow(float d, bool smouthP, bool smouthR) {
    PathFollower* leader = pathFollower.get();
    Path* holder = _pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;
    if (!p || !leader) return 0.f;
    const float t = p->length > 0.f ? d / p->length : 0.f;
    const EndOfPathInstruction end = leader->endOfPathInstruction;
    const Vector3 point = p->GetPointAtTime(t, end);
    const Quaternion q = RiderRotation(p->GetRotation(t, end));
    const float dt = platform::Time::deltaTime();
    _angles = smouthR ? platform::Slerp(_angles, q, damppingR * dt) : q;
    _position = smouthP ? SlerpVector(_position, point, damppingP * dt) : point;
    transform().SetRotation(_angles);
    transform().SetPosition(_position);
    return t;
}

namespace {
const bool kRegistered = platform::RegisterComponent<SuivPathFollower>(
    "SuivPathFollower", [](platform::Fields<SuivPathFollower>& f) {
        f.Field("pathFollower", &SuivPathFollower::pathFollower);
        f.Field("distance", &SuivPathFollower::distance);
        f.Field("smouthRotation", &SuivPathFollower::smouthRotation);
        f.Field("damppingR", &SuivPathFollower::damppingR);
        f.Field("smouthPosition", &SuivPathFollower::smouthPosition);
        f.Field("damppingP", &SuivPathFollower::damppingP);
    });
}  // namespace

}  // namespace twinblade
