// Cameras: the Camera component with its projection and world/viewport/screen conversions, the
// main camera, and the virtual camera of a camera rig (follow and look-at targets, a lens) that
// places the main camera after every frame's updates.
#pragma once

#include <vector>

#include "platform/loop.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace platform {

// Looks along its object's forward axis (+z), up along the object's up. Viewport coordinates run
// 0..1 from the bottom-left corner of the view; their z is the distance in front of the camera
// along its forward axis, in world units.
class Camera : public Component {
public:
    float fieldOfView = 60.f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.f;
    bool orthographic = false;
    float orthographicSize = 5.f;  // half the view's height in world units
    int pixelWidth = 1080;         // the screen the camera draws to (the app sets it)
    int pixelHeight = 1920;
    float depth = 0.f;             // drawing order among cameras
    Color backgroundColor{0.35f, 0.6f, 0.95f, 1.f};

    // The enabled camera on an active object tagged "MainCamera" (the first such one), else the
    // first enabled camera; null without any.
    static Camera* main();

    // Width over height: the pixels' unless set.
    float aspect() const;
    void SetAspect(float a) { _aspect = a; }
    void ResetAspect() { _aspect = 0.f; }

    // GL conventions: view space looks down -z, clip space -w..w.
    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;

    Vector3 WorldToViewportPoint(const Vector3& world) const;
    // `viewport.z` is the distance in front of the camera.
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 WorldToScreenPoint(const Vector3& world) const;  // pixels from the bottom left
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 ViewportToScreenPoint(const Vector3& v) const {
        return {v.x * pixelWidth, v.y * pixelHeight, v.z};
    }
    Vector3 ScreenToViewportPoint(const Vector3& s) const {
        return {pixelWidth > 0 ? s.x / pixelWidth : 0.f, pixelHeight > 0 ? s.y / pixelHeight : 0.f, s.z};
    }
    // Origin and unit direction of the ray through a viewport point.
    void ViewportPointToRay(const Vector2& viewport, Vector3& origin, Vector3& direction) const;

    void OnEnable() override;
    void OnDisable() override;

private:
    float _aspect = 0.f;
};

// Lens of a virtual camera, copied to the main camera while the virtual camera is live.
struct LensSettings {
    float fieldOfView = 60.f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.f;
    float dutch = 0.f;  // roll about the view axis, degrees
};

enum class FollowBinding {
    World = 0,      // the offset is in world axes
    TargetYaw = 1,  // the offset turns with the target's heading only (default)
    Target = 2,     // the offset turns with the target's full rotation
};

// A camera rig's virtual camera. While it is the live one (the highest `priority` among the
// active ones; the latest enabled on a tie) it places the main camera every frame after the
// updates (LateUpdate): at `follow` + `followOffset` (in the binding's axes), approached with
// `damping` seconds per axis, looking at `lookAt` + `lookAtOffset`, with its lens.
// With `collideAgainst` set it never stands in what those layers hold: a sphere of
// `collisionRadius` is swept from `collisionOriginHeight` above the look-at target (else the
// follow target) to the camera's place, and the camera stops short of the first thing it meets
// (or of the place from which something fills the foot of its view within `viewClearance`).
// Something that only passes between (the runner going under a gate) is let be for
// `minimumOcclusionTime`; one the camera would stand in pulls it in at once. It goes back out
// with its damping, so nothing in the way makes it jitter.
class VirtualCamera : public Component {
public:
    Ref<Transform> follow;
    Ref<Transform> lookAt;
    LensSettings lens;
    int priority = 10;
    Vector3 followOffset{0.f, 5.f, -8.f};
    FollowBinding binding = FollowBinding::TargetYaw;
    Vector3 damping{0.f, 0.f, 0.f};  // 0: rigid on that axis
    Vector3 lookAtOffset{0.f, 0.f, 0.f};
    float lookAtDamping = 0.f;       // seconds; 0: always exactly on target
    int collideAgainst = 0;          // layer mask the camera keeps out of; 0: goes anywhere
    float collisionRadius = 0.4f;    // the camera's size there (at least its near plane's)
    float collisionOriginHeight = 1.2f;  // the sweep starts this far above the target
    float minimumDistance = 0.8f;    // never pulled in closer than this to the sweep's start
    float minimumOcclusionTime = 0.f;  // seconds something may stand between before it counts
    float viewClearance = 0.f;  // nothing of those layers this near along the foot of the view

    // Jumps to the targets on the next placement, without damping (a new runner, a teleport).
    void ForceSnap() { _snap = true; }
    bool isLive() const;
    // The live virtual camera of the current engine, or null.
    static VirtualCamera* Live();

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    // One placement step of `dt` seconds (LateUpdate does it with the frame time).
    void UpdatePlacement(float dt);
    // Where the camera may stand on the way from the sweep's start to `wanted`: `wanted` itself
    // when nothing of `collideAgainst` is in the way (or no physics runs), else short of it.
    Vector3 Unobstructed(const Vector3& wanted, float dt = 0.f);
    // Whether the last placement was pulled in by something in the way.
    bool obstructed() const { return _obstructed; }

private:
    Ref<Transform> _lastFollow;
    Ref<Transform> _lastLookAt;
    bool _snap = true;
    bool _obstructed = false;
    float _occluded = 0.f;  // seconds something has stood between
    std::vector<RaycastHit> _hits;
    std::vector<Ref<Collider>> _overlaps;  // reused by each sweep
};

}  // namespace platform
