// Lifetime behaviours: delayed destruction, detached children, objects kept across loads.
#include "util/lifetime.h"

#include "game/game_manager.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

// Puts off, links or prevents the destruction of objects. AutoDestroy and DontDestroy each make a
// single engine call, while ChildrenDetach works in two halves: Start releases the listed objects
// and OnDestroy may remove them later.
void AutoDestroy::Start() {
    platform::Destroy(&gameObject(), time);
}

void ChildrenDetach::Start() {
    platform::Transform* parent = transform().parent();
    // Entries whose reference no longer resolves are skipped, here and in OnDestroy.
    for (auto& child : Children)
        if (platform::GameObject* g = child.get()) g->transform().SetParent(parent);
}

void ChildrenDetach::OnDestroy() {
    if (!autoDestroy || _quitting || GameManager::GameQuit()) return;
    // After Start the listed objects are not under this one, so destroying it would not take them
    // along; they are destroyed one by one.
    for (auto& child : Children)
        if (platform::GameObject* g = child.get()) platform::Destroy(g);
}

void DontDestroy::Awake() {
    if (auto* engine = platform::Engine::Current()) engine->DontDestroyOnLoad(gameObject());
}

namespace {
using platform::Fields;
const bool kRegistered = [] {
    platform::RegisterComponent<AutoDestroy>(
        "AutoDestroy", [](Fields<AutoDestroy>& f) { f.Field("time", &AutoDestroy::time); });
    platform::RegisterComponent<ChildrenDetach>("ChildrenDetach", [](Fields<ChildrenDetach>& f) {
        f.Field("Children", &ChildrenDetach::Children);
        f.Field("autoDestroy", &ChildrenDetach::autoDestroy);
    });
    platform::RegisterComponent<DontDestroy>("DontDestroy", [](Fields<DontDestroy>&) {});
    return true;
}();
}  // namespace

}  // namespace twinblade
