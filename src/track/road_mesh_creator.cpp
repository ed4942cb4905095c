// Road mesh builder: the slab, sidewalks, verges, colliders, finish object and level markers,
// and the content bindings of both builders.
#include "track/road_mesh_creator.h"

#include <algorithm>
#include <cmath>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "track/path_follower.h"
#include "track/path_vertex_frame.h"
#include "track/road_mesh_creator_vertex_path.h"

namespace twinblade {

using platform::GameObject;
using platform::Material;
using platform::MaterialPtr;
using platform::Mesh;
using platform::MeshCollider;
using platform::MeshFilter;
using platform::MeshPtr;
using platform::MeshRenderer;
using platform::Ref;
using platform::Vector2;

namespace {

// Each segment gives the two sidewalks 2 * 18 indices, which is 12 triangles, and their four end
// caps add 2 triangles each, hence the 8. Changing kSideWalkMap or the caps means changing this
// sum too.
static_assert(12 * static_cast<size_t>(RoadMeshCreator::kMaxPathVertices - 1) + 8 <=
                  platform::MeshCollider::kMaxTriangles,
              "the sidewalks of the longest road must fit in one mesh collider");

// Index maps of one path segment over the 8 vertices of a ring and the next ring.
constexpr int kTopMap[6] = {0, 8, 1, 1, 8, 9};
// Indices 0 to 7 belong to the segment's own ring and 8 to 15 to the next one. The sides use only
// the copies 4 to 7 (and 12 to 15), whose normals point sideways: the first two triangles are the
// left side, the last two the right.
constexpr int kSideMap[12] = {4, 6, 14, 12, 4, 14, 5, 15, 7, 13, 15, 5};
// The top's 6 indices followed by the 12 of the sides, all in one submesh. A sidewalk has no
// underside, so ring vertices 2 and 3 belong to no face.
constexpr int kSideWalkMap[18] = {0, 8, 1, 1, 8, 9, 4, 6, 14, 12, 4, 14, 5, 15, 7, 13, 15, 5};
// For flat strips with two vertices per ring: 0 and 1 are this ring's left and right, 2 and 3 the
// next ring's.
constexpr int kStripMap[6] = {0, 2, 1, 1, 2, 3};

// The per-ring normals of the slab and the sidewalks: top, bottom, then the side copies.
void RingNormals(Vector3* n, const Vector3& up, const Vector3& right) {
    // The order must match the corner order of the rings: even slots lie on the left, odd ones on
    // the right. Slots 4 to 7 repeat the positions of 0 to 3 but carry sideways normals, which
    // keeps the edge between top and side sharp.
    n[0] = up;
    n[1] = up;
    n[2] = -up;
    n[3] = -up;
    n[4] = -right;
    n[5] = right;
    n[6] = -right;
    n[7] = right;
}

// Each road gets its own material, so setting the tiling for one road's length leaves the source
// material unchanged. A null source gives null.
MaterialPtr CopyOf(const MaterialPtr& m) {
    return m ? std::make_shared<Material>(*m) : nullptr;
}

}  // namespace

// Without a path holder a rebuild request does nothing, and what was built before stays.
void RoadMeshCreator::PathUpdated() {
    if (pathCreator) Initialized();
}

// Builds everything that is switched on, in a fixed order. The road comes first because the
// colliders and the finish object attach to _meshHolder, which the road step sets.
void RoadMeshCreator::Initialized() {
    platform::Log::Info("init");
    const VertexPath* p = path();
    if (!p || p->NumPoints() == 0) return;  // nothing to build along yet
    // Tested before any holder is touched, so a path that is too long leaves the earlier road as
    // it was. The limit is the one the collider size check at the top of the file relies on.
    if (p->NumPoints() > kMaxPathVertices) {
        platform::Log::Error("RoadMeshCreator on '" + gameObject().name + "': the path has " +
                             std::to_string(p->NumPoints()) + " vertices, more than a road is " +
                             "built along (" + std::to_string(kMaxPathVertices) +
                             "); no road is built");
        return;
    }
    const float length = p->length;

    // The two kinds of road take their collider from different switches: useCollider counts only
    // for the curb road, ragdollFloor only for the slab. Both end in a flat mesh from FlatMesh,
    // not in the visible one.
    if (roadByCurbVertice) {
        CreateCurbRoad(length);
        if (useCollider) CreateFlatCollider(*p);
    } else {
        PrepareHolder(kRoadHolderName, _meshHolder, _meshFilter, _meshRenderer, _mesh);
        CreateRoadMesh(*p, *_mesh.mesh);
        AssignSlabMaterials(length);
        if (ragdollFloor) CreateRagdollFloor(*p);
    }

    if (addFinalPathObj) PlaceFinalPathObj(*p);
    PlaceLevelMarkers(*p);

    if (useSidewalk && !sideWalkByCurbVertice) {
        PrepareHolder(kSideWalkHolderName, _meshHolderWalk, _meshFilterWalk, _meshRendererWalk,
                      _meshWalk);
        CreateSideWalkRoadMesh2(*p, *_meshWalk.mesh);
        AssignSingleMaterial(*_meshRendererWalk, walkSideMaterial, length);
        if (sidewalkUseCollider) UseMeshCollider(*_meshHolderWalk, _meshWalk.mesh);
    }
    if (useGazon) {
        PrepareHolder(kGazonHolderName, _objGazon, _meshFilterGazon, _meshRendererGazon,
                      _meshGazon);
        CreateGazonRoadMesh(*p, *_meshGazon.mesh);
        AssignSingleMaterial(*_meshRendererGazon, gazonMaterial, length);
        if (gazonUseCollider) UseMeshCollider(*_objGazon, _meshGazon.mesh);
    }
}

// Makes sure a holder object, its filter, its renderer and its mesh exist and belong together. It
// keeps the known holder, else adopts a child of that name, else creates one, so repeated builds
// refill the same object instead of piling up new ones.
void RoadMeshCreator::PrepareHolder(const char* name, Ref<GameObject>& holder,
                                    Ref<MeshFilter>& filter, Ref<MeshRenderer>& renderer,
                                    BuiltMesh& mesh) {
    platform::Engine& engine = gameObject().engine();
    // A holder already on its way out (a level being cleared) is not built into.
    if (holder && engine.IsDestroyPending(*holder)) holder.Reset();
    if (!holder) {
        platform::Transform* child = transform().Find(name);
        if (child && !engine.IsDestroyPending(child->gameObject()))
            holder = Ref<GameObject>(&child->gameObject());
        else
            holder = Ref<GameObject>(&engine.CreateGameObject(name, &transform()));
    }
    GameObject& g = *holder;
    // Vertices are in world coordinates: the holder sits at the world origin, unscaled.
    g.transform().SetPositionAndRotation(Vector3(0.f), platform::kIdentity);
    g.transform().localScale = Vector3(1.f);
    // A reference may still point at a component of an earlier holder, so it is kept only when it
    // sits on the current one. Otherwise the mesh would be handed to the wrong object.
    if (!filter || &filter->gameObject() != &g) {
        MeshFilter* f = g.GetComponent<MeshFilter>();
        filter = Ref<MeshFilter>(f ? f : &g.AddComponent<MeshFilter>());
    }
    if (!renderer || &renderer->gameObject() != &g) {
        MeshRenderer* r = g.GetComponent<MeshRenderer>();
        renderer = Ref<MeshRenderer>(r ? r : &g.AddComponent<MeshRenderer>());
    }
    // The mesh object lives on between builds and is refilled in place, so a collider that shares
    // it has to be refreshed after each build, as UseMeshCollider does.
    if (!mesh.mesh) {
        mesh.mesh = std::make_shared<Mesh>();
        mesh.mesh->name = name;
    }
    filter->sharedMesh = mesh.mesh;
}

// Fills the slab as one ring of 8 vertices per path vertex plus 8 for the caps. A path of 3
// vertices has 2 segments and gives 32 vertices, 24 top indices (12 of them cap slots), 12 for the
// underside and 24 for the sides.
void RoadMeshCreator::CreateRoadMesh(const VertexPath& p, Mesh& mesh) {
    const int n = p.NumPoints();
    const int vertexCount = 8 * n + 8;
    // This is the reach to each side of the centre line, so a roadWidth of 3 makes a slab 6 wide.
    // The flat collider, the sidewalks and the verges measure from roadWidth * 0.5 instead.
    const float w = std::abs(roadWidth);
    const int segments = std::max(n - 1, 0);

    // Sized once; a rebuild of the same length reuses the storage.
    mesh.ResizeVertices(static_cast<size_t>(vertexCount));
    // The submesh order is top with caps, underside, sides. AssignSlabMaterials lists its
    // materials in the same order, so the two must change together.
    mesh.SetSubMeshCount(3);
    std::vector<int32_t>& top = mesh.subMeshes[0];
    std::vector<int32_t>& under = mesh.subMeshes[1];
    std::vector<int32_t>& sides = mesh.subMeshes[2];
    // assign rather than resize, because the mesh is reused: indices left from an earlier build
    // are wiped, and the slots of an open end really hold 0.
    top.assign(static_cast<size_t>(6 * segments + 12), 0);  // 12 slots at the end for the caps
    under.assign(static_cast<size_t>(6 * segments), 0);
    sides.assign(static_cast<size_t>(12 * segments), 0);

    int topMap[6], sideMap[12];
    std::copy(std::begin(kTopMap), std::end(kTopMap), topMap);
    std::copy(std::begin(kSideMap), std::end(kSideMap), sideMap);
    // Swapping the first and third index of a triangle reverses its winding: 0, 8, 1 becomes 1, 8,
    // 0. The underside is derived from topMap below, so it turns with the top.
    if (flipSide) {
        for (int j = 0; j < 6; j += 3) std::swap(topMap[j], topMap[j + 2]);
        for (int j = 0; j < 12; j += 3) std::swap(sideMap[j], sideMap[j + 2]);
    }

    // The four corners of the cross-section at a vertex: top left, top right, bottom left,
    // bottom right (the bottom reaching down to the ground height with planXZ).
    auto corners = [&](const PathVertexFrame& f, Vector3* out) {
        const Vector3 a = f.point - f.right * w + offsetP;
        const Vector3 b = f.point + f.right * w + offsetP;
        out[0] = a;
        out[1] = b;
        out[2] = a - f.up * thickness;
        out[3] = b - f.up * thickness;
        // The bottom only ever moves down. With planXZpositionY at 0, a bottom corner at height 4
        // drops to 0 while one at -2 stays at -2.
        if (planXZ) {
            out[2].y = std::min(planXZpositionY, out[2].y);
            out[3].y = std::min(planXZpositionY, out[3].y);
        }
    };
    // This changes the normals alone; the winding of the faces follows flipSide.
    const float normalSign = flipNormal ? -1.f : 1.f;
    const MathUtility::Placement placement = p.CurrentPlacement();

    // One pass over the path: the ring of vertex i, then the faces of segment i.
    float minY = 0.f, maxY = 0.f;
    for (int i = 0; i < n; ++i) {
        const PathVertexFrame f = PathVertexFrame::At(p, placement, i);
        const int b = 8 * i;
        Vector3* v = &mesh.vertices[static_cast<size_t>(b)];
        corners(f, v);
        std::copy(v, v + 4, v + 4);  // the side copies, shaded flat on their own
        const float t = p.times[static_cast<size_t>(i)];
        Vector2* uv = &mesh.uv[static_cast<size_t>(b)];
        uv[0] = Vector2(0.f, t);
        uv[1] = Vector2(1.f, t);
        uv[2] = Vector2(0.f, t);
        uv[3] = Vector2(1.f, t);
        // On the sides the texture runs from 0 at the top edge to 1 at the bottom edge and does
        // not advance along the road.
        uv[4] = Vector2(0.f, 0.f);
        uv[5] = Vector2(0.f, 0.f);
        uv[6] = Vector2(0.f, 1.f);
        uv[7] = Vector2(0.f, 1.f);
        RingNormals(&mesh.normals[static_cast<size_t>(b)], f.up * normalSign, f.right * normalSign);
        // The range starts from the first real corner. Starting from 0 would count the ground in:
        // a road between heights 10 and 14 would measure 14 instead of 4.
        if (i == 0) minY = maxY = v[0].y;
        for (int k = 0; k < 4; ++k) {
            minY = std::min(minY, v[k].y);
            maxY = std::max(maxY, v[k].y);
        }
        // The last ring has no next ring to join, so it adds vertices but no faces.
        if (i < segments) {
            for (int j = 0; j < 6; ++j) {
                // For segment 1 (b = 8) without flipSide the top gets 8, 16, 9, 9, 16, 17 and the
                // underside 19, 18, 11, 11, 18, 10. Segment indices stay below 8 * n, so these
                // faces never touch the cap vertices.
                top[static_cast<size_t>(6 * i + j)] = (b + topMap[j]) % vertexCount;
                // The underside takes the top's order reversed, so it faces down.
                under[static_cast<size_t>(6 * i + j)] = (b + 2 + topMap[5 - j]) % vertexCount;
            }
            for (int j = 0; j < 12; ++j)
                sides[static_cast<size_t>(12 * i + j)] = (b + sideMap[j]) % vertexCount;
        }
    }
    // The height covers the whole slab, with its thickness and any drop made by planXZ, and not
    // just the climb of the path.
    _pathHeight = maxY - minY;

    // End caps go into the 8 spare vertices and the 12 spare top slots. The cap vertices are
    // always placed (an open end leaves them unused, so the bounds stay those of the road); the
    // slots of an open end stay degenerate (all 0).
    const int capBase = 8 * n;
    const size_t capSlots = static_cast<size_t>(6 * segments);
    const Vector2 capUv[4] = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}};
    for (int end = 0; end < 2; ++end) {
        const int c = capBase + 4 * end;
        const PathVertexFrame f = PathVertexFrame::At(p, placement, end == 0 ? 0 : n - 1);
        corners(f, &mesh.vertices[static_cast<size_t>(c)]);
        // The start cap looks back against the direction of travel and the end cap looks forward
        // along it, so both face out of the slab. They need their own vertices because the ring
        // normals point up, down or sideways.
        const Vector3 facing = (end == 0 ? -f.tangent : f.tangent) * normalSign;
        for (int k = 0; k < 4; ++k) {
            mesh.normals[static_cast<size_t>(c + k)] = facing;
            mesh.uv[static_cast<size_t>(c + k)] = capUv[k];
        }
    }
    // flipSide turns the caps round with the rest of the slab, so a closed slab stays one
    // consistently wound surface.
    auto putCap = [&](int c0, int c1, int c2, int c3, int c4, int c5, size_t slot) {
        int tris[6] = {c0, c1, c2, c3, c4, c5};
        if (flipSide) {
            std::swap(tris[0], tris[2]);
            std::swap(tris[3], tris[5]);
        }
        std::copy(std::begin(tris), std::end(tris), top.begin() + static_cast<long>(slot));
    };
    if (closeOnStart) {
        const int c = capBase;
        putCap(c, c + 1, c + 2, c + 1, c + 3, c + 2, capSlots);
    }
    if (closeOnEnd) {
        const int c = capBase + 4;
        // The end cap winds the opposite way from the start cap, since the two are seen from
        // opposite sides. Its 6 indices follow the start cap's slots even when the start is open.
        putCap(c, c + 2, c + 1, c + 1, c + 2, c + 3, capSlots + 6);
    }

    mesh.RecalculateBounds();
}

