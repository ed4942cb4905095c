// Runner: start-up, release and stop, the body's facing, sideways steering within the road.
#include "runner/player.h"

#include <algorithm>
#include <cmath>

#include "game/game_manager.h"
#include "interface/game_ui.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "runner/ik_control.h"
#include "runner/sword.h"
#include "runner/touch_pad.h"
#include "track/path_follower_obstacle.h"
#include "util/audio_manager.h"

namespace twinblade {

using platform::Transform;
using platform::Vector3;

float Player::progressionInPath() const {
    PathFollower* f = pathFollower.get();
    return f ? f->timer() : 0.f;
}

// A missing follower, path holder or path gives infinity, so the distance test in VictoryUpdate
// can't pass without a road. An overshoot past the end is clamped to 0.
float Player::remainingDistance() const {
    const PathFollower* f = pathFollower.get();
    Path* holder = f ? f->pathV.get() : nullptr;
    const VertexPath* path = holder ? holder->path() : nullptr;
    if (!path) return platform::kInfinity;
    return std::max(0.f, path->length - f->distanceTravelled);
}

float Player::heartsGauge() const {
    // The play screen's image is the first source. The stored value answers only when there is no
    // screen or the read fails.
    if (auto* ui = GameManager::GameUi())
        if (float fill; ui->ReadHeartsFill(fill)) return fill;
    return _heartsGaugeValue;
}

void Player::heartsGauge(float value) {
    _heartsGaugeValue = platform::Clamp01(value);
    if (auto* ui = GameManager::GameUi()) ui->WriteHeartsFill(_heartsGaugeValue);
    // The test uses the raw value, so the 1 passed by StartUp leaves the display whole, while
    // losing the first of three hearts passes 2/3 and triggers the break.
    if (value < 1.f)
        if (auto* a = heartsAnimator.get()) a->SetTrigger("Break");
}

void Player::cutsCount(float value) {
    if (_isInvulnerable) return;  // fire-mode cuts neither count nor fill the gauge
    // A runner that needs no cuts (0 or less) has no gauge to fill: it never enters fire mode.
    if (fmCutsCount <= 0.f) {
        _cutsCount = value;
        return;
    }
    // The count wraps but the gauge is raised separately, by one share per call whatever `value`
    // is. With fmCutsCount at 10, a count of 9 passed on as 10 wraps to 0, and a fill of 0.9
    // reaches 1. Draining lowers only the fill, so the two need not agree.
    _cutsCount = std::fmod(value, fmCutsCount);
    float fill = platform::Clamp01(gaugeFill() + 1.f / fmCutsCount);
    // Twelve twelfths add up to 0.99999994 in floats: a gauge within rounding of full is full,
    // or fire mode would wait for one cut more than the runner needs.
    if (fill > 1.f - 1e-4f) fill = 1.f;
    if (platform::Transform* g = rightGauge.get()) {
        SetGauges(Vector3(g->localScale.x, g->localScale.y, fill));
    }
    // The exact comparison holds because Clamp01 and the rounding step above both yield exactly 1.
    if (fill == 1.f) StartRoutine(FireMode());
}

float Player::gaugeFill() const {
    const platform::Transform* g = rightGauge.get();
    return g ? g->localScale.z : 0.f;
}

// Both gauges get the same scale, but only the right one is ever read back, so it holds the actual
// fill.
void Player::SetGauges(const Vector3& scale) {
    for (platform::Transform* g : {rightGauge.get(), leftGauge.get()})
        if (g) g->localScale = scale;
}

void Player::GaugeUpdate() {
    platform::Transform* g = rightGauge.get();
    if (!g) return;
    // At a drainRate of 1 a full gauge empties in 5 seconds; at the default 0 it keeps its fill.
    const float fill =
        platform::Clamp01(g->localScale.z - drainRate * platform::Time::deltaTime() / 5.f);
    SetGauges(Vector3(g->localScale.x, g->localScale.y, fill));
}

platform::Routine Player::FireMode() {
    // While this is set, cutsCount returns early, so cuts made during fire mode can't start a
    // second one, and OnTriggerEnter knocks obstacles away without hurting the runner.
    _isInvulnerable = true;
    AudioManager::Cue("FireStart");
    AudioManager::Loop("FireLoop", true);
    for (auto& fx : fireModeFXs)
        if (platform::GameObject* o = fx.get()) o->SetActive(true);
    if (PathFollower* f = pathFollower.get()) f->speed = fmSpeed;
    ColoredTrails();
    const float start = platform::Time::time();
    while (platform::Time::time() < start + fmDuration) {
        // The fill is computed from elapsed time, not stepped down, so the drain in GaugeUpdate
        // can't build up here. With a duration of 5, the gauge reads 0.6 after 2 seconds.
        SetGauges(Vector3(1.f, 1.f, 1.f - (platform::Time::time() - start) / fmDuration));
        co_await platform::wait::EndOfFrame();
    }
    _isInvulnerable = false;
    AudioManager::Loop("FireLoop", false);
    for (auto& fx : fireModeFXs)
        if (platform::GameObject* o = fx.get()) o->SetActive(false);
    if (PathFollower* f = pathFollower.get()) f->speed = forwardSpeed;
    PlainTrails();
}

void Player::CutAnimation(Sword& sword) {
    IkControl* ik = ikControl.get();
    if (!ik) return;
    // Both flags are written on each call, so starting one hand's swing clears the other's
    // request.
    ik->rightCut = rightSword.get() == &sword;
    ik->leftCut = leftSword.get() == &sword;
}

void Player::OnTriggerEnter(platform::Collider& other) {
    if (!other.CompareTag("Obstacle")) return;
    AudioManager::Cue("Hit");
    // The obstacle is thrown before the checks below, so it flies off even in fire mode or during
    // the grace second.
    KnockAway(other);
    if (_isInvulnerable) return;
    // After a hurt at time 10, a hit at 10.8 costs nothing and one at 11.1 takes a heart. The
    // timer starts at 0, so hits up to time 1 are also free.
    if (platform::Time::time() <= _hurtTimer + 1.f) return;  // the grace second
    // An older hurt routine must end first, or two of them would step the time scale and the
    // camera together.
    StopRoutine(_hurtRoutine);
    _hurtRoutine = StartRoutine(Hurt());
}

void Player::KnockAway(platform::Collider& other) {
    platform::Rigidbody* body = other.attachedRigidbody();
    platform::GameObject& object = other.gameObject();
    // The path follower has to stop before the throw, otherwise it would go on placing the vehicle
    // along its path.
    if (auto* vehicle = object.GetComponentInParent<PathFollowerObstacle>()) {
        vehicle->SetEnabled(false);  // stops at once; the component goes at the frame's end
        platform::Destroy(vehicle);
    }
    if (body) {
        // A kinematic body ignores forces and torque, so it is made dynamic before it is launched.
        body->SetIsKinematic(false);
        body->SetVelocity((transform().forward() + Vector3(0.f, 1.f, 0.f)) * 33.f);
        body->AddTorque(platform::Random::onUnitSphere() * 666.f);
    }
    platform::Destroy(&object, 2.f);
}

void Player::ZoomBy(float degrees) {
    if (auto* cam = vcam.get()) cam->lens.fieldOfView += degrees;
}

void Player::RestoreTime() {
    platform::Time::SetTimeScale(1.f);
    platform::Time::SetFixedDeltaTime(0.02f);
    if (auto* cam = vcam.get()) cam->lens.fieldOfView = 60.f;
}

// Hurt advances in per-frame steps, not in seconds: about ten frames of zooming in one degree
// each, about forty raising the time scale from 0.2 to 1, then about ten zooming out. Cutting
// stays off and the runner at half speed until the end.
platform::Routine Player::Hurt() {
    namespace Time = platform::Time;
    _canCut = false;
    _hurtTimer = Time::time();
    _heartsLeft -= 1;
    // The cast keeps the division in floats; in integers, 2 / 3 would show an empty gauge.
    heartsGauge(static_cast<float>(_heartsLeft) / 3.f);
    AudioManager::Cue(_heartsLeft > 0 ? "HeartLost" : "Death");
    if (PathFollower* f = pathFollower.get()) f->speed = forwardSpeed * 0.5f;
    if (auto* a = playerAnimator.get()) a->SetTrigger("Roll");
    if (_heartsLeft <= 0) {
        // An earlier hurt routine may have been stopped during its slow motion, so normal time is
        // set here before the runner dies.
        Time::SetTimeScale(1.f);
        Time::SetFixedDeltaTime(Time::timeScale() * 0.02f);
        _hurting = false;
        Die();
        co_return;
    }
    // Set before time is slowed, so that OnDestroy can undo the slowdown if the runner goes during
    // any of the waits below.
    _hurting = true;
    Time::SetTimeScale(0.2f);
    // The physics step shrinks with the time scale, here to 0.004, so physics keeps its usual rate
    // in real time and slow motion stays smooth.
    Time::SetFixedDeltaTime(Time::timeScale() * 0.02f);
    float t = 0.02f;
    ZoomBy(-1.f);
    co_await platform::wait::NextFrame();
    while (t < 0.2f) {
        t += 0.02f;
        ZoomBy(-1.f);
        co_await platform::wait::NextFrame();
    }
    t = 0.02f;
    Time::SetTimeScale(Time::timeScale() + 0.02f);
    Time::SetFixedDeltaTime(Time::timeScale() * 0.02f);
    co_await platform::wait::NextFrame();
    while (t < 0.8f) {
        t += 0.02f;
        Time::SetTimeScale(Time::timeScale() + 0.02f);
        Time::SetFixedDeltaTime(Time::timeScale() * 0.02f);
        co_await platform::wait::NextFrame();
    }
    // Exact values replace the sum of many 0.02 steps, which rounding may leave slightly off 1.
    // The field of view is set to 60 below for the same reason.
    Time::SetTimeScale(1.f);
    Time::SetFixedDeltaTime(0.02f);
    t = 0.02f;
    ZoomBy(1.f);
    co_await platform::wait::NextFrame();
    while (t < 0.2f) {
        t += 0.02f;
        ZoomBy(1.f);
        co_await platform::wait::NextFrame();
    }
    if (auto* cam = vcam.get()) cam->lens.fieldOfView = 60.f;
    if (PathFollower* f = pathFollower.get()) f->speed = forwardSpeed;
    _canCut = true;
    _hurting = false;
    co_await platform::wait::NextFrame();
}

void Player::Die() {
    // The limbs must leave their kinematic state before the push, because forces don't move
    // kinematic bodies.
    SetRagdoll(true);
    const Vector3 push = (transform().forward() + transform().up()) * 500.f;
    for (auto& r : _ragdollParts)
        if (platform::Rigidbody* b = r.get()) b->AddForce(push);
    if (PathFollower* f = pathFollower.get()) f->speed = 0.f;
    for (Sword* s : {rightSword.get(), leftSword.get()})
        if (s) platform::Destroy(s);
    platform::Destroy(this);
    if (GameManager* gm = GameManager::instant.get()) gm->Lose(false);
}

Transform* Player::body() const {
    Transform& t = transform();
    return t.childCount() > 0 ? t.GetChild(0) : nullptr;
}

void Player::Awake() {
    StartRoutine(StartUp());
}

void Player::OnDestroy() {
    if (_isInvulnerable) AudioManager::Loop("FireLoop", false);  // gone during fire mode
    // A runner that goes while its hurt slows time (a replay or a reload during the slow motion)
    // must not leave the rest of the game slowed and zoomed.
    if (_hurting) {
        _hurting = false;
        RestoreTime();
    }
    if (TouchPad* pad = TouchPad::instance.get())
        if (pad->player.get() == this) pad->player.Reset();
}

// The follower's path comes from the level manager, so it is read only after two frames. The
// runner then stands at speed 0 until StarMove(true).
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
        // The first body found is skipped unchecked, which relies on the runner's own object
        // carrying a Rigidbody; otherwise a limb would be left out of the ragdoll.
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
    // Set last, so pathFinded() turns true only once the limbs, trails and road width have been
    // dealt with.
    _findPath = true;
}

