// The physics step: poses pushed into Bullet, the simulation, and poses written back.
#include "platform/log.h"
#include "platform/physics/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// The step

bool PhysicsWorld::ShapeChanged(const Collider& c, const ColliderEntry& e) {
    if (c.isTrigger != e.trigger || c._refreshes != e.refreshes) return true;
    const ColliderShape& s = e.shape;
    switch (e.type) {
        case ColliderEntry::Type::Box: {
            const auto& b = static_cast<const BoxCollider&>(c);
            return b.center != s.center || b.size != s.size;
        }
        case ColliderEntry::Type::Sphere: {
            const auto& b = static_cast<const SphereCollider&>(c);
            return b.center != s.center || b.radius != s.radius;
        }
        case ColliderEntry::Type::Capsule: {
            const auto& b = static_cast<const CapsuleCollider&>(c);
            return b.center != s.center || b.radius != s.radius || b.height != s.height ||
                   b.direction != s.direction;
        }
        case ColliderEntry::Type::Mesh: {
            const auto& b = static_cast<const MeshCollider&>(c);
            return b.sharedMesh.get() != s.mesh ||
                   (b.convex ? ColliderShape::Kind::ConvexMesh
                             : ColliderShape::Kind::TriangleMesh) != s.kind;
        }
        case ColliderEntry::Type::Other:
            return !(c.Shape() == s);
    }
    return true;
}

void PhysicsWorld::PushPoses() {
    _fastest = 0.f;
    // Bodies: kinematic ones follow their transform (or their pending move); a dynamic one
    // whose transform was moved by hand is teleported there, and one that a moving parent
    // carried along is put back where Bullet has it: it moves in world space on its own.
    for (int b : _writeOrder) {
        BodyEntry& be = _bodies[b];
        Rigidbody* rb = be.rb.get();
        if (!be.alive || !be.inWorld || !rb) continue;
        if (rb->mass != be.mass || rb->drag != be.drag || rb->angularDrag != be.angularDrag ||
            rb->useGravity != be.useGravity || rb->_isKinematic != be.kinematic)
            ApplyBodyMode(b);
        if (rb->collisionDetectionMode == CollisionDetectionMode::Continuous && !be.kinematic &&
            be.thickness > 0.f) {
            const float speed = be.body->getLinearVelocity().length() +
                                be.body->getAngularVelocity().length() * be.reach;
            _fastest = std::max(_fastest, speed / (0.5f * be.thickness));
        }
        be.current = WorldPose(rb->transform());
        be.hasTarget = rb->_hasMovePosition || rb->_hasMoveRotation;
        be.targetPosition = rb->_hasMovePosition ? rb->_movePosition : be.current.position;
        be.targetRotation =
            rb->_hasMoveRotation ? glm::normalize(rb->_moveRotation) : be.current.rotation;
        const bool moved = be.current.position != be.written.position ||
                           be.current.rotation != be.written.rotation;
        if (!moved && !be.hasTarget) continue;
        if (!be.kinematic && !be.hasTarget) {
            Transform& own = rb->transform();
            if (own.localPosition == be.writtenLocalPosition &&
                own.localRotation == be.writtenLocalRotation) {
                PlaceFromBullet(be);
                continue;
            }
        }
        const btTransform t = ToBt(be.targetPosition + be.targetRotation * be.comPosition,
                                   be.targetRotation * be.comRotation);
        be.body->setWorldTransform(t);
        if (!be.kinematic) {
            // Bullet works out a kinematic body's velocity from its last placement; a dynamic
            // one is simply put there.
            be.body->setInterpolationWorldTransform(t);
            be.body->activate(true);
        }
    }

    // Colliders: reshaped ones are rebuilt, moved static ones pushed, carried ones follow.
    // Colliders made together sit side by side in the table and mostly share a parent (a
    // section's props, a character's limbs): its placement is worked out once for a run of them.
    const Transform* lastParent = nullptr;
    Pose lastParentPose;
    auto worldPose = [&](const Transform& t) {
        const GameObject* parentObject = t.gameObject().parentObject();
        if (!parentObject) return Pose{t.localPosition, t.localRotation, t.localScale};
        const Transform& parent = parentObject->transform();
        if (&parent != lastParent) {
            lastParent = &parent;
            lastParentPose = WorldPose(parent);
        }
        const Pose& p = lastParentPose;
        return Pose{p.position + p.rotation * (p.scale * t.localPosition),
                    p.rotation * t.localRotation, p.scale * t.localScale};
    };
    for (int i = 0; i < static_cast<int>(_colliders.size()); ++i) {
        ColliderEntry& e = _colliders[i];
        if (!e.alive || e.dirty) continue;
        Collider* c = e.collider.get();
        if (!c) continue;
        if (ShapeChanged(*c, e)) {
            MarkDirty(i);
            continue;
        }
        const ColliderShape& s = e.shape;
        const Transform& ct = c->gameObject().transform();
        if (e.body < 0 && !ct.gameObject().parentObject() && ct.localPosition == e.localPosition &&
            ct.localRotation == e.localRotation && ct.localScale == e.localScale)
            continue;  // the common case: a static root collider that did not move
        e.localPosition = ct.localPosition;
        e.localRotation = ct.localRotation;
        e.localScale = ct.localScale;
        const Pose wp = worldPose(ct);
        if (wp.scale != e.scale) {
            MarkDirty(i);
            continue;
        }
        Vector3 pos = wp.position + wp.rotation * (s.center * wp.scale + e.offset);
        Quaternion rot = wp.rotation;
        if (e.child >= 0) {
            BodyEntry& be = _bodies[e.body];
            // On the body's own object a collider keeps its place in the body (its centre and
            // scale are its shape's): only rounding would differ from step to step, and rebuilding
            // the body for that (its joints with it) cost an animated ragdoll every other step.
            if (const Rigidbody* own = be.rb.get(); own && &own->transform() == &ct) {
                e.position = pos;
                e.rotation = rot;
                continue;
            }
            const Quaternion inv = Inverse(be.current.rotation);
            const Vector3 lp = inv * (pos - be.current.position);
            const Quaternion lr = glm::normalize(inv * rot);
            e.position = pos;
            e.rotation = rot;
            if (Near(lp, e.childPosition) && Near(lr, e.childRotation)) continue;
            // Moved within its body.
            e.childPosition = lp;
            e.childRotation = lr;
            if (be.compound) {
                be.compound->updateChildTransform(e.child, ToBt(lp - be.comPosition, lr), true);
            } else if (!be.dirty) {
                be.dirty = true;
                _dirtyBodies.push_back(e.body);
            }
            continue;
        }
        if (!e.object) {
            e.position = pos;
            e.rotation = rot;
            continue;
        }
        if (e.body >= 0) {
            const BodyEntry& be = _bodies[e.body];
            if (be.hasTarget) {
                const Quaternion inv = Inverse(be.current.rotation);
                pos = be.targetPosition + be.targetRotation * (inv * (pos - be.current.position));
                rot = be.targetRotation * (inv * rot);
            }
            if (pos != e.position || rot != e.rotation) {
                e.object->setWorldTransform(ToBt(pos, rot));
                e.position = pos;
                e.rotation = rot;
            }
            continue;
        }
        if (pos != e.position || rot != e.rotation) {
            e.object->setWorldTransform(ToBt(pos, rot));
            e.position = pos;
            e.rotation = rot;
            _world->updateSingleAabb(e.object.get());
            e.object->forceActivationState(ACTIVE_TAG);
            _wokenStatics.push_back(i);
        }
    }
    SyncStructure();  // the reshaped ones
}

