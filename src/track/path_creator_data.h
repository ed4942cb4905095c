// What an authored path holder stores: the spline, the cached sampled path with its sampling
// settings, and authoring display flags that have no effect in play.
#pragma once

#include <memory>

#include "platform/scene.h"
#include "track/bezier_path.h"
#include "track/notification.h"
#include "track/vertex_path.h"

namespace twinblade {

class PathCreatorData {
  public:
    Notification bezierOrVertexPathModified;
    Notification bezierCreated;
    BezierPath _bezierPath;
    std::shared_ptr<const VertexPath> _vertexPath;
    bool vertexPathUpToDate = false;
    float vertexPathMaxAngleError = 0.3f;
    float vertexPathMinVertexSpacing = 0.01f;
    // Authoring display flags.
    bool showTransformTool = true;
    bool showPathBounds = false;
    bool showPerSegmentBounds = false;
    bool displayAnchorPoints = true;
    bool displayControlPoints = true;
    float bezierHandleScale = 1.f;
    bool globalDisplaySettingsFoldout = false;
    bool keepConstantHandleSize = false;
    bool showNormalsInVertexMode = false;
    bool showBezierPathInVertexMode = true;
    bool showDisplayOptions = false;
    bool showPathOptions = true;
    bool showVertexPathDisplayOptions = false;
    bool showVertexPathOptions = false;
    bool showNormals = false;
    bool showNormalsHelpInfo = false;
    int tabIndex = 0;

    // Copies keep the spline and the settings but not the subscribers (see Notification); a
    // cached path placed by another holder is rebuilt on first use.

    // Wires spline edits to this data on behalf of `owner` (the holder) and flags the cache.
    void Initialize(const platform::Component& owner);
    const BezierPath& bezierPath() const { return _bezierPath; }
    // Replaces the spline: flags the cache, raises `bezierOrVertexPathModified`, `bezierCreated`.
    void SetBezierPath(BezierPath path);
    // The sampled path placed by `placement`, rebuilt when flagged out of date; null while the
    // spline has no segment.
    const VertexPath* GetVertexPath(platform::Transform& placement);
    // A spline edit: the cached path is out of date.
    void BezierPathEdited();
    // A change of the sampling settings: same effect.
    void VertexPathSettingsChanged() { BezierPathEdited(); }
};

}  // namespace twinblade
