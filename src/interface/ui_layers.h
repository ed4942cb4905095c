// The layers of the interface: parts shown or hidden as a whole (the HUD during a run, the head
// bar with the counters, the win and lose screens, a menu, the level-group widget), and the
// countdown label.
#pragma once

#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class UiBaseLayer : public platform::Component {
  public:
    // Shows the layer's object.
    virtual void OpenUi();
    // Hides the layer's object.
    virtual void CloseUi();
};

class UiPlay : public UiBaseLayer {
  public:
    platform::Ref<platform::GameObject> slideToPlay;  // the hint shown while the level waits
};

class UIEnvironmentProgression;

class UiHead : public UiBaseLayer {
  public:
    platform::Ref<UIEnvironmentProgression> environmentProgression;  // may be absent
};

class UiWin : public UiBaseLayer {
  public:
    // "+ N", "5N" and "+ crowd"; shown only, no value changes.
    void SetClaimScore(int claimScore, int crowd);
    int shownClaim = 0;
};

class UiLose : public UiBaseLayer {
  public:
    platform::Ref<UIEnvironmentProgression> environmentProgression;
};

class UIEnvironmentProgression : public UiBaseLayer {
  public:
};

}  // namespace twinblade
