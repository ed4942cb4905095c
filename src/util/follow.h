// Followers and orienters: an object kept on another's position (at once or at a speed, on
// chosen axes), turned toward another object or the camera, or moved and spun at a fixed rate.
#pragma once

#include "platform/camera.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

using platform::Ref;
using platform::Transform;
using platform::Vector3;

// Sits on its target's world position every frame.
class Follow : public platform::Component {
  public:
    Ref<Transform> targetToFollow;
    void Update() override;
};

// Moves toward its target's position + offset by at most speed x 10 world units per second,
// on the axes whose flag is set (the step is measured in 3D before the other axes are put back).
class FollowTransform : public platform::Component {
  public:
    Ref<Transform> targetToFollow;
    float speed = 0.f;
    Vector3 offset{0.f};
    bool x = false, y = false, z = false;
    Vector3 _newPosition{0.f};
    Vector3 _oldPosition{0.f};

    void Start() override;
    void Update() override;
};

// Faces its target on its first frame; then, while `update`, turns toward it at `speed`.
class LockAt : public platform::Component {
  public:
    Ref<Transform> targetToFollow;
    float speed = 0.f;
    bool update = false;

    void Start() override;
    void Update() override;

  private:
    platform::Quaternion LookRotation() const;
};

// Faces the camera (or turns its back on it with `inverse`) after every frame's updates.
class LockAtCamera : public platform::Component {
  public:
    bool inverse = false;
    Ref<platform::Camera> cameraa;  // the main camera when left empty

    void Start() override;
    void LateUpdate() override;
};

// Moves by `direction` world units per second.
class FixMovement : public platform::Component {
  public:
    Vector3 direction{0.f};
    void Update() override;
};

// Spins about its own axes by `rotation` degrees per second, from a random start of either its
// authored rotation or one second's worth further.
class FixRotation : public platform::Component {
  public:
    Vector3 rotation{0.f};
    void Start() override;
    void LateUpdate() override;
};

}  // namespace twinblade
