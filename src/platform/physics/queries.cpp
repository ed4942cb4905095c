// Scene queries (rays, sphere sweeps, overlaps), layer masks, and the shorthands on the current
// engine's world.
#include "platform/content.h"
#include "platform/physics/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Queries

bool PhysicsWorld::PassesFilter(int entry, int layerMask, QueryTriggerInteraction triggers) const {
    // Callers pass on whatever index the lookup gave, so one outside the table is refused here
    // before it is used.
    if (entry < 0 || entry >= static_cast<int>(_colliders.size())) return false;
    const ColliderEntry& e = _colliders[entry];
    if (!e.alive) return false;
    const Collider* c = e.collider.get();
    // An entry can outlast its collider or still stand while the collider is switched off; neither
    // may be reported.
    if (!c || !c->isActiveAndEnabled()) return false;
    if (triggers == QueryTriggerInteraction::Ignore && e.trigger) return false;
    const int layer = c->gameObject().layer;
    // Keeps the shift below within the mask's 32 bits.
    if (layer < 0 || layer > 31) return false;
    // Layer 3 is bit 8, so a mask of 9 lets in layers 0 and 3. A mask of 0 lets nothing through.
    return (layerMask & (1 << layer)) != 0;
}

// What Bullet's query callbacks need of the tables.
struct PhysicsQueries {
    struct Filter {
        const PhysicsWorld* world;
        int layerMask;
        QueryTriggerInteraction triggers;
    };
    // The callbacks below are outside the world class and reach its tables through these helpers.
    static int Entry(const PhysicsWorld& w, const btCollisionObject* o, int child) {
        return w.EntryOf(o, child);
    }
    static bool Passes(const PhysicsWorld& w, int entry, int mask, QueryTriggerInteraction q) {
        return w.PassesFilter(entry, mask, q);
    }
    // A coarse first check per Bullet object. The callbacks run `Passes` again on each hit, once
    // the child that was struck is known.
    static bool ProxyPasses(const Filter& f, const btBroadphaseProxy* proxy) {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // An object standing alone carries the index of its table entry in this tag.
        const int tag = o->getUserIndex3();
        if (tag < 0) return true;  // a body: its children are checked one by one
        return f.world->PassesFilter(tag, f.layerMask, f.triggers);
    }
    static Collider* ColliderAt(const PhysicsWorld& w, int entry) {
        // No range check here: the index must have gone through `Passes` first.
        return w._colliders[entry].collider.get();
    }
};

