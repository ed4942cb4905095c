// The runner: rides a path follower along the level's main path, its first child (the body)
// steered across the road by drags and turned slightly toward the way it is steered. It carries
// the two swords, the fire-mode gauges and the hearts display.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "track/path_follower.h"

namespace twinblade {

class Sword;
class IkControl;

class Player : public platform::Component {
  public:
    platform::Ref<Sword> rightSword;
    platform::Ref<Sword> leftSword;
    platform::Ref<platform::Animator> playerAnimator;  // bool "Run", trigger "Roll"
    platform::Ref<PathFollower> pathFollower;          // its pathV is set by the level manager
    platform::Ref<platform::Transform> leftGauge;      // local z scale = fire-mode gauge fill
    platform::Ref<platform::Transform> rightGauge;
    platform::Ref<platform::Animator> heartsAnimator;  // trigger "Break"
    platform::Ref<IkControl> ikControl;
    float forwardSpeed = 10.f;                  // path distance per second while running normally
    float sideSpeed = 1.f;                      // steering gain
    float fmCutsCount = 10.f;                   // cuts that fill the fire-mode gauge
    float fmDuration = 5.f;                     // fire-mode seconds
    float fmSpeed = 20.f;                       // path speed during fire mode
    float drainRate = 0.f;                      // gauge drain rate
    platform::Ref<platform::GameObject> cutFX;  // template spawned at each cut
    std::vector<platform::Ref<platform::GameObject>> fireModeFXs;
    float forwardCutForce = 0.f;
    float upCutForce = 0.f;
    float sideCutForce = 0.f;
    float randomTorque = 0.f;
    float swordCutDuration = 0.1f;                // half of one cut swing, seconds
    float victoryLead = 0.45f;  // seconds before the end of the road the arms go up in victory
    platform::Ref<platform::VirtualCamera> vcam;  // the follow camera, set by the level manager
    float _sideCoor = 0.f;                        // sideways displacement asked for in this frame
    float _forwardCoor = 0.f;  // forward distance of this frame, for the body's facing
    float _pathWidth = 0.f;    // road width, copied from the path at initialisation
    float _cutsCount = 0.f;    // cuts toward the gauge, modulo fmCutsCount
    int _heartsLeft = 3;
    float _hurtTimer = 0.f;  // time of the last hurt
    platform::RoutineHandle _hurtRoutine;
    std::vector<platform::Ref<platform::Rigidbody>> _ragdollParts;
    bool _startMove = false;
    bool _findPath = false;
    platform::Gradient _gradient;  // the sword trails' authored gradient
    bool _isInvulnerable = false;  // fire mode is on
    bool _canCut = false;
    int _colorPick = 0;  // running index of the next cut colour

    bool startMove() const { return _startMove; }
    bool pathFinded() const { return _findPath; }
    // The follower's progress: 0 at the start of the path, 1 at its end.
    float progressionInPath() const;
    // Road left to the end of the path (infinite without a path).
    float remainingDistance() const;
    bool isInvulnerable() const { return _isInvulnerable; }
    bool canCut() const { return _canCut; }
    int colorPick() const { return _colorPick; }
    void colorPick(int value) { _colorPick = value; }
    // The hearts gauge lives in the play screen's hearts image; below 1 the display breaks.
    float heartsGauge() const;
    void heartsGauge(float value);
    float cutsCount() const { return _cutsCount; }
    void cutsCount(float value);

    // Releases (true) or stops (false) the runner.
    void StarMove(bool start);
    // Steers by `amount` (the touch pad's scaled drag).
    void SideMove(float amount);
    // The body that steers: the first child.
    platform::Transform* body() const;

    // Every body of the ragdoll kinematic and the animation on (or the reverse).
    void SetRagdoll(bool on);
    // Plain trails: the right trail's gradient with white colour keys, on both swords.
    void PlainTrails();
    // Fire-mode trails: the authored gradient on both swords.
    void ColoredTrails();
    // Swings the hand that holds `sword`.
    void CutAnimation(Sword& sword);
    // Local z scale of the right gauge, 0..1.
    float gaugeFill() const;
    bool hurting() const { return _hurting; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnTriggerEnter(platform::Collider& other) override;

  private:
    platform::Routine StartUp();
    platform::Routine FireMode();
    platform::Routine Hurt();
    void MovementUpdate();
    // Raises the arms once the end of the road is less than `victoryLead` seconds away.
    void VictoryUpdate();
    void GaugeUpdate();
    void SetGauges(const platform::Vector3& scale);
    void KnockAway(platform::Collider& other);
    void Die();
    void ZoomBy(float degrees);
    // Time scale 1, the usual physics step and the camera's usual field of view.
    void RestoreTime();
    bool _hurting = false;          // the hurt routine has changed time and the camera
    float _heartsGaugeValue = 1.f;  // used while no play screen holds the gauge
};

}  // namespace twinblade
