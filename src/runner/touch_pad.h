// The touch area: a full-screen interface element whose horizontal drags steer the runner. The
// drag is scaled to a 1080-pixel-wide screen, so the same fraction of the width steers the same
// on every device.
#pragma once

#include "platform/scene.h"

namespace twinblade {

class Player;

class TouchPad : public platform::Component {
  public:
    static inline platform::Ref<TouchPad> instance;  // the live touch pad
    platform::Ref<Player> player;  // the runner to steer (may be gone between levels)
    bool isSideMoving = false;     // a pointer is pressed on the area

    // The steering amount of a horizontal drag of `deltaX` pixels on a screen `screenWidth`
    // pixels wide.
    static float SteeringAmount(float deltaX, int screenWidth);

    void PointerPressed();
    void PointerDragged(float deltaX);
    void PointerReleased();

    void Awake() override;
    void OnDestroy() override;
};

// A one-shot starter: the first press on the touch pad starts the run, then it removes itself.
class StartGameOnDrag : public platform::Component {
  public:
    platform::Ref<TouchPad> _touchPad;

    void Start() override;
    void Update() override;
};

}  // namespace twinblade
