// 2D segment intersection for the curb geometry helpers.
#include "track/curb_vertices_geometry.h"

namespace twinblade::Helper {

bool LineInsterection(const Vector2& p1, const Vector2& p2, const Vector2& p3, const Vector3& p4,
                      Vector2& intersects) {
    intersects = Vector2(0.f);
    auto cross = [](const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; };
    const Vector2 d1 = p2 - p1;
    const Vector2 d2 = Vector2(p4.x, p4.y) - p3;
    const Vector2 w = p3 - p1;
    const float denom = cross(d1, d2);
    // Parallel segments end here, including ones that overlap on the same line, and so do
    // zero-length ones.
    if (denom == 0.f) return false;
    // For (0,0)-(4,0) and (1,-1)-(1,3), denom is 16, u and t are both 4 / 16, and the point is (1,
    // 0).
    const float u = cross(w, d1) / denom;
    if (u > 1.f || u < 0.f) return false;
    const float t = cross(w, d2) / denom;
    if (t < 0.f || t > 1.f) return false;
    intersects = p1 + d1 * t;
    return true;
}

}  // namespace twinblade::Helper
