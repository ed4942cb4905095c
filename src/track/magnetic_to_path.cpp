// Decoration snapping onto its path.
#include "track/magnetic_to_path.h"

#include "platform/random.h"

namespace twinblade {

void MagneticToPath::Start() {
    Path* holder = pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;
    if (!p) return;
    platform::Transform& tr = transform();
    const float d = p->GetClosestTimeOnPath(tr.position()) * p->length;
    tr.SetPosition(p->GetPointAtDistance(d, EndOfPathInstruction::Loop));
    // Pitch and yaw of the road there; the road's roll is not taken.
    const Vector3 e =
        platform::EulerAngles(p->GetRotationAtDistance(d, EndOfPathInstruction::Loop));
    tr.SetRotation(platform::Euler(e.x, e.y, 0.f));
    if (dependPath)
        tr.SetPosition(tr.position() +
                       tr.right() * platform::Random::Range(-holder->pathWidht, holder->pathWidht));
}

namespace {
const bool kRegistered = platform::RegisterComponent<MagneticToPath>(
    "MagneticToPath", [](platform::Fields<MagneticToPath>& f) {
        BindUsePathFields(f);
        f.Field("dependPath", &MagneticToPath::dependPath);
    });
}  // namespace

}  // namespace twinblade