namespace {

using QueryFilter = PhysicsQueries::Filter;

// Keeps the nearest hit that passes the filter. One instance serves all candidates of a ray, so
// the closest fraction carries over from one object to the next.
struct RayCallback : btCollisionWorld::RayResultCallback {
    QueryFilter filter;
    RaycastHit* hit;
    bool found = false;
    btVector3 from, to;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PhysicsQueries::ProxyPasses(filter, proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r,
                             bool normalInWorldSpace) override {
        // For a compound Bullet puts the child's index in this field. A plain convex shape comes
        // without shape info, and -1 is passed on.
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const int e = PhysicsQueries::Entry(*filter.world, r.m_collisionObject, child);
        // Returning the fraction unchanged leaves the ray at its length, so a filtered collider
        // doesn't hide one behind it.
        if (!PhysicsQueries::Passes(*filter.world, e, filter.layerMask, filter.triggers))
            return m_closestHitFraction;
        // At an equal fraction the first hit found stays.
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        // A local normal is turned by the object's rotation only; a direction must not take up its
        // position.
        const btVector3 n =
            normalInWorldSpace
                ? r.m_hitNormalLocal
                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hit->collider = PhysicsQueries::ColliderAt(*filter.world, e);
        hit->point = FromBt(from.lerp(to, r.m_hitFraction));
        hit->normal = Normalize(FromBt(n));
        found = true;
        return m_closestHitFraction;
    }
};

// Gathers one hit per collider along the sweep, in the same list that already holds the overlaps
// at the start.
struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    QueryFilter filter;
    std::vector<RaycastHit>* out;
    size_t firstSweepHit = 0;  // hits before this index are overlaps at the start
    float length = 0.f;
    Vector3 direction{0.f};
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PhysicsQueries::ProxyPasses(filter, proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                             bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const int e = PhysicsQueries::Entry(*filter.world, r.m_hitCollisionObject, child);
        if (!PhysicsQueries::Passes(*filter.world, e, filter.layerMask, filter.triggers))
            return m_closestHitFraction;
        Collider* c = PhysicsQueries::ColliderAt(*filter.world, e);
        const float distance = r.m_hitFraction * length;
        // One hit per collider, its first contact; overlaps at the start stay as they are.
        for (size_t k = 0; k < out->size(); ++k) {
            RaycastHit& h = (*out)[k];
            if (h.collider != c) continue;
            // A compound or a mesh can report the same collider several times. If 6 is in the list
            // and 4 arrives, the 6 is erased and the 4 appended; if 4 is in the list, the 6 is
            // dropped. An entry before `firstSweepHit` is never erased, so that index stays valid.
            if (k < firstSweepHit || h.distance <= distance) return m_closestHitFraction;
            out->erase(out->begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                               r.m_hitNormalLocal;
        Vector3 normal = Normalize(FromBt(n));
        if (Dot(normal, direction) > 0.f)
            normal = -normal;  // out of the surface, towards the sweep
        RaycastHit h;
        h.collider = c;
        // Bullet fills this field with a point in world space, despite its name, so it needs no
        // transform.
        h.point = FromBt(r.m_hitPointLocal);
        h.normal = normal;
        h.distance = distance;
        out->push_back(h);
        return m_closestHitFraction;  // left at 1: every hit is wanted
    }
};

// Colliders overlapping a probe object, with the deepest point found on each.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    // The caller sets `probe` and one of the two lists. With `colliders` set only the set of
    // colliders is gathered; otherwise `hits` must be there.
    QueryFilter filter;
    const btCollisionObject* probe = nullptr;
    std::vector<RaycastHit>* hits = nullptr;          // SphereCastAll
    std::vector<Ref<Collider>>* colliders = nullptr;  // OverlapSphere
    Vector3 normal{0.f};
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PhysicsQueries::ProxyPasses(filter, proxy);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int,
                             int index0, const btCollisionObjectWrapper* w1, int,
                             int index1) override {
        // Bullet can report points that are close but not touching. A positive distance is a gap,
        // so it is no overlap.
        if (cp.getDistance() > 0.f) return 0.f;
        // Bullet may hand over the pair in either order. The object, its child index and the
        // contact point must all be taken from the side that is not the probe.
        const bool probeFirst = w0->getCollisionObject() == probe;
        const btCollisionObject* other =
            probeFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const int e = PhysicsQueries::Entry(*filter.world, other, probeFirst ? index1 : index0);
        if (!PhysicsQueries::Passes(*filter.world, e, filter.layerMask, filter.triggers))
            return 0.f;
        Collider* c = PhysicsQueries::ColliderAt(*filter.world, e);
        const Vector3 point = FromBt(probeFirst ? cp.m_positionWorldOnB : cp.m_positionWorldOnA);
        if (colliders) {
            // Several contacts can belong to one collider, and it is listed once.
            for (auto& r : *colliders)
                if (r == c) return 0.f;
            colliders->emplace_back(c);
            return 0.f;
        }
        for (auto& h : *hits)
            if (h.collider == c) {
                // Depth is a negative distance, so less is deeper: -0.3 replaces -0.1, together
                // with its point.
                if (cp.getDistance() < h.distance) {  // distance holds the depth until the end
                    h.point = point;
                    h.distance = cp.getDistance();
                }
                return 0.f;
            }
        RaycastHit h;
        h.collider = c;
        h.point = point;
        h.normal = normal;
        h.distance = cp.getDistance();
        hits->push_back(h);
        return 0.f;
    }
};

// Bullet's own world queries walk the broadphase with a stack they allocate on every call; the
// bounds query below does not, so queries go through it and test each candidate themselves.
struct RayCandidates : btBroadphaseAabbCallback {
    RayCallback* cb;
    btTransform from, to;
    bool process(const btBroadphaseProxy* proxy) override {
        // Bullet's single-object tests don't ask `needsCollision` themselves, so it must be done
        // here. The cast is there because that method takes a non-const proxy.
        if (!cb->needsCollision(const_cast<btBroadphaseProxy*>(proxy))) return true;
        auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
        // The bounds query finds only objects whose boxes meet the ray's box. This is the exact
        // test, and it reports hits to `cb`.
        btCollisionWorld::rayTestSingle(from, to, obj, obj->getCollisionShape(),
                                        obj->getWorldTransform(), *cb);
        return true;
    }
};

