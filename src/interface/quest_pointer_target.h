// Marks a tracked object: when it is disabled or destroyed, its pointer leaves the pointer window
// (arrow and label destroyed). Every target reports to one shared window, which makes itself
// known when it is enabled (targets never search the scene for it: a level starts thousands).
#pragma once

#include "interface/window_quest_pointer.h"
#include "platform/scene.h"

namespace twinblade {

class QuestPointerTarget : public platform::Component {
  public:
    static inline platform::Ref<Window_QuestPointer> window_QuestPointer;
    // Objects spawned during play (enemies of a generated level) ask the window for a pointer of
    // their own once they are ahead of the main camera and within `pointerDistance` of it (0: at
    // once), and drop it when the camera has passed them; authored pointers leave this off.
    bool addPointer = false;
    float pointerDistance = 0.f;
    // The head its name tag stands over (the object itself when empty), and the room above the
    // head's centre to the top of the head, in world units.
    platform::Ref<platform::Transform> head;
    float headClearance = 0.35f;

    // The top of the head, in world space.
    platform::Vector3 HeadTop() const;

    void Update() override;

    void OnDisable() override;
    void OnDestroy() override;

  private:
    void Remove();
    bool _added = false;
};

}  // namespace twinblade
