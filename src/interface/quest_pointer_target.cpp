// Tracked objects: the shared window, and removal on disable and destroy.
#include "interface/quest_pointer_target.h"

#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

void QuestPointerTarget::Start() {
    if (!window_QuestPointer)
        window_QuestPointer = platform::FindObjectOfType<Window_QuestPointer>();
    if (addPointer)
        if (Window_QuestPointer* w = window_QuestPointer.get()) w->AddPointerTarget(transform());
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
    });
}  // namespace

}  // namespace twinblade
