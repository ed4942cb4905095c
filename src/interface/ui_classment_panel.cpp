// A row of the ranking list.
#include "interface/ui_classment_panel.h"

#include "platform/content.h"

namespace twinblade {

// Fills one ranking row and optionally marks it as the player's. SetClassment activates the row,
// writes those labels that are set and keeps the value for the getters. SetAsYouPlayerPanl only
// swaps the background sprite, and nothing here swaps it back, so a marked row stays marked if it
// is filled again.
void UiClassmentPanel::SetClassment(int classment, const std::string& namePlayer, int value) {
    gameObject().SetActive(true);
    if (auto* t = _manName.get()) t->text = " " + namePlayer;
    if (auto* t = _score.get()) t->text = std::to_string(value);
    if (auto* t = _classment.get()) t->text = std::to_string(classment);
    // One value feeds both fields, so Score and Crown agree after this call.
    score = crown = value;
}

void UiClassmentPanel::SetAsYouPlayerPanl() {
    if (auto* i = image.get()) i->sprite = _spritePlayer;
}

namespace {
const bool kRegistered = platform::RegisterComponent<UiClassmentPanel>(
    "UiClassmentPanel", [](platform::Fields<UiClassmentPanel>& f) {
        f.Field("image", &UiClassmentPanel::image);
        f.Field("_spritePlayer", &UiClassmentPanel::_spritePlayer);
        f.Field("_classment", &UiClassmentPanel::_classment);
        f.Field("_manName", &UiClassmentPanel::_manName);
        f.Field("_score", &UiClassmentPanel::_score);
        f.Field("score", &UiClassmentPanel::score);
        f.Field("crown", &UiClassmentPanel::crown);
    });
}  // namespace

}  // namespace twinblade
