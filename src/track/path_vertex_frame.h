// The world frame of one vertex of a sampled path, as the mesh builders sweep it: point,
// direction of travel, sideways normal and the road's up (direction x normal). The holder's
// placement is read once per build rather than once per query.
#pragma once

#include "platform/math.h"
#include "track/math_utility.h"
#include "track/vertex_path.h"

namespace twinblade {

struct PathVertexFrame {
    Vector3 point;
    Vector3 tangent;
    Vector3 right;  // the path normal
    Vector3 up;

    static PathVertexFrame At(const VertexPath& p, const MathUtility::Placement& placement, int i) {
        PathVertexFrame f;
        const size_t k = static_cast<size_t>(i);
        f.point = MathUtility::TransformPoint(p.localPoints[k], placement);
        f.tangent = MathUtility::TransformDirection(p.localTangents[k], placement);
        f.right = MathUtility::TransformDirection(p.localNormals[k], placement);
        f.up = platform::Cross(f.tangent, f.right);
        return f;
    }
};

}  // namespace twinblade
