// Reward-icon spawner: the requests it receives.
#include "interface/ui_particle_parent.h"

#include "platform/content.h"

namespace twinblade {

void UiParticleParent::CreateGoldScoreIU(int /*Score*/, platform::Vector3 wordPosition) {
    ++requested;
    lastPosition = wordPosition;
}

namespace {
const bool kRegistered = platform::RegisterComponent<UiParticleParent>(
    "UiParticleParent", [](platform::Fields<UiParticleParent>&) {});
}  // namespace

}  // namespace twinblade
