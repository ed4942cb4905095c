// Slicing game objects: the two pieces made into objects of their own, placed where the
// original stood.
#include "platform/mesh_slicer.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace platform {

// --- objects ----------------------------------------------------------------------------------

SlicedPieces MeshSlicer::SliceToObjects(Engine& engine, const Transform& placement,
                                        const Mesh& mesh, const std::vector<MaterialPtr>& materials,
                                        const Vector3& point, const Vector3& normal,
                                        const TextureRegion& region, MaterialPtr crossSection,
                                        const std::string& name) {
    // The plane in the mesh's own space, in double: points by the inverse of the object's whole
    // world matrix, normals by its transpose (so scale and shear keep the plane a plane).
    const glm::dmat4 toWorld(placement.localToWorldMatrix());
    // The point gets w = 1 so the translation applies to it. The normal needs no inverse: with x
    // doubled, a world normal (1, 0, 0) becomes (2, 0, 0), and Cut normalises it.
    const glm::dvec3 localPoint(glm::inverse(toWorld) * glm::dvec4(glm::dvec3(point), 1.0));
    const glm::dvec3 localNormal = glm::transpose(glm::dmat3(toWorld)) * glm::dvec3(normal);
    // Cut leaves its result in the slicer's members, which Emit reads next, so no other slice may
    // run on this slicer between the two. A refused cut returns before any object is created.
    if (!Cut(mesh, localPoint, localNormal, region)) return {};
    auto upper = std::make_shared<Mesh>();
    auto lower = std::make_shared<Mesh>();
    Emit(mesh, *upper, *lower);

    // The pieces are placed by the object's position, rotation and (lossy) scale. A scaled parent
    // above a turned child shears the mesh, which no placement holds: what the placement misses
    // of the world matrix is baked into the pieces' vertices, so they are drawn where the object
    // was.
    const Vector3 position = placement.position();
    const Quaternion rotation = placement.rotation();
    const Vector3 scale = placement.lossyScale();
    const glm::dmat4 placed = glm::translate(glm::dmat4(1.0), glm::dvec3(position)) *
                              glm::dmat4(glm::mat4_cast(glm::dquat(rotation))) *
                              glm::scale(glm::dmat4(1.0), glm::dvec3(scale));
    // Chosen so that placed * rest equals the world matrix: applying rest to the vertices first
    // and the placement after it lands them where the original drew them.
    const glm::dmat4 rest = glm::inverse(placed) * toWorld;
    const glm::dmat3 restLinear(rest);
    const glm::dvec3 restShift(rest[3]);
    // The largest departure of the linear part from the identity. A pure translation, rotation and
    // scale gives about 0, while a leftover shear of 0.2 gives 0.2 and is baked.
    double off = 0.0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            off = std::max(off, std::abs(restLinear[c][r] - (c == r ? 1.0 : 0.0)));
    // The tolerated shift grows with the mesh: extents of length 10 allow 1e-4.
    const double meshSize = glm::length(glm::dvec3(mesh.bounds.extents)) + 1e-30;
    const double det = glm::determinant(restLinear);
    // A zero scale makes the inverse non-finite, and the determinant test then keeps such values
    // out of the vertices. A mirroring remainder is not baked either, as it would reverse the
    // triangles' winding.
    if ((off > 1e-5 || glm::length(restShift) > 1e-5 * meshSize) && std::isfinite(det) &&
        det > 0.0) {
        // Normals take the inverse transpose so they stay perpendicular to sheared faces.
        const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(restLinear));
        for (Mesh* m : {upper.get(), lower.get()}) {
            for (Vector3& v : m->vertices) v = Vector3(restLinear * glm::dvec3(v) + restShift);
            for (Vector3& nv : m->normals)
                nv = Vector3(glm::normalize(normalMatrix * glm::dvec3(nv)));
            m->RecalculateBounds();
        }
    }

    // One material per submesh, in order, with the last one repeated when there are too few: three
    // submeshes and materials A, B give A, B, B. With none at all the entries are null.
    std::vector<MaterialPtr> list;
    list.reserve(static_cast<size_t>(_subMeshCount) + 1);
    for (int s = 0; s < _subMeshCount; ++s)
        list.push_back(static_cast<size_t>(s) < materials.size()
                           ? materials[s]
                           : (materials.empty() ? nullptr : materials.back()));
    // Must come last, because Emit puts the cut face in the submesh after the mesh's own.
    list.push_back(std::move(crossSection));

    auto make = [&](MeshPtr m, const char* suffix) -> GameObject* {
        GameObject& g = engine.CreateGameObject(name + suffix);
        g.transform().SetPositionAndRotation(position, rotation);
        g.transform().localScale = scale;
        g.AddComponent<MeshFilter>().sharedMesh = std::move(m);
        g.AddComponent<MeshRenderer>().sharedMaterials = list;
        return &g;
    };
    SlicedPieces pieces;
    pieces.upperHull = make(std::move(upper), " (upper hull)");
    pieces.lowerHull = make(std::move(lower), " (lower hull)");
    return pieces;
}

SlicedPieces MeshSlicer::SliceInstantiate(GameObject& object, const Vector3& point,
                                          const Vector3& normal, MaterialPtr crossSection) {
    return SliceInstantiate(object, point, normal, TextureRegion{}, std::move(crossSection));
}

// Slices the object's MeshFilter mesh and returns empty pieces when there is none. The source
// object is left in place, so removing or hiding it is up to the caller.
SlicedPieces MeshSlicer::SliceInstantiate(GameObject& object, const Vector3& point,
                                          const Vector3& normal, const TextureRegion& region,
                                          MaterialPtr crossSection) {
    const auto* filter = object.GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh) return {};
    // Static and const so that the conditional below yields a reference in both cases instead of
    // copying the renderer's list.
    static const std::vector<MaterialPtr> kNoMaterials;
    const auto* renderer = object.GetComponent<MeshRenderer>();
    MeshSlicer& slicer = object.engine().Service<MeshSlicer>();
    return slicer.SliceToObjects(object.engine(), object.transform(), *filter->sharedMesh,
                                 renderer ? renderer->sharedMaterials : kNoMaterials, point, normal,
                                 region, std::move(crossSection), object.name);
}

// Slices the skinned mesh in its current pose, using the first skinned renderer found on the
// object or below it. The pieces are plain, unskinned meshes.
SlicedPieces MeshSlicer::SliceSkinnedInstantiate(GameObject& object, const Vector3& point,
                                                 const Vector3& normal, MaterialPtr crossSection) {
    const auto* skin = object.GetComponentInChildren<SkinnedMeshRenderer>();
    if (!skin) return {};
    MeshSlicer& slicer = object.engine().Service<MeshSlicer>();
    // The bake goes into a buffer the slicer reuses, overwritten by the next skinned slice. Emit
    // copies what the pieces need, so they don't depend on it.
    skin->BakeMesh(slicer._baked);
    // Placement comes from the renderer's transform, which may be a child's, while the pieces are
    // named after the object passed in.
    return slicer.SliceToObjects(object.engine(), skin->transform(), slicer._baked,
                                 skin->sharedMaterials, point, normal, TextureRegion{},
                                 std::move(crossSection), object.name);
}

}  // namespace platform
