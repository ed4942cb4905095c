// The authored spline's cache: built lazily, flagged by every edit.
#include "track/path_creator_data.h"

namespace twinblade {

void PathCreatorData::Initialize(const platform::Component& owner) {
    vertexPathUpToDate = false;
    // The subscription lives in this object's own spline, so `this` outlives it.
    _bezierPath.OnModified.Unsubscribe(owner);
    _bezierPath.OnModified.Subscribe(owner, [this] { BezierPathEdited(); });
}

void PathCreatorData::SetBezierPath(BezierPath path) {
    _bezierPath = std::move(path);  // keeps the edit wiring of the spline it replaces
    BezierPathEdited();
    bezierCreated.Invoke();
}

const VertexPath* PathCreatorData::GetVertexPath(platform::Transform& placement) {
    if (!vertexPathUpToDate || !_vertexPath || !(_vertexPath->placement == &placement)) {
        vertexPathUpToDate = true;
        if (_bezierPath.NumSegments() == 0) {
            _vertexPath.reset();
        } else {
            _vertexPath = std::make_shared<VertexPath>(
                _bezierPath, platform::Ref<platform::Transform>(&placement),
                vertexPathMaxAngleError, vertexPathMinVertexSpacing);
        }
    }
    return _vertexPath.get();
}

void PathCreatorData::BezierPathEdited() {
    vertexPathUpToDate = false;
    bezierOrVertexPathModified.Invoke();
}

}  // namespace twinblade
