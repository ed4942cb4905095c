// Screen controller: the HUD values, the layers of each game state, the countdown and the
// black-flash transition.
#include "interface/game_ui.h"

#include <cstdint>
#include <cstdio>

#include "game/game_manager.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

// Pushes game values into the texts and bars of the HUD and switches the screen layers as the game
// changes state. The value setters that draw store the number first and then write it through
// references that may be empty, so the getters stay right even without a layer. Menu, replay and
// next level share one coroutine, BlackFlash, which swaps the layers and, for the last two, asks
// the GameManager for the level. `_update` is up while that coroutine runs, and requests made
// meanwhile are dropped.
std::string GameUi::RankText(int position) {
    switch (position) {
        case 1:
            return "1st";
        case 2:
            return "2nd";
        case 3:
            return "3rd";
        case -1:
            return "";
        default:
            return std::to_string(position) + "th";
    }
}

// 7 gives "Level 07" and 123 gives "Level 123". The buffer holds the longest int with room to
// spare: 6 characters of prefix, 11 of number and the terminator.
std::string GameUi::HeadLevelText(int level) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Level %02d", level);
    return buf;
}

namespace {
void SetText(const platform::Ref<platform::Text>& t, const std::string& s) {
    if (platform::Text* text = t.get()) text->text = s;
}
}  // namespace

void GameUi::level(int value) {
    _level = value;
    if (UiPlay* p = uiPlay.get()) {
        SetText(p->txt_currentLevelTMP, std::to_string(value));
        SetText(p->txt_nextLevelTMP, std::to_string(int64_t{value} + 1));  // no overflow at the top
    }
    if (UiHead* h = uiHead.get()) SetText(h->txt_level, HeadLevelText(value));
}

void GameUi::goldCount(int value) {
    _goldCount = value;
    if (UiPlay* p = uiPlay.get()) SetText(p->txt_diamondCount, std::to_string(value));
    if (UiHead* h = uiHead.get()) SetText(h->txt_gold, std::to_string(value));
}

void GameUi::crowdCount(int value) {
    _crowdcount = value;
    if (UiHead* h = uiHead.get()) SetText(h->txt_crowd, std::to_string(value));
}

void GameUi::playerOrderPosition(int value) {
    _playerOrder = value;
    if (UiPlay* p = uiPlay.get()) SetText(p->txt_playerPositionOrder, RankText(value));
}

void GameUi::progressionLevel(float value) {
    _progressionLevel = value;
    if (UiPlay* p = uiPlay.get())
        if (BarUI* bar = p->progressionLevel.get()) bar->value(value);
}

// The gift gauge sits on the win layer, not the HUD, and is written through FloatValue, so its way
// of drawing does not matter here.
void GameUi::progressionNextGift(float value) {
    _progressionNextGiftLevel = value;
    if (UiWin* w = uiWin.get())
        if (FloatValue* fill = w->fillUnlockedGift.get()) fill->value(value);
}

// The image's fill is the stored value; this class keeps no copy. Without the play layer or the
// image the result is false and `out` is left untouched, so callers must test the result first.
bool GameUi::ReadHeartsFill(float& out) const {
    UiPlay* p = uiPlay.get();
    platform::Image* mask = p ? p->heartsMask.get() : nullptr;
    if (!mask) return false;
    out = mask->fillAmount;
    return true;
}

// Without the image the value is dropped, and ReadHeartsFill then returns false.
void GameUi::WriteHeartsFill(float value) {
    if (UiPlay* p = uiPlay.get())
        if (platform::Image* mask = p->heartsMask.get()) mask->fillAmount = value;
}

void GameUi::Start() {
    Init();
}

// Puts the layers in their state for the start of a level: countdown hidden, head bar, environment
// progress and play layer open, win and lose closed.
void GameUi::Init() {
    if (auto* c = animation123Go.get()) c->gameObject().SetActive(false);
    if (UiHead* h = uiHead.get()) {
        h->OpenUi();
        if (auto* env = h->environmentProgression.get()) env->OpenUi();
    }
    if (UiPlay* p = uiPlay.get()) p->OpenUi();
    if (UiWin* w = uiWin.get()) w->CloseUi();
    if (UiLose* l = uiLose.get()) l->CloseUi();
}

void GameUi::ShowScore(int claimScore, int crowd) {
    if (UiWin* w = uiWin.get()) {
        w->OpenUi();
        w->SetClaimScore(claimScore, crowd);
    }
}

// Hides just the slide hint and does not close the play layer here; BlackFlash closes the lose
// layer later.
void GameUi::ShowLose() {
    if (UiLose* l = uiLose.get()) l->OpenUi();
    if (UiPlay* p = uiPlay.get())
        if (auto* hint = p->slideToPlay.get()) hint->SetActive(false);
}

