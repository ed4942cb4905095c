// Mesh helpers: triangles, normals and bounds.
#include "platform/mesh.h"

#include <algorithm>

namespace platform {

// Edits an indexed triangle mesh and derives data from it: each sub-mesh holds its own index list
// into the shared vertex arrays. SetTriangles stores indices unchecked, so RecalculateNormals and
// CombineMeshes skip triangles that point outside the vertices. Editing leaves normals and bounds
// stale until the Recalculate methods run, though CombineMeshes finishes by refreshing the bounds
// itself. Boxes are stored as center and half size, so box operations convert to corners first.
void Bounds::Encapsulate(const Vector3& p) {
    Vector3 mn = glm::min(min(), p), mx = glm::max(max(), p);
    *this = FromMinMax(mn, mx);
}

bool Bounds::Contains(const Vector3& p) const {
    Vector3 mn = min(), mx = max();
    // The faces count as inside, so a box with zero extents still contains its center.
    return p.x >= mn.x && p.y >= mn.y && p.z >= mn.z && p.x <= mx.x && p.y <= mx.y && p.z <= mx.z;
}

std::vector<int32_t> Mesh::triangles() const {
    std::vector<int32_t> out;
    out.reserve(indexCount());
    for (auto& s : subMeshes) out.insert(out.end(), s.begin(), s.end());
    return out;
}

void Mesh::SetTriangles(std::vector<int32_t> tris, int subMesh) {
    if (subMesh < 0) return;
    // Gaps are filled with empty lists: setting sub-mesh 3 on a mesh that has one also creates 1
    // and 2.
    if (static_cast<size_t>(subMesh) >= subMeshes.size()) subMeshes.resize(subMesh + 1);
    subMeshes[subMesh] = std::move(tris);
}

// The name survives.
void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    uv.clear();
    colors.clear();
    subMeshes.clear();
    bounds = {};
}

size_t Mesh::indexCount() const {
    size_t n = 0;
    for (auto& s : subMeshes) n += s.size();
    return n;
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3(0.f));
    for (auto& s : subMeshes)
        for (size_t i = 0; i + 2 < s.size(); i += 3) {
            const int a = s[i], b = s[i + 1], c = s[i + 2];
            if (a < 0 || b < 0 || c < 0 || a >= (int)vertices.size() || b >= (int)vertices.size() ||
                c >= (int)vertices.size())
                continue;
            // The cross product is left unnormalised because its length is twice the area: legs of
            // 2 and 3 at a right angle add a vector of length 6, so larger faces weigh more.
            Vector3 n = Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
    for (auto& n : normals) {
        float m = glm::length(n);
        // Unused vertices and sums that cancel out have no direction; they get up instead of a
        // division by zero.
        n = m > 1e-12f ? n / m : Vector3(0.f, 1.f, 0.f);
    }
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = {};
        return;
    }
    // Starting from a real vertex keeps the origin out of the box: one vertex at (5, 5, 5) gives
    // that center and zero extents.
    Vector3 mn = vertices[0], mx = vertices[0];
    for (auto& v : vertices) {
        mn = glm::min(mn, v);
        mx = glm::max(mx, v);
    }
    bounds = Bounds::FromMinMax(mn, mx);
}

}  // namespace platform

