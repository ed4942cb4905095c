// Merging a prop's parts into its first part's mesh.
#include "runner/mesh_combiner.h"

#include <memory>
#include <vector>

#include "platform/content.h"
#include "platform/mesh.h"
#include "platform/render.h"

namespace twinblade {

void MeshCombiner::LateUpdate() {
    if (_done) return;
    _done = true;
    auto renderers = gameObject().GetComponentsInChildren<platform::MeshRenderer>(true);
    if (renderers.size() < 2) return;
    platform::MeshRenderer& first = *renderers[0];
    auto* firstFilter = first.GetComponent<platform::MeshFilter>();
    if (!firstFilter) return;
    const platform::Matrix4x4 toFirst = first.transform().worldToLocalMatrix();
    std::vector<platform::CombineInstance> parts;
    std::vector<platform::MaterialPtr> materials;
    for (platform::MeshRenderer* r : renderers) {
        auto* f = r->GetComponent<platform::MeshFilter>();
        if (!f || !f->sharedMesh || !r->enabled() || !r->gameObject().activeInHierarchy()) continue;
        const platform::Mesh& mesh = *f->sharedMesh;
        for (int s = 0; s < mesh.subMeshCount(); ++s) {
            parts.push_back({&mesh, s, toFirst * r->transform().localToWorldMatrix()});
            const auto& shared = r->sharedMaterials;
            materials.push_back(
                shared.empty()
                    ? nullptr
                    : shared[std::min<size_t>(static_cast<size_t>(s), shared.size() - 1)]);
        }
    }
    auto merged = std::make_shared<platform::Mesh>();
    merged->CombineMeshes(parts, false, true);
    merged->name = gameObject().name;
    firstFilter->sharedMesh = merged;
    first.sharedMaterials = materials;
    for (platform::MeshRenderer* r : renderers)
        if (r != &first) r->SetEnabled(false);
}

namespace {
const bool kRegistered = platform::RegisterComponent<MeshCombiner>(
    "MeshCombiner", [](platform::Fields<MeshCombiner>&) {});
}  // namespace

}  // namespace twinblade
