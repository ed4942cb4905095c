// Tracked objects: the shared window, and removal on disable and destroy.
#include "interface/quest_pointer_target.h"

#include "platform/camera.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

// Asks the shared pointer window for an arrow once this object is ahead of the camera and near
// enough, and withdraws it when the camera has passed. The request goes out at most once, guarded
// by _added, while disable and destroy withdraw it whatever that flag says. A missing window or
// camera only postpones the request, since _added is then still false.
void QuestPointerTarget::Update() {
    if (!addPointer) return;
    if (!gameObject().engine().options().presentation) return;  // an arrow nobody sees
    Window_QuestPointer* w = window_QuestPointer.get();
    const platform::Camera* camera = platform::Camera::main();
    if (!w || !camera) return;
    const platform::Vector3 toTarget = transform().position() - camera->transform().position();
    const bool ahead = platform::Dot(toTarget, camera->transform().forward()) > 0.f;
    if (_added) {
        // Passed by the camera: nothing ahead to point at any more.
        if (!ahead) {
            Remove();
            // _added stays true, so without clearing this switch Update would call Remove again on
            // every later frame behind the camera.
            addPointer = false;
        }
        return;
    }
    const bool near = pointerDistance <= 0.f || platform::Magnitude(toTarget) <= pointerDistance;
    if (ahead && near) {
        w->AddPointerTarget(transform());
        _added = true;
    }
}

platform::Vector3 QuestPointerTarget::HeadTop() const {
    // The clearance grows with the head's world scale and is laid along world up, whatever the
    // head's tilt: 0.35 at a y scale of 2 gives 0.7.
    const platform::Transform& t = head ? *head : transform();
    return t.position() + platform::vec3::up * (headClearance * t.lossyScale().y);
}

void QuestPointerTarget::Remove() {
    if (Window_QuestPointer* w = window_QuestPointer.get()) w->RemovePointerTarget(&transform());
}

void QuestPointerTarget::OnDisable() {
    Remove();
}

void QuestPointerTarget::OnDestroy() {
    Remove();
}

namespace {
const bool kRegistered = platform::RegisterComponent<QuestPointerTarget>(
    "QuestPointerTarget", [](platform::Fields<QuestPointerTarget>& f) {
        f.Field("addPointer", &QuestPointerTarget::addPointer);
        f.Field("pointerDistance", &QuestPointerTarget::pointerDistance);
        f.Field("head", &QuestPointerTarget::head);
        f.Field("headClearance", &QuestPointerTarget::headClearance);
    });
}  // namespace

}  // namespace twinblade
