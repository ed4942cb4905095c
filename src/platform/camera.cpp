// Camera projection and conversions, the per-engine list of cameras behind Camera::main(), and
// the virtual camera's placement of the main camera.
#include "platform/camera.h"

#include <cmath>

#include "platform/content.h"

namespace platform {

namespace {

// Cameras and virtual cameras in the order they were enabled; one list per engine, so every
// test's fresh engine starts with none.
struct CameraRegistry : EngineService {
    // Projects between world, viewport and screen for cameras and lets one virtual camera steer
    // the main one. Enabling or disabling either kind edits the engine's two lists, whose order
    // decides ties in Camera::main and VirtualCamera::Live. Each LateUpdate places a virtual
    // camera by following, then aiming, then avoiding obstacles, and stores the result in its own
    // transform, from which the next step's damping starts. Only the live one then copies its
    // placement and lens to the main camera.
    std::vector<Ref<Camera>> cameras;
    std::vector<Ref<VirtualCamera>> virtualCameras;
    CameraRegistry() {
        cameras.reserve(8);
        virtualCameras.reserve(8);
    }
};

// A lookup that may give null, when there is no engine or no registry in it; callers treat that as
// having no cameras.
CameraRegistry* Registry() {
    Engine* e = Engine::Current();
    return e ? e->FindService<CameraRegistry>() : nullptr;
}

template <class T>
void Remove(std::vector<Ref<T>>& list, const T* item) {
    // Also sweeps out references whose object is gone. Erasing in place keeps the enable order,
    // which the choice of camera depends on; swapping with the last entry would not.
    for (size_t i = 0; i < list.size();) {
        T* p = list[i].get();
        if (!p || p == item)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// Keeps a divisor away from zero without changing its side: -1e-9 becomes -1e-7, and exactly 0
// counts as in front.
float SafeDepth(float depth) {
    constexpr float kMin = 1e-7f;
    if (std::abs(depth) >= kMin) return depth;
    return depth < 0.f ? -kMin : kMin;
}

}  // namespace

// --- Camera -----------------------------------------------------------------------------------

Camera* Camera::main() {
    CameraRegistry* r = Registry();
    if (!r) return nullptr;
    Camera* first = nullptr;
    // The earliest enabled camera tagged MainCamera wins at once. Failing that, the earliest
    // enabled active camera of any tag is used, so null means there is no active camera.
    for (auto& ref : r->cameras) {
        Camera* c = ref.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        if (c->CompareTag("MainCamera")) return c;
        if (!first) first = c;
    }
    return first;
}

void Camera::OnEnable() {
    auto& r = gameObject().engine().Service<CameraRegistry>();
    // Removing first rules out a double entry and puts a camera that is enabled again at the end
    // of the order.
    Remove(r.cameras, this);
    r.cameras.emplace_back(this);
}

void Camera::OnDisable() {
    if (auto* r = gameObject().engine().FindService<CameraRegistry>()) Remove(r->cameras, this);
}

float Camera::aspect() const {
    // A positive explicit aspect beats the pixel size. Otherwise 1920 by 1080 gives about 1.78,
    // and a missing size gives 1, so projections never divide by zero pixels.
    if (_aspect > 0.f) return _aspect;
    return pixelHeight > 0 && pixelWidth > 0 ? static_cast<float>(pixelWidth) / pixelHeight : 1.f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    // The camera looks along its +z; GL's view space looks down -z.
    const Transform& t = transform();
    // Built from rotation and position alone, so the object's scale does not distort the view. The
    // flip is applied after the inverse: a point 5 units ahead ends up at z = -5.
    Matrix4x4 placement = glm::mat4_cast(t.rotation());
    placement[3] = Vector4(t.position(), 1.f);
    Matrix4x4 flip(1.f);
    flip[2][2] = -1.f;
    return flip * glm::inverse(placement);
}

Matrix4x4 Camera::projectionMatrix() const {
    const float a = aspect();
    // orthographicSize is half the height of the view: size 5 at aspect 2 spans 20 by 10 units.
    if (orthographic)
        return glm::ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize,
                          orthographicSize, nearClipPlane, farClipPlane);
    return glm::perspective(fieldOfView * Deg2Rad, a, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    const Transform& t = transform();
    // The point in the camera's own axes; its z, the distance along the view direction, is
    // returned unchanged as the third component so that the conversion can be reversed.
    const Vector3 local = Inverse(t.rotation()) * (world - t.position());
    const float a = aspect();
    if (orthographic) {
        const float h = std::max(orthographicSize, 1e-7f);
        return {0.5f + local.x / (2.f * h * a), 0.5f + local.y / (2.f * h), local.z};
    }
    // Perspective division by the depth; a point behind the camera comes out mirrored, with a
    // negative z, as engines report it.
    const float tanHalf = std::tan(fieldOfView * 0.5f * Deg2Rad);
    const float d = SafeDepth(local.z);
    // With a 90 degree view, aspect 1 and a local point (1, 0, 2), x is 0.5 + 1 / (2 * 2 * 1) =
    // 0.75 and y is 0.5, the middle.
    return {0.5f + local.x / (2.f * d * tanHalf * a), 0.5f + local.y / (2.f * d * tanHalf), local.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& v) const {
    const Transform& t = transform();
    const float a = aspect();
    // Half the height of the view at depth v.z. For a 90 degree view, (0.75, 0.5, 2) has half
    // height 2, and (1.5 - 1) * 2 gives back local x = 1. In perspective a depth of 0 maps every
    // viewport point to the camera's position.
    const float halfHeight =
        orthographic ? orthographicSize : v.z * std::tan(fieldOfView * 0.5f * Deg2Rad);
    const Vector3 local{(2.f * v.x - 1.f) * halfHeight * a, (2.f * v.y - 1.f) * halfHeight, v.z};
    return t.position() + t.rotation() * local;
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

// Orthographic rays are parallel and start on the near plane. Perspective rays start at the camera
// itself, not on the near plane, and pass through the viewport point at depth 1.
void Camera::ViewportPointToRay(const Vector2& viewport, Vector3& origin, Vector3& direction) const {
    if (orthographic) {
        origin = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
        direction = transform().forward();
        return;
    }
    origin = transform().position();
    direction = Normalize(ViewportToWorldPoint({viewport.x, viewport.y, 1.f}) - origin);
}

// --- Virtual camera ---------------------------------------------------------------------------

void VirtualCamera::OnEnable() {
    auto& r = gameObject().engine().Service<CameraRegistry>();
    Remove(r.virtualCameras, this);
    r.virtualCameras.emplace_back(this);
    // Makes the next placement jump to its goal instead of gliding from wherever the object was
    // left.
    _snap = true;
}

void VirtualCamera::OnDisable() {
    if (auto* r = gameObject().engine().FindService<CameraRegistry>()) Remove(r->virtualCameras, this);
}

VirtualCamera* VirtualCamera::Live() {
    CameraRegistry* r = Registry();
    if (!r) return nullptr;
    VirtualCamera* best = nullptr;
    for (auto& ref : r->virtualCameras) {
        VirtualCamera* v = ref.get();
        if (!v || !v->isActiveAndEnabled()) continue;
        if (!best || v->priority >= best->priority) best = v;  // later enabled wins a tie
    }
    return best;
}

bool VirtualCamera::isLive() const { return Live() == this; }

void VirtualCamera::LateUpdate() { UpdatePlacement(Time::deltaTime()); }

void VirtualCamera::UpdatePlacement(float dt) {
    Transform& self = transform();
    Vector3 pos = self.position();
    Quaternion rot = self.rotation();
    Transform* f = follow.get();
    Transform* l = lookAt.get();
    // A changed target is a cut, not a movement, so damping is skipped for that step.
    const bool snap = _snap || f != _lastFollow.get() || l != _lastLookAt.get();
    // Share of the remaining gap closed this step: about 99 % after `seconds`.
    auto approach = [dt](float seconds) {
        // The exponential makes the result independent of the frame rate: two steps of half the
        // length close the same share as one. At 60 steps a second and 0.5 seconds each step
        // closes about 14 %; a dt of 0 closes nothing, and zero seconds closes the whole gap.
        return seconds <= 0.f ? 1.f : 1.f - std::exp(-4.6f * std::max(dt, 0.f) / seconds);
    };

    if (f) {
        Quaternion frame = kIdentity;
        if (binding == FollowBinding::Target) {
            frame = f->rotation();
        } else if (binding == FollowBinding::TargetYaw) {
            // Only the heading counts, so the offset does not tilt when the target pitches. A
            // target facing straight up or down has no heading, and the offset then stays in world
            // axes.
            Vector3 heading = f->forward();
            heading.y = 0.f;
            if (SqrMagnitude(heading) > 1e-10f) frame = LookRotation(heading, vec3::up);
        }
        const Vector3 desired = f->position() + frame * followOffset;
        if (snap) {
            pos = desired;
        } else {
            // The gap is measured in the axes of the offset, so each damping value works along the
            // target's side, height or depth when the binding turns with it. It is rotated back
            // before being added.
            Vector3 gap = Inverse(frame) * (desired - pos);
            gap.x *= approach(damping.x);
            gap.y *= approach(damping.y);
            gap.z *= approach(damping.z);
            pos += frame * gap;
        }
    }
    if (l) {
        // Aims from the position just reached, which is why following comes first. If the camera
        // sits on the aim point there is no direction, and the old rotation is kept.
        const Vector3 dir = l->position() + lookAtOffset - pos;
        if (SqrMagnitude(dir) > 1e-12f) {
            const Quaternion aim = LookRotation(dir, vec3::up);
            rot = snap ? aim : Slerp(rot, aim, approach(lookAtDamping));
        }
    }
    if (collideAgainst != 0) {
        pos = Unobstructed(pos, dt);
        // Aim again from where the camera ended up, so the target stays in the middle of the view.
        if (_obstructed && l) {
            const Vector3 dir = l->position() + lookAtOffset - pos;
            // Not damped, unlike the aim above: a camera pulled in suddenly would otherwise lose
            // its target from the view.
            if (SqrMagnitude(dir) > 1e-12f) rot = LookRotation(dir, vec3::up);
        }
    }
    // Done for virtual cameras that are not live too, so that one taking over is already in place.
    self.SetPositionAndRotation(pos, rot);
    _snap = false;
    _lastFollow = follow;
    _lastLookAt = lookAt;

    if (!isLive()) return;
    Camera* cam = Camera::main();
    // When both share one object the transform was already set above, so nothing is copied, and
    // the lens and dutch values are not applied either.
    if (!cam || &cam->gameObject() == &gameObject()) return;
    // The roll goes to the real camera only. Kept out of this object's rotation, it cannot feed
    // into the next step's damping.
    const Quaternion view = lens.dutch != 0.f ? rot * AngleAxis(lens.dutch, vec3::forward) : rot;
    cam->transform().SetPositionAndRotation(pos, view);
    cam->fieldOfView = lens.fieldOfView;
    cam->nearClipPlane = lens.nearClipPlane;
    cam->farClipPlane = lens.farClipPlane;
}

// Returns the wanted place or a nearer one on the line from the target, and sets _obstructed only
// when it pulled the camera in. UpdatePlacement reads that flag straight after the call.
Vector3 VirtualCamera::Unobstructed(const Vector3& wanted, float dt) {
    _obstructed = false;
    // The aim target is what must stay visible, so it goes before the follow target.
    Transform* target = lookAt.get() ? lookAt.get() : follow.get();
    PhysicsWorld* world = gameObject().engine().FindService<PhysicsWorld>();
    if (!target || !world || collideAgainst == 0) return wanted;
    const Vector3 origin = target->position() + vec3::up * collisionOriginHeight;
    const Vector3 toCamera = wanted - origin;
    const float length = Magnitude(toCamera);
    if (length < 1e-4f) return wanted;
    const Vector3 dir = toCamera / length;
    const float radius = std::max(collisionRadius, 0.01f);
    // Sweeps from the target out to the camera, so distances are measured from the target and a
    // smaller stop means closer to it.
    world->SphereCastAll(origin, radius, dir, length, _hits, collideAgainst,
                         QueryTriggerInteraction::Ignore);
    // The nearest thing the sphere meets on the way; what already holds the sweep's start (the
    // runner inside a gate's post) cannot be stepped out of and is passed by.
    float stop = length;
    // Must finish before viewClear is called, since that reuses _hits for its own sweeps.
    for (const RaycastHit& h : _hits)
        if (h.distance > 0.f) {
            stop = std::min(stop, h.distance);
            break;
        }
    // What fills the foot of the view from a place at distance d: sweeps down the lower half of
    // the view (its middle and its edge), as far as `viewClearance`.
    const float halfFov = lens.fieldOfView * 0.5f * Deg2Rad;
    auto viewClear = [&](float d) {
        if (viewClearance <= 0.f) return true;
        const Vector3 at = origin + dir * d;
        const Vector3 look = -dir;
        // The part of world up at right angles to the view. When looking straight up or down none
        // is left, there is no lower half to sweep, and the view counts as clear.
        Vector3 up = vec3::up - look * Dot(vec3::up, look);
        if (SqrMagnitude(up) < 1e-8f) return true;
        up = Normalize(up);
        // With a 60 degree lens the sweeps go 15 and 30 degrees below the view direction.
        for (float share : {0.5f, 1.f}) {
            const float a = halfFov * share;
            const Vector3 foot = Normalize(look * std::cos(a) - up * std::sin(a));
            world->SphereCastAll(at, radius, foot, viewClearance, _hits, collideAgainst,
                                 QueryTriggerInteraction::Ignore);
            if (!_hits.empty()) return false;
        }
        return true;
    };
    // One clear step resets the timer, so only an unbroken obstruction adds up to the limit.
    if (stop >= length && viewClear(length)) {
        _occluded = 0.f;
        return wanted;
    }
    // Only passing by (the runner going under a gate): tolerated for a moment, unless the camera
    // would stand in it.
    _occluded += std::max(dt, 0.f);
    // With a limit of 0.25 and steps of 0.1, the sums 0.1 and 0.2 are tolerated and 0.3 is not. A
    // limit of 0 pulls the camera in at once.
    if (_occluded < minimumOcclusionTime) {
        world->OverlapSphere(wanted, radius, _overlaps, collideAgainst,
                             QueryTriggerInteraction::Ignore);
        if (_overlaps.empty()) return wanted;
    }
    _obstructed = true;
    // The farthest place on the way in that nothing stands before and nothing fills the view
    // from; a small margin keeps the sphere off the surface, so the next sweep meets it again.
    const float nearest = std::min(minimumDistance, length);
    // With length 5, a hit at 3 and a minimum distance of 1, the search starts at 2.98 and goes
    // 2.73, 2.48 and so on until the view is clear. It ends at 1 even if the view is still blocked
    // there. A target closer than the minimum distance keeps its own length as the limit.
    float kept = std::max(std::min(stop, length) - 0.02f, nearest);
    while (kept > nearest && !viewClear(kept)) kept = std::max(kept - 0.25f, nearest);
    return origin + dir * kept;
}

// --- Content ----------------------------------------------------------------------------------

namespace {
// A layer mask: a number, or a list of layer names.
int ReadLayerMask(const Json& j, LoadContext& ctx) {
    // A number is taken as the finished mask, not as a layer index.
    if (j.is_number_integer()) return j.get<int>();
    if (!j.is_array()) ctx.Fail("expected a list of layer names or a mask number");
    int mask = 0;
    for (const Json& name : j) {
        if (!name.is_string()) ctx.Fail("expected a layer name, got " + std::string(JsonKindName(name)));
        const int layer = Layers::NameToLayer(name.get<std::string>());
        if (layer < 0) ctx.Fail("unknown layer '" + name.get<std::string>() + "'");
        // Layers 3 and 5 give 8 + 32 = 40. A name listed twice changes nothing, and an empty list
        // gives 0, which turns collision off.
        mask |= 1 << layer;
    }
    return mask;
}

// Runs during static initialisation, as a side effect of setting the bool, so content can name
// these types without a registration call.
const bool kRegistered = [] {
    RegisterComponent<Camera>("Camera", [](Fields<Camera>& f) {
        f.Field("fieldOfView", &Camera::fieldOfView);
        f.Field("nearClipPlane", &Camera::nearClipPlane);
        f.Field("farClipPlane", &Camera::farClipPlane);
        f.Field("orthographic", &Camera::orthographic);
        f.Field("orthographicSize", &Camera::orthographicSize);
        f.Field("depth", &Camera::depth);
        f.Field("backgroundColor", &Camera::backgroundColor);
        f.Field("pixelWidth", &Camera::pixelWidth);
        f.Field("pixelHeight", &Camera::pixelHeight);
    });
    RegisterRecord<LensSettings>("LensSettings", [](Fields<LensSettings>& f) {
        f.Field("fieldOfView", &LensSettings::fieldOfView);
        f.Field("nearClipPlane", &LensSettings::nearClipPlane);
        f.Field("farClipPlane", &LensSettings::farClipPlane);
        f.Field("dutch", &LensSettings::dutch);
    });
    RegisterEnum<FollowBinding>("FollowBinding", {{"World", 0}, {"TargetYaw", 1}, {"Target", 2}});
    RegisterComponent<VirtualCamera>("VirtualCamera", [](Fields<VirtualCamera>& f) {
        f.Field("follow", &VirtualCamera::follow);
        f.Field("lookAt", &VirtualCamera::lookAt);
        f.Field("lens", &VirtualCamera::lens);
        f.Field("priority", &VirtualCamera::priority);
        f.Field("followOffset", &VirtualCamera::followOffset);
        f.Field("binding", &VirtualCamera::binding);
        f.Field("damping", &VirtualCamera::damping);
        f.Field("lookAtOffset", &VirtualCamera::lookAtOffset);
        f.Field("lookAtDamping", &VirtualCamera::lookAtDamping);
        // Read by hand because content may give layer names, while the field holds the combined
        // bits.
        f.Custom("collideAgainst", [](VirtualCamera& v, const Json& j, LoadContext& ctx) {
            v.collideAgainst = ReadLayerMask(j, ctx);
        });
        f.Field("collisionRadius", &VirtualCamera::collisionRadius);
        f.Field("collisionOriginHeight", &VirtualCamera::collisionOriginHeight);
        f.Field("minimumDistance", &VirtualCamera::minimumDistance);
        f.Field("minimumOcclusionTime", &VirtualCamera::minimumOcclusionTime);
        f.Field("viewClearance", &VirtualCamera::viewClearance);
    });
    return true;
}();
}  // namespace

}  // namespace platform