// Closes the play layer; Init and BlackFlash open it again.
void GameUi::ShowPlay() {
    if (UiPlay* p = uiPlay.get()) p->CloseUi();
}

// Runs the same transition without loading a level, so the second argument has no effect.
void GameUi::ShowMenu() {
    if (_update) return;
    StartRoutine(BlackFlash(false, false));
}

void GameUi::ReplayGame() {
    NextLevelOrReplayLevel(true);
}

void GameUi::NextGameLevel() {
    NextLevelOrReplayLevel(false);
}

// A request during a running transition is ignored, not queued, so two quick presses advance one
// level and not two.
void GameUi::NextLevelOrReplayLevel(bool isReplay) {
    if (_update) return;
    StartRoutine(BlackFlash(true, isReplay));
}

platform::Routine GameUi::BlackFlash(bool loadLevel, bool isReplay) {
    // Set before the first wait and cleared after the last one, so the guard covers the whole
    // transition.
    _update = true;
    float half = 0.f;
    if (auto* flash = _animationBlackFlashT.get()) {
        flash->gameObject().SetActive(true);
        flash->Play();
        // The swap waits for the middle of the clip: a clip of 0.8 s changes the layers after 0.4
        // s. With no clip the wait is zero seconds and the swap still takes place.
        half = flash->length() * 0.5f;
    }
    co_await platform::wait::Seconds(half);
    if (UiPlay* p = uiPlay.get()) p->OpenUi();
    if (UiLose* l = uiLose.get()) l->CloseUi();
    if (UiWin* w = uiWin.get()) w->CloseUi();
    if (loadLevel) {
        if (GameManager* gm = GameManager::instant.get()) {
            if (isReplay)
                gm->ReplayLevel();
            else
                gm->NextLevel();
        }
        // Brings back what the countdown took away: Close123Go closed the environment progress and
        // Show123Go hid the slide hint.
        if (UiHead* h = uiHead.get())
            if (auto* env = h->environmentProgression.get()) env->OpenUi();
        if (UiPlay* p = uiPlay.get())
            if (auto* hint = p->slideToPlay.get()) hint->SetActive(true);
    }
    // Holds the guard for one more second after the swap, so with a 0.8 s clip new requests are
    // accepted after about 1.4 s.
    co_await platform::wait::Seconds(1.f);
    _update = false;
}

void GameUi::Show123Go() {
    if (UiPlay* p = uiPlay.get())
        if (auto* hint = p->slideToPlay.get()) hint->SetActive(false);
    if (auto* c = animation123Go.get()) {
        c->gameObject().SetActive(true);
        c->Play();
    }
}

void GameUi::Close123Go() {
    if (auto* c = animation123Go.get()) c->gameObject().SetActive(false);
    if (UiHead* h = uiHead.get())
        if (auto* env = h->environmentProgression.get()) env->CloseUi();
}

void GameUi::Vibration() {
    GameManager::IsVibration(!GameManager::IsVibration());
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<GameUi>("GameUi", [](platform::Fields<GameUi>& f) {
        f.Field("uiPlay", &GameUi::uiPlay);
        f.Field("uiHead", &GameUi::uiHead);
        f.Field("uiWin", &GameUi::uiWin);
        f.Field("uiLose", &GameUi::uiLose);
        f.Field("uiClassementPlayers", &GameUi::uiClassementPlayers);
        f.Field("animation123Go", &GameUi::animation123Go);
        f.Field("particleParent", &GameUi::particleParent);
        f.Field("_animationBlackFlashT", &GameUi::_animationBlackFlashT);
    });
// The operations listed take no arguments, which is why replay and next level have their own
// wrappers around NextLevelOrReplayLevel.
const bool kOperations = [] {
    platform::RegisterOperation<GameUi>("GameUi.ShowPlay", &GameUi::ShowPlay);
    platform::RegisterOperation<GameUi>("GameUi.ShowMenu", &GameUi::ShowMenu);
    platform::RegisterOperation<GameUi>("GameUi.Show123Go", &GameUi::Show123Go);
    platform::RegisterOperation<GameUi>("GameUi.Close123Go", &GameUi::Close123Go);
    platform::RegisterOperation<GameUi>("GameUi.ReplayGame", &GameUi::ReplayGame);
    platform::RegisterOperation<GameUi>("GameUi.NextGameLevel", &GameUi::NextGameLevel);
    platform::RegisterOperation<GameUi>("GameUi.Vibration", &GameUi::Vibration);
    return true;
}();
}  // namespace

}  // namespace twinblade
