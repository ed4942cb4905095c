// Character joints: a Bullet six-degree constraint with its linear axes locked and its angular
// axes limited, made once both bodies are built and in Bullet's world only while one of them
// is dynamic.
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "platform/log.h"
#include "platform/physics/internal.h"

namespace platform {
namespace {

// The joint's frame in its object's space: x along the axis, y along the swing axis made
// square to it, z the third axis.
Quaternion JointBasis(const CharacterJoint& j) {
    Vector3 x = Normalize(j.axis);
    if (SqrMagnitude(x) < 0.5f) x = vec3::right;
    Vector3 z = Cross(x, j.swingAxis);
    if (SqrMagnitude(z) < 1e-8f) {
        // A swing axis along the axis says nothing: any square one will do.
        z = Cross(x, std::abs(x.y) < 0.9f ? vec3::up : vec3::right);
        Log::Warning("CharacterJoint on '" + j.name() +
                     "': swingAxis runs along axis; a square one is used instead");
    }
    z = Normalize(z);
    const Vector3 y = Cross(z, x);
    return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

float Radians(float degrees) {
    return degrees * Deg2Rad;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The component

CharacterJoint::CharacterJoint(const CharacterJoint& o)
    : Component(o),
      connectedBody(o.connectedBody),
      anchor(o.anchor),
      connectedAnchor(o.connectedAnchor),
      autoConfigureConnectedAnchor(o.autoConfigureConnectedAnchor),
      axis(o.axis),
      swingAxis(o.swingAxis),
      lowTwistLimit(o.lowTwistLimit),
      highTwistLimit(o.highTwistLimit),
      swing1Limit(o.swing1Limit),
      swing2Limit(o.swing2Limit),
      enableCollision(o.enableCollision) {}

CharacterJoint::~CharacterJoint() = default;

void CharacterJoint::OnEnable() {
    gameObject().engine().Service<PhysicsWorld>().AddJoint(*this);
}

void CharacterJoint::OnDisable() {
    if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->RemoveJoint(*this);
}

Vector3 CharacterJoint::worldAnchor() const {
    return transform().TransformPoint(anchor);
}

Vector3 CharacterJoint::worldConnectedAnchor() const {
    if (const Rigidbody* rb = connectedBody.get())
        return rb->transform().TransformPoint(connectedAnchor);
    return connectedAnchor;
}

bool CharacterJoint::isHolding() const {
    if (_joint < 0) return false;
    auto* w = gameObject().engine().FindService<PhysicsWorld>();
    return w && w->_joints[_joint].inWorld;
}

// ---------------------------------------------------------------------------------------------
// The world's joint table

size_t PhysicsWorld::jointCount() const {
    size_t n = 0;
    for (const JointEntry& e : _joints)
        if (e.alive && e.constraint) ++n;
    return n;
}

void PhysicsWorld::AddJoint(CharacterJoint& j) {
    if (j._joint >= 0) return;
    int i;
    if (!_freeJoints.empty()) {
        i = _freeJoints.back();
        _freeJoints.pop_back();
    } else {
        i = static_cast<int>(_joints.size());
        _joints.emplace_back();
    }
    JointEntry& e = _joints[i];
    e = JointEntry{};
    e.joint = &j;
    e.alive = true;
    j._joint = i;
}

void PhysicsWorld::RemoveJoint(CharacterJoint& j) {
    const int i = j._joint;
    if (i < 0) return;
    j._joint = -1;
    FreeJoint(i);
}

void PhysicsWorld::FreeJoint(int i) {
    JointEntry& e = _joints[i];
    if (!e.alive) return;
    if (e.inWorld) _world->removeConstraint(e.constraint.get());
    if (CharacterJoint* j = e.joint.get(); j && j->_joint == i) j->_joint = -1;
    e = JointEntry{};
    _freeJoints.push_back(i);
}

void PhysicsWorld::DropJoints(int body) {
    for (JointEntry& e : _joints) {
        if (!e.alive || !e.constraint || (e.body != body && e.connected != body)) continue;
        if (e.inWorld) _world->removeConstraint(e.constraint.get());
        e.inWorld = false;
        e.constraint.reset();
        e.body = e.connected = -1;
    }
}

void PhysicsWorld::SyncJoints() {
    for (int i = 0; i < static_cast<int>(_joints.size()); ++i) {
        JointEntry& e = _joints[i];
        if (!e.alive) continue;
        CharacterJoint* j = e.joint.get();
        if (!j) {
            FreeJoint(i);
            continue;
        }
        // The connected body as it is now: another one (or none) lets go of the old.
        const Rigidbody* other = j->connectedBody.get();
        const int connected = other ? other->_body : -1;
        const bool toWorld = !j->connectedBody.WasAssigned();
        if (e.constraint && (toWorld ? -1 : connected) != e.connected) {
            if (e.inWorld) _world->removeConstraint(e.constraint.get());
            e.inWorld = false;
            e.constraint.reset();
        }
        if (!e.constraint) {
            const Rigidbody* own = j->GetComponent<Rigidbody>();
            const int body = own ? own->_body : -1;
            auto built = [this](int b) {
                return b >= 0 && _bodies[b].body && _bodies[b].inWorld && !_bodies[b].dirty;
            };
            if (!built(body) || (!toWorld && !built(connected)) || body == connected) continue;
            // The joint's frame where it is now, on the body's side.
            const Pose ownPose = WorldPose(j->transform());
            const Quaternion frameRotation = ownPose.rotation * JointBasis(*j);
            const Vector3 framePosition =
                ownPose.position + ownPose.rotation * (j->anchor * ownPose.scale);
            // The rest: the same frame in the connected object's space, taken once.
            Pose otherPose;
            if (other) otherPose = WorldPose(other->transform());
            const Quaternion toOther = Inverse(otherPose.rotation);
            if (!j->_configured) {
                if (j->autoConfigureConnectedAnchor)
                    j->connectedAnchor =
                        (toOther * (framePosition - otherPose.position)) / otherPose.scale;
                j->_connectedRotation = glm::normalize(toOther * frameRotation);
                j->_configured = true;
            }
            const btTransform ownFrame = ToBt(framePosition, frameRotation);
            const btTransform otherFrame = ToBt(
                otherPose.position + otherPose.rotation * (j->connectedAnchor * otherPose.scale),
                otherPose.rotation * j->_connectedRotation);
            // The connected side is Bullet's A, so the limits read as the body's turn from it.
            btRigidBody& a = toWorld ? btTypedConstraint::getFixedBody() : *_bodies[connected].body;
            btRigidBody& b = *_bodies[body].body;
            auto constraint = std::make_unique<btGeneric6DofSpring2Constraint>(
                a, b, a.getWorldTransform().inverse() * otherFrame,
                b.getWorldTransform().inverse() * ownFrame, RO_XYZ);
            constraint->setLinearLowerLimit(btVector3(0.f, 0.f, 0.f));
            constraint->setLinearUpperLimit(btVector3(0.f, 0.f, 0.f));
            const float low =
                std::clamp(std::min(j->lowTwistLimit, j->highTwistLimit), -180.f, 180.f);
            const float high =
                std::clamp(std::max(j->lowTwistLimit, j->highTwistLimit), -180.f, 180.f);
            const float swing1 = std::clamp(j->swing1Limit, 0.f, 85.f);
            const float swing2 = std::clamp(j->swing2Limit, 0.f, 180.f);
            constraint->setAngularLowerLimit(
                btVector3(Radians(low), Radians(-swing1), Radians(-swing2)));
            constraint->setAngularUpperLimit(
                btVector3(Radians(high), Radians(swing1), Radians(swing2)));
            e.constraint = std::move(constraint);
            e.body = body;
            e.connected = toWorld ? -1 : connected;
            e.inWorld = false;
        }
        // In Bullet's world only while there is something for it to hold.
        const bool wanted =
            !_bodies[e.body].kinematic || (e.connected >= 0 && !_bodies[e.connected].kinematic);
        if (wanted == e.inWorld) continue;
        if (wanted)
            _world->addConstraint(e.constraint.get(), !j->enableCollision);
        else
            _world->removeConstraint(e.constraint.get());
        e.inWorld = wanted;
    }
}

}  // namespace platform