// The sweep's counterpart of `RayCandidates`: a coarse choice by bounds, then an exact cast of the
// shape against each object that passes.
struct SweepCandidates : btBroadphaseAabbCallback {
    SweepCallback* cb;
    const btConvexShape* shape;
    btTransform from, to;
    bool process(const btBroadphaseProxy* proxy) override {
        if (!cb->needsCollision(const_cast<btBroadphaseProxy*>(proxy))) return true;
        auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
        btCollisionWorld::objectQuerySingle(shape, from, to, obj, obj->getCollisionShape(),
                                            obj->getWorldTransform(), *cb, 0.f);
        return true;
    }
};

}  // namespace

// Runs an exact test on each object whose bounds meet the ray's box and keeps the nearest hit.
// `hit` is written only on success, so a miss leaves the caller's value as it was.
bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    // Comes before the broadphase is read, because the query relies on the tables and Bullet's
    // world agreeing.
    SyncStructure();
    const Vector3 dir = Normalize(direction);
    // An infinite distance, or one that is not a number, becomes `kFarAway`, as Bullet needs a
    // real end point. The direction is normalized, so its length doesn't stretch the ray.
    const float length = std::isfinite(maxDistance) ? maxDistance : kFarAway;
    if (dir == Vector3(0.f) || !(length > 0.f)) return false;
    RayCallback cb;
    cb.filter = {this, layerMask, triggers};
    RaycastHit found;
    cb.hit = &found;
    cb.from = ToBt(origin);
    cb.to = ToBt(origin + dir * length);
    RayCandidates walk;
    walk.cb = &cb;
    walk.from = ToBt(origin, kIdentity);
    walk.to = ToBt(origin + dir * length, kIdentity);
    // The box spanned by the two ends. From (0, 1, 0) to (10, 1, -5) it runs from (0, 1, -5) to
    // (10, 1, 0); for a slanted ray it also takes in objects well off the line, which the exact
    // test rejects.
    btVector3 lo = cb.from, hi = cb.from;
    lo.setMin(cb.to);
    hi.setMax(cb.to);
    _broadphase->aabbTest(lo, hi, walk);
    if (!cb.found) return false;
    // The fraction is a share of the ray: 0.25 of a length of 40 is a distance of 10.
    found.distance = cb.m_closestHitFraction * length;
    hit = found;
    return true;
}

// Makes a new list per call; the overload below fills the caller's list and can reuse its memory.
std::vector<RaycastHit> PhysicsWorld::SphereCastAll(const Vector3& origin, float radius,
                                                    const Vector3& direction, float maxDistance,
                                                    int layerMask,
                                                    QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> out;
    SphereCastAll(origin, radius, direction, maxDistance, out, layerMask, triggers);
    return out;
}