void PhysicsWorld::PlaceFromBullet(BodyEntry& be) {
    Transform& t = be.rb->transform();
    const btTransform& bt = be.body->getWorldTransform();
    const Quaternion rot = glm::normalize(FromBt(bt.getRotation()) * Inverse(be.comRotation));
    t.SetPosition(FromBt(bt.getOrigin()) - rot * be.comPosition);
    t.SetRotation(rot);
    be.current = be.written = WorldPose(t);
    be.writtenLocalPosition = t.localPosition;
    be.writtenLocalRotation = t.localRotation;
}

void PhysicsWorld::WriteBack() {
    for (int b : _writeOrder) {
        BodyEntry& be = _bodies[b];
        Rigidbody* rb = be.rb.get();
        if (!be.alive || !be.inWorld || !rb) continue;
        if (!be.kinematic) {
            if (be.body->isActive() || be.hasTarget) PlaceFromBullet(be);
        } else if (be.hasTarget) {
            rb->transform().SetPosition(be.targetPosition);
            rb->transform().SetRotation(be.targetRotation);
        }
        rb->_hasMovePosition = rb->_hasMoveRotation = false;
        be.hasTarget = false;
    }
    // Read back only once every body is placed: a child body moves with its parent's write.
    for (int b : _writeOrder) {
        BodyEntry& be = _bodies[b];
        if (Rigidbody* rb = be.rb.get(); be.alive && rb) {
            be.written = WorldPose(rb->transform());
            be.writtenLocalPosition = rb->transform().localPosition;
            be.writtenLocalRotation = rb->transform().localRotation;
        }
    }
}

// A trigger pushes nothing, so its pair sinks through; Bullet's persistent contacts would keep
// their first points (with ever deeper distances) long after the shapes parted. Trigger pairs
// start each step with no points, unless both sides sleep: then Bullet leaves the pair alone and
// its last points still say how things stand.
void PhysicsWorld::ForgetTriggerContacts() {
    const int n = _dispatcher->getNumManifolds();
    for (int k = 0; k < n; ++k) {
        btPersistentManifold* m = _dispatcher->getManifoldByIndexInternal(k);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (((o0->getCollisionFlags() | o1->getCollisionFlags()) &
             btCollisionObject::CF_NO_CONTACT_RESPONSE) &&
            (o0->isActive() || o1->isActive()))
            m->clearManifold();
    }
}

void PhysicsWorld::Simulate(float dt) {
    if (_dispatching) {
        Log::Warning("PhysicsWorld::Simulate called from a trigger notification; ignored");
        return;
    }
    if (!(dt > 0.f)) return;
    SyncStructure();
    PushPoses();
    SyncJoints();
    ForgetTriggerContacts();
    // A continuous body that would move more than half its thickness in one step gets substeps
    // (forces and gravity act over the whole step all the same).
    const int substeps = std::clamp(static_cast<int>(std::ceil(_fastest * dt)), 1, 4);
    if (substeps == 1)
        _world->stepSimulation(dt, 0, dt);
    else  // a hair short of dt / n, so that Bullet's own count makes it n
        _world->stepSimulation(dt, substeps, dt / static_cast<float>(substeps) * 0.99999f);
    WriteBack();
    for (int i : _wokenStatics) {
        ColliderEntry& e = _colliders[i];
        if (e.alive && e.object && e.body < 0) e.object->forceActivationState(ISLAND_SLEEPING);
    }
    _wokenStatics.clear();
    CollectPairs();
    DispatchNotices();
}

}  // namespace platform
