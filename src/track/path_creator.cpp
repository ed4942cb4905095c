// Authored path holder and the content bindings of the path model (enums, spline, editor data).
#include "track/path_creator.h"

#include <cmath>
#include <string>

#include "platform/content.h"

namespace twinblade {

// The sampled path is requested with this holder's own transform as its placement. Users should
// call this for each query rather than keep the pointer, because a later change to the spline can
// replace the path.
const VertexPath* PathCreator::path() {
    EnsureInitialized();
    return editorData.GetVertexPath(transform());
}

const BezierPath& PathCreator::bezierPath() {
    EnsureInitialized();
    return editorData.bezierPath();
}

// Takes the spline by value and moves it on, so a caller can hand over a temporary without copying
// its points.
void PathCreator::SetBezierPath(BezierPath path) {
    EnsureInitialized();
    editorData.SetBezierPath(std::move(path));
}

// Connects changes of the editor data to this holder's pathUpdated. The old handler is removed
// first, so repeated calls leave a single subscription and one change is not announced twice.
// Subscribing comes before Initialize, so a change raised in there already reaches the listeners.
// The handler captures this, which is sound because it is tied to this component and dropped once
// the component is destroyed.
void PathCreator::InitializeEditorData(bool /*in2DMode*/) {
    editorData.bezierOrVertexPathModified.Unsubscribe(*this);
    editorData.bezierOrVertexPathModified.Subscribe(*this, [this] { TriggerPathUpdate(); });
    editorData.Initialize(*this);
    // This flag is also a content field, so a loaded holder can have it set without any handler
    // being subscribed, and copying a Notification drops its subscribers too. The wiring is
    // therefore recorded separately in _wired.
    initialized = true;
    _wired.value = true;
}

namespace {

using platform::Fields;
using platform::Json;
using platform::LoadContext;

// Registration happens as a side effect of initialising this constant. The strings are the
// spellings content uses, so renaming one breaks stored files that contain it.
const bool kEnums =
    platform::RegisterEnum<PathSpace>("PathSpace", {{"xyz", 0}, {"xy", 1}, {"xz", 2}}) &&
    platform::RegisterEnum<EndOfPathInstruction>("EndOfPathInstruction",
                                                 {{"Loop", 0}, {"Reverse", 1}, {"Stop", 2}}) &&
    platform::RegisterEnum<BezierPath::ControlMode>(
        "BezierPath.ControlMode", {{"Aligned", 0}, {"Mirrored", 1}, {"Free", 2}, {"Automatic", 3}});

// Every point of a spline within the coordinate limit, so no segment is too long to sample.
void CheckPoints(const std::vector<Vector3>& points, LoadContext& ctx) {
    for (size_t i = 0; i < points.size(); ++i) {
        // The scope must be a named local: it keeps the point's index in the error location until
        // the coordinates have been checked, and then removes it.
        auto at = ctx.Push(i);
        platform::CheckCoordinates(points[i], ctx);
    }
}

// A spline small enough for the road built along it: at most BezierPath::kMaxSegments segments
// and BezierPath::kMaxLength units.
void CheckSize(const BezierPath& b, LoadContext& ctx) {
    // Exactly kMaxSegments is still allowed. The count is tested ahead of the length, so the
    // length is estimated only for a spline of bounded size.
    if (b.NumSegments() > BezierPath::kMaxSegments)
        ctx.Fail("a path may have at most " + std::to_string(BezierPath::kMaxSegments) +
                 " segments, got " + std::to_string(b.NumSegments()));
    const float length = b.ApproximateLength();
    if (length > BezierPath::kMaxLength)
        ctx.Fail("a path may be at most " + platform::FormatNumber(BezierPath::kMaxLength) +
                 " units long, this one is about " + platform::FormatNumber(std::round(length)));
}

// The stored spline. Besides its own fields, "anchors" builds an automatic spline through a
// list of points, which is how roads are written by hand.
const bool kBezierPath =
    platform::RegisterRecord<BezierPath>("BezierPath", [](Fields<BezierPath>& f) {
        // The checks build on one another: coordinates first, then the number of points, and only
        // then the size, because a segment count means little for a list of the wrong shape.
        f.Custom("points", [](BezierPath& b, const Json& j, LoadContext& ctx) {
            platform::Codec<std::vector<Vector3>>::Read(b.points, j, ctx);
            CheckPoints(b.points, ctx);
            // Four points make one open segment and seven make two, as (7 - 1) / 3 = 2; six make a
            // closed spline of two segments. Lists of 3, 5 or 8 points fit neither form and are
            // refused.
            const size_t n = b.points.size();
            // Open: 3 points per segment plus the first anchor; closed: 3 per segment.
            const bool shapeOk = (n >= 4 && (n - 1) % 3 == 0) || (n >= 6 && n % 3 == 0);
            if (!shapeOk)
                ctx.Fail(
                    "a spline needs anchor, control, control, anchor... (3 points per segment "
                    "plus the first anchor), got " +
                    std::to_string(n) + " points");
            CheckSize(b, ctx);
        });
        // The list is read into a local and the spline built apart from b, so b changes only after
        // every check has passed.
        f.Custom("anchors", [](BezierPath& b, const Json& j, LoadContext& ctx) {
            std::vector<Vector3> anchors;
            platform::Codec<std::vector<Vector3>>::Read(anchors, j, ctx);
            CheckPoints(anchors, ctx);
            if (anchors.size() < 2)
                ctx.Fail("a path needs at least 2 anchor points, got " +
                         std::to_string(anchors.size()));
            // An open spline through n anchors has n - 1 segments, hence the one extra anchor.
            // Testing here avoids building a spline from an oversized list. A closed one has a
            // segment more, for the way back to the first anchor, and is held to the limit by
            // CheckSize.
            if (anchors.size() > static_cast<size_t>(BezierPath::kMaxSegments) + 1)
                ctx.Fail("a path may have at most " +
                         std::to_string(BezierPath::kMaxSegments + 1) + " anchor points, got " +
                         std::to_string(anchors.size()));
            // Uses the isClosed and space values that b holds at this moment.
            BezierPath built(anchors, b.isClosed, b.space);
            // Has to come before the moves below, which take the points out of the built spline.
            CheckSize(built, ctx);
            // Only what the construction worked out is taken over, member by member; assigning the
            // whole spline would also overwrite b's globalNormalsAngle and flipNormals.
            b.points = std::move(built.points);
            b.perAnchorNormalsAngle = std::move(built.perAnchorNormalsAngle);
            b.controlMode = built.controlMode;
            b.autoControlLength = built.autoControlLength;
            // The bounds in b do not belong to the new points, so they are marked as out of date.
            b.boundsUpToDate = false;
        });
        f.Field("isClosed", &BezierPath::isClosed);
        f.Field("space", &BezierPath::space);
        f.Field("controlMode", &BezierPath::controlMode);
        f.Field("autoControlLength", &BezierPath::autoControlLength);
        f.Field("boundsUpToDate", &BezierPath::boundsUpToDate);
        // Either key may be left out, in which case that part of the bounds keeps its value. A
        // misspelt key fails instead of being ignored.
        f.Custom("bounds", [](BezierPath& b, const Json& j, LoadContext& ctx) {
            if (!j.is_object()) ctx.Fail("expected {\"center\": [x,y,z], \"extents\": [x,y,z]}");
            for (auto it = j.begin(); it != j.end(); ++it) {
                // Entered before the key is examined, so the unknown-key failure is located at
                // that key as well.
                auto scope = ctx.Push(it.key());
                if (it.key() == "center")
                    platform::Codec<Vector3>::Read(b.bounds.center, it.value(), ctx);
                else if (it.key() == "extents")
                    platform::Codec<Vector3>::Read(b.bounds.extents, it.value(), ctx);
                else
                    ctx.Fail("unknown field '" + it.key() + "' of Bounds");
            }
        });
        f.Field("perAnchorNormalsAngle", &BezierPath::perAnchorNormalsAngle);
        f.Field("globalNormalsAngle", &BezierPath::globalNormalsAngle);
        f.Field("flipNormals", &BezierPath::flipNormals);
    });

const bool kEditorData =
    platform::RegisterRecord<PathCreatorData>("PathCreatorData", [](Fields<PathCreatorData>& f) {
        // Read through the BezierPath record above, so a spline inside a holder passes the same
        // point, shape and size checks.
        f.Field("_bezierPath", &PathCreatorData::_bezierPath);
        f.Field("vertexPathUpToDate", &PathCreatorData::vertexPathUpToDate);
        f.Field("vertexPathMaxAngleError", &PathCreatorData::vertexPathMaxAngleError);
        f.Field("vertexPathMinVertexSpacing", &PathCreatorData::vertexPathMinVertexSpacing);
        f.Field("showTransformTool", &PathCreatorData::showTransformTool);
        f.Field("showPathBounds", &PathCreatorData::showPathBounds);
        f.Field("showPerSegmentBounds", &PathCreatorData::showPerSegmentBounds);
        f.Field("displayAnchorPoints", &PathCreatorData::displayAnchorPoints);
        f.Field("displayControlPoints", &PathCreatorData::displayControlPoints);
        f.Field("bezierHandleScale", &PathCreatorData::bezierHandleScale);
        f.Field("globalDisplaySettingsFoldout", &PathCreatorData::globalDisplaySettingsFoldout);
        f.Field("keepConstantHandleSize", &PathCreatorData::keepConstantHandleSize);
        f.Field("showNormalsInVertexMode", &PathCreatorData::showNormalsInVertexMode);
        f.Field("showBezierPathInVertexMode", &PathCreatorData::showBezierPathInVertexMode);
        f.Field("showDisplayOptions", &PathCreatorData::showDisplayOptions);
        f.Field("showPathOptions", &PathCreatorData::showPathOptions);
        f.Field("showVertexPathDisplayOptions", &PathCreatorData::showVertexPathDisplayOptions);
        f.Field("showVertexPathOptions", &PathCreatorData::showVertexPathOptions);
        f.Field("showNormals", &PathCreatorData::showNormals);
        f.Field("showNormalsHelpInfo", &PathCreatorData::showNormalsHelpInfo);
        f.Field("tabIndex", &PathCreatorData::tabIndex);
    });

const bool kPathCreator =
    platform::RegisterComponent<PathCreator>("PathCreator", [](Fields<PathCreator>& f) {
        // Adds pathWidht from the base class. The pathUpdated notification is not bound, as its
        // subscribers exist only at run time.
        BindPathFields(f);
        f.Field("editorData", &PathCreator::editorData);
        f.Field("initialized", &PathCreator::initialized);
        f.Field("globalEditorDisplaySettings", &PathCreator::globalEditorDisplaySettings);
    });

}  // namespace
}  // namespace twinblade
