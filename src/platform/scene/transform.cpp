// Transform: local and world placement, and the hierarchy.
#include "platform/log.h"
#include "platform/scene/internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Transform

namespace {
// Computes placement from each object's local position, rotation and scale; no world value is
// stored. World getters recurse through parent() up to the root on each call, so a change to a
// parent shows in its descendants at once. World setters go the other way, bringing the value into
// the parent's space and storing it locally. The hierarchy itself lives in GameObject's _parent
// and _children, which SetParent changes through the engine.
Matrix4x4 LocalMatrix(const Transform& t) {
    return TRS(t.localPosition, t.localRotation, t.localScale);
}
}  // namespace

Transform* Transform::parent() const {
    GameObject* p = gameObject()._parent;
    return p ? p->_transform : nullptr;
}
Matrix4x4 Transform::localToWorldMatrix() const {
    Transform* p = parent();
    return p ? p->localToWorldMatrix() * LocalMatrix(*this) : LocalMatrix(*this);
}
Matrix4x4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
Vector3 Transform::position() const {
    Transform* p = parent();
    return p ? p->TransformPoint(localPosition) : localPosition;
}
void Transform::SetPosition(const Vector3& pos) {
    Transform* p = parent();
    localPosition = p ? p->InverseTransformPoint(pos) : pos;
}
Quaternion Transform::rotation() const {
    Transform* p = parent();
    return p ? p->rotation() * localRotation : localRotation;
}
void Transform::SetRotation(const Quaternion& q) {
    Transform* p = parent();
    localRotation = glm::normalize(p ? Inverse(p->rotation()) * q : q);
}
Vector3 Transform::lossyScale() const {
    Transform* p = parent();
    // Scales multiply axis by axis and rotations are ignored, so for a turned child of an unevenly
    // scaled parent this only approximates the world scale.
    return p ? p->lossyScale() * localScale : localScale;
}
Vector3 Transform::TransformPoint(const Vector3& pt) const {
    Transform* p = parent();
    Vector3 local = localPosition + localRotation * (localScale * pt);
    return p ? p->TransformPoint(local) : local;
}
Vector3 Transform::InverseTransformPoint(const Vector3& pt) const {
    Transform* p = parent();
    // Undoes TransformPoint in reverse order: ancestors, position, rotation, scale. With
    // localPosition.x 10, scale 2 and no turn, 14 becomes (14 - 10) / 2 = 2.
    Vector3 inParent = p ? p->InverseTransformPoint(pt) : pt;
    Vector3 v = Inverse(localRotation) * (inParent - localPosition);
    // On an axis of scale 0 every local value maps to the same place, so 0 serves as well as
    // another and avoids infinity or NaN.
    auto safeDiv = [](float a, float s) { return s == 0.f ? 0.f : a / s; };
    return {safeDiv(v.x, localScale.x), safeDiv(v.y, localScale.y), safeDiv(v.z, localScale.z)};
}
Vector3 Transform::TransformVector(const Vector3& v) const {
    return Vector3(localToWorldMatrix() * Vector4(v, 0.f));
}
void Transform::Translate(const Vector3& d, bool worldSpace) {
    SetPosition(position() + (worldSpace ? d : TransformDirection(d)));
}
void Transform::Rotate(const Vector3& e, bool worldSpace) {
    Quaternion q = Euler(e);
    // A turn on the left acts about the world axes and needs the full world rotation; one on the
    // right acts about the object's own axes, without the parents.
    if (worldSpace)
        SetRotation(q * rotation());
    else
        localRotation = glm::normalize(localRotation * q);
}
void Transform::LookAt(const Vector3& target, const Vector3& up) {
    Vector3 d = target - position();
    if (SqrMagnitude(d) > 1e-12f) SetRotation(LookRotation(d, up));
}
int Transform::childCount() const { return static_cast<int>(gameObject()._children.size()); }
Transform* Transform::GetChild(int i) const {
    auto& ch = gameObject()._children;
    return i >= 0 && i < static_cast<int>(ch.size()) ? ch[i]->_transform : nullptr;
}
Transform* Transform::Find(std::string_view childName) const {
    for (auto& ch : gameObject()._children)
        if (ch->name == childName && !ch->_destroyed) return ch->_transform;
    return nullptr;
}
Transform* Transform::root() const {
    const GameObject* g = &gameObject();
    while (g->_parent) g = g->_parent;
    return g->_transform;
}
bool Transform::IsChildOf(const Transform& other) const {
    // Starts at the object itself, so a transform counts as its own child. SetParent relies on
    // that to refuse self-parenting, since a cycle would make the upward walks endless.
    for (const GameObject* g = &gameObject(); g; g = g->_parent)
        if (g == &other.gameObject()) return true;
    return false;
}
int Transform::GetSiblingIndex() const {
    GameObject& g = gameObject();
    const auto& list = g._parent ? g._parent->_children : g._engine->roots();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &g) return static_cast<int>(i);
    return -1;
}
void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject& g = gameObject();
    GameObject* np = newParent ? &newParent->gameObject() : nullptr;
    if (np == g._parent) return;
    if (np && newParent->IsChildOf(*this)) {
        Log::Error("cannot parent '" + g.name + "' under its own child '" + np->name + "'");
        return;
    }
    // The world placement must be read before the move, since it is computed through the old
    // parent.
    Vector3 pos = position();
    Quaternion rot = rotation();
    Vector3 scale = lossyScale();
    Engine& e = g.engine();
    e.Adopt(e.Detach(g), np);
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
        Vector3 ps = newParent ? newParent->lossyScale() : Vector3(1.f);
        auto safeDiv = [](float a, float s) { return s == 0.f ? a : a / s; };
        // Dividing by the new parent's scale keeps the world size: 6 under a parent of 2 becomes
        // 3. Under a scale of 0 the world value is stored unchanged.
        localScale = {safeDiv(scale.x, ps.x), safeDiv(scale.y, ps.y), safeDiv(scale.z, ps.z)};
    }
    bool template_ = np ? np->_isTemplate : false;
    // Active needs the object's own flag, an active parent or none, and a parent that is not a
    // template.
    bool now = g._activeSelf && (np ? np->_activeInHierarchy : true) && !template_;
    if (now != g._activeInHierarchy) e.ActivationChanged(g, now);
}

}  // namespace platform