void Player::SetRagdoll(bool on) {
    for (auto& r : _ragdollParts)
        if (platform::Rigidbody* b = r.get()) b->SetIsKinematic(!on);
    if (auto* a = playerAnimator.get()) a->SetEnabled(!on);
}

void Player::PlainTrails() {
    Sword* right = rightSword.get();
    platform::TrailRenderer* rightTrail = right ? right->trailRenderer.get() : nullptr;
    platform::Gradient plain = rightTrail ? rightTrail->colorGradient : _gradient;
    plain.colorKeys = {{platform::Color::White(), 0.f}, {platform::Color::White(), 1.f}};
    for (Sword* s : {right, leftSword.get()})
        if (s)
            if (auto* trail = s->trailRenderer.get()) trail->colorGradient = plain;
}

void Player::ColoredTrails() {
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
    if (auto* a = playerAnimator.get()) {
        a->SetBool("Run", start);
        // Clearing the pose on release lets VictoryUpdate raise the arms again on the next run.
        // Stopping leaves it as it is.
        if (start) a->SetBool("Victory", false);
    }
}

void Player::Update() {
    MovementUpdate();
    GaugeUpdate();
    VictoryUpdate();
}

void Player::VictoryUpdate() {
    if (!_startMove) return;
    platform::Animator* a = playerAnimator.get();
    const PathFollower* f = pathFollower.get();
    if (!a || !f || a->GetBool("Victory")) return;
    // The lead is in seconds, so the distance grows with speed: 0.45 gives 4.5 units at speed 10
    // and 9 at fire-mode speed 20.
    if (remainingDistance() <= std::max(f->speed, 0.f) * victoryLead) a->SetBool("Victory", true);
}

