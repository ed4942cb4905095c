// The curb builder: a road with raised curbs made by sweeping a cross-section along a sampled
// path. The cross-section is read from a small authored profile mesh with two sub-meshes (the
// faces of the first and of the second material).
#pragma once

#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "track/path.h"
#include "track/vertex_path.h"

namespace twinblade {

// A cross-section: its points in profile-mesh coordinates (x across the road, y up) and, per
// point k, the face running from point k to point k + 1 (its sub-mesh, or -1 for none, and its
// winding).
class ProTwoDShape {
  public:
    std::vector<Vector3> Vertices;
    std::vector<int> VerticesIndex;  // profile-mesh vertex each point came from
    std::vector<int> SubMeshIndex;
    std::vector<bool> FlipUv;
    float ShapeWidth = 0.f;  // |xmin - xmax|, both taken together with 0
    float Center = 0.f;      // kept as built (xmin - xmax); nothing reads it

    ProTwoDShape() = default;
    ProTwoDShape(std::vector<Vector3> vertices, std::vector<int> verticesIndex,
                 std::vector<int> subMeshIndex, std::vector<bool> flipUv, float shapeWidth,
                 float center)
        : Vertices(std::move(vertices)),
          VerticesIndex(std::move(verticesIndex)),
          SubMeshIndex(std::move(subMeshIndex)),
          FlipUv(std::move(flipUv)),
          ShapeWidth(shapeWidth),
          Center(center) {}
};

class CurbVertices : public platform::Component {
  public:
    platform::Ref<Path> pathCreator;  // holder of the path to sweep
    float width = 1.f;                // not read by the sweep
    bool flipUv = false;              // set by the road builder; not read by the sweep
    platform::MeshPtr curbsMesh;      // the mesh of the last sweep
    bool showUv = false;              // authoring display switch
    // The profile, built from the profile mesh on first use and kept.
    std::shared_ptr<const ProTwoDShape> curbMeshTowDShap;

    platform::MeshPtr CurbMesh() const { return _curbMesh; }
    void CurbMesh(platform::MeshPtr mesh) { _curbMesh = std::move(mesh); }
    platform::MaterialPtr CurbMaterial() const { return _curbMaterial; }
    void CurbMaterial(platform::MaterialPtr material) { _curbMaterial = std::move(material); }
    platform::MaterialPtr CurbMaterial2() const { return _curbMaterial2; }
    void CurbMaterial2(platform::MaterialPtr material) { _curbMaterial2 = std::move(material); }

    // The sampled path of `pathCreator`, or null.
    const VertexPath* path() const;

    // Sweeps the profile along `path` into a new root object "Curbs" and returns it.
    // `sideWalkWidht` scales the profile across the road, `offcetY` lifts it along the road's up
    // direction; `sideWalkHeight` is accepted for the callers' sake and not used.
    platform::GameObject* CreateReadVerticesV2(float sideWalkWidht, float sideWalkHeight,
                                               float offcetY);
    // The profile of a profile mesh: its z >= 0 vertices, sub-mesh by sub-mesh in vertex order;
    // two successive points get a face when they share a triangle of their sub-mesh.
    static ProTwoDShape CreateTwoDShapeBySubMesh(const platform::Mesh& a_mesh);
    // Rebuilds the cached profile from the profile mesh (an authoring action).
    void OnValidateCreateTwoDShape();

    template <class T>
    static void BindFields(platform::Fields<T>& f);

  private:
    // Appends ring after ring of profile points (and their texture coordinates) to the mesh.
    void CreateCubrVertices(const VertexPath& path, const ProTwoDShape& shape, float sideWays,
                            int indexBase, float sideWalkWidht, float offcetY,
                            platform::Mesh& mesh) const;

    platform::MeshPtr _curbMesh;
    platform::MaterialPtr _curbMaterial;
    platform::MaterialPtr _curbMaterial2;
};

}  // namespace twinblade