namespace platform {

void Mesh::SetSubMeshCount(int count) { subMeshes.resize(static_cast<size_t>(std::max(0, count))); }

std::pair<int, int> Mesh::SubMeshVertexRange(int subMesh) const {
    if (subMesh < 0 || subMesh >= subMeshCount() || subMeshes[subMesh].empty()) return {0, 0};
    const auto& s = subMeshes[subMesh];
    const auto [mn, mx] = std::minmax_element(s.begin(), s.end());
    // Indices 2, 9, 5 give {2, 8}; the range also spans vertices between them that the sub-mesh
    // doesn't use.
    return {*mn, *mx - *mn + 1};
}

void Mesh::CombineMeshes(const std::vector<CombineInstance>& instances, bool mergeSubMeshes,
                         bool useMatrices) {
    // Count first so every array is sized once.
    size_t vertexCount = 0, groups = 0;
    bool anyNormals = false, anyUv = false, anyColors = false;
    for (const auto& ci : instances) {
        // Both passes must skip the same instances, or the group count no longer matches the lists
        // filled below.
        if (!ci.mesh || ci.mesh == this) continue;
        vertexCount += ci.mesh->vertices.size();
        // A specific index counts as one group even when out of range, which leaves an empty
        // sub-mesh and keeps later ones in position.
        groups += ci.subMeshIndex < 0 ? ci.mesh->subMeshes.size() : 1;
        // One instance with a complete array is enough to emit that attribute; the others are
        // padded so the arrays stay parallel. Empty meshes would match trivially at 0 == 0, so
        // they don't count.
        anyNormals |= ci.mesh->normals.size() == ci.mesh->vertices.size() && !ci.mesh->vertices.empty();
        anyUv |= ci.mesh->uv.size() == ci.mesh->vertices.size() && !ci.mesh->vertices.empty();
        anyColors |= ci.mesh->colors.size() == ci.mesh->vertices.size() && !ci.mesh->vertices.empty();
    }
    std::vector<Vector3> v, n;
    std::vector<Vector2> t;
    std::vector<Color> c;
    std::vector<std::vector<int32_t>> subs(mergeSubMeshes ? (groups ? 1 : 0) : groups);
    v.reserve(vertexCount);
    if (anyNormals) n.reserve(vertexCount);
    if (anyUv) t.reserve(vertexCount);
    if (anyColors) c.reserve(vertexCount);

    size_t group = 0;
    for (const auto& ci : instances) {
        if (!ci.mesh || ci.mesh == this) continue;
        const Mesh& m = *ci.mesh;
        // Taken before this mesh's vertices are appended: after a 4-vertex mesh, index 2 becomes
        // 6.
        const int32_t base = static_cast<int32_t>(v.size());
        const Matrix4x4 mat = useMatrices ? ci.transform : Matrix4x4(1.f);
        // The inverse transpose keeps normals perpendicular under uneven scale: stretching x by 2
        // halves a normal's x before normalising.
        const glm::mat3 normalMat = glm::transpose(glm::inverse(glm::mat3(mat)));
        const bool mirrored = glm::determinant(glm::mat3(mat)) < 0.f;
        for (const auto& p : m.vertices) v.push_back(Vector3(mat * Vector4(p, 1.f)));
        if (anyNormals) {
            if (m.normals.size() == m.vertices.size())
                for (const auto& q : m.normals) n.push_back(Normalize(normalMat * q));
            else
                n.insert(n.end(), m.vertices.size(), vec3::up);
        }
        if (anyUv) {
            if (m.uv.size() == m.vertices.size())
                t.insert(t.end(), m.uv.begin(), m.uv.end());
            else
                t.insert(t.end(), m.vertices.size(), Vector2(0.f));
        }
        if (anyColors) {
            if (m.colors.size() == m.vertices.size())
                c.insert(c.end(), m.colors.begin(), m.colors.end());
            else
                c.insert(c.end(), m.vertices.size(), Color::White());
        }
        auto append = [&](const std::vector<int32_t>& src, std::vector<int32_t>& dst) {
            const int32_t count = static_cast<int32_t>(m.vertices.size());
            for (size_t i = 0; i + 2 < src.size(); i += 3) {
                int32_t a = src[i], b = src[i + 1], d = src[i + 2];
                // Checked against this mesh's own count, since a bad index plus base could land on
                // another instance's vertices.
                if (a < 0 || b < 0 || d < 0 || a >= count || b >= count || d >= count) continue;
                // Mirroring reverses the winding, so swapping two corners restores the front.
                if (mirrored) std::swap(b, d);
                dst.push_back(base + a);
                dst.push_back(base + b);
                dst.push_back(base + d);
            }
        };
        if (ci.subMeshIndex < 0) {
            for (const auto& s : m.subMeshes) append(s, subs[mergeSubMeshes ? 0 : group++]);
        } else {
            static const std::vector<int32_t> kNone;
            const auto& s = ci.subMeshIndex < m.subMeshCount() ? m.subMeshes[ci.subMeshIndex] : kNone;
            append(s, subs[mergeSubMeshes ? 0 : group++]);
        }
    }
    // Results replace the old contents only after every instance has been read.
    vertices = std::move(v);
    normals = std::move(n);
    uv = std::move(t);
    colors = std::move(c);
    subMeshes = std::move(subs);
    RecalculateBounds();
}

}  // namespace platform
