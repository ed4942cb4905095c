// Runner: start-up, release and stop, the body's facing, sideways steering within the road.
#include "runner/player.h"

#include <algorithm>

#include "game/game_manager.h"
#include "interface/game_ui.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "runner/ik_control.h"
#include "runner/sword.h"
#include "runner/touch_pad.h"

namespace twinblade {

using platform::Transform;
using platform::Vector3;

float Player::progressionInPath() const {
    PathFollower* f = pathFollower.get();
    return f ? f->timer() : 0.f;
}

float Player::heartsGauge() const {
    if (auto* ui = GameManager::GameUi())
        if (float fill; ui->ReadHeartsFill(fill)) return fill;
    return _heartsGaugeValue;
}

void Player::heartsGauge(float value) {
    _heartsGaugeValue = platform::Clamp01(value);
    if (auto* ui = GameManager::GameUi()) ui->WriteHeartsFill(_heartsGaugeValue);
    if (value < 1.f)
        if (auto* a = heartsAnimator.get()) a->SetTrigger("Break");
}

void Player::cutsCount(float value) {
    // The cut counter proper (gauge fill, fire mode) belongs to the fire-mode code.
    _cutsCount = value;
}

Transform* Player::body() const {
    Transform& t = transform();
    return t.childCount() > 0 ? t.GetChild(0) : nullptr;
}

void Player::Awake() {
    StartRoutine(StartUp());
}

void Player::OnDestroy() {
    if (TouchPad* pad = TouchPad::instance.get())
        if (pad->player.get() == this) pad->player.Reset();
}

platform::Routine Player::StartUp() {
    co_await platform::wait::NextFrame();
    co_await platform::wait::NextFrame();
    if (TouchPad* pad = TouchPad::instance.get()) pad->player = this;
    heartsGauge(1.f);
    if (PathFollower* f = pathFollower.get()) f->speed = 0.f;
    _canCut = true;
    if (PathFollower* f = pathFollower.get())
        if (Path* path = f->pathV.get()) _pathWidth = path->pathWidht;
    _ragdollParts.clear();
    bool first = true;
    for (platform::Rigidbody* body :
         gameObject().GetComponentsInChildren<platform::Rigidbody>(true)) {
        if (first) {  // the runner's own body
            first = false;
            continue;
        }
        _ragdollParts.emplace_back(body);
    }
    SetRagdoll(false);
    if (Sword* s = rightSword.get())
        if (auto* trail = s->trailRenderer.get()) _gradient = trail->colorGradient;
    PlainTrails();
    _findPath = true;
}

void Player::SetRagdoll(bool on) {
    for (auto& r : _ragdollParts)
        if (platform::Rigidbody* b = r.get()) b->SetIsKinematic(!on);
    if (auto* a = playerAnimator.get()) a->SetEnabled(!on);
}

void Player::PlainTrails() {
    for (Sword* s : {rightSword.get(), leftSword.get()})
        if (s)
            if (auto* trail = s->trailRenderer.get()) trail->colorGradient = _gradient;
}

void Player::StarMove(bool start) {
    _startMove = start;
    if (PathFollower* f = pathFollower.get()) {
        f->speed = start ? forwardSpeed : 0.f;
        f->move = start;
    }
    if (auto* a = playerAnimator.get()) a->SetBool("Run", start);
}

void Player::Update() {
    MovementUpdate();
}

void Player::MovementUpdate() {
    const float speed = _isInvulnerable ? fmSpeed : forwardSpeed;
    _forwardCoor = speed * platform::Time::deltaTime();
    const Transform& root = transform();
    const Vector3 target =
        platform::Normalize(root.forward() * _forwardCoor + root.right() * _sideCoor);
    if (Transform* b = body(); b && platform::SqrMagnitude(target) > 0.f) {
        const Vector3 facing = platform::Lerp(b->forward(), target, 0.1f);
        if (platform::SqrMagnitude(facing) > 1e-8f)
            b->SetRotation(platform::LookRotation(facing, root.up()));
    }
    _sideCoor = 0.f;
}

void Player::SideMove(float amount) {
    if (!_startMove) return;
    _sideCoor = sideSpeed * amount * platform::Time::deltaTime();
    Transform* b = body();
    if (!b) return;
    b->Translate(Vector3(_sideCoor, 0.f, 0.f), true);
    const float half = _pathWidth * 0.5f;
    b->localPosition.x = std::clamp(b->localPosition.x, -half, half);
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<Player>("Player", [](platform::Fields<Player>& f) {
        f.Field("rightSword", &Player::rightSword);
        f.Field("leftSword", &Player::leftSword);
        f.Field("playerAnimator", &Player::playerAnimator);
        f.Field("pathFollower", &Player::pathFollower);
        f.Field("leftGauge", &Player::leftGauge);
        f.Field("rightGauge", &Player::rightGauge);
        f.Field("heartsAnimator", &Player::heartsAnimator);
        f.Field("ikControl", &Player::ikControl);
        f.Field("forwardSpeed", &Player::forwardSpeed);
        f.Field("sideSpeed", &Player::sideSpeed);
        f.Field("fmCutsCount", &Player::fmCutsCount);
        f.Field("fmDuration", &Player::fmDuration);
        f.Field("fmSpeed", &Player::fmSpeed);
        f.Field("drainRate", &Player::drainRate);
        f.Field("cutFX", &Player::cutFX);
        f.Field("fireModeFXs", &Player::fireModeFXs);
        f.Field("forwardCutForce", &Player::forwardCutForce);
        f.Field("upCutForce", &Player::upCutForce);
        f.Field("sideCutForce", &Player::sideCutForce);
        f.Field("randomTorque", &Player::randomTorque);
        f.Field("swordCutDuration", &Player::swordCutDuration);
        f.Field("vcam", &Player::vcam);
        f.Field("_heartsLeft", &Player::_heartsLeft);
    });
}  // namespace

}  // namespace twinblade
