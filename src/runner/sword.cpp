// Content binding of the sword.
#include "runner/sword.h"

#include "platform/content.h"
#include "runner/player.h"

namespace twinblade {
namespace {
const bool kRegistered =
    platform::RegisterComponent<Sword>("Sword", [](platform::Fields<Sword>& f) {
        f.Field("player", &Sword::player);
        f.Field("swordEnd", &Sword::swordEnd);
        f.Field("capsuleCollider", &Sword::capsuleCollider);
        f.Field("trailRenderer", &Sword::trailRenderer);
    });
}  // namespace
}  // namespace twinblade
