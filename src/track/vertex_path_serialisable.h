// A stored road: one spline kept as a packaged resource ("PathEx/path" + index, a JSON file
// under assets/resources/PathEx/) with every field of the spline, and the sampling settings used
// for every stored spline.
#pragma once

#include "platform/content.h"
#include "track/bezier_path.h"

namespace twinblade {

class VertexPathSerialisable {
  public:
    static constexpr float MAX_AngleError = 0.3f;  // degrees
    static constexpr float MIN_VertexDst = 1.f;

    BezierPath bezierPath;
};

// The stored form of a spline: every field, in the order the reader binds them.
platform::Json BezierPathToJson(const BezierPath& path);
// The whole stored file: {"bezierPath": {...}}.
platform::Json VertexPathSerialisableToJson(const VertexPathSerialisable& stored);
// The stored file's text: one field per line, one spline point per line.
std::string StoredPathText(const VertexPathSerialisable& stored);

}  // namespace twinblade