void RoadMeshCreator::AssignSlabMaterials(float length) {
    // Without both materials the renderer keeps what it had.
    if (!roadMaterial || !undersideMaterial || !_meshRenderer) return;
    MaterialPtr road = CopyOf(roadMaterial);
    MaterialPtr under = CopyOf(undersideMaterial);
    // The texture's v follows the path's time, so the scale grows with the length to keep each
    // repeat equally long on the ground. A length of 200 with textureTilingParDistance at 0.1
    // gives a scale of 20.
    road->mainTextureScale = Vector2(1.f, length * textureTilingParDistance);
    // One material per submesh. The top and the sides share a single copy, so a change made to one
    // shows on the other.
    _meshRenderer->sharedMaterials = {road, under, road};
}

void RoadMeshCreator::AssignSingleMaterial(MeshRenderer& renderer, const MaterialPtr& source,
                                           float length) const {
    // Without a source material the renderer keeps what it had.
    if (!source) return;
    MaterialPtr copy = CopyOf(source);
    copy->mainTextureScale = Vector2(1.f, length * textureTilingParDistance);
    renderer.sharedMaterials = {copy};
}

// Reuses the collider already on the holder, so rebuilding does not add a second one.
void RoadMeshCreator::UseMeshCollider(GameObject& holder, const MeshPtr& mesh) {
    MeshCollider* c = holder.GetComponent<MeshCollider>();
    if (!c) c = &holder.AddComponent<MeshCollider>();
    c->sharedMesh = mesh;
    c->Refresh();  // the mesh may have been rebuilt in place
}

