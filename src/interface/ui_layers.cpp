// Interface layers: showing and hiding, the texts each writes, the feedback word, the
// level-group widget and the countdown label.
#include "interface/ui_layers.h"

#include <cmath>
#include <string>

#include "game/game_manager.h"
#include "platform/content.h"
#include "util/audio_manager.h"

namespace twinblade {

namespace {
// Writes game state into the labels and icons of the layers, skipping any reference that is not
// set. Layers are shown and hidden through their object's active flag, and the level-group widget
// redraws when that makes it visible. State reaches the screen in two ways: the widget and the two
// toggle icons poll it every frame, while feedback words, win figures and the countdown change
// only when called. Feedback and countdown are also registered as named operations, so authored
// content can trigger them.
void SetText(const platform::Ref<platform::Text>& t, const std::string& s) {
    if (platform::Text* text = t.get()) text->text = s;
}
}  // namespace

void UiBaseLayer::OpenUi() {
    gameObject().SetActive(true);
}

void UiBaseLayer::CloseUi() {
    gameObject().SetActive(false);
}

int UiPlay::FeedbackIndex(float percent, int count) {
    if (count <= 0) return -1;
    // Dividing 101 rather than 100 keeps a full 100 percent inside the last band. With 4 texts a
    // band is 25.25, so 50 gives index 1 and 100 gives 3, where bands of 25 would give 4.
    const float band = 101.f / static_cast<float>(count);
    const float raw = std::trunc(percent / band);
    // Outside 0..100 (or not a number) the index would leave the list: keep it inside.
    if (!(raw >= 0.f)) return 0;
    // The bound is tested while the value is still a float, because converting one too large for
    // an int is undefined behaviour.
    return raw >= static_cast<float>(count) ? count - 1 : static_cast<int>(raw);
}

void UiPlay::ShowFeedback(float percent) {
    const int n = static_cast<int>(feedbacksTexts.size());
    // Leaving here keeps FeedbackIndex from returning its -1 for an empty list, which would be
    // used as a subscript below.
    if (n == 0) return;
    const int i = FeedbackIndex(percent, n);
    if (platform::Text* t = feedbacksTMP.get()) {
        t->text = feedbacksTexts[i];
        // A colour list shorter than the texts repeats its last entry: with 5 texts and 3 colours,
        // index 4 takes colour 2.
        if (!feedbacksColors.empty())
            t->color = feedbacksColors[std::min(i, static_cast<int>(feedbacksColors.size()) - 1)];
    }
    if (platform::ClipPlayer* a = feedbackAnimation.get()) a->Play();
}

void UiWin::SetClaimScore(int claimScore, int crowd) {
    SetText(txt_claimScoreX1, "+ " + std::to_string(claimScore));
    // The fivefold amount is worked out for the label only: a claim of 40 reads "+ 40" and "200".
    SetText(txt_claimScoreX5, std::to_string(claimScore * 5));
    SetText(txt_crowd, "+ " + std::to_string(crowd));
}

void UIEnvironmentProgression::Refresh() {
    BarUIGroup* bar = progressionbarUIGroup.get();
    if (!bar) return;
    const int level = GameManager::Level();
    // Integer division finds the first level of the group: level 8 gives 7 / 6 * 6 + 1 = 7, so the
    // markers read 7 to 12. Subtracting 1 first keeps level 6 in the group that starts at 1.
    const int first = (level - 1) / 6 * 6 + 1;
    // Set only once a bar is known to exist; until then Update keeps finding a different level and
    // tries again each frame.
    _shownLevel = level;
    SpritEnable* current = nullptr;
    for (size_t j = 0; j < bar->sprits.size(); ++j) {
        const auto& marker = bar->sprits[j];
        const int shown = first + static_cast<int>(j);
        if (shown == level) {
            bar->value(marker.enableOnValue);
            // Kept so that its picture can be replaced after the loop, once the bar has been set
            // to this marker's value. It stays null when no marker stands for the level, and then
            // no picture is replaced.
            current = marker.sprit.get();
        }
        SetText(marker.tMP_Text_n, std::to_string(shown));
    }
    // The bar lights every marker up to the current one; the current one is in play, not done.
    if (current && currentSpt)
        if (platform::Image* image = current->image.get()) image->sprite = currentSpt;
}

void UIEnvironmentProgression::OnEnable() {
    Refresh();
}

void UIEnvironmentProgression::Start() {
    Refresh();
}

void UIEnvironmentProgression::Update() {
    // Labels and pictures are rewritten only when the level differs from the one last drawn, not
    // on every frame.
    if (GameManager::Level() != _shownLevel) Refresh();
}

void VibrationIcon::Update() {
    if (SpritEnable* i = icon.get()) i->IsEnable(GameManager::IsVibration());
}

void MuteIcon::Update() {
    // Inverted, because the icon's enabled state stands for sound being on.
    if (SpritEnable* i = icon.get()) i->IsEnable(!AudioManager::Muted());
}

void UIGo::ResetGo() {
    courent = 3;
    SetText(txt_currentLevelTMP, std::to_string(courent));
    AudioManager::Cue("Beep");
}

void UIGo::NextGo() {
    // Counts down before writing, so after ResetGo has shown 3, three calls give 2, 1 and "Go".
    // Further calls go below zero and repeat "Go" with its sound until the next reset.
    courent -= 1;
    SetText(txt_currentLevelTMP, courent <= 0 ? "Go" : std::to_string(courent));
    AudioManager::Cue(courent <= 0 ? "Go" : "Beep");
}

namespace {
const bool kRegistered = [] {
    using platform::Fields;
    platform::RegisterComponent<UiPlay>("UiPlay", [](Fields<UiPlay>& f) {
        f.Field("txt_currentLevelTMP", &UiPlay::txt_currentLevelTMP);
        f.Field("txt_nextLevelTMP", &UiPlay::txt_nextLevelTMP);
        f.Field("progressionLevel", &UiPlay::progressionLevel);
        f.Field("txt_diamondCount", &UiPlay::txt_diamondCount);
        f.Field("txt_playerPositionOrder", &UiPlay::txt_playerPositionOrder);
        f.Field("slideToPlay", &UiPlay::slideToPlay);
        f.Field("feedbacksTMP", &UiPlay::feedbacksTMP);
        f.Field("feedbackAnimation", &UiPlay::feedbackAnimation);
        f.Field("feedbacksTexts", &UiPlay::feedbacksTexts);
        f.Field("feedbacksColors", &UiPlay::feedbacksColors);
        f.Field("heartsMask", &UiPlay::heartsMask);
    });
    platform::RegisterComponent<UiHead>("UiHead", [](Fields<UiHead>& f) {
        f.Field("txt_crowd", &UiHead::txt_crowd);
        f.Field("txt_level", &UiHead::txt_level);
        f.Field("txt_gold", &UiHead::txt_gold);
        f.Field("environmentProgression", &UiHead::environmentProgression);
    });
    platform::RegisterComponent<UiWin>("UiWin", [](Fields<UiWin>& f) {
        f.Field("txt_claimScoreX1", &UiWin::txt_claimScoreX1);
        f.Field("txt_claimScoreX5", &UiWin::txt_claimScoreX5);
        f.Field("txt_crowd", &UiWin::txt_crowd);
        f.Field("fillUnlockedGift", &UiWin::fillUnlockedGift);
    });
    platform::RegisterComponent<UiLose>("UiLose", [](Fields<UiLose>& f) {
        f.Field("environmentProgression", &UiLose::environmentProgression);
    });
    platform::RegisterComponent<UiMenu>("UiMenu", [](Fields<UiMenu>& f) {
        f.Field("txtBestScore", &UiMenu::txtBestScore);
        f.Field("txtDiamond", &UiMenu::txtDiamond);
    });
    platform::RegisterComponent<UIEnvironmentProgression>(
        "UIEnvironmentProgression", [](Fields<UIEnvironmentProgression>& f) {
            f.Field("progressionbarUIGroup", &UIEnvironmentProgression::progressionbarUIGroup);
            f.Field("currentSpt", &UIEnvironmentProgression::currentSpt);
        });
    platform::RegisterComponent<VibrationIcon>("VibrationIcon", [](Fields<VibrationIcon>& f) {
        f.Field("icon", &VibrationIcon::icon);
    });
    platform::RegisterComponent<MuteIcon>("MuteIcon", [](Fields<MuteIcon>& f) {
        f.Field("icon", &MuteIcon::icon);
    });
    platform::RegisterComponent<UIGo>("UIGo", [](Fields<UIGo>& f) {
        f.Field("txt_currentLevelTMP", &UIGo::txt_currentLevelTMP);
        f.Field("courent", &UIGo::courent);
    });
    // The scene binds this operation by its string, so a rename here has to be made there as well.
    // RunFeedback's steps reach ShowFeedback this way, without the two classes knowing each other.
    platform::RegisterOperation<UiPlay>("UiPlay.ShowFeedback", &UiPlay::ShowFeedback);
    platform::RegisterOperation<UIGo>("UIGo.ResetGo", &UIGo::ResetGo);
    platform::RegisterOperation<UIGo>("UIGo.NextGo", &UIGo::NextGo);
    return true;
}();
}  // namespace

}  // namespace twinblade
