// Touch steering and the one-shot starter.
#include "runner/touch_pad.h"

#include "game/game_manager.h"
#include "interface/game_ui.h"
#include "platform/animation.h"
#include "platform/content.h"
#include "runner/player.h"

namespace twinblade {

// Pointer presses and drags become steering for the runner, and the first press also starts the
// run. The pad publishes itself through a static instance; the starter takes it from there once,
// then polls its pressed flag every frame until it fires and destroys itself. A 20-pixel drag on a
// 540-pixel-wide screen steers by 1080 / 540 * 20 / 10 = 4, and a width of zero or less steers by
// 0.
float TouchPad::SteeringAmount(float deltaX, int screenWidth) {
    if (screenWidth <= 0) return 0.f;
    return 1080.f / static_cast<float>(screenWidth) * deltaX / 10.f;
}

void TouchPad::Awake() {
    instance = this;
}

void TouchPad::OnDestroy() {
    // Clears the reference only while it still names this pad, so a pad that has since taken over
    // stays registered.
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
    _touchPad = TouchPad::instance;
}

namespace {
// The countdown while it plays on screen, else null.
platform::ClipPlayer* PlayingCountdown() {
    GameUi* ui = GameManager::GameUi();
    platform::ClipPlayer* c = ui ? ui->animation123Go.get() : nullptr;
    return c && c->isPlaying() && c->gameObject().activeInHierarchy() ? c : nullptr;
}
}  // namespace

void StartGameOnDrag::Go() {
    if (GameManager* gm = GameManager::instant.get()) gm->StartMove();
    platform::Destroy(this);
}

void StartGameOnDrag::Update() {
    GameUi* ui = GameManager::GameUi();
    platform::GameObject* uiObject = ui ? &ui->gameObject() : nullptr;
    // Once counting, the press is no longer consulted, so lifting the finger does not cancel the
    // start. A countdown that is hidden or gone also ends the wait.
    if (_counting) {
        if (PlayingCountdown()) return;
        onCountdownDone.Invoke(uiObject);
        Go();
        return;
    }
    TouchPad* pad = _touchPad.get();
    if (!pad || !pad->isSideMoving) return;
    const Player* runner = pad->player.get();
    const bool wait = afterCountdown && gameObject().engine().options().presentation &&
                      !(runner && runner->startMove());
    if (!wait) {
        // The run starts before onStart here; on the countdown path onStart comes first, because
        // its operations may be what sets the clip playing.
        if (GameManager* gm = GameManager::instant.get()) gm->StartMove();
        onStart.Invoke(uiObject);
        platform::Destroy(this);
        return;
    }
    // The countdown starts now; the run once it has played out (from the next frame on). A
    // scene without a countdown to play starts at once.
    onStart.Invoke(uiObject);
    if (!PlayingCountdown()) {
        Go();
        return;
    }
    _counting = true;
}

namespace {
const bool kRegistered = [] {
    platform::RegisterComponent<TouchPad>("TouchPad", [](platform::Fields<TouchPad>&) {});
    platform::RegisterComponent<StartGameOnDrag>("StartGameOnDrag",
                                                 [](platform::Fields<StartGameOnDrag>& f) {
                                                     f.Field("onStart", &StartGameOnDrag::onStart);
                                                     f.Field("afterCountdown",
                                                             &StartGameOnDrag::afterCountdown);
                                                     f.Field("onCountdownDone",
                                                             &StartGameOnDrag::onCountdownDone);
                                                 });
    return true;
}();
}  // namespace

}  // namespace twinblade
