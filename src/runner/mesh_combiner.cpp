// Merging a prop's parts into its first part's mesh.
#include "runner/mesh_combiner.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/mesh.h"
#include "platform/render.h"

namespace twinblade {

namespace {

// Copies of one prop merge into the same mesh, so they share it: the renderer then draws them
// in one instanced batch instead of one draw each. The cache lives as long as the engine.
class CombinedMeshCache : public platform::EngineService {
  public:
    struct Entry {
        std::shared_ptr<platform::Mesh> merged;
        // The part meshes stay alive with their merge, so their addresses in the key stay theirs.
        std::vector<std::shared_ptr<const platform::Mesh>> parts;
    };
    std::map<std::string, Entry> meshes;
};

// The parts' meshes, sub-meshes and placements relative to the first part, as bytes.
std::string KeyOf(const std::vector<platform::CombineInstance>& parts) {
    std::string key;
    key.reserve(parts.size() * (sizeof(void*) + sizeof(int) + 16 * sizeof(long)));
    for (const auto& p : parts) {
        key.append(reinterpret_cast<const char*>(&p.mesh), sizeof(p.mesh));
        key.append(reinterpret_cast<const char*>(&p.subMeshIndex), sizeof(p.subMeshIndex));
        // Copies placed anywhere in the world give their parts the same relative placement up
        // to rounding, so the key holds it to a ten-thousandth.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                const long q = std::lround(p.transform[c][r] * 1e4f);
                key.append(reinterpret_cast<const char*>(&q), sizeof(q));
            }
    }
    return key;
}

}  // namespace

void MeshCombiner::Combine() {
    if (_done) return;
    _done = true;
    auto renderers = gameObject().GetComponentsInChildren<platform::MeshRenderer>(true);
    if (renderers.size() < 2) return;
    platform::MeshRenderer& first = *renderers[0];
    auto* firstFilter = first.GetComponent<platform::MeshFilter>();
    if (!firstFilter) return;
    const platform::Matrix4x4 toFirst = first.transform().worldToLocalMatrix();
    std::vector<platform::CombineInstance> parts;
    std::vector<std::shared_ptr<const platform::Mesh>> partMeshes;
    std::vector<platform::MaterialPtr> materials;
    for (platform::MeshRenderer* r : renderers) {
        auto* f = r->GetComponent<platform::MeshFilter>();
        if (!f || !f->sharedMesh || !r->enabled() || !r->gameObject().activeInHierarchy()) continue;
        const platform::Mesh& mesh = *f->sharedMesh;
        partMeshes.push_back(f->sharedMesh);
        for (int s = 0; s < mesh.subMeshCount(); ++s) {
            parts.push_back({&mesh, s, toFirst * r->transform().localToWorldMatrix()});
            const auto& shared = r->sharedMaterials;
            materials.push_back(
                shared.empty()
                    ? nullptr
                    : shared[std::min<size_t>(static_cast<size_t>(s), shared.size() - 1)]);
        }
    }
    auto* engine = platform::Engine::Current();
    CombinedMeshCache::Entry* cached =
        engine ? &engine->Service<CombinedMeshCache>().meshes[KeyOf(parts)] : nullptr;
    std::shared_ptr<platform::Mesh> merged = cached ? cached->merged : nullptr;
    if (!merged) {
        merged = std::make_shared<platform::Mesh>();
        merged->CombineMeshes(parts, false, true);
        merged->name = gameObject().name;
        if (cached) *cached = {merged, std::move(partMeshes)};
    }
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
