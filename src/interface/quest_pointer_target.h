// Marks a tracked object: when it is disabled or destroyed, its pointer leaves the pointer window
// (arrow and label destroyed). Every target reports to one shared window, found on first use.
#pragma once

#include "interface/window_quest_pointer.h"
#include "platform/scene.h"

namespace twinblade {

class QuestPointerTarget : public platform::Component {
  public:
    static inline platform::Ref<Window_QuestPointer> window_QuestPointer;
    // Objects spawned during play (enemies of a generated level) ask the window for a pointer of
    // their own on their first frame; authored pointers leave this off.
    bool addPointer = false;

    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    void Remove();
};

}  // namespace twinblade
