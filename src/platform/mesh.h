// Mesh data: positions, normals, uvs and sub-meshes (one index list per material), with bounds.
// GL-free: the renderer uploads whatever it finds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/math.h"

namespace platform {

struct Bounds {
    Vector3 center{0.f};
    Vector3 extents{0.f};  // half size
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.f; }
    void Encapsulate(const Vector3& p);
    bool Contains(const Vector3& p) const;
    static Bounds FromMinMax(const Vector3& mn, const Vector3& mx) {
        return {(mn + mx) * 0.5f, (mx - mn) * 0.5f};
    }
};

class Mesh;

// One mesh placed for Mesh::CombineMeshes: which of its sub-meshes (-1: every one of them) and
// where it goes.
struct CombineInstance {
    const Mesh* mesh = nullptr;
    int subMeshIndex = 0;
    Matrix4x4 transform{1.f};
};

class Mesh {
public:
    std::string name;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<Color> colors;                    // optional, per vertex
    // Triangle lists, one per material; cross(b - a, c - a) points out of a triangle's front.
    std::vector<std::vector<int32_t>> subMeshes;
    Bounds bounds;

    int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
    // All triangles of every sub-mesh, in order.
    std::vector<int32_t> triangles() const;
    void SetTriangles(std::vector<int32_t> tris, int subMesh);
    void Clear();
    // Positions, uvs and normals sized to `count` (no colours), reusing their storage: for
    // builders that fill every vertex in one pass.
    void ResizeVertices(size_t count) {
        vertices.resize(count);
        uv.resize(count);
        normals.resize(count);
        colors.clear();
    }
    // Smooth normals from the triangles (area weighted), unit length.
    void RecalculateNormals();
    void RecalculateBounds();
    size_t indexCount() const;

    // Keeps the first `count` sub-meshes, adding empty ones as needed.
    void SetSubMeshCount(int count);
    // The vertex range a sub-mesh's triangles use: first vertex and count (0, 0 when empty).
    std::pair<int, int> SubMeshVertexRange(int subMesh) const;
    // Replaces the contents with the instances' meshes moved by their transforms (when
    // `useMatrices`). Merged: every triangle in one sub-mesh; otherwise one sub-mesh per instance
    // and chosen sub-mesh, in order. A mirroring transform keeps the triangles facing out.
    void CombineMeshes(const std::vector<CombineInstance>& instances, bool mergeSubMeshes = true,
                       bool useMatrices = true);
};

using MeshPtr = std::shared_ptr<Mesh>;

}  // namespace platform