// Has the curb component build the road object, then adopts that object as _meshHolder. Without
// the component it only warns, and any earlier holder stays in place.
void RoadMeshCreator::CreateCurbRoad(float length) {
    CurbVertices* curb = _curbVertices.get();
    if (!curb) {
        platform::Log::Warning("RoadMeshCreator on '" + gameObject().name +
                               "': roadByCurbVertice is set without a CurbVertices");
        return;
    }
    MaterialPtr under = CopyOf(undersideMaterial);
    if (under) under->mainTextureScale.y = length * textureTilingParDistance;
    // The road surface keeps an unscaled copy: the profile's u/v already run along the road.
    curb->CurbMaterial(CopyOf(roadMaterial));
    curb->CurbMaterial2(under);
    curb->flipUv = flipSide;

    // The curb road comes as a new object on each build, unlike the slab, which is refilled. The
    // old one is removed at once, before its replacement is made.
    if (GameObject* old = _meshHolder.get()) {
        platform::DestroyImmediate(old);
        _meshHolder.Reset();
    }
    GameObject* curbs = curb->CreateReadVerticesV2(roadWidth * 0.5f, 10.f, -0.6f);
    curbs->transform().SetParent(&transform(), false);
    // Set after parenting, because the position is relative to this object. The holder references
    // are then pointed at the new object, which the collider and finish object steps read next.
    curbs->transform().localPosition = Vector3(offsetP.x, offsetP.y - 1.f, offsetP.z);
    _meshHolder = Ref<GameObject>(curbs);
    _meshFilter = Ref<MeshFilter>(curbs->GetComponent<MeshFilter>());
    _meshRenderer = Ref<MeshRenderer>(curbs->GetComponent<MeshRenderer>());
}

