// Curb builder: profile extraction from a two-sub-mesh profile mesh and the sweep along a path.
#include "track/curb_vertices.h"

#include <algorithm>
#include <cmath>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "track/path_vertex_frame.h"

namespace twinblade {

using platform::GameObject;
using platform::Mesh;
using platform::MeshFilter;
using platform::MeshRenderer;

namespace {

// Faces of profile meshes come from their triangles: the edge p -> a carries a face of sub-mesh
// s when some triangle of s holds both vertices.
void SetSubMesh(const std::vector<int32_t>& triangles, int s, int p, int a,
                std::vector<int>& twoDShapeSub, std::vector<bool>& uVIsUP) {
    // Looks up every occurrence of p in the index list and tests the triangle around it for a, in
    // either order. Each call appends exactly one entry to both output lists, found or not, which
    // keeps them the same length.
    for (size_t pos = 0; pos < triangles.size(); ++pos) {
        if (triangles[pos] != p) continue;
        // Indices come in threes, so this rounds down to the start of the triangle: position 7
        // gives 6, and entries 6, 7 and 8 are searched.
        const size_t first = pos - pos % 3;
        for (size_t k = first; k < first + 3 && k < triangles.size(); ++k) {
            if (triangles[k] == a) {
                twoDShapeSub.push_back(s);
                uVIsUP.push_back(true);
                return;
            }
        }
    }
    // No triangle holds both vertices, so the slot is still filled, with -1 for "no face";
    // skipping it would shift the faces of all later points.
    twoDShapeSub.push_back(-1);
    uVIsUP.push_back(false);
}

bool HasProfile(const std::shared_ptr<const ProTwoDShape>& shape) {
    return shape && !shape->Vertices.empty();
}

}  // namespace

const VertexPath* CurbVertices::path() const {
    Path* holder = pathCreator.get();
    return holder ? holder->path() : nullptr;
}

// Walks each sub-mesh's vertex range and keeps points, indices, faces and flips as parallel lists.
// A run of three kept points yields two SetSubMesh entries plus the closing -1, so three of each.
ProTwoDShape CurbVertices::CreateTwoDShapeBySubMesh(const Mesh& a_mesh) {
    std::vector<Vector3> points;
    std::vector<int> twoDShapeIndex;
    std::vector<int> twoDShapeSub;
    std::vector<bool> uVIsUP;
    points.reserve(a_mesh.vertices.size());
    twoDShapeIndex.reserve(a_mesh.vertices.size());
    twoDShapeSub.reserve(a_mesh.vertices.size());
    uVIsUP.reserve(a_mesh.vertices.size());
    // Both limits start at 0, so the width always includes the origin: points with x from 2 to 5
    // give a width of 5, not 3.
    float xmin = 0.f, xmax = 0.f;
    const int vertexCount = static_cast<int>(a_mesh.vertices.size());

    for (int s = 0; s < a_mesh.subMeshCount(); ++s) {
        const std::vector<int32_t>& triangles = a_mesh.subMeshes[static_cast<size_t>(s)];
        const auto [firstVertex, count] = a_mesh.SubMeshVertexRange(s);
        int previous = -1;
        for (int a = firstVertex; a < firstVertex + count && a < vertexCount; ++a) {
            const Vector3& v = a_mesh.vertices[static_cast<size_t>(a)];
            // A skipped vertex leaves `previous` alone, so the front points on either side of it
            // are still tested for a common triangle.
            if (v.z < 0.f) continue;  // the back face of the profile mesh
            points.push_back(v);
            twoDShapeIndex.push_back(a);
            xmin = std::min(xmin, v.x);
            xmax = std::max(xmax, v.x);
            // The entry belongs to `previous`, not to the point just added: the face lists run one
            // behind the points until the run is closed below.
            if (previous >= 0) SetSubMesh(triangles, s, previous, a, twoDShapeSub, uVIsUP);
            previous = a;
        }
        // The last point of a run starts no face: runs of different sub-meshes stay apart.
        if (previous >= 0) {
            twoDShapeSub.push_back(-1);
            uVIsUP.push_back(false);
        }
    }
    return ProTwoDShape(std::move(points), std::move(twoDShapeIndex), std::move(twoDShapeSub),
                        std::move(uVIsUP), std::abs(xmin - xmax), xmin - xmax);
}

// Without a profile mesh the cached profile stays as it is. The sweep builds a profile only when
// it has none with points, so a mesh assigned later takes effect through this call.
void CurbVertices::OnValidateCreateTwoDShape() {
    if (_curbMesh)
        curbMeshTowDShap =
            std::make_shared<const ProTwoDShape>(CreateTwoDShapeBySubMesh(*_curbMesh));
}

// Writes by index instead of growing the mesh: `vertices` and `uv` must already hold indexBase + n
// * s entries. Point j of ring i lands at indexBase + i * s + j, the layout the triangle indices
// rely on.
void CurbVertices::CreateCubrVertices(const VertexPath& path, const ProTwoDShape& shape,
                                      float sideWays, int indexBase, float sideWalkWidht,
                                      float offcetY, Mesh& mesh) const {
    const int n = path.NumPoints();
    const size_t s = shape.Vertices.size();
    size_t out = static_cast<size_t>(indexBase);
    const MathUtility::Placement placement = path.CurrentPlacement();
    for (int i = 0; i < n; ++i) {
        const PathVertexFrame f = PathVertexFrame::At(path, placement, i);
        const Vector3& nm = f.right;
        const Vector3& up = f.up;
        // The ring's origin: the path point, lifted along the road's own up direction and shifted
        // along its right, so the offsets follow banking and slopes.
        const Vector3 base = f.point + up * offcetY + nm * sideWays;
        const float v = path.times[static_cast<size_t>(i)];
        float u = 0.f;
        for (size_t j = 0; j < s; ++j) {
            const Vector3& q = shape.Vertices[j];
            // u follows the unscaled profile: one unit per 20 profile units, from 0 on every ring.
            if (j > 0) {
                const Vector3& prev = shape.Vertices[j - 1];
                // Only x and y count towards the length; a step of (3, 4) is 5 long and adds 0.25
                // to u.
                u += std::hypot(q.x - prev.x, q.y - prev.y) / 20.f;
            }
            // Positive profile x runs against the frame's right vector, and only x is scaled. With
            // a width factor of 3, the point (2, 1) lands 6 units opposite to right and 1 unit up.
            mesh.vertices[out] = base - nm * (q.x * sideWalkWidht) + up * q.y;
            mesh.uv[out] = platform::Vector2(u, v);
            ++out;
        }
    }
}

// Creates a new object on each call and leaves earlier ones in place. The object is returned even
// when nothing could be swept; its mesh then has no vertices.
GameObject* CurbVertices::CreateReadVerticesV2(float sideWalkWidht, float /*sideWalkHeight*/,
                                               float offcetY) {
    GameObject& curbs = gameObject().engine().CreateGameObject("Curbs");
    MeshFilter* filter = curbs.GetComponent<MeshFilter>();
    if (!filter) filter = &curbs.AddComponent<MeshFilter>();
    MeshRenderer* renderer = curbs.GetComponent<MeshRenderer>();
    if (!renderer) renderer = &curbs.AddComponent<MeshRenderer>();
    // The vertices are computed from the path's current placement, so the object itself must add
    // no offset or rotation.
    curbs.transform().SetPositionAndRotation(Vector3(0.f), platform::kIdentity);

    if (!HasProfile(curbMeshTowDShap) && _curbMesh) OnValidateCreateTwoDShape();

    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Curbs";
    mesh->SetSubMeshCount(2);
    const VertexPath* p = path();
    // Only a missing profile is reported; a missing path or one without points leaves the mesh
    // empty without a message.
    if (!HasProfile(curbMeshTowDShap)) {
        platform::Log::Warning("CurbVertices on '" + gameObject().name +
                               "': no profile mesh, the curbs stay empty");
    } else if (p && p->NumPoints() > 0) {
        const ProTwoDShape& shape = *curbMeshTowDShap;
        const int s = static_cast<int>(shape.Vertices.size());
        const int n = p->NumPoints();
        const size_t vertexCount = static_cast<size_t>(s) * static_cast<size_t>(n);
        mesh->vertices.resize(vertexCount);
        mesh->uv.resize(vertexCount);
        CreateCubrVertices(*p, shape, 0.f, 0, sideWalkWidht, offcetY, *mesh);

        // Count the faces of one ring first, so each list is sized once.
        auto subMeshOf = [&](int k) {
            return k < static_cast<int>(shape.SubMeshIndex.size()) ? shape.SubMeshIndex[k] : -1;
        };
        // Counts indices, not faces: each face is a quad of two triangles, hence 6. Any sub-mesh
        // other than 1 is counted under the first list, matching the choice made in the loop
        // below.
        size_t perRing[2] = {0, 0};
        for (int k = 0; k < s; ++k)
            if (const int sub = subMeshOf(k); sub != -1) perRing[sub == 1 ? 1 : 0] += 6;
        std::vector<int32_t>& curbTriangles = mesh->subMeshes[0];
        std::vector<int32_t>& curbSideTriangles = mesh->subMeshes[1];
        curbTriangles.reserve(perRing[0] * static_cast<size_t>(n - 1));
        curbSideTriangles.reserve(perRing[1] * static_cast<size_t>(n - 1));
        // Stops one ring short, because each quad reaches into the next ring at q + s. With 4
        // points and 3 rings, q runs from 0 to 7, and the last face, at q = 6, ends on vertex 11
        // of 12. A single ring gives no faces.
        for (int q = 0; q < s * n - s; ++q) {
            const int k = q % s;
            const int sub = subMeshOf(k);
            // The profile's last point must carry -1: there q + 1 would already be the first point
            // of the next ring.
            if (sub == -1) continue;
            std::vector<int32_t>& list = sub == 1 ? curbSideTriangles : curbTriangles;
            const bool flip = k < static_cast<int>(shape.FlipUv.size()) && shape.FlipUv[k];
            // Both branches cover the same quad with opposite winding, which turns the visible
            // side over. For q = 0 and s = 4 this one gives 5, 4, 0 and 1, 5, 0. Profiles built by
            // CreateTwoDShapeBySubMesh set the flag on every face.
            if (flip) {
                list.insert(list.end(), {q + s + 1, q + s, q, q + 1, q + s + 1, q});
            } else {
                list.insert(list.end(), {q, q + s, q + s + 1, q, q + s + 1, q + 1});
            }
        }
    }
    // Needs the finished triangle lists, so it comes after the sweep.
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    curbsMesh = mesh;
    // The filter and `curbsMesh` share one mesh, so a change made through either shows in both.
    filter->sharedMesh = mesh;
    // The order matches the sub-meshes: the first material draws list 0, the second list 1.
    renderer->sharedMaterials = {_curbMaterial, _curbMaterial2};
    return &curbs;
}

// Being a member, it can take the addresses of the private mesh and material fields, which the
// registration lambda below could not do itself.
template <class T>
void CurbVertices::BindFields(platform::Fields<T>& f) {
    f.template Field<platform::Ref<Path>>("pathCreator", &T::pathCreator);
    f.template Field<float>("width", &T::width);
    f.template Field<bool>("flipUv", &T::flipUv);
    f.template Field<platform::MeshPtr>("_curbMesh", &T::_curbMesh);
    f.template Field<platform::MaterialPtr>("_curbMaterial", &T::_curbMaterial);
    f.template Field<platform::MaterialPtr>("_curbMaterial2", &T::_curbMaterial2);
    f.template Field<bool>("showUv", &T::showUv);
}

namespace {
const bool kRegistered = platform::RegisterComponent<CurbVertices>(
    "CurbVertices", [](platform::Fields<CurbVertices>& f) { CurbVertices::BindFields(f); });
}  // namespace

}  // namespace twinblade
