// Followers and orienters.
#include "util/follow.h"

#include <limits>

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/random.h"

namespace twinblade {

// Moves or turns objects frame by frame: onto or towards a target, to face a target or a camera,
// or at a constant rate. Continuous motion is scaled by the frame time, so its rates are per
// second. Start prepares what the frame updates build on, such as the chase position, the first
// facing or the camera. Without a target or camera an object is left as it is.
void Follow::Update() {
    if (Transform* t = targetToFollow.get()) transform().SetPosition(t->position());
}

void FollowTransform::Start() {
    _newPosition = transform().position();
}

// Chases from the remembered _newPosition, not the transform, so a move made elsewhere is
// overwritten. With speed 2 and a frame of 0.02 s the step is 2 * 10 * 0.02 = 0.4; a still goal 1
// unit away is reached in steps of 0.4, 0.4 and the remaining 0.2, without overshoot.
void FollowTransform::Update() {
    Transform* t = targetToFollow.get();
    if (!t) return;
    _oldPosition = _newPosition;
    const Vector3 goal = t->position() + offset;
    const float step = speed * 10.f * platform::Time::deltaTime();
    const Vector3 toGoal = goal - _newPosition;
    const float distance = platform::Magnitude(toGoal);
    // At the goal there is no direction to divide out; a zero distance would give NaN.
    if (distance > std::numeric_limits<float>::denorm_min())
        _newPosition = distance < step ? goal : _newPosition + toGoal / distance * step;
    // A switched-off axis is put back after the full step, so its gap still counts in the
    // distance: with a goal 3 away in x and 4 in y, and y off, x gets only 3/5 of the step.
    if (!x) _newPosition.x = _oldPosition.x;
    if (!y) _newPosition.y = _oldPosition.y;
    if (!z) _newPosition.z = _oldPosition.z;
    transform().SetPosition(_newPosition);
}

// Without a target this is the current rotation, which makes both callers leave the object
// unturned.
platform::Quaternion LockAt::LookRotation() const {
    const Transform* t = targetToFollow.get();
    if (!t) return transform().rotation();
    return platform::LookRotation(t->position() - transform().position(), platform::vec3::up);
}

void LockAt::Start() {
    transform().SetRotation(LookRotation());
}

// Covers a share of the remaining turn each frame, so it slows as it nears: speed 5 at 0.02 s
// turns a tenth of what is left. With `update` off, the facing set in Start stays.
void LockAt::Update() {
    if (!update) return;
    transform().SetRotation(platform::Slerp(transform().rotation(), LookRotation(),
                                            speed * platform::Time::deltaTime()));
}

void LockAtCamera::Start() {
    if (!cameraa) cameraa = platform::Camera::main();
}

void LockAtCamera::LateUpdate() {
    const platform::Camera* cam = cameraa.get();
    if (!cam) return;
    Transform& tr = transform();
    tr.LookAt(cam->transform().position());
    // Needs LookAt first: it flips the fresh forward so that the back faces the camera.
    if (inverse) tr.SetForward(-tr.forward());
}

void FixMovement::Update() {
    Transform& tr = transform();
    tr.SetPosition(tr.position() + direction * platform::Time::deltaTime());
}

// Here `rotation` is a plain angle, scaled by a random factor to vary the starting pose;
// LateUpdate uses it as a rate per second.
void FixRotation::Start() {
    transform().Rotate(rotation * static_cast<float>(platform::Random::Range(0, 2)));
}

void FixRotation::LateUpdate() {
    transform().Rotate(rotation * platform::Time::deltaTime());
}

namespace {
const bool kFollow = platform::RegisterComponent<Follow>("Follow", [](platform::Fields<Follow>& f) {
    f.Field("targetToFollow", &Follow::targetToFollow);
});
const bool kFollowTransform = platform::RegisterComponent<FollowTransform>(
    "FollowTransform", [](platform::Fields<FollowTransform>& f) {
        f.Field("targetToFollow", &FollowTransform::targetToFollow);
        f.Field("speed", &FollowTransform::speed);
        f.Field("offset", &FollowTransform::offset);
        f.Field("x", &FollowTransform::x);
        f.Field("y", &FollowTransform::y);
        f.Field("z", &FollowTransform::z);
    });
const bool kLockAt = platform::RegisterComponent<LockAt>("LockAt", [](platform::Fields<LockAt>& f) {
    f.Field("targetToFollow", &LockAt::targetToFollow);
    f.Field("speed", &LockAt::speed);
    f.Field("update", &LockAt::update);
});
const bool kLockAtCamera = platform::RegisterComponent<LockAtCamera>(
    "LockAtCamera", [](platform::Fields<LockAtCamera>& f) {
        f.Field("inverse", &LockAtCamera::inverse);
        f.Field("cameraa", &LockAtCamera::cameraa);
    });
const bool kFixMovement = platform::RegisterComponent<FixMovement>(
    "FixMovement",
    [](platform::Fields<FixMovement>& f) { f.Field("direction", &FixMovement::direction); });
const bool kFixRotation = platform::RegisterComponent<FixRotation>(
    "FixRotation",
    [](platform::Fields<FixRotation>& f) { f.Field("rotation", &FixRotation::rotation); });
}  // namespace

}  // namespace twinblade