void RoadMeshCreator::CreateFlatCollider(const VertexPath& p) {
    GameObject* holder = _meshHolder.get();
    if (!holder) return;
    UseMeshCollider(*holder, FlatMesh(p, colliderOffser, "Road Collider"));
}

void RoadMeshCreator::CreateRagdollFloor(const VertexPath& p) {
    GameObject* road = _meshHolder.get();
    if (!road) return;
    // The layer is set on the road holder itself, so it applies to the visible slab as well as to
    // the floor collider it carries.
    road->layer = platform::Layers::NameToLayer("Road");
    UseMeshCollider(*road, FlatMesh(p, Vector3(0.f), "Ragdoll Floor"));
}

// Builds a new strip of two vertices per path vertex, with no thickness and no texture
// coordinates, for use as a collider. It follows the path's tilt and is shifted by offsetP plus
// the given offset.
MeshPtr RoadMeshCreator::FlatMesh(const VertexPath& p, const Vector3& offset,
                                  const char* name) const {
    const int n = p.NumPoints();
    const int vertexCount = 2 * n;
    const int segments = std::max(n - 1, 0);
    // Half the collider's width: the strip covers the road and both sidewalks, whether or not
    // sidewalks are built. A roadWidth of 5 with sideWalkWidht at 1.5 gives 4 to each side.
    const float k = sideWalkWidht + std::abs(roadWidth * 0.5f);
    auto mesh = std::make_shared<Mesh>();
    mesh->name = name;
    mesh->vertices.resize(static_cast<size_t>(vertexCount));
    mesh->normals.resize(static_cast<size_t>(vertexCount));
    mesh->SetSubMeshCount(1);
    std::vector<int32_t>& tris = mesh->subMeshes[0];
    tris.resize(static_cast<size_t>(6 * segments));
    const MathUtility::Placement placement = p.CurrentPlacement();
    for (int i = 0; i < n; ++i) {
        const PathVertexFrame f = PathVertexFrame::At(p, placement, i);
        const Vector3 pt = f.point + offsetP + offset;
        mesh->vertices[static_cast<size_t>(2 * i)] = pt - f.right * k;
        mesh->vertices[static_cast<size_t>(2 * i + 1)] = pt + f.right * k;
        mesh->normals[static_cast<size_t>(2 * i)] = f.up;
        mesh->normals[static_cast<size_t>(2 * i + 1)] = f.up;
        if (i < segments)
            for (int j = 0; j < 6; ++j)
                tris[static_cast<size_t>(6 * i + j)] = (2 * i + kStripMap[j]) % vertexCount;
    }
    mesh->RecalculateBounds();
    return mesh;
}