void Player::MovementUpdate() {
    const float speed = _isInvulnerable ? fmSpeed : forwardSpeed;
    _forwardCoor = speed * platform::Time::deltaTime();
    const Transform& root = transform();
    // Only the direction matters here; nothing is moved. A forward step of 0.2 with an equal
    // sideways step aims at 45 degrees, and the body turns a tenth of the way there each frame.
    const Vector3 target =
        platform::Normalize(root.forward() * _forwardCoor + root.right() * _sideCoor);
    if (Transform* b = body(); b && platform::SqrMagnitude(target) > 0.f) {
        const Vector3 facing = platform::Lerp(b->forward(), target, 0.1f);
        // Blending two nearly opposite directions can come out close to zero, which gives no
        // direction to look along.
        if (platform::SqrMagnitude(facing) > 1e-8f)
            b->SetRotation(platform::LookRotation(facing, root.up()));
    }
    // Steering lasts one frame: without a new SideMove the target is straight ahead again and the
    // body turns back.
    _sideCoor = 0.f;
}

void Player::SideMove(float amount) {
    if (!_startMove) return;
    _sideCoor = sideSpeed * amount * platform::Time::deltaTime();
    Transform* b = body();
    if (!b) return;
    b->Translate(Vector3(_sideCoor, 0.f, 0.f), true);
    const float half = _pathWidth * 0.5f;
    // The centre of the body stays within half the road's width: a width of 6 allows -3 to 3. A
    // width of 0, as when no path was found, holds it at the centre.
    b->localPosition.x = std::clamp(b->localPosition.x, -half, half);
}

namespace {
// Registration happens as a side effect of initialising this constant. The names are plain
// strings, so renaming a member doesn't change the name it is registered under.
const bool kRegistered =
    platform::RegisterComponent<Player>("Player", [](platform::Fields<Player>& f) {
        f.OnePerObject();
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
        f.Field("victoryLead", &Player::victoryLead);
        f.Field("vcam", &Player::vcam);
        f.Field("_heartsLeft", &Player::_heartsLeft);
    });
}  // namespace

}  // namespace twinblade