// Works in two passes, the overlaps at the start and then the sweep, and sorts the hits by
// distance. A collider found in the first pass is not reported again by the second.
void PhysicsWorld::SphereCastAll(const Vector3& origin, float radius, const Vector3& direction,
                                 float maxDistance, std::vector<RaycastHit>& out, int layerMask,
                                 QueryTriggerInteraction triggers) {
    // Cleared before the arguments are checked, so a refused call gives an empty list and not the
    // last result.
    out.clear();
    SyncStructure();
    const Vector3 dir = Normalize(direction);
    // A negative distance becomes 0, which leaves only the overlaps at the start.
    const float length = std::isfinite(maxDistance) ? std::max(maxDistance, 0.f) : kFarAway;
    // Written as a negation so that a radius that is not a number is refused as well.
    if (dir == Vector3(0.f) || !(radius >= 0.f)) return;
    // A radius of 0 is allowed and becomes a tiny sphere of 0.0001, so the shape keeps some
    // extent.
    btSphereShape sphere(std::max(radius, 1e-4f));
    const QueryFilter filter{this, layerMask, triggers};

    // What the sphere overlaps where it starts.
    btCollisionObject probe;
    // The probe is never added to the world. It points at the sphere, which must live as long as
    // the probe is used.
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(ToBt(origin, kIdentity));
    OverlapCallback overlaps;
    overlaps.filter = filter;
    overlaps.probe = &probe;
    overlaps.hits = &out;
    // A sphere that starts inside a collider has met no surface on its way, so the normal is
    // simply set against the sweep.
    overlaps.normal = -dir;
    _world->contactTest(&probe, overlaps);
    // Must wait until the contact test is done: until then this field holds the depth by which
    // contacts are compared.
    for (auto& h : out) h.distance = 0.f;

    if (length > 0.f) {
        SweepCallback sweep;
        sweep.filter = filter;
        sweep.out = &out;
        // Read after the overlaps are in and before the sweep adds anything; this is the line
        // between the two kinds of hit.
        sweep.firstSweepHit = out.size();
        sweep.length = length;
        sweep.direction = dir;
        SweepCandidates walk;
        walk.cb = &sweep;
        walk.shape = &sphere;
        walk.from = ToBt(origin, kIdentity);
        walk.to = ToBt(origin + dir * length, kIdentity);
        btVector3 lo = walk.from.getOrigin(), hi = lo;
        lo.setMin(walk.to.getOrigin());
        hi.setMax(walk.to.getOrigin());
        const btVector3 r(sphere.getRadius(), sphere.getRadius(), sphere.getRadius());
        // The box between the two centres is grown by the radius, or colliders touched only by the
        // sphere's side would be missed. From x = 0 to 10 with radius 2 it spans -2 to 12.
        _broadphase->aabbTest(lo - r, hi + r, walk);
    }
    // Nearest first; a few hits, sorted in place (std::stable_sort would take a buffer).
    for (size_t i = 1; i < out.size(); ++i)
        for (size_t j = i; j > 0 && out[j].distance < out[j - 1].distance; --j)
            std::swap(out[j], out[j - 1]);
}

std::vector<Ref<Collider>> PhysicsWorld::OverlapSphere(const Vector3& centre, float radius,
                                                       int layerMask,
                                                       QueryTriggerInteraction triggers) {
    std::vector<Ref<Collider>> out;
    OverlapSphere(centre, radius, out, layerMask, triggers);
    return out;
}

// Lists each overlapped collider once, in the order Bullet reports them and not by distance. A
// negative radius gives an empty list.
void PhysicsWorld::OverlapSphere(const Vector3& centre, float radius,
                                 std::vector<Ref<Collider>>& out, int layerMask,
                                 QueryTriggerInteraction triggers) {
    out.clear();
    SyncStructure();
    if (!(radius >= 0.f)) return;
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(ToBt(centre, kIdentity));
    OverlapCallback cb;
    cb.filter = {this, layerMask, triggers};
    cb.probe = &probe;
    // Setting this list makes the callback gather colliders alone, without points or depths.
    cb.colliders = &out;
    _world->contactTest(&probe, cb);
}

// ---------------------------------------------------------------------------------------------
// Layers and shorthands

namespace LayerMask {
int NameToLayer(const std::string& name) {
    return Layers::NameToLayer(name);
}
// Names at layers 0 and 3 give 1 | 8 = 9. A name without a valid layer is skipped and a repeated
// one changes nothing; with no valid name the mask is 0, which no collider passes.
int GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    for (std::string_view n : names) {
        const int layer = Layers::NameToLayer(std::string(n));
        if (layer >= 0 && layer < 32) mask |= 1 << layer;
    }
    return mask;
}
}  // namespace LayerMask

namespace Physics {
namespace {
// Null when no engine is current. The shorthands below then answer with no hit or an empty list.
PhysicsWorld* CurrentWorld() {
    Engine* e = Engine::Current();
    return e ? &e->Service<PhysicsWorld>() : nullptr;
}
}  // namespace

bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
             int layerMask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = CurrentWorld();
    // Without a world `hit` is left untouched, just as on a miss.
    return w && w->Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> SphereCastAll(const Vector3& origin, float radius, const Vector3& direction,
                                      float maxDistance, int layerMask,
                                      QueryTriggerInteraction triggers) {
    PhysicsWorld* w = CurrentWorld();
    if (!w) return {};
    return w->SphereCastAll(origin, radius, direction, maxDistance, layerMask, triggers);
}

std::vector<Ref<Collider>> OverlapSphere(const Vector3& centre, float radius, int layerMask,
                                         QueryTriggerInteraction triggers) {
    PhysicsWorld* w = CurrentWorld();
    if (!w) return {};
    return w->OverlapSphere(centre, radius, layerMask, triggers);
}
}  // namespace Physics

}  // namespace platform