void RoadMeshCreator::PlaceFinalPathObj(const VertexPath& p) {
    // Measured back from the end of the road. On a road shorter than this distance the value is
    // negative, and the Loop instruction decides where the object lands.
    const float d = p.length - kFinalPathObjDistance;
    const Vector3 position = p.GetPointAtDistance(d, EndOfPathInstruction::Loop);
    const Quaternion rotation =
        RiderRotation(p.GetRotationAtDistance(d, EndOfPathInstruction::Loop));
    // Tested before the old copy is destroyed, so without a template an earlier finish object
    // stays.
    GameObject* source = _generatorFinalPathOb.get();
    if (!source) return;
    // One finish object per road: the previous build's copy goes.
    if (GameObject* old = _gObjPathFinal.get()) platform::Destroy(old);
    // As a child of the road holder the finish object belongs to the road it was placed for.
    // Without a holder it goes under this component's object.
    GameObject* parent = _meshHolder.get();
    GameObject& copy = platform::Instantiate(*source, position, rotation,
                                             parent ? &parent->transform() : &transform());
    _gObjPathFinal = Ref<GameObject>(&copy);
}

void RoadMeshCreator::PlaceLevelMarkers(const VertexPath& p) {
    platform::Engine& engine = gameObject().engine();
    const int n = p.NumPoints();
    // The marker is turned first and its forward axis read afterwards, so the order matters. The
    // direction is shared by all paths: the road built last sets it, and without a tagged marker
    // it keeps its earlier value.
    if (GameObject* end = engine.FindGameObjectWithTag("EndOfLevel")) {
        end->transform().SetPositionAndRotation(
            p.GetPoint(n - 1), RiderRotation(p.GetRotation(1.f, EndOfPathInstruction::Stop)));
        // Past its end every path now runs on along this road's final direction.
        VertexPath::endOfVertexPathDirection = end->transform().forward();
    }
    // The quarter turn is multiplied on the right, so it is about the marker's own up axis after
    // it has been aligned with the road. Both markers sit on the path itself, without offsetP.
    if (GameObject* start = engine.FindGameObjectWithTag("StartOfLevel")) {
        static const Quaternion kQuarterTurnUp = platform::AngleAxis(90.f, platform::vec3::up);
        start->transform().SetPositionAndRotation(
            p.GetPoint(0),
            RiderRotation(p.GetRotation(0.f, EndOfPathInstruction::Stop)) * kQuarterTurnUp);
    }
}

