// Splitting a spline into a polyline: a vertex is kept wherever the curve bends by more than
// the allowed angle, so straight runs cost two vertices and bends get as many as they need.
#pragma once

#include <vector>

#include "track/bezier_path.h"

namespace twinblade {

struct MinMax3D {
    Vector3 Min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vector3 Max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    void AddValue(const Vector3& v) {
        Min = glm::min(Min, v);
        Max = glm::max(Max, v);
    }
};

namespace VertexPathUtility {

struct PathSplitData {
    std::vector<Vector3> vertices;
    std::vector<Vector3> tangents;
    std::vector<float> cumulativeLength;
    // Entry 0 is the first vertex; then, per segment, the index of its last vertex.
    std::vector<int> anchorVertexMap;
    MinMax3D minMax;
};

// Samples each segment `accuracy` times per unit of estimated length and keeps a sample when
// the bend there exceeds `maxAngleError` degrees and it lies at least `minVertexDst` after the
// previous kept one; the end of the spline is always kept.
PathSplitData SplitBezierPathByAngleError(const BezierPath& path, float maxAngleError,
                                          float minVertexDst, float accuracy);

}  // namespace VertexPathUtility
}  // namespace twinblade
