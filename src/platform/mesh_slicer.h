// The mesh slicer: splits an object's mesh (or a skinned mesh in its current pose) by a world
// plane into an upper and a lower piece, each closed again by a cross-section painted with a
// given material. Cuts happen inside trigger notifications, so a slice touches only reused
// scratch buffers and allocates nothing but the two output meshes and their objects.
//
//   auto pieces = MeshSlicer::SliceInstantiate(*target, point, normal, cutMaterial);
//   if (!pieces) return;          // the plane missed: nothing was made
//   pieces.upperHull->AddComponent<...>();
#pragma once

#include <cstdint>
#include <vector>

#include "platform/loop.h"
#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace platform {

// Part of the cross-section texture that the cut faces show, in texture coordinates: the faces'
// bounding rectangle in the plane maps onto it. (0, 0) to (1, 1) is the whole texture.
struct TextureRegion {
    float startX = 0.f, startY = 0.f, endX = 1.f, endY = 1.f;
};

// The two pieces of a slice: new root objects placed where the sliced object was, each with a
// MeshFilter and a MeshRenderer. Both null when the plane missed. A piece takes the object's world
// position, rotation and lossy scale; where the object's world matrix holds more than that (a
// shear, from a parent scaled unevenly above a turned child), the rest of the matrix is baked into
// the piece's vertices and normals, so the pieces lie exactly on their sides of the world plane
// whatever the hierarchy. Otherwise the pieces' meshes are in the sliced mesh's own space.
struct SlicedPieces {
    GameObject* upperHull = nullptr;  // on the side the plane's normal points to
    GameObject* lowerHull = nullptr;

    explicit operator bool() const { return upperHull && lowerHull; }
    size_t size() const { return *this ? 2 : 0; }
    GameObject* operator[](size_t i) const { return i == 0 ? upperHull : lowerHull; }
};

class MeshSlicer : public EngineService {
  public:
    MeshSlicer();

    // Slices the object's own MeshFilter mesh by a world plane (a point and a normal). Each piece
    // keeps the object's MeshRenderer materials, one per sub-mesh, plus `crossSection` on one more
    // sub-mesh that holds the cut faces. Nothing is made, and the object is left alone, when the
    // plane misses (or only touches) the mesh or the object has no mesh.
    static SlicedPieces SliceInstantiate(GameObject& object, const Vector3& point,
                                         const Vector3& normal, MaterialPtr crossSection);
    // The same, the cut faces showing `region` of the cross-section material's texture.
    static SlicedPieces SliceInstantiate(GameObject& object, const Vector3& point,
                                         const Vector3& normal, const TextureRegion& region,
                                         MaterialPtr crossSection);
    // Slices the first SkinnedMeshRenderer of the object or its children in its current pose; the
    // pieces sit where that renderer's object is and keep its materials.
    static SlicedPieces SliceSkinnedInstantiate(GameObject& object, const Vector3& point,
                                                const Vector3& normal, MaterialPtr crossSection);

    // The geometry alone, in the mesh's own space: `upper` and `lower` get sub-mesh k for the
    // input's sub-mesh k and one last sub-mesh with the cut faces (uvs spanning `region`). False,
    // with both outputs untouched, when the plane does not cross the mesh. Vertices within a
    // millionth of the mesh's size of the plane count as on it, wherever the mesh sits.
    bool Slice(const Mesh& mesh, const Vector3& point, const Vector3& normal,
               const TextureRegion& region, Mesh& upper, Mesh& lower);
    bool Slice(const Mesh& mesh, const Vector3& point, const Vector3& normal, Mesh& upper,
               Mesh& lower) {
        return Slice(mesh, point, normal, TextureRegion{}, upper, lower);
    }

    // Slices `mesh`, drawn by `placement` with `materials`, into two new objects.
    SlicedPieces SliceToObjects(Engine& engine, const Transform& placement, const Mesh& mesh,
                                const std::vector<MaterialPtr>& materials, const Vector3& point,
                                const Vector3& normal, const TextureRegion& region,
                                MaterialPtr crossSection, const std::string& name);

  private:
    struct Intersection {
        int32_t a, b;  // the edge's ends, ordered by position so shared edges agree bit for bit
        float t;       // from a to b
        Vector3 position;
        int32_t vertex[2] = {-1, -1};  // in the upper and the lower piece
        int32_t cap = -1;
    };
    // One piece being gathered. Buffers only grow, so after the first slices of a size nothing is
    // allocated or cleared: counts say how much of them is in use.
    struct Piece {
        int side = 0;                 // 0 upper, 1 lower
        std::vector<int32_t> map;     // input vertex -> piece vertex, -1 while unused
        std::vector<int32_t> source;  // piece vertex -> input vertex (>= 0) or ~intersection
        size_t sourceCount = 0;
        std::vector<std::vector<int32_t>> tris;  // per sub-mesh
        std::vector<size_t> trisCount;