// Both sidewalks share one mesh: 8 * n vertices for the right one, 8 * n for the left one, then 4
// for each of the four caps. A path of 3 vertices gives 64 vertices and 96 indices.
void RoadMeshCreator::CreateSideWalkRoadMesh2(const VertexPath& p, Mesh& mesh) const {
    const int n = p.NumPoints();
    const int vertexCount = 16 * n + 16;
    const int segments = std::max(n - 1, 0);
    const float halfRoad = std::abs(roadWidth * 0.5f);
    // Lateral start of each sidewalk: the right one outwards from the road's edge, the left one
    // ending at the other edge.
    const float starts[2] = {halfRoad, -(sideWalkWidht + halfRoad)};
    // Heights are measured along the road's up axis. With a sideWalkHeight of 1 and no offset the
    // top lies at 0.99 and the bottom at -0.21, so the sides reach below the path and leave no gap
    // at the road's edge.
    const float h = sidWalkOffsetY + 0.99f * sideWalkHeight;
    const float drop = 1.2f * sideWalkHeight;

    mesh.ResizeVertices(static_cast<size_t>(vertexCount));
    mesh.SetSubMeshCount(1);
    std::vector<int32_t>& tris = mesh.subMeshes[0];
    // resize is enough here, because every slot is written below: each segment on both sides and
    // all four caps, which do not depend on closeOnStart or closeOnEnd.
    tris.resize(static_cast<size_t>(2 * 18 * segments + 4 * 6));

    // The cross-section of sidewalk `side` at a vertex: top inner, top outer, bottom inner,
    // bottom outer.
    auto section = [&](const PathVertexFrame& f, int side, Vector3* out) {
        // Both sections are laid out from left to right, so one index map and one set of normals
        // fits both. On the left sidewalk the first column is therefore the edge away from the
        // road and the second the one beside it.
        const Vector3 q = f.point + f.right * starts[side];
        out[0] = q + f.up * h + offsetP;
        out[1] = out[0] + f.right * sideWalkWidht;
        out[2] = out[0] - f.up * drop;
        out[3] = out[1] - f.up * drop;
    };

    // One pass over the path fills both sidewalks' blocks (the right one first in the arrays).
    const MathUtility::Placement placement = p.CurrentPlacement();
    const size_t trisPerSide = static_cast<size_t>(18 * segments);
    for (int i = 0; i < n; ++i) {
        const PathVertexFrame f = PathVertexFrame::At(p, placement, i);
        const float tm = p.times[static_cast<size_t>(i)];
        for (int side = 0; side < 2; ++side) {
            // The block of a side starts n rings in: with 3 path vertices the left sidewalk's
            // first ring is at 24.
            const int b = 8 * (side * n + i);
            Vector3* v = &mesh.vertices[static_cast<size_t>(b)];
            section(f, side, v);
            std::copy(v, v + 4, v + 4);
            Vector2* uv = &mesh.uv[static_cast<size_t>(b)];
            uv[0] = Vector2(0.f, tm);
            uv[1] = Vector2(1.f, tm);
            uv[2] = Vector2(0.f, 0.f);
            uv[3] = Vector2(0.f, 0.f);
            uv[4] = Vector2(1.f, tm);
            uv[5] = Vector2(0.f, tm);
            uv[6] = Vector2(0.f, tm);
            uv[7] = Vector2(1.f, tm);
            RingNormals(&mesh.normals[static_cast<size_t>(b)], f.up, f.right);
            if (i < segments) {
                // The index blocks are split by side as well. With 2 segments a side takes 36
                // indices, so segment 1 of the left sidewalk starts at 54.
                size_t t = static_cast<size_t>(side) * trisPerSide + static_cast<size_t>(18 * i);
                for (int m : kSideWalkMap) tris[t++] = (b + m) % vertexCount;
            }
        }
    }

    // End caps, the right sidewalk's first: start then end of each.
    size_t t = 2 * trisPerSide;
    // Cap vertices start after both sides' rings, and c moves on by 4 with each cap while t runs
    // on through the last 24 indices.
    int c = 16 * n;
    for (int side = 0; side < 2; ++side) {
        for (int end = 0; end < 2; ++end, c += 4) {
            const int i = end == 0 ? 0 : n - 1;
            const PathVertexFrame f = PathVertexFrame::At(p, placement, i);
            section(f, side, &mesh.vertices[static_cast<size_t>(c)]);
            const float tm = p.times[static_cast<size_t>(i)];
            const Vector2 uv[4] = {{0.f, tm}, {1.f, tm}, {0.f, 0.f}, {0.f, 0.f}};
            for (int k = 0; k < 4; ++k) {
                mesh.normals[static_cast<size_t>(c + k)] = end == 0 ? -f.tangent : f.tangent;
                mesh.uv[static_cast<size_t>(c + k)] = uv[k];
            }
            // The same two windings as the slab's caps, without the flipSide turn, which the
            // sidewalks do not take part in.
            const int start[6] = {c, c + 1, c + 2, c + 1, c + 3, c + 2};
            const int finish[6] = {c, c + 2, c + 1, c + 1, c + 2, c + 3};
            for (int k = 0; k < 6; ++k) tris[t++] = end == 0 ? start[k] : finish[k];
        }
    }
    mesh.RecalculateBounds();
}

