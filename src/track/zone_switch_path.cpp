// Path-switch zone: the runner's entry hands its follower the zone's path.
#include "track/zone_switch_path.h"

#include "platform/content.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "track/path_follower.h"
#include "util/audio_manager.h"

namespace twinblade {

// Switches the runner's follower to another path, once. Awake looks up the layer index that each
// entry is compared with and clears the one-shot flag, so it has to run before the first entry. An
// entry with the wrong layer, no path or no follower returns with the flag still clear, which
// leaves the zone ready for a later one.
void ZoneSwitchPath::Awake() {
    _layerMask = platform::Layers::NameToLayer("Player");
    _isJumping = false;
}

void ZoneSwitchPath::OnTriggerEnter(platform::Collider& other) {
    if (other.gameObject().layer != _layerMask || _isJumping) return;
    if (!path) {
        platform::Log::Error("no Path" + gameObject().name);
        return;
    }
    PathFollower* follower = other.GetComponentInParent<PathFollower>();
    if (!follower) return;
    follower->pathV = path;
    follower->ySet = ySet;
    follower->xSet = xSet;
    follower->speed = speed;
    // Comes after the four assignments, so the follower reacts to the complete new set.
    follower->OnPathChanged();
    AudioManager::play = "Jump";
    _isJumping = true;
}

namespace {
const bool kRegistered = platform::RegisterComponent<ZoneSwitchPath>(
    "ZoneSwitchPath", [](platform::Fields<ZoneSwitchPath>& f) {
        f.Field("path", &ZoneSwitchPath::path);
        f.Field("ySet", &ZoneSwitchPath::ySet);
        f.Field("xSet", &ZoneSwitchPath::xSet);
        f.Field("speed", &ZoneSwitchPath::speed);
    });
}  // namespace

}  // namespace twinblade
