// Content binding of the arm IK.
#include "runner/ik_control.h"

#include "platform/content.h"
#include "runner/player.h"

namespace twinblade {
namespace {
const bool kRegistered =
    platform::RegisterComponent<IkControl>("IkControl", [](platform::Fields<IkControl>& f) {
        f.Field("player", &IkControl::player);
        f.Field("rightSwordCutTarget", &IkControl::rightSwordCutTarget);
        f.Field("leftSwordCutTarget", &IkControl::leftSwordCutTarget);
    });
}  // namespace
}  // namespace twinblade
