// Interface layers: showing and hiding, and the texts each writes.
#include "interface/ui_layers.h"

#include <string>

#include "platform/content.h"

namespace twinblade {

void UiBaseLayer::OpenUi() {
    gameObject().SetActive(true);
}

void UiBaseLayer::CloseUi() {
    gameObject().SetActive(false);
}

void UiWin::SetClaimScore(int claimScore, int /*crowd*/) {
    shownClaim = claimScore;
}

namespace {
const bool kRegistered = [] {
    platform::RegisterComponent<UiPlay>("UiPlay", [](platform::Fields<UiPlay>& f) {
        f.Field("slideToPlay", &UiPlay::slideToPlay);
    });
    platform::RegisterComponent<UiHead>("UiHead", [](platform::Fields<UiHead>& f) {
        f.Field("environmentProgression", &UiHead::environmentProgression);
    });
    platform::RegisterComponent<UiWin>("UiWin", [](platform::Fields<UiWin>&) {});
    platform::RegisterComponent<UiLose>("UiLose", [](platform::Fields<UiLose>& f) {
        f.Field("environmentProgression", &UiLose::environmentProgression);
    });
    platform::RegisterComponent<UIEnvironmentProgression>(
        "UIEnvironmentProgression", [](platform::Fields<UIEnvironmentProgression>&) {});
    return true;
}();
}  // namespace

}  // namespace twinblade
