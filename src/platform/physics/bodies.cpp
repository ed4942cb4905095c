// Rigidbody: the component's side of a body, with input kept until Bullet's body exists.
#include "platform/physics/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Rigidbody

Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass(o.mass),
      drag(o.drag),
      angularDrag(o.angularDrag),
      useGravity(o.useGravity),
      collisionDetectionMode(o.collisionDetectionMode),
      _isKinematic(o._isKinematic) {}

Rigidbody::~Rigidbody() = default;

void Rigidbody::OnEnable() {
    gameObject().engine().Service<PhysicsWorld>().AddBody(*this);
}

void Rigidbody::OnDisable() {
    // The lookup may give null, and then there is no table to take the body out of.
    if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->RemoveBody(*this);
}

// `_body` indexes the world's table and is negative while the component has no entry. An entry
// whose Bullet body is not in the world also gives null, and that null sends the setters and
// getters below to the kept fields.
btRigidBody* Rigidbody::Body() const {
    if (_body < 0) return nullptr;
    auto* w = gameObject().engine().FindService<PhysicsWorld>();
    if (!w) return nullptr;
    const auto& be = w->_bodies[_body];
    return be.inWorld ? be.body.get() : nullptr;
}

// Hands over what was gathered while `Body()` was null. Velocities go first because setting one
// overwrites, while impulses add to it: with mass 2, a kept velocity of 5 and an impulse of 4 end
// at 5 + 4 / 2 = 7, but in the other order the 2 would be lost.
void Rigidbody::ApplyPending(btRigidBody& body) {
    if (!_isKinematic) {
        body.setLinearVelocity(ToBt(_velocity));
        body.setAngularVelocity(ToBt(_angularVelocity));
        body.applyCentralForce(ToBt(_force));
        body.applyCentralImpulse(ToBt(_impulse));
        body.applyTorque(ToBt(_torque[TorqueSlot(ForceMode::Force)]));
        body.applyTorqueImpulse(ToBt(_torque[TorqueSlot(ForceMode::Impulse)]));
        body.setAngularVelocity(body.getAngularVelocity() +
                                ToBt(_torque[TorqueSlot(ForceMode::VelocityChange)]));
        // An angular acceleration needs torque = inertia * alpha, and Bullet keeps the inverse
        // inertia, so it is inverted back. A near-zero determinant means the tensor can't be
        // inverted, and the request is dropped.
        const btVector3 alpha = ToBt(_torque[TorqueSlot(ForceMode::Acceleration)]);
        const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
        if (!alpha.isZero() && std::abs(invI.determinant()) > 1e-20f)
            body.applyTorque(invI.inverse() * alpha);
    }
    // Cleared for a kinematic body too, so nothing kept is applied a second time or after a later
    // change of mode.
    _velocity = _angularVelocity = _force = _impulse = Vector3(0.f);
    for (auto& t : _torque) t = Vector3(0.f);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
    if (_isKinematic == kinematic) return;
    _isKinematic = kinematic;
    // The world is told whenever there is an entry, even if Bullet's body is not in the world yet.
    // `Body()` is asked after that call, so the test below sees the state it leaves.
    if (_body >= 0)
        if (auto* w = gameObject().engine().FindService<PhysicsWorld>()) w->ModeChanged(*this);
    if (!Body()) {
        // Not built yet: it starts at rest either way.
        _velocity = _angularVelocity = _force = _impulse = Vector3(0.f);
        for (auto& t : _torque) t = Vector3(0.f);
    }
}

// Before the body exists this is only the velocity that was set. Forces and impulses still waiting
// are not counted in until `ApplyPending` runs.
Vector3 Rigidbody::velocity() const {
    if (btRigidBody* b = Body()) return FromBt(b->getLinearVelocity());
    return _velocity;
}

void Rigidbody::SetVelocity(const Vector3& v) {
    if (btRigidBody* b = Body()) {
        if (_isKinematic) return;
        b->setLinearVelocity(ToBt(v));
        // Bullet doesn't wake a sleeping body when its velocity is set, so without this the new
        // velocity would have no effect.
        b->activate(true);
        return;
    }
    // The same rule as for a live body: a kinematic one ignores the call, so no velocity waits for
    // the day it turns dynamic.
    if (!_isKinematic) _velocity = v;
}

Vector3 Rigidbody::angularVelocity() const {
    if (btRigidBody* b = Body()) return FromBt(b->getAngularVelocity());
    return _angularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (btRigidBody* b = Body()) {
        if (_isKinematic) return;
        b->setAngularVelocity(ToBt(w));
        b->activate(true);
        return;
    }
    if (!_isKinematic) _angularVelocity = w;
}

