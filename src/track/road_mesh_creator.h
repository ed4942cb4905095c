// The road mesh builder: turns a sampled path into the visible and solid road (a slab with top,
// underside and sides, or a curb road swept by the curb builder), raised sidewalks, flat verge
// strips, their colliders, the finish object and the placement of the level's start and end
// markers. Vertices are in world coordinates; the meshes are rebuilt in place on every build.
#pragma once

#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "track/curb_vertices.h"
#include "track/path_scene_tool.h"

namespace twinblade {

class RoadMeshCreator : public PathSceneTool {
  public:
    // Names of the child objects that hold the meshes.
    static constexpr const char* kRoadHolderName = "Road Mesh Holder";
    static constexpr const char* kSideWalkHolderName = "Road Mesh sideWalk";
    static constexpr const char* kGazonHolderName = "Road Mesh Gazon";
    // The finish object stands this far before the end of the road.
    static constexpr float kFinalPathObjDistance = 50.f;
    // The most path vertices a road is built along: the sidewalks, the biggest collider (12
    // triangles per segment and 8 for the caps), then still fit in one mesh collider. A longer
    // path logs an error and builds nothing. Content paths stay below it (BezierPath limits).
    static constexpr int kMaxPathVertices = 170000;

    float roadWidth = 0.4f;  // half width of the slab; full width of the curb road and sidewalks
    Vector3 offsetP{0.f};    // added to every generated vertex
    bool planXZ = false;     // extend the slab's bottom down to planXZpositionY
    float planXZpositionY = 0.f;
    bool roadByCurbVertice = false;  // the curb builder makes the road instead of the slab
    float thickness = 0.15f;
    bool flattenSurface = false;              // no effect
    platform::MaterialPtr roadMaterial;       // top and sides
    platform::MaterialPtr undersideMaterial;  // underside
    float textureTilingParDistance = 1.f;     // texture repeats per unit of road length
    float textureTilingParHeight = 1.f;       // no effect
    bool flipSide = false;                    // reverse the winding of the slab
    bool flipNormal = false;                  // negate the slab's normals
    bool useCollider = false;                 // flat collider under the curb road
    Vector3 colliderOffser{0.f};
    // A flat floor on the slab's top (as wide as the flat collider): a mesh collider on the road
    // holder, which goes on the "Road" layer. The runner's ragdoll lands on it; nothing else
    // meets it.
    bool ragdollFloor = true;
    bool useSidewalk = false;
    bool sideWalkByCurbVertice = false;  // the curb road brings its own sidewalks
    bool sidewalkUseCollider = true;
    float sideWalkWidht = 0.4f;
    float sideWalkHeight = 0.4f;
    float sidWalkOffsetY = 0.1f;
    platform::MaterialPtr walkSideMaterial;
    bool useGazon = false;
    bool gazonUseCollider = true;
    float gazonWidht = 0.4f;
    float gazonWidhtOffsetY = 0.1f;
    platform::MaterialPtr gazonMaterial;
    bool addFinalPathObj = false;
    bool closeOnEnd = false;
    bool closeOnStart = false;

    // Base builder: builds along the authored path holder when there is one.
    void PathUpdated() override;
    // One complete build along `path()`.
    void Initialized();

    // The slab (top and caps, underside, sides as sub-meshes 0, 1, 2) along `p` into `mesh`.
    void CreateRoadMesh(const VertexPath& p, platform::Mesh& mesh);
    // Both sidewalks with their end caps, one sub-mesh.
    void CreateSideWalkRoadMesh2(const VertexPath& p, platform::Mesh& mesh) const;
    // Both verge strips, one sub-mesh.
    void CreateGazonRoadMesh(const VertexPath& p, platform::Mesh& mesh) const;

    // The road holder's renderer (the slab's or the curb road's).
    platform::MeshRenderer* meshRoadRenderer() const;
    // What shows the sidewalks: `_cube`'s renderer when they come with the curb road.
    platform::Renderer* meshHolderWalkRenderer() const;
    // The first renderer of the finish object copy or its children.
    platform::Renderer* meshFinalPathObRenderer() const;

