// Render model: material slots and copies, renderers and mesh slots, and skinned-rig baking.
#include "platform/render.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Linear search that returns a pointer into the vector. The pointer is good only until the list
// next grows, so the setters write through it at once and append only when nothing was found.
template <class V>
V* FindSlot(std::vector<std::pair<std::string, V>>& list, std::string_view name) {
    for (auto& [n, v] : list)
        if (n == name) return &v;
    return nullptr;
}
template <class V>
const V* FindSlot(const std::vector<std::pair<std::string, V>>& list, std::string_view name) {
    for (auto& [n, v] : list)
        if (n == name) return &v;
    return nullptr;
}

// Gives the axis-aligned box around a transformed box without visiting its corners. For a quarter
// turn about z, extents (1, 2, 3) become (2, 1, 3).
Bounds TransformBounds(const Bounds& b, const Matrix4x4& m) {
    // The w of 1 applies the matrix's translation to the centre; the extents below use only the
    // 3x3 part, because a size must not be shifted.
    const Vector3 c = Vector3(m * Vector4(b.center, 1.f));
    // Extents of a box under a linear map: the absolute matrix applied to the half sizes.
    const glm::mat3 l(m);
    Vector3 e(0.f);
    for (int axis = 0; axis < 3; ++axis)
        e += glm::abs(l[axis]) * b.extents[axis];
    return {c, e};
}

}  // namespace

// --- Material ---------------------------------------------------------------------------------

void Material::SetTexture(std::string_view slot, TexturePtr texture) {
    // The main slot lives in its own field and not in the list, so setting it by name and through
    // the field gives the same result. Keep this test in step with the one in GetTexture.
    if (slot == MainTex) {
        mainTexture = std::move(texture);
        return;
    }
    if (auto* t = FindSlot(_textures, slot)) {
        *t = std::move(texture);
        return;
    }
    _textures.emplace_back(std::string(slot), std::move(texture));
}

TexturePtr Material::GetTexture(std::string_view slot) const {
    if (slot == MainTex) return mainTexture;
    const auto* t = FindSlot(_textures, slot);
    // A slot that was never set reads as null, as does one that was set to null.
    return t ? *t : nullptr;
}

void Material::SetColor(std::string_view slot, const Color& value) {
    if (slot == ColorName) {
        color = value;
        return;
    }
    if (auto* c = FindSlot(_colors, slot)) {
        *c = value;
        return;
    }
    _colors.emplace_back(std::string(slot), value);
}

Color Material::GetColor(std::string_view slot) const {
    if (slot == ColorName) return color;
    const auto* c = FindSlot(_colors, slot);
    // An unset colour slot reads as black and an unset float as 0, so callers cannot tell these
    // from slots holding the same value.
    return c ? *c : Color::Black();
}

void Material::SetFloat(std::string_view slot, float value) {
    if (auto* f = FindSlot(_floats, slot)) {
        *f = value;
        return;
    }
    _floats.emplace_back(std::string(slot), value);
}

float Material::GetFloat(std::string_view slot) const {
    const auto* f = FindSlot(_floats, slot);
    return f ? *f : 0.f;
}

// --- Renderer and mesh slot -------------------------------------------------------------------

MaterialPtr Renderer::sharedMaterial() const {
    return sharedMaterials.empty() ? nullptr : sharedMaterials.front();
}

void Renderer::SetSharedMaterial(MaterialPtr m) {
    if (sharedMaterials.empty())
        sharedMaterials.push_back(std::move(m));
    else
        sharedMaterials.front() = std::move(m);
}

// Makes every non-null slot private to this renderer and returns the list, so the caller can
// change a material without affecting other users of it. The copies are written back into
// sharedMaterials, which means sharedMaterial() returns the copy afterwards.
const std::vector<MaterialPtr>& Renderer::materials() {
    // Keeps one remembered copy per slot. Shortening the material list also forgets the copies
    // beyond its end.
    _instances.resize(sharedMaterials.size());
    for (size_t i = 0; i < sharedMaterials.size(); ++i) {
        MaterialPtr& shared = sharedMaterials[i];
        // A slot that still holds its own copy is left alone, so repeated calls neither copy again
        // nor add a second " (Instance)". Assigning another material to the slot makes the two
        // differ, and the next call copies that one.
        if (!shared || shared == _instances[i]) continue;
        auto copy = std::make_shared<Material>(*shared);
        copy->name += " (Instance)";
        _instances[i] = copy;
        shared = std::move(copy);
    }
    return sharedMaterials;
}

MaterialPtr Renderer::material() {
    const auto& list = materials();
    return list.empty() ? nullptr : list.front();
}

Bounds Renderer::bounds() const { return {transform().position(), Vector3(0.f)}; }

// Same copy-on-access scheme as Renderer::materials(): the first call swaps the shared mesh for a
// private copy, and later calls return it until a different mesh is assigned. With no mesh at all,
// an empty one is created and counts as the private copy.
MeshPtr MeshFilter::mesh() {
    if (!sharedMesh) {
        sharedMesh = std::make_shared<Mesh>();
        _instance = sharedMesh;
    } else if (sharedMesh != _instance) {
        _instance = std::make_shared<Mesh>(*sharedMesh);
        sharedMesh = _instance;
    }
    return sharedMesh;
}

Bounds MeshRenderer::bounds() const {
    const auto* filter = GetComponent<MeshFilter>();
    // With no mesh to measure, falls back to a zero-size box at the object's position.
    if (!filter || !filter->sharedMesh) return Renderer::bounds();
    return TransformBounds(filter->sharedMesh->bounds, transform().localToWorldMatrix());
}