// While a move is requested its target is the answer, so code that adds a step to `position()`
// builds on the last request and not on the old transform.
Vector3 Rigidbody::position() const {
    return _hasMovePosition ? _movePosition : transform().position();
}

Quaternion Rigidbody::rotation() const {
    return _hasMoveRotation ? _moveRotation : transform().rotation();
}

// Without a Bullet body the centre of mass is not known, and the object's position stands in for
// it.
Vector3 Rigidbody::worldCenterOfMass() const {
    if (btRigidBody* b = Body()) return FromBt(b->getCenterOfMassPosition());
    return position();
}

// Only records the target and raises the flag; neither the transform nor Bullet's body is touched
// here. A second call replaces the first.
void Rigidbody::MovePosition(const Vector3& p) {
    _movePosition = p;
    _hasMovePosition = true;
}

void Rigidbody::MoveRotation(const Quaternion& q) {
    // Bullet and the rotation math expect a unit quaternion, so the caller's scale is taken out
    // here.
    _moveRotation = glm::normalize(q);
    _hasMoveRotation = true;
}

// A live body takes the push at once. Otherwise the four modes are folded into two sums, a force
// and an impulse, which `ApplyPending` hands over later.
void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    if (_isKinematic) return;  // nothing pushes a kinematic body
    if (btRigidBody* b = Body()) {
        b->activate(true);
        switch (mode) {
            case ForceMode::Force:
                b->applyCentralForce(ToBt(force));
                break;
            case ForceMode::Acceleration:
                // Force is mass times acceleration, and Bullet offers the inverse mass:
                // acceleration 10 on mass 2 is 10 / 0.5 = 20.
                b->applyCentralForce(ToBt(force) / b->getInvMass());
                break;
            case ForceMode::Impulse:
                b->applyCentralImpulse(ToBt(force));
                break;
            case ForceMode::VelocityChange:
                b->setLinearVelocity(b->getLinearVelocity() + ToBt(force));
                break;
        }
        return;
    }
    // The floor keeps a zero or negative mass from wiping out or reversing the two modes that are
    // scaled by it.
    const float m = std::max(mass, 1e-4f);
    switch (mode) {
        case ForceMode::Force:
            _force += force;
            break;
        case ForceMode::Acceleration:
            _force += force * m;
            break;
        case ForceMode::Impulse:
            _impulse += force;
            break;
        case ForceMode::VelocityChange:
            // A change of velocity is kept as the impulse that causes it: 3 at mass 2 is stored as
            // 6, and Bullet's division by the mass gives 3 again. The mass used is the one at the
            // time of this call.
            _impulse += force * m;
            break;
    }
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    if (_isKinematic) return;
    if (btRigidBody* b = Body()) {
        b->activate(true);
        switch (mode) {
            case ForceMode::Force:
                b->applyTorque(ToBt(torque));
                break;
            case ForceMode::Acceleration: {
                const btMatrix3x3& invI = b->getInvInertiaTensorWorld();
                if (std::abs(invI.determinant()) > 1e-20f)
                    b->applyTorque(invI.inverse() * ToBt(torque));
                break;
            }
            case ForceMode::Impulse:
                b->applyTorqueImpulse(ToBt(torque));
                break;
            case ForceMode::VelocityChange:
                b->setAngularVelocity(b->getAngularVelocity() + ToBt(torque));
                break;
        }
        return;
    }
    // Unlike forces, torques stay apart by mode: turning one into another needs the inertia, which
    // is known only once the body is built.
    _torque[TorqueSlot(mode)] += torque;
}

void Rigidbody::AddExplosionForce(float force, const Vector3& centre, float radius,
                                  float upwardsModifier, ForceMode mode) {
    if (_isKinematic) return;
    const Vector3 target = worldCenterOfMass();
    const float distance = Distance(target, centre);
    // Outside the radius there is no push. A radius of zero or less means no limit and no falloff.
    if (radius > 0.f && distance >= radius) return;
    // Linear falloff: at distance 4 in a radius of 10 the factor is 1 - 0.4 = 0.6.
    const float falloff = radius > 0.f ? 1.f - distance / radius : 1.f;
    // The modifier lowers the blast's centre for the direction only; the falloff still uses the
    // true distance. A target 3 to the side with a modifier of 4 is pushed along (3, 4) / 5, so
    // 0.6 sideways and 0.8 up.
    Vector3 dir = Normalize(target - (centre - vec3::up * upwardsModifier));
    if (dir == Vector3(0.f)) dir = vec3::up;  // at the very centre: straight up
    AddForce(dir * (force * falloff), mode);
}

bool Rigidbody::IsSleeping() const {
    btRigidBody* b = Body();
    // A body not built yet counts as awake.
    return b && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (btRigidBody* b = Body()) b->activate(true);
}

}  // namespace platform
