// Stored roads: the resource type, its reader (every spline field) and its writer.
#include "track/vertex_path_serialisable.h"

#include "platform/resources.h"

namespace twinblade {

namespace {

// Turns splines into JSON and reads stored ones back. The writers build one JSON object from a
// spline's fields, and StoredPathText lays that same object out as text by hand. The reader is
// registered during static initialisation: it parses a .json file, fills a record through the
// field binding, then refuses a file without a spline or with no segment, so a loaded path can be
// sampled.
platform::Json Vec(const Vector3& v) {
    return platform::Json::array({v.x, v.y, v.z});
}

// A linear search of the bound names; a value that has no name is written as its number, so
// nothing is lost.
template <class E>
platform::Json EnumName(E value) {
    for (const auto& [name, v] : *platform::EnumBinding<E>::values)
        if (v == static_cast<int>(value)) return name;
    return static_cast<int>(value);
}

}  // namespace

platform::Json BezierPathToJson(const BezierPath& path) {
    // Made an array from the start, so a spline without points is written as [] and not as null.
    platform::Json points = platform::Json::array();
    for (const Vector3& p : path.points) points.push_back(Vec(p));
    platform::Json j;
    j["points"] = std::move(points);
    j["isClosed"] = path.isClosed;
    j["space"] = EnumName(path.space);
    j["controlMode"] = EnumName(path.controlMode);
    j["autoControlLength"] = path.autoControlLength;
    j["boundsUpToDate"] = path.boundsUpToDate;
    j["bounds"] = {{"center", Vec(path.bounds.center)}, {"extents", Vec(path.bounds.extents)}};
    j["perAnchorNormalsAngle"] = path.perAnchorNormalsAngle;
    j["globalNormalsAngle"] = path.globalNormalsAngle;
    j["flipNormals"] = path.flipNormals;
    return j;
}

platform::Json VertexPathSerialisableToJson(const VertexPathSerialisable& stored) {
    platform::Json j;
    j["bezierPath"] = BezierPathToJson(stored.bezierPath);
    return j;
}

std::string StoredPathText(const VertexPathSerialisable& stored) {
    const platform::Json spline = BezierPathToJson(stored.bezierPath);
    std::string text = "{\"bezierPath\": {\n";
    bool first = true;
    for (auto it = spline.begin(); it != spline.end(); ++it) {
        // The separator goes before each field but the first, so no comma trails the last one.
        text += first ? "  " : ",\n  ";
        first = false;
        // Dumping the key as a JSON string adds its quotes and any escapes.
        text += platform::Json(it.key()).dump() + ": ";
        if (it.key() == "points") {
            text += "[";
            for (size_t i = 0; i < it.value().size(); ++i)
                text += (i ? ",\n    " : "\n    ") + it.value()[i].dump();
            text += "]";
        } else {
            text += it.value().dump();
        }
    }
    // The first brace closes the spline, the second the whole file's object.
    return text + "}}\n";
}

namespace {
const bool kRegistered = [] {
    platform::RegisterRecord<VertexPathSerialisable>(
        "VertexPathSerialisable", [](platform::Fields<VertexPathSerialisable>& f) {
            f.Field("bezierPath", &VertexPathSerialisable::bezierPath);
        });
    platform::Resources::RegisterType<VertexPathSerialisable>(
        "stored path", {".json"}, [](const std::filesystem::path& file, const std::string&) {
            const std::string shown = platform::ContentFileName(file);
            const platform::Json doc = platform::ParseJsonFile(file.string(), shown);
            auto stored = std::make_shared<VertexPathSerialisable>();
            platform::ReadRecord(*stored, doc, shown);
            if (!doc.is_object() || !doc.contains("bezierPath"))
                throw platform::ContentError(shown, "/bezierPath",
                                             "a stored path needs its spline");
            // VertexPath throws for such a spline; failing here names the file and the field
            // instead.
            if (stored->bezierPath.NumSegments() == 0)
                throw platform::ContentError(shown, "/bezierPath/points",
                                             "a stored path needs at least one segment");
            return stored;
        });
    return true;
}();
}  // namespace

}  // namespace twinblade
