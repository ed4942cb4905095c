// Touch steering and the one-shot starter.
#include "runner/touch_pad.h"

#include "game/game_manager.h"
#include "interface/game_ui.h"
#include "platform/content.h"
#include "runner/player.h"

namespace twinblade {

// Turns pointer drags into sideways movement of the runner and starts the run on the first press.
// Pressing and releasing only switch isSideMoving, which the starter polls each frame. Steering is
// relative to screen width: 20 pixels on a 540-pixel screen give 1080 / 540 * 20 / 10 = 4.
float TouchPad::SteeringAmount(float deltaX, int screenWidth) {
    if (screenWidth <= 0) return 0.f;
    return 1080.f / static_cast<float>(screenWidth) * deltaX / 10.f;
}

void TouchPad::Awake() {
    instance = this;
}

void TouchPad::OnDestroy() {
    // A newer pad may already have taken over the instance; destroying the older one must not
    // clear it.
    if (instance.get() == this) instance.Reset();
}

void TouchPad::PointerPressed() {
    isSideMoving = true;
}

void TouchPad::PointerReleased() {
    isSideMoving = false;
}

void TouchPad::PointerDragged(float deltaX) {
    Player* p = player.get();
    if (!p) return;
    p->SideMove(SteeringAmount(deltaX, platform::Screen::width()));
}

void StartGameOnDrag::Start() {
    // Read once, so the pad must have run Awake by now; otherwise Update returns early every frame
    // and the run never starts here.
    _touchPad = TouchPad::instance;
}

void StartGameOnDrag::Update() {
    TouchPad* pad = _touchPad.get();
    if (!pad || !pad->isSideMoving) return;
    if (GameManager* gm = GameManager::instant.get()) gm->StartMove();
    GameUi* ui = GameManager::GameUi();
    onStart.Invoke(ui ? &ui->gameObject() : nullptr);
    platform::Destroy(this);
}

namespace {
const bool kRegistered = [] {
    platform::RegisterComponent<TouchPad>("TouchPad", [](platform::Fields<TouchPad>&) {});
    platform::RegisterComponent<StartGameOnDrag>("StartGameOnDrag",
                                                 [](platform::Fields<StartGameOnDrag>& f) {
                                                     f.Field("onStart", &StartGameOnDrag::onStart);
                                                 });
    return true;
}();
}  // namespace

}  // namespace twinblade
