// The finish: the follow camera's swing round the runner and the confetti cannons.
#include "game/finish.h"

#include <algorithm>
#include <cmath>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/content.h"
#include "platform/render.h"
#include "runner/player.h"

namespace twinblade {

using platform::Vector3;

namespace {
float SmoothStep(float t) {
    t = platform::Clamp01(t);
    return t * t * (3.f - 2.f * t);
}
}  // namespace

void FinishCamera::Awake() {
    if (!vcam.get()) vcam = gameObject().GetComponent<platform::VirtualCamera>();
    if (platform::VirtualCamera* cam = vcam.get()) {
        _authoredOffset = cam->followOffset;
        _authoredLookAt = cam->lookAtOffset;
    }
}

Vector3 FinishCamera::OffsetAt(float s) const {
    const Vector3& a = _authoredOffset;
    const Vector3& b = frontOffset;
    const float r0 = std::hypot(a.x, a.z), r1 = std::hypot(b.x, b.z);
    const float from = std::atan2(a.x, a.z);  // pi straight behind
    float to = std::atan2(b.x, b.z);
    // Round by the runner's right side (the positive angles) whichever way the ends are given.
    if (to > from) to -= 2.f * 3.14159265f;
    if (from - to > 2.f * 3.14159265f) to += 2.f * 3.14159265f;
    const float angle = from + (to - from) * s;
    const float r = r0 + (r1 - r0) * s;
    return {r * std::sin(angle), a.y + (b.y - a.y) * s, r * std::cos(angle)};
}

void FinishCamera::Update() {
    platform::VirtualCamera* cam = vcam.get();
    LevelManager* lm = levelManager.get();
    if (!cam || !lm) return;
    // A runner gone (thrown as a ragdoll) leaves the camera where its swing was.
    if (Player* p = lm->player()) {
        const float span = swingStart - swingEnd;
        const float left = p->remainingDistance();
        _swing = span > 0.f ? SmoothStep((swingStart - left) / span) : (left <= swingEnd ? 1.f : 0.f);
    }
    cam->followOffset = OffsetAt(_swing);
    // The aim comes onto the runner early in the swing, so the runner stays in view all round.
    const float aim = 1.f - (1.f - _swing) * (1.f - _swing) * (1.f - _swing);
    cam->lookAtOffset = _authoredLookAt + (frontLookAt - _authoredLookAt) * aim;
}

void FinishLine::Update() {
    if (!GameManager::GameStart()) return;
    const platform::Transform& t = transform();
    const Vector3 to = LevelManager::playerPosition - t.position();
    const float along = platform::Dot(to, t.forward());
    const float aside = std::abs(platform::Dot(to, t.right()));
    if (aside > halfWidth) return;
    if (along < -leadDistance - 5.f) {
        _fired = false;  // a runner well before the line: ready for it
        return;
    }
    if (_fired || along < -leadDistance) return;
    _fired = true;
    for (platform::ParticleEffect* fx : gameObject().GetComponentsInChildren<platform::ParticleEffect>())
        fx->Play(false);
}

namespace {
const bool kRegistered = [] {
    platform::RegisterComponent<FinishCamera>("FinishCamera", [](platform::Fields<FinishCamera>& f) {
        f.Field("vcam", &FinishCamera::vcam);
        f.Field("levelManager", &FinishCamera::levelManager);
        f.Field("swingStart", &FinishCamera::swingStart);
        f.Field("swingEnd", &FinishCamera::swingEnd);
        f.Field("frontOffset", &FinishCamera::frontOffset);
        f.Field("frontLookAt", &FinishCamera::frontLookAt);
    });
    platform::RegisterComponent<FinishLine>("FinishLine", [](platform::Fields<FinishLine>& f) {
        f.Field("leadDistance", &FinishLine::leadDistance);
        f.Field("halfWidth", &FinishLine::halfWidth);
    });
    return true;
}();
}  // namespace

}  // namespace twinblade
