// The touch area: a full-screen interface element whose horizontal drags steer the runner. The
// drag is scaled to a 1080-pixel-wide screen, so the same fraction of the width steers the same
// on every device.
#pragma once

#include "platform/canvas.h"
#include "platform/scene.h"

namespace twinblade {

class Player;

class TouchPad : public platform::Component,
                 public platform::IPointerDownHandler,
                 public platform::IDragHandler,
                 public platform::IPointerUpHandler {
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

    void OnPointerDown(const platform::PointerEventData&) override { PointerPressed(); }
    void OnDrag(const platform::PointerEventData& e) override { PointerDragged(e.delta.x); }
    void OnPointerUp(const platform::PointerEventData&) override { PointerReleased(); }

    void Awake() override;
    void OnDestroy() override;
};

// A one-shot starter: the first press on the touch pad starts the run, then it removes itself.
// `onStart` runs as it fires (the scene's countdown); operations without a target run on the
// screen controller's object. With `afterCountdown` the run starts only once the screen
// controller's countdown has played out, and `onCountdownDone` runs then; a run nobody watches,
// or one already moving, starts on the press.
class StartGameOnDrag : public platform::Component {
  public:
    platform::Ref<TouchPad> _touchPad;
    platform::OperationList onStart;
    bool afterCountdown = false;
    platform::OperationList onCountdownDone;

    void Start() override;
    void Update() override;

  private:
    void Go();
    bool _counting = false;  // pressed; waiting for the countdown to end
};

}  // namespace twinblade