// Lays a flat strip on each side of the road, outside the space of the sidewalks, with two
// vertices per ring and no caps or thickness.
void RoadMeshCreator::CreateGazonRoadMesh(const VertexPath& p, Mesh& mesh) const {
    const int n = p.NumPoints();
    const int vertexCount = 4 * n;
    const int segments = std::max(n - 1, 0);
    // The sidewalk's width counts even when none is built. With roadWidth 5, sideWalkWidht 1.5 and
    // gazonWidht 10 the right strip runs from 4 to 14 and the left one from -14 to -4.
    const float inner = std::abs(sideWalkWidht + roadWidth * 0.5f);
    const float starts[2] = {inner, -(gazonWidht + inner)};

    mesh.ResizeVertices(static_cast<size_t>(vertexCount));
    mesh.SetSubMeshCount(1);
    std::vector<int32_t>& tris = mesh.subMeshes[0];
    tris.resize(static_cast<size_t>(2 * 6 * segments));

    // One pass over the path fills both strips (the right one first in the arrays).
    const MathUtility::Placement placement = p.CurrentPlacement();
    for (int i = 0; i < n; ++i) {
        const PathVertexFrame f = PathVertexFrame::At(p, placement, i);
        const float tm = p.times[static_cast<size_t>(i)];
        for (int side = 0; side < 2; ++side) {
            const int b = 2 * (side * n + i);
            const Vector3 v0 =
                f.point + f.right * starts[side] + f.up * gazonWidhtOffsetY + offsetP;
            mesh.vertices[static_cast<size_t>(b)] = v0;
            mesh.vertices[static_cast<size_t>(b + 1)] = v0 + f.right * gazonWidht;
            mesh.uv[static_cast<size_t>(b)] = Vector2(0.f, tm);
            mesh.uv[static_cast<size_t>(b + 1)] = Vector2(1.f, tm);
            mesh.normals[static_cast<size_t>(b)] = f.up;
            mesh.normals[static_cast<size_t>(b + 1)] = f.up;
            if (i < segments) {
                // Vertices are grouped by n rings per side but indices by segments per side, one
                // fewer, so the two offsets must not be mixed up.
                size_t t = static_cast<size_t>(6 * (side * segments + i));
                for (int m : kStripMap) tris[t++] = (b + m) % vertexCount;
            }
        }
    }
    mesh.RecalculateBounds();
}

MeshRenderer* RoadMeshCreator::meshRoadRenderer() const {
    GameObject* holder = _meshHolder.get();
    return holder ? holder->GetComponent<MeshRenderer>() : nullptr;
}

// With sideWalkByCurbVertice this class builds no sidewalk mesh, so the renderer is looked up on
// _cube instead. The result is null when nothing is there.
platform::Renderer* RoadMeshCreator::meshHolderWalkRenderer() const {
    if (sideWalkByCurbVertice) {
        GameObject* cube = _cube.get();
        return cube ? cube->GetComponent<platform::Renderer>() : nullptr;
    }
    return _meshRendererWalk.get();
}

platform::Renderer* RoadMeshCreator::meshFinalPathObRenderer() const {
    GameObject* finish = _gObjPathFinal.get();
    return finish ? finish->GetComponentInChildren<platform::Renderer>(true) : nullptr;
}

