// Checks every generated road mesh must pass: indices in range, unit normals, finite numbers,
// and, for solid pieces, a closed surface once the vertices split for shading are welded.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/mesh.h"

namespace twinblade::testing {

inline bool Finite(const platform::Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Indices in range and whole triangles, one unit normal and one uv per vertex, no NaN.
inline void ExpectValidMesh(const platform::Mesh& m, const std::string& what) {
    SCOPED_TRACE(what);
    const size_t n = m.vertices.size();
    ASSERT_EQ(m.normals.size(), n);
    if (!m.uv.empty()) {
        ASSERT_EQ(m.uv.size(), n);
    }
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(Finite(m.vertices[i])) << "vertex " << i;
        ASSERT_TRUE(Finite(m.normals[i])) << "normal " << i;
        ASSERT_NEAR(glm::length(m.normals[i]), 1.f, 1e-4f) << "normal " << i;
    }
    for (size_t i = 0; i < m.uv.size(); ++i)
        ASSERT_TRUE(std::isfinite(m.uv[i].x) && std::isfinite(m.uv[i].y)) << "uv " << i;
    for (size_t s = 0; s < m.subMeshes.size(); ++s) {
        ASSERT_EQ(m.subMeshes[s].size() % 3, 0u) << "sub-mesh " << s;
        for (int32_t index : m.subMeshes[s]) {
            ASSERT_GE(index, 0) << "sub-mesh " << s;
            ASSERT_LT(static_cast<size_t>(index), n) << "sub-mesh " << s;
        }
    }
}

// Ids of the welded vertices: equal positions (to 1e-4) share one id.
inline std::vector<int> WeldByPosition(const platform::Mesh& m) {
    std::map<std::tuple<long, long, long>, int> ids;
    std::vector<int> out(m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const auto& v = m.vertices[i];
        const auto key =
            std::make_tuple(std::lround(v.x * 1e4), std::lround(v.y * 1e4), std::lround(v.z * 1e4));
        out[i] = ids.emplace(key, static_cast<int>(ids.size())).first->second;
    }
    return out;
}

// After welding, every edge of a non-degenerate triangle is used by exactly two triangles, once
// in each direction (a closed surface with consistent winding). Returns the signed volume:
// positive when the triangles face outwards.
inline double ExpectClosedSurface(const platform::Mesh& m, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<int> id = WeldByPosition(m);
    std::map<std::pair<int, int>, int> directed;
    double volume = 0.0;
    int triangles = 0;
    for (const auto& sub : m.subMeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            const int a = id[sub[i]], b = id[sub[i + 1]], c = id[sub[i + 2]];
            if (a == b || b == c || a == c) continue;  // degenerate (unused slots)
            ++triangles;
            ++directed[{a, b}];
            ++directed[{b, c}];
            ++directed[{c, a}];
            const auto& p = m.vertices[sub[i]];
            const auto& q = m.vertices[sub[i + 1]];
            const auto& r = m.vertices[sub[i + 2]];
            volume += glm::dot(glm::dvec3(p), glm::cross(glm::dvec3(q), glm::dvec3(r))) / 6.0;
        }
    EXPECT_GT(triangles, 0);
    int open = 0, doubled = 0;
    for (const auto& [edge, count] : directed) {
        if (count != 1) ++doubled;
        if (!directed.count({edge.second, edge.first})) ++open;
    }
    EXPECT_EQ(open, 0) << "edges without a neighbour";
    EXPECT_EQ(doubled, 0) << "edges used twice in the same direction";
    return volume;
}

// Front-face normal of triangle `t` of a sub-mesh (unnormalised).
inline platform::Vector3 FaceNormal(const platform::Mesh& m, int subMesh, int t) {
    const auto& s = m.subMeshes[static_cast<size_t>(subMesh)];
    const auto& a = m.vertices[s[3 * t]];
    const auto& b = m.vertices[s[3 * t + 1]];
    const auto& c = m.vertices[s[3 * t + 2]];
    return glm::cross(b - a, c - a);
}

}  // namespace twinblade::testing
