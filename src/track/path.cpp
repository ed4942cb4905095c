// Path holder base: the path-updated notification and placement of a holder's path.
#include "track/path.h"

namespace twinblade {

void Path::TriggerPathUpdate() {
    if (pathUpdated.HasSubscribers()) pathUpdated.Invoke();
}

const VertexPath* Path::PlacedHere(std::shared_ptr<const VertexPath>& p) {
    if (!p) return nullptr;
    if (!(p->placement == &transform())) {
        auto moved = std::make_shared<VertexPath>(*p);
        moved->placement = platform::Ref<platform::Transform>(&transform());
        p = std::move(moved);
    }
    return p.get();
}

}  // namespace twinblade