        int32_t Vertex(int32_t v) {
            int32_t& m = map[static_cast<size_t>(v)];
            if (m < 0) {
                m = static_cast<int32_t>(sourceCount);
                source[sourceCount++] = v;
            }
            return m;
        }
        int32_t Vertex(Intersection& x, int32_t k) {
            int32_t& m = x.vertex[side];
            if (m < 0) {
                m = static_cast<int32_t>(sourceCount);
                source[sourceCount++] = ~k;
            }
            return m;
        }
        void Triangle(int sub, int32_t a, int32_t b, int32_t c) {
            int32_t* t =
                tris[static_cast<size_t>(sub)].data() + trisCount[static_cast<size_t>(sub)];
            t[0] = a;
            t[1] = b;
            t[2] = c;
            trisCount[static_cast<size_t>(sub)] += 3;
        }
    };
    struct HashSlot {
        uint64_t key = 0;
        uint32_t stamp = 0;
        int32_t value = 0;
    };
    struct CapEdge {
        int32_t from, to;
    };
    // Outline points left out of the triangulation between two corners, fanned back in after.
    struct Fan {
        int32_t to, start, count, next;  // next: the corner's next fan, -1 for none
    };
    struct FanSpan {
        const int32_t* at = nullptr;
        int count = 0, step = 1;
    };

    bool Cut(const Mesh& mesh, const glm::dvec3& point, const glm::dvec3& normal,
             const TextureRegion& region);
    void Emit(const Mesh& mesh, Mesh& upper, Mesh& lower) const;

    Vector3 OnPlane(const glm::dvec3& p) const;
    int32_t IntersectionOf(const Mesh& mesh, int32_t a, int32_t b);
    int32_t CapPoint(const Vector3& p);
    int32_t CapOfVertex(const Mesh& mesh, int32_t v);
    void AddCapEdge(int32_t from, int32_t to) { _edges.push_back({from, to}); }

    void BuildLoops();
    void TriangulateLoops();
    bool Straight(int32_t a, int32_t b, int32_t c) const;
    void SimplifyLoops();
    FanSpan FanOf(int32_t a, int32_t b) const;
    void Expand(int32_t a, int32_t b, int32_t c, FanSpan ab, FanSpan bc, FanSpan ca);
    void Unflatten();
    void EarClip(const int32_t* ids, int n);
    void BridgeHole(int hole, size_t firstPending);
    bool InRow(const glm::dvec2& x, const glm::dvec2& p, const glm::dvec2& q) const;
    bool OnLine(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) const;
    bool IntoCorner(const glm::dvec2& a, const glm::dvec2& x, const glm::dvec2& b,
                    const glm::dvec2& p) const;
    bool IntoOutline(size_t m, const glm::dvec2& p) const;
    bool Blocked(const glm::dvec2& p, int32_t pId, const glm::dvec2& q, int32_t qId,
                 size_t firstPending) const;

    static int32_t* Find(std::vector<HashSlot>& table, uint32_t stamp, uint64_t key, bool& found);
    void Grow(std::vector<HashSlot>& table, uint32_t stamp);

    // Per-slice state, kept between slices so their storage is reused.
    glm::dvec3 _planeNormal{0.0}, _origin{0.0};  // the plane in the mesh's space
    double _planeOffset = 0.0;
    double _hair = 0.0;  // how far off a line points of it may lie, in the plane
    Vector3 _normal{0.f};
    TextureRegion _region;
    std::vector<double> _distance;
    std::vector<int8_t> _side;
    std::vector<int32_t> _capOfVertex;
    Piece _upper, _lower;
    std::vector<Intersection> _intersections;
    int _subMeshCount = 0;
    std::vector<HashSlot> _edgeTable, _pointTable;
    uint32_t _stamp = 0;
    size_t _edgeTableUsed = 0, _pointTableUsed = 0;
    std::vector<Vector3> _capPoints;
    std::vector<CapEdge> _edges;
    std::vector<std::pair<uint64_t, int32_t>> _edgeOrder;
    std::vector<uint8_t> _edgeAlive;
    std::vector<int32_t> _outStart, _outEdges;
    std::vector<int32_t> _chain, _loopPoints, _loopStart;
    std::vector<glm::dvec2> _flat;  // cap points in the plane's axes
    std::vector<double> _loopArea;
    std::vector<int32_t> _polygon, _holes, _holeOwner, _ownHoles;
    std::vector<std::pair<double, int32_t>> _candidates, _holeOrder;
    std::vector<int32_t> _prev, _next;
    std::vector<uint8_t> _convex;
    std::vector<uint8_t> _idCount, _shared;
    std::vector<int32_t> _occurrences;
    std::vector<int32_t> _simplePoints, _simpleStart;
    std::vector<int32_t> _fanHead, _fanPoints;
    std::vector<Fan> _fans;
    std::vector<int32_t> _rawTris, _capTris;
    std::vector<int32_t> _capRemap, _capUsed;
    Mesh _baked;  // the skinned pose being sliced
};

}  // namespace platform
