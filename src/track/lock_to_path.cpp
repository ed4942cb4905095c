// Decoration looking ahead along its path.
#include "track/lock_to_path.h"

#include <string>

#include "platform/log.h"

namespace twinblade {

// Projects the object's position onto the path, steps ahead by the offset and turns the object
// there without moving it; with no path it does nothing.
void LockToPath::Start() {
    Path* holder = pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;
    if (!p) return;
    platform::Transform& tr = transform();
    const Vector3 own = tr.position();
    const float d = p->GetClosestTimeOnPath(own) * p->length;
    platform::Log::Info(std::to_string(d));
    const Vector3 target = p->GetPointAtDistance(d + _positionOffset, EndOfPathInstruction::Loop);
    // Using the object's own height for the target keeps the look direction level, so a slope
    // ahead adds no pitch.
    tr.LookAt(Vector3(target.x, own.y, target.z));
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<LockToPath>("LockToPath", [](platform::Fields<LockToPath>& f) {
        BindUsePathFields(f);
        f.Field("_positionOffset", &LockToPath::_positionOffset);
    });
}  // namespace

}  // namespace twinblade
