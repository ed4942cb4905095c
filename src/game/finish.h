// The finish of a level as a player sees it: over the last stretch of road the follow camera
// swings round the runner, from behind it to in front of it looking back, and confetti cannons
// fire as the runner comes up to a finish line (the gate, the end of the road).
#pragma once

#include "platform/camera.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class LevelManager;

// On the follow camera. The swing follows the road left to the runner, so it ends before the
// runner reaches the end of the road however fast it runs; a new runner starts from behind.
class FinishCamera : public platform::Component {
  public:
    platform::Ref<platform::VirtualCamera> vcam;  // the camera it swings (this object's if unset)
    platform::Ref<LevelManager> levelManager;     // gives the runner
    float swingStart = 20.f;  // road left when the swing starts
    float swingEnd = 4.f;     // road left when the camera is all the way round
    platform::Vector3 frontOffset{1.6f, 2.3f, 5.2f};  // where it ends, in the runner's heading
    platform::Vector3 frontLookAt{0.f, 1.1f, 0.f};    // the look-at offset it ends with

    // 0 behind the runner as authored, 1 all the way round.
    float swing() const { return _swing; }
    // The follow offset at swing `s`: round the runner's right side, from the authored offset
    // to `frontOffset`, its distance and height blended on the way.
    platform::Vector3 OffsetAt(float s) const;

    void Awake() override;
    void Update() override;

  private:
    platform::Vector3 _authoredOffset{0.f};
    platform::Vector3 _authoredLookAt{0.f};
    float _swing = 0.f;
};

// On a finish line (its forward axis along the road): plays the particle effects below it once
// when the runner of a running level comes within `leadDistance` of the line, and is ready again
// once a runner is well behind it.
class FinishLine : public platform::Component {
  public:
    float leadDistance = 0.f;  // road before the line at which it fires
    float halfWidth = 6.f;     // how far to either side of the line's centre it looks

    bool fired() const { return _fired; }
    void Update() override;

  private:
    bool _fired = false;
};

}  // namespace twinblade