// --- Skinned renderer -------------------------------------------------------------------------

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
    int subCount = sharedMesh ? sharedMesh->subMeshCount() : 0;
    bool anyColors = sharedMesh && !sharedMesh->colors.empty();
    for (const auto& p : parts) {
        if (!p.mesh) continue;
        // The output needs a submesh for the highest index in use. A base mesh with 2 submeshes
        // and a part with materialIndex 3 give 4, of which index 2 stays empty unless another part
        // fills it.
        subCount = std::max(subCount, std::max(0, p.materialIndex) + 1);
        // One coloured source is enough to give the whole mesh colours. The others are filled with
        // white, since the colour list must stay as long as the vertex list.
        anyColors |= !p.mesh->colors.empty();
    }
    // Clearing keeps the capacity, so baking the same rig again allocates nothing.
    out.vertices.clear();
    out.normals.clear();
    out.uv.clear();
    out.colors.clear();
    out.subMeshes.resize(static_cast<size_t>(subCount));
    for (auto& s : out.subMeshes) s.clear();

    auto append = [&](const Mesh& m, const Matrix4x4& mat, int targetSub) {
        // Indices in the source count from its own first vertex, so they are shifted by what is
        // already in the output: with 24 vertices present, triangle 0, 1, 2 becomes 24, 25, 26. It
        // must be read before the loop appends.
        const int32_t base = static_cast<int32_t>(out.vertices.size());
        const int32_t count = static_cast<int32_t>(m.vertices.size());
        // Normals need the inverse transpose to stay perpendicular to the surface under uneven
        // scale; the plain matrix would tilt them.
        const glm::mat3 normalMat = glm::transpose(glm::inverse(glm::mat3(mat)));
        // A negative determinant means the transform mirrors the mesh, which reverses the winding.
        // Swapping two corners of each triangle below turns it back.
        const bool mirrored = glm::determinant(glm::mat3(mat)) < 0.f;
        // An attribute list counts only if it matches the vertices one to one; otherwise defaults
        // are written, so the output lists stay parallel.
        const bool hasNormals = m.normals.size() == m.vertices.size();
        const bool hasUv = m.uv.size() == m.vertices.size();
        const bool hasColors = m.colors.size() == m.vertices.size();
        for (int32_t i = 0; i < count; ++i) {
            out.vertices.push_back(Vector3(mat * Vector4(m.vertices[i], 1.f)));
            out.normals.push_back(hasNormals ? Normalize(normalMat * m.normals[i]) : vec3::up);
            out.uv.push_back(hasUv ? m.uv[i] : Vector2(0.f));
            if (anyColors) out.colors.push_back(hasColors ? m.colors[i] : Color::White());
        }
        for (int s = 0; s < m.subMeshCount(); ++s) {
            // A target of -1 keeps the source's own submesh numbers. Any other target gathers all
            // of the source's submeshes into that one.
            auto& dst = out.subMeshes[static_cast<size_t>(targetSub < 0 ? s : targetSub)];
            const auto& src = m.subMeshes[s];
            for (size_t i = 0; i + 2 < src.size(); i += 3) {
                int32_t a = src[i], b = src[i + 1], c = src[i + 2];
                // Checked before the shift, because an index past this mesh would otherwise land
                // on vertices of the next one. The loop condition also drops an incomplete
                // triangle at the end.
                if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
                if (mirrored) std::swap(b, c);
                dst.push_back(base + a);
                dst.push_back(base + b);
                dst.push_back(base + c);
            }
        }
    };

    if (sharedMesh) append(*sharedMesh, Matrix4x4(1.f), -1);
    const Matrix4x4 toLocal = transform().worldToLocalMatrix();
    for (const auto& p : parts) {
        if (!p.mesh) continue;
        const Transform* bone = p.bone.get();
        const Matrix4x4 boneToWorld =
            bone ? bone->localToWorldMatrix() : transform().localToWorldMatrix();
        // Read from right to left: the part's own placement within the bone, then bone to world,
        // then world into this renderer's space.
        append(*p.mesh, toLocal * boneToWorld * TRS(p.position, p.rotation, p.scale),
               std::max(0, p.materialIndex));
    }
    out.RecalculateBounds();
}

// World-space box around the base mesh and each part that has a mesh, using the same part
// placement as BakeMesh but without the step back to local space. It works from the meshes' stored
// bounds, so no baking is needed.
Bounds SkinnedMeshRenderer::bounds() const {
    bool any = false;
    Bounds b;
    auto add = [&](const Bounds& part) {
        if (!any) {
            // The first box replaces b outright. Encapsulating it into a default box could stretch
            // the result to cover a point that belongs to no mesh.
            b = part;
            any = true;
        } else {
            b.Encapsulate(part.min());
            b.Encapsulate(part.max());
        }
    };
    if (sharedMesh) add(TransformBounds(sharedMesh->bounds, transform().localToWorldMatrix()));
    for (const auto& p : parts) {
        if (!p.mesh) continue;
        const Transform* bone = p.bone.get();
        const Matrix4x4 boneToWorld =
            bone ? bone->localToWorldMatrix() : transform().localToWorldMatrix();
        add(TransformBounds(p.mesh->bounds, boneToWorld * TRS(p.position, p.rotation, p.scale)));
    }
    return any ? b : Renderer::bounds();
}

}  // namespace platform
