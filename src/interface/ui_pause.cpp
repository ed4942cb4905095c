// The pause layer: opening and closing the card through the game controller's pause, the
// button shown while a level is loaded, and the application pause.
#include "interface/ui_pause.h"

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/game_ui.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "runner/player.h"

namespace twinblade {

namespace {
// The runner's hurt routine runs: it sets the time scale frame by frame (the slow motion after
// a hit), which would undo a pause.
bool SlowMotion() {
    const GameManager* gm = GameManager::instant.get();
    const LevelManager* lm = gm ? gm->levelManager.get() : nullptr;
    const Player* p = lm ? lm->player() : nullptr;
    return p && p->hurting();
}

void SetShown(const platform::Ref<platform::GameObject>& object, bool shown) {
    if (platform::GameObject* o = object.get(); o && o->activeSelf() != shown) o->SetActive(shown);
}
}  // namespace

void UiPause::Awake() {
    const platform::Canvas* game = followCanvas.get();
    if (auto* own = GetComponent<platform::Canvas>(); own && game) {
        own->referenceResolution = game->referenceResolution;
        own->screenMatchMode = game->screenMatchMode;
        own->matchWidthOrHeight = game->matchWidthOrHeight;
    }
    Show(false);
}

void UiPause::Show(bool open) {
    _open = open;
    SetShown(card, open);
    SetShown(button, !open && GameManager::GameStart());
}

void UiPause::Toggle() {
    if (_open)
        Resume();
    else if (_pending)
        _pending = false;
    else
        Open();
}

void UiPause::Open() {
    GameManager* gm = GameManager::instant.get();
    if (_open || !gm || !GameManager::GameStart()) return;
    if (SlowMotion()) {
        _pending = true;
        return;
    }
    _pending = false;
    gm->SetPause(true);
    if (platform::Text* t = txt_level.get()) t->text = GameUi::HeadLevelText(GameManager::Level());
    Show(true);
}

void UiPause::Resume() {
    if (!_open) return;
    Show(false);
    if (GameManager* gm = GameManager::instant.get()) gm->SetPause(false);
}

void UiPause::Restart() {
    if (!_open) return;
    GameManager* gm = GameManager::instant.get();
    // The runner stands still under the flash, so the abandoned run gains nothing more.
    if (LevelManager* lm = gm ? gm->levelManager.get() : nullptr)
        if (Player* p = lm->player()) p->StarMove(false);
    Resume();
    if (GameUi* ui = GameManager::GameUi()) ui->ReplayGame();
}

void UiPause::Update() {
    if (_pending && (!GameManager::GameStart() || !SlowMotion())) {
        _pending = false;
        Open();
    }
    // The card closes by itself when the level it paused is gone (a reload, a win).
    if (_open && !GameManager::GameStart()) Resume();
    SetShown(button, !_open && GameManager::GameStart());
}

void UiPause::OnApplicationPause(bool paused) {
    if (paused) Open();
}

namespace {
const bool kRegistered = [] {
    using platform::Fields;
    platform::RegisterComponent<UiPause>("UiPause", [](Fields<UiPause>& f) {
        f.Field("button", &UiPause::button);
        f.Field("card", &UiPause::card);
        f.Field("txt_level", &UiPause::txt_level);
        f.Field("followCanvas", &UiPause::followCanvas);
    });
    platform::RegisterOperation<UiPause>("UiPause.Toggle", &UiPause::Toggle);
    platform::RegisterOperation<UiPause>("UiPause.Resume", &UiPause::Resume);
    platform::RegisterOperation<UiPause>("UiPause.Restart", &UiPause::Restart);
    return true;
}();
}  // namespace

}  // namespace twinblade
