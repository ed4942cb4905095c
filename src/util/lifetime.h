// Lifetime behaviours authors put on objects: destroy after a delay, survive scene loads, and
// release listed objects from this one's movement (removing them with it during play).
#pragma once

#include <vector>

#include "platform/scene.h"

namespace twinblade {

// On the first frame, schedules its own object's destruction `time` scaled seconds later.
class AutoDestroy : public platform::Component {
  public:
    float time = 0.f;

    void Start() override;
};

// On the first frame every listed object, in list order, moves under this object's parent (a
// sibling that no longer moves with it). When this object is destroyed during play and
// `autoDestroy` is set, the listed objects go with it; while the application quits nothing is
// destroyed here.
class ChildrenDetach : public platform::Component {
  public:
    std::vector<platform::Ref<platform::GameObject>> Children;
    bool autoDestroy = false;

    void Start() override;
    void OnDestroy() override;
    // The game controller's quit flag is set by the same notification; this one also covers a
    // scene without a game controller.
    void OnApplicationQuit() override { _quitting = true; }

  private:
    bool _quitting = false;
};

// When its object is created, marks it to survive scene loads.
class DontDestroy : public platform::Component {
  public:
    void Awake() override;
};

}  // namespace twinblade
