// Mesh helpers: triangles, normals and bounds.
#include "platform/mesh.h"

namespace platform {

void Bounds::Encapsulate(const Vector3& p) {
    Vector3 mn = glm::min(min(), p), mx = glm::max(max(), p);
    *this = FromMinMax(mn, mx);
}

bool Bounds::Contains(const Vector3& p) const {
    Vector3 mn = min(), mx = max();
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
    if (static_cast<size_t>(subMesh) >= subMeshes.size()) subMeshes.resize(subMesh + 1);
    subMeshes[subMesh] = std::move(tris);
}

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
            Vector3 n = Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
    for (auto& n : normals) {
        float m = glm::length(n);
        n = m > 1e-12f ? n / m : Vector3(0.f, 1.f, 0.f);
    }
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = {};
        return;
    }
    Vector3 mn = vertices[0], mx = vertices[0];
    for (auto& v : vertices) {
        mn = glm::min(mn, v);
        mx = glm::max(mx, v);
    }
    bounds = Bounds::FromMinMax(mn, mx);
}

}  // namespace platform
