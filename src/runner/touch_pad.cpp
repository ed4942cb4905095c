// Touch steering and the one-shot starter.
#include "runner/touch_pad.h"

#include "game/game_manager.h"
#include "platform/app_info.h"
#include "platform/content.h"
#include "runner/player.h"

namespace twinblade {

float TouchPad::SteeringAmount(float deltaX, int screenWidth) {
    if (screenWidth <= 0) return 0.f;
    return 1080.f / static_cast<float>(screenWidth) * deltaX / 10.f;
}

void TouchPad::Awake() {
    instance = this;
}

void TouchPad::OnDestroy() {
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
    const int width = gameObject().engine().Service<platform::AppInfo>().screenWidth;
    p->SideMove(SteeringAmount(deltaX, width));
}

void StartGameOnDrag::Start() {
    _touchPad = TouchPad::instance;
}

void StartGameOnDrag::Update() {
    TouchPad* pad = _touchPad.get();
    if (!pad || !pad->isSideMoving) return;
    if (GameManager* gm = GameManager::instant.get()) gm->StartMove();
    platform::Destroy(this);
}

namespace {
const bool kRegistered = [] {
    platform::RegisterComponent<TouchPad>("TouchPad", [](platform::Fields<TouchPad>&) {});
    platform::RegisterComponent<StartGameOnDrag>("StartGameOnDrag",
                                                 [](platform::Fields<StartGameOnDrag>&) {});
    return true;
}();
}  // namespace

}  // namespace twinblade
