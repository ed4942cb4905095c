// Merging a prop's parts into its first part's mesh.
#include "runner/mesh_combiner.h"

#include <cmath>
#include <cstdint>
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

// Copies of one prop merge into the same mesh, so they share it and a cut merges nothing anew.
// The cache lives as long as the engine and keeps the merges used last: one per kind of prop in
// the game, far below the bound; content whose parts differ from copy to copy (a random scale on
// a part) cycles through the bound instead of adding to it.
class CombinedMeshCache : public platform::EngineService {
  public:
    struct Entry {
        std::shared_ptr<platform::Mesh> merged;
        // The part meshes stay alive with their merge, so their addresses in the key stay theirs.
        std::vector<std::shared_ptr<const platform::Mesh>> parts;
        uint64_t lastUse = 0;
    };
    // The entry for `key`, new (merged null) when it was not there; the least recently used
    // entry goes when the cache is full.
    Entry& Use(const std::string& key) {
        auto it = meshes.find(key);
        if (it == meshes.end()) {
            if (meshes.size() >= MeshCombiner::kMaxCachedMeshes) {
                auto oldest = meshes.begin();
                for (auto e = meshes.begin(); e != meshes.end(); ++e)
                    if (e->second.lastUse < oldest->second.lastUse) oldest = e;
                meshes.erase(oldest);
            }
            it = meshes.emplace(key, Entry{}).first;
        }
        it->second.lastUse = ++_uses;
        return it->second;
    }
    std::map<std::string, Entry> meshes;

  private:
    uint64_t _uses = 0;
};

// A part's placement relative to the prop's root, from the local placements in between: the
// same for every copy of a prop, to the bit, wherever on the road the copy stands (through the
// world matrices, copies far from the origin differ by rounding).
platform::Matrix4x4 BelowRoot(const platform::Transform& part, const platform::Transform& root) {
    platform::Matrix4x4 m(1.f);
    for (const platform::Transform* t = &part; t && t != &root; t = t->parent())
        m = platform::TRS(t->localPosition, t->localRotation, t->localScale) * m;
    return m;
}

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
    const platform::Transform& root = transform();
    const platform::Matrix4x4 toFirst = glm::inverse(BelowRoot(first.transform(), root));
    std::vector<platform::CombineInstance> parts;
    std::vector<std::shared_ptr<const platform::Mesh>> partMeshes;
    std::vector<platform::MaterialPtr> materials;
    for (platform::MeshRenderer* r : renderers) {
        auto* f = r->GetComponent<platform::MeshFilter>();
        if (!f || !f->sharedMesh || !r->enabled() || !r->gameObject().activeInHierarchy()) continue;
        const platform::Mesh& mesh = *f->sharedMesh;
        partMeshes.push_back(f->sharedMesh);
        for (int s = 0; s < mesh.subMeshCount(); ++s) {
            parts.push_back({&mesh, s, toFirst * BelowRoot(r->transform(), root)});
            const auto& shared = r->sharedMaterials;
            materials.push_back(
                shared.empty()
                    ? nullptr
                    : shared[std::min<size_t>(static_cast<size_t>(s), shared.size() - 1)]);
        }
    }
    auto* engine = platform::Engine::Current();
    CombinedMeshCache::Entry* cached =
        engine ? &engine->Service<CombinedMeshCache>().Use(KeyOf(parts)) : nullptr;
    std::shared_ptr<platform::Mesh> merged = cached ? cached->merged : nullptr;
    if (!merged) {
        merged = std::make_shared<platform::Mesh>();
        merged->CombineMeshes(parts, false, true);
        merged->name = gameObject().name;
        if (cached) {
            cached->merged = merged;
            cached->parts = std::move(partMeshes);
        }
    }
    firstFilter->sharedMesh = merged;
    first.sharedMaterials = materials;
    for (platform::MeshRenderer* r : renderers)
        if (r != &first) r->SetEnabled(false);
}

size_t MeshCombiner::CachedMeshes(platform::Engine& engine) {
    const auto* cache = engine.FindService<CombinedMeshCache>();
    return cache ? cache->meshes.size() : 0;
}

namespace {
const bool kRegistered = platform::RegisterComponent<MeshCombiner>(
    "MeshCombiner", [](platform::Fields<MeshCombiner>&) {});
}  // namespace

}  // namespace twinblade
