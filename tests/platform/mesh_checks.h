// Geometry checks shared by the mesh tests: closedness after welding equal positions, signed
// volume, cut-face areas.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "platform/mesh.h"

namespace meshcheck {

using platform::Mesh;
using platform::Vector3;

// Empty when the triangles (of one sub-mesh, or all with -1) are closed and consistently wound:
// with equal positions welded, every edge runs once each way, so exactly two faces share it.
// Triangles with two corners at one position are zero-sized and skipped.
inline std::string ClosedProblem(const Mesh& m) {
    std::map<std::tuple<float, float, float>, int> ids;
    auto id = [&](int v) {
        const Vector3& p = m.vertices[v];
        auto key = std::make_tuple(p.x + 0.f, p.y + 0.f, p.z + 0.f);
        return ids.emplace(key, static_cast<int>(ids.size())).first->second;
    };
    std::map<std::pair<int, int>, int> directed;
    for (const auto& sub : m.subMeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            const int a = id(sub[i]), b = id(sub[i + 1]), c = id(sub[i + 2]);
            if (a == b || b == c || c == a) continue;
            ++directed[{a, b}];
            ++directed[{b, c}];
            ++directed[{c, a}];
        }
    if (directed.empty()) return "no triangles";
    for (const auto& [edge, count] : directed) {
        auto back = directed.find({edge.second, edge.first});
        const int reverse = back == directed.end() ? 0 : back->second;
        if (count != 1 || reverse != 1)
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) +
                   " runs " + std::to_string(count) + " time(s) one way and " +
                   std::to_string(reverse) + " the other";
    }
    return {};
}

// Volume enclosed (positive when the faces point out).
inline double SignedVolume(const Mesh& m) {
    double v = 0.0;
    for (const auto& sub : m.subMeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            const glm::dvec3 a(m.vertices[sub[i]]), b(m.vertices[sub[i + 1]]), c(m.vertices[sub[i + 2]]);
            v += glm::dot(a, glm::cross(b, c)) / 6.0;
        }
    return v;
}

// Sum of the triangles' areas, and the length of the sum of their area vectors: equal when the
// triangles lie flat in one plane without folding over each other.
inline std::pair<double, double> AreaAndFlatArea(const Mesh& m, int subMesh) {
    double total = 0.0;
    glm::dvec3 vec(0.0);
    const auto& sub = m.subMeshes[subMesh];
    for (size_t i = 0; i + 2 < sub.size(); i += 3) {
        const glm::dvec3 a(m.vertices[sub[i]]), b(m.vertices[sub[i + 1]]), c(m.vertices[sub[i + 2]]);
        const glm::dvec3 n = glm::cross(b - a, c - a) * 0.5;
        total += glm::length(n);
        vec += n;
    }
    return {total, glm::length(vec)};
}

}  // namespace meshcheck