    // Scene-set references.
    const platform::Ref<platform::GameObject>& generatorFinalPathOb() const {
        return _generatorFinalPathOb;
    }
    void SetGeneratorFinalPathOb(platform::Ref<platform::GameObject> t) {
        _generatorFinalPathOb = t;
    }
    const platform::Ref<CurbVertices>& curbVertices() const { return _curbVertices; }
    void SetCurbVertices(platform::Ref<CurbVertices> c) { _curbVertices = c; }
    const platform::Ref<platform::GameObject>& cube() const { return _cube; }
    void SetCube(platform::Ref<platform::GameObject> c) { _cube = c; }

    // What the last build made.
    platform::GameObject* gObjPathFinal() const { return _gObjPathFinal.get(); }
    platform::GameObject* meshHolder() const { return _meshHolder.get(); }
    platform::GameObject* meshHolderWalk() const { return _meshHolderWalk.get(); }
    platform::GameObject* objGazon() const { return _objGazon.get(); }
    const platform::MeshPtr& mesh() const { return _mesh.mesh; }
    const platform::MeshPtr& meshWalk() const { return _meshWalk.mesh; }
    const platform::MeshPtr& meshGazon() const { return _meshGazon.mesh; }
    float pathHeight() const { return _pathHeight; }

    template <class T>
    static void BindFields(platform::Fields<T>& f);

  private:
    // A mesh this builder made. A copied builder makes its own on its first build instead of
    // rebuilding the original's in place.
    struct BuiltMesh {
        platform::MeshPtr mesh;
        BuiltMesh() = default;
        BuiltMesh(const BuiltMesh&) {}
        BuiltMesh& operator=(const BuiltMesh&) { return *this; }
    };

    void PrepareHolder(const char* name, platform::Ref<platform::GameObject>& holder,
                       platform::Ref<platform::MeshFilter>& filter,
                       platform::Ref<platform::MeshRenderer>& renderer, BuiltMesh& mesh);
    void AssignSlabMaterials(float length);
    void CreateCurbRoad(float length);
    void CreateFlatCollider(const VertexPath& p);
    void CreateRagdollFloor(const VertexPath& p);
    // Two vertices per path vertex, across the road and sidewalks, moved by `offset`.
    platform::MeshPtr FlatMesh(const VertexPath& p, const Vector3& offset, const char* name) const;
    void PlaceFinalPathObj(const VertexPath& p);
    void PlaceLevelMarkers(const VertexPath& p);
    // One copy of `source` with its main texture repeating along the road, for `renderer`.
    void AssignSingleMaterial(platform::MeshRenderer& renderer, const platform::MaterialPtr& source,
                              float length) const;
    // The holder's mesh collider (added when missing) takes `mesh` as its shape.
    static void UseMeshCollider(platform::GameObject& holder, const platform::MeshPtr& mesh);

    platform::Ref<platform::GameObject> _generatorFinalPathOb;  // finish object template
    platform::Ref<platform::GameObject> _gObjPathFinal;         // its copy
    platform::Ref<platform::GameObject> _meshHolder;
    platform::Ref<platform::MeshFilter> _meshFilter;
    platform::Ref<platform::MeshRenderer> _meshRenderer;
    BuiltMesh _mesh;
    platform::Ref<platform::GameObject> _meshHolderWalk;
    platform::Ref<platform::MeshFilter> _meshFilterWalk;
    platform::Ref<platform::MeshRenderer> _meshRendererWalk;
    BuiltMesh _meshWalk;
    platform::Ref<platform::GameObject> _objGazon;
    platform::Ref<platform::MeshFilter> _meshFilterGazon;
    platform::Ref<platform::MeshRenderer> _meshRendererGazon;
    BuiltMesh _meshGazon;
    float _pathHeight = 0.f;  // height span of the last slab; informative only
    platform::Ref<CurbVertices> _curbVertices;
    platform::Ref<platform::GameObject> _cube;
};

}  // namespace twinblade