// A template over the component type, so that both road builders share one field list while each
// binds members of its own type. The strings are the names content uses, odd spellings included,
// so renaming a member must leave its string alone.
template <class T>
void RoadMeshCreator::BindFields(platform::Fields<T>& f) {
    using platform::MaterialPtr;
    BindPathSceneToolFields(f);
    f.template Field<float>("roadWidth", &T::roadWidth);
    f.template Field<Vector3>("offsetP", &T::offsetP);
    f.template Field<bool>("planXZ", &T::planXZ);
    f.template Field<float>("planXZpositionY", &T::planXZpositionY);
    f.template Field<bool>("roadByCurbVertice", &T::roadByCurbVertice);
    f.template Field<float>("thickness", &T::thickness);
    f.template Field<bool>("flattenSurface", &T::flattenSurface);
    f.template Field<MaterialPtr>("roadMaterial", &T::roadMaterial);
    f.template Field<MaterialPtr>("undersideMaterial", &T::undersideMaterial);
    f.template Field<float>("textureTilingParDistance", &T::textureTilingParDistance);
    f.template Field<float>("textureTilingParHeight", &T::textureTilingParHeight);
    f.template Field<bool>("flipSide", &T::flipSide);
    f.template Field<bool>("flipNormal", &T::flipNormal);
    f.template Field<bool>("useCollider", &T::useCollider);
    f.template Field<Vector3>("colliderOffser", &T::colliderOffser);
    f.template Field<bool>("ragdollFloor", &T::ragdollFloor);
    f.template Field<bool>("useSidewalk", &T::useSidewalk);
    f.template Field<bool>("sideWalkByCurbVertice", &T::sideWalkByCurbVertice);
    f.template Field<bool>("sidewalkUseCollider", &T::sidewalkUseCollider);
    f.template Field<float>("sideWalkWidht", &T::sideWalkWidht);
    f.template Field<float>("sideWalkHeight", &T::sideWalkHeight);
    f.template Field<float>("sidWalkOffsetY", &T::sidWalkOffsetY);
    f.template Field<MaterialPtr>("walkSideMaterial", &T::walkSideMaterial);
    f.template Field<bool>("useGazon", &T::useGazon);
    f.template Field<bool>("gazonUseCollider", &T::gazonUseCollider);
    f.template Field<float>("gazonWidht", &T::gazonWidht);
    f.template Field<float>("gazonWidhtOffsetY", &T::gazonWidhtOffsetY);
    f.template Field<MaterialPtr>("gazonMaterial", &T::gazonMaterial);
    f.template Field<bool>("addFinalPathObj", &T::addFinalPathObj);
    f.template Field<Ref<GameObject>>("_generatorFinalPathOb", &T::_generatorFinalPathOb);
    f.template Field<bool>("closeOnEnd", &T::closeOnEnd);
    f.template Field<bool>("closeOnStart", &T::closeOnStart);
    // From here on the list also binds references to built objects and the measured height. A
    // holder that arrives this way is picked up by PrepareHolder instead of being created again.
    f.template Field<Ref<GameObject>>("_gObjPathFinal", &T::_gObjPathFinal);
    f.template Field<Ref<GameObject>>("_meshHolder", &T::_meshHolder);
    f.template Field<Ref<MeshFilter>>("_meshFilter", &T::_meshFilter);
    f.template Field<Ref<MeshRenderer>>("_meshRenderer", &T::_meshRenderer);
    f.template Field<Ref<GameObject>>("_meshHolderWalk", &T::_meshHolderWalk);
    f.template Field<Ref<MeshFilter>>("_meshFilterWalk", &T::_meshFilterWalk);
    f.template Field<Ref<MeshRenderer>>("_meshRendererWalk", &T::_meshRendererWalk);
    f.template Field<Ref<GameObject>>("_objGazon", &T::_objGazon);
    f.template Field<Ref<MeshFilter>>("_meshFilterGazon", &T::_meshFilterGazon);
    f.template Field<Ref<MeshRenderer>>("_meshRendererGazon", &T::_meshRendererGazon);
    f.template Field<float>("_pathHeight", &T::_pathHeight);
    f.template Field<Ref<CurbVertices>>("_curbVertices", &T::_curbVertices);
    f.template Field<Ref<GameObject>>("_cube", &T::_cube);
}

namespace {
// Initialising this constant registers both builders during static initialisation. The second
// registration runs only if the first returns true.
const bool kRegistered =
    platform::RegisterComponent<RoadMeshCreator>(
        "RoadMeshCreator",
        [](platform::Fields<RoadMeshCreator>& f) { RoadMeshCreator::BindFields(f); }) &&
    platform::RegisterComponent<RoadMeshCreatorVertexPath>(
        "RoadMeshCreatorVertexPath",
        [](platform::Fields<RoadMeshCreatorVertexPath>& f) { RoadMeshCreator::BindFields(f); });
}  // namespace

}  // namespace twinblade
