// Arm IK for the cut swings: on request a hand swings toward its cut target and back, its IK
// weight rising from 0 to 1 over one sword-cut duration and falling back over the next.
#pragma once

#include "platform/scene.h"

namespace twinblade {

class Player;

class IkControl : public platform::Component {
  public:
    platform::Ref<Player> player;  // gives the animation controller and the swing duration
    platform::Ref<platform::Transform> rightSwordCutTarget;
    platform::Ref<platform::Transform> leftSwordCutTarget;
    platform::RoutineHandle _rightCutRoutine;
    platform::RoutineHandle _leftCutRoutine;
    float _rightProgress = 0.f;  // right-hand IK weight, 0..1
    float _leftProgress = 0.f;   // left-hand IK weight, 0..1
    bool rightCut = false;       // request a right swing
    bool leftCut = false;        // request a left swing

    void OnAnimatorIK(int layer) override;

  private:
    platform::Routine Swing(float* progress);
};

}  // namespace twinblade
