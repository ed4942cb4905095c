// Slicing a triangle mesh by a plane: each triangle goes to one side or is split along the plane,
// the cut's outline is found from the upper side's open edges on the plane, and the outline's
// loops are triangulated (cap.cpp) to close both pieces.
//
// Why it stays closed: points on the plane are shared by position (intersection points are
// computed from the edge's ends in a fixed order, so both triangles of an edge get the same bits),
// and the lower piece's outline is exactly the upper one's reversed, so both caps are the same
// triangles facing opposite ways.
#include "platform/mesh_slicer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

uint32_t Bits(float f) {
    f += 0.f;  // -0 and +0 are the same point
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

uint64_t PointHash(const Vector3& p) {
    const uint64_t h =
        Mix((uint64_t(Bits(p.x)) << 32) | Bits(p.y)) ^ Mix(Bits(p.z) + 0x9E3779B97F4A7C15ull);
    return h ? h : 1;  // 0 marks an empty slot
}

bool PositionLess(const Vector3& a, const Vector3& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

}  // namespace

MeshSlicer::MeshSlicer() {
    _edgeTable.resize(256);
    _pointTable.resize(256);
}

// --- hash tables: slots are valid only with the current slice's stamp, so nothing is cleared --

int32_t* MeshSlicer::Find(std::vector<HashSlot>& table, uint32_t stamp, uint64_t key, bool& found) {
    const size_t mask = table.size() - 1;
    for (size_t i = Mix(key) & mask;; i = (i + 1) & mask) {
        HashSlot& s = table[i];
        if (s.stamp != stamp) {
            s.stamp = stamp;
            s.key = key;
            found = false;
            return &s.value;
        }
        if (s.key == key) {
            found = true;
            return &s.value;
        }
    }
}

void MeshSlicer::Grow(std::vector<HashSlot>& table, uint32_t stamp) {
    std::vector<HashSlot> bigger(table.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const HashSlot& s : table) {
        if (s.stamp != stamp) continue;
        size_t i = Mix(s.key) & mask;
        while (bigger[i].stamp == stamp) i = (i + 1) & mask;
        bigger[i] = s;
    }
    table.swap(bigger);
}

int32_t MeshSlicer::CapPoint(const Vector3& p) {
    if ((_pointTableUsed + 1) * 2 > _pointTable.size()) Grow(_pointTable, _stamp);
    const uint64_t h = PointHash(p);
    const size_t mask = _pointTable.size() - 1;
    for (size_t i = Mix(h) & mask;; i = (i + 1) & mask) {
        HashSlot& s = _pointTable[i];
        if (s.stamp != _stamp) {
            s.stamp = _stamp;
            s.key = h;
            s.value = static_cast<int32_t>(_capPoints.size());
            _capPoints.push_back(p);
            ++_pointTableUsed;
            return s.value;
        }
        if (s.key == h && _capPoints[s.value] == p) return s.value;
    }
}

int32_t MeshSlicer::CapOfVertex(const Mesh& mesh, int32_t v) {
    if (_capOfVertex[v] < 0) _capOfVertex[v] = CapPoint(mesh.vertices[v]);
    return _capOfVertex[v];
}

// The float point nearest the plane near `p`: rounding to float can leave a point as far off the
// plane as its largest coordinate's spacing (far from the mesh's origin, much more than the mesh's
// own precision), so one coordinate along which the plane is steep takes up the difference.
Vector3 MeshSlicer::OnPlane(const glm::dvec3& p) const {
    Vector3 best(p);
    double bestOff = std::abs(glm::dot(_planeNormal, glm::dvec3(best)) - _planeOffset);
    for (int k = 0; k < 3 && bestOff > 0.0; ++k) {
        if (std::abs(_planeNormal[k]) < 0.25) continue;  // move by at most four times the miss
        Vector3 q(p);
        const double off = glm::dot(_planeNormal, glm::dvec3(q)) - _planeOffset;
        q[k] = static_cast<float>(static_cast<double>(q[k]) - off / _planeNormal[k]);
        const double now = std::abs(glm::dot(_planeNormal, glm::dvec3(q)) - _planeOffset);
        if (now < bestOff) best = q, bestOff = now;
    }
    return best;
}

int32_t MeshSlicer::IntersectionOf(const Mesh& mesh, int32_t a, int32_t b) {
    if ((_edgeTableUsed + 1) * 2 > _edgeTable.size()) Grow(_edgeTable, _stamp);
    const uint64_t key = ((uint64_t(std::min(a, b)) + 1) << 32) | (uint64_t(std::max(a, b)) + 1);
    bool found = false;
    int32_t* slot = Find(_edgeTable, _stamp, key, found);
    if (found) return *slot;
    ++_edgeTableUsed;
    const int32_t k = static_cast<int32_t>(_intersections.size());
    *slot = k;
    const Vector3& pa = mesh.vertices[a];
    const Vector3& pb = mesh.vertices[b];
    if (PositionLess(pb, pa) || (pa == pb && b < a)) std::swap(a, b);
    const double da = _distance[a], db = _distance[b];
    const double t = da / (da - db);  // the ends are on opposite sides, off the plane
    const glm::dvec3 from(mesh.vertices[a]);
    Intersection x{a, b, static_cast<float>(t),
                   OnPlane(from + (glm::dvec3(mesh.vertices[b]) - from) * t)};
    x.cap = CapPoint(x.position);
    _intersections.push_back(x);
    return k;
}

// --- the cut ----------------------------------------------------------------------------------

bool MeshSlicer::Cut(const Mesh& mesh, const glm::dvec3& point, const glm::dvec3& normalIn,
                     const TextureRegion& region) {
    const size_t vertexCount = mesh.vertices.size();
    if (vertexCount < 3 || mesh.subMeshes.empty()) return false;
    if (vertexCount > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return false;
    const double length = glm::length(normalIn);
    if (!std::isfinite(length) || !std::isfinite(glm::dot(point, point)) || !(length > 1e-30))
        return false;
    _planeNormal = normalIn / length;
    _planeOffset = glm::dot(_planeNormal, point);
    _normal = Vector3(_planeNormal);
    _origin = point;
    _region = region;

    // Distances in double about the plane's own point, so a mesh far from its origin is cut as
    // finely as one at it.
    _distance.resize(vertexCount);
    _side.resize(vertexCount);
    Vector3 boxMin(std::numeric_limits<float>::infinity()),
        boxMax(-std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vector3& p = mesh.vertices[i];
        _distance[i] = glm::dot(_planeNormal, glm::dvec3(p) - point);
        boxMin = glm::min(boxMin, p);
        boxMax = glm::max(boxMax, p);
    }
    // Vertices within a hair of the plane count as on it, so cuts through vertices and along
    // faces do not make slivers; the hair is a millionth of the mesh's size.
    const double extent = glm::length(glm::dvec3(boxMax) - glm::dvec3(boxMin));
    if (!std::isfinite(extent)) return false;
    const double eps = 1e-6 * std::max(extent, 1e-30);
    bool anyAbove = false, anyBelow = false;
    for (size_t i = 0; i < vertexCount; ++i) {
        const double d = _distance[i];
        const int8_t s = d > eps ? 1 : (d < -eps ? -1 : 0);
        _side[i] = s;
        anyAbove |= s > 0;
        anyBelow |= s < 0;
    }
    if (!anyAbove || !anyBelow) return false;

    _capOfVertex.assign(vertexCount, -1);
    _intersections.clear();
    _capPoints.clear();
    _edges.clear();
    _capTris.clear();
    _subMeshCount = mesh.subMeshCount();
    size_t indexCount = 0;
    for (const auto& sub : mesh.subMeshes) indexCount += sub.size();
    _upper.side = 0;
    _lower.side = 1;
    for (Piece* piece : {&_upper, &_lower}) {
        // A triangle gives a piece at most two triangles, and an edge at most one new vertex.
        piece->map.assign(vertexCount, -1);
        if (piece->source.size() < vertexCount + indexCount)
            piece->source.resize(vertexCount + indexCount);
        piece->sourceCount = 0;
        if (piece->tris.size() < static_cast<size_t>(_subMeshCount))
            piece->tris.resize(_subMeshCount);
        piece->trisCount.assign(static_cast<size_t>(_subMeshCount), 0);
        for (int s = 0; s < _subMeshCount; ++s)
            if (piece->tris[s].size() < 2 * mesh.subMeshes[s].size())
                piece->tris[s].resize(2 * mesh.subMeshes[s].size());
    }
    if (++_stamp == 0) {  // wrapped: forget every old slot for real
        for (auto* table : {&_edgeTable, &_pointTable})
            std::fill(table->begin(), table->end(), HashSlot{});
        _stamp = 1;
    }
    _edgeTableUsed = _pointTableUsed = 0;

    const auto& v = mesh.vertices;
    const int8_t* side = _side.data();
    const int32_t n = static_cast<int32_t>(vertexCount);
    Piece& up = _upper;
    Piece& lo = _lower;
    for (int s = 0; s < _subMeshCount; ++s) {
        const auto& tris = mesh.subMeshes[s];
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            int32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
            if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
            const int sa = side[a], sb = side[b], sc = side[c];
            const bool above = sa > 0 || sb > 0 || sc > 0;
            const bool below = sa < 0 || sb < 0 || sc < 0;
            if (!below) {
                bool toUpper = above;
                if (!above) {
                    // In the plane: the face belongs to the piece it bounds (the one behind it).
                    toUpper = Dot(Cross(v[b] - v[a], v[c] - v[a]), _normal) < 0.f;
                }
                if (!toUpper) {
                    lo.Triangle(s, lo.Vertex(a), lo.Vertex(b), lo.Vertex(c));
                    continue;
                }
                up.Triangle(s, up.Vertex(a), up.Vertex(b), up.Vertex(c));
                if (sa == 0 && sb == 0) AddCapEdge(CapOfVertex(mesh, a), CapOfVertex(mesh, b));
                if (sb == 0 && sc == 0) AddCapEdge(CapOfVertex(mesh, b), CapOfVertex(mesh, c));
                if (sc == 0 && sa == 0) AddCapEdge(CapOfVertex(mesh, c), CapOfVertex(mesh, a));
                continue;
            }
            if (!above) {
                lo.Triangle(s, lo.Vertex(a), lo.Vertex(b), lo.Vertex(c));
                continue;
            }
            // The triangle straddles the plane. Turn it (keeping its winding) so that the corner
            // on the plane, or else the corner alone on its side, comes first.
            auto turn = [&] {
                const int32_t t = a;
                a = b;
                b = c;
                c = t;
            };
            if (sa == 0 || sb == 0 || sc == 0) {
                while (side[a] != 0) turn();
                const int32_t k = IntersectionOf(mesh, b, c);
                Intersection& x = _intersections[k];
                if (side[b] > 0) {
                    up.Triangle(s, up.Vertex(a), up.Vertex(b), up.Vertex(x, k));
                    lo.Triangle(s, lo.Vertex(a), lo.Vertex(x, k), lo.Vertex(c));
                    AddCapEdge(x.cap, CapOfVertex(mesh, a));
                } else {
                    lo.Triangle(s, lo.Vertex(a), lo.Vertex(b), lo.Vertex(x, k));
                    up.Triangle(s, up.Vertex(a), up.Vertex(x, k), up.Vertex(c));
                    AddCapEdge(CapOfVertex(mesh, a), x.cap);
                }
            } else {
                if (sa == sb) {  // c is alone
                    turn();
                    turn();
                } else if (sa == sc) {  // b is alone
                    turn();
                }
                const int32_t k1 = IntersectionOf(mesh, a, b);
                const int32_t k2 = IntersectionOf(mesh, a, c);
                Intersection& x1 = _intersections[k1];
                Intersection& x2 = _intersections[k2];
                Piece& lone = side[a] > 0 ? up : lo;
                Piece& pair = side[a] > 0 ? lo : up;
                lone.Triangle(s, lone.Vertex(a), lone.Vertex(x1, k1), lone.Vertex(x2, k2));
                const int32_t p1 = pair.Vertex(x1, k1);
                pair.Triangle(s, p1, pair.Vertex(b), pair.Vertex(c));
                pair.Triangle(s, p1, pair.Vertex(c), pair.Vertex(x2, k2));
                if (side[a] > 0)
                    AddCapEdge(x1.cap, x2.cap);
                else
                    AddCapEdge(x2.cap, x1.cap);
            }
        }
    }
    bool upperHas = false, lowerHas = false;
    for (int s = 0; s < _subMeshCount; ++s) {
        upperHas |= _upper.trisCount[s] > 0;
        lowerHas |= _lower.trisCount[s] > 0;
    }
    if (!upperHas || !lowerHas) return false;
    BuildLoops();
    TriangulateLoops();
    return true;
}

// --- output -----------------------------------------------------------------------------------

void MeshSlicer::Emit(const Mesh& mesh, Mesh& upper, Mesh& lower) const {
    const size_t vertexCount = mesh.vertices.size();
    const bool hasNormals = mesh.normals.size() == vertexCount;
    const bool hasUv = mesh.uv.size() == vertexCount;
    const bool hasColors = mesh.colors.size() == vertexCount;

    // Cut faces take the region of the texture over their bounding rectangle in the plane.
    glm::dvec2 lo(std::numeric_limits<double>::infinity()),
        hi(-std::numeric_limits<double>::infinity());
    for (const int32_t p : _capUsed) {
        lo = glm::min(lo, _flat[p]);
        hi = glm::max(hi, _flat[p]);
    }
    const glm::dvec2 span = hi - lo;
    auto capUv = [&](int32_t p) {
        const glm::dvec2 f = _flat[p] - lo;
        const float s = span.x > 0.0 ? static_cast<float>(f.x / span.x) : 0.f;
        const float t = span.y > 0.0 ? static_cast<float>(f.y / span.y) : 0.f;
        return Vector2(_region.startX + (_region.endX - _region.startX) * s,
                       _region.startY + (_region.endY - _region.startY) * t);
    };

    auto fill = [&](Mesh& out, const Piece& piece) {
        const bool isUpper = piece.side == 0;
        const std::vector<int32_t>& source = piece.source;
        const size_t sideCount = piece.sourceCount;
        const size_t total = sideCount + _capUsed.size();
        out.name = mesh.name;
        out.vertices.resize(total);
        out.normals.resize(total);
        out.uv.resize(total);
        out.colors.resize(hasColors ? total : 0);
        for (size_t i = 0; i < sideCount; ++i) {
            const int32_t s = source[i];
            if (s >= 0) {
                out.vertices[i] = mesh.vertices[s];
                out.normals[i] = hasNormals ? mesh.normals[s] : vec3::up;
                out.uv[i] = hasUv ? mesh.uv[s] : Vector2(0.f);
                if (hasColors) out.colors[i] = mesh.colors[s];
                continue;
            }
            const Intersection& x = _intersections[~s];
            const float t = x.t;
            out.vertices[i] = x.position;
            out.normals[i] = hasNormals
                                 ? Normalize(glm::mix(mesh.normals[x.a], mesh.normals[x.b], t))
                                 : vec3::up;
            out.uv[i] = hasUv ? glm::mix(mesh.uv[x.a], mesh.uv[x.b], t) : Vector2(0.f);
            if (hasColors) {
                const Color& ca = mesh.colors[x.a];
                const Color& cb = mesh.colors[x.b];
                out.colors[i] = {ca.r + (cb.r - ca.r) * t, ca.g + (cb.g - ca.g) * t,
                                 ca.b + (cb.b - ca.b) * t, ca.a + (cb.a - ca.a) * t};
            }
        }
        const Vector3 capNormal = isUpper ? -_normal : _normal;
        for (size_t j = 0; j < _capUsed.size(); ++j) {
            const int32_t p = _capUsed[j];
            out.vertices[sideCount + j] = _capPoints[p];
            out.normals[sideCount + j] = capNormal;
            out.uv[sideCount + j] = capUv(p);
            if (hasColors) out.colors[sideCount + j] = Color::White();
        }
        out.subMeshes.resize(static_cast<size_t>(_subMeshCount) + 1);
        for (int s = 0; s < _subMeshCount; ++s) {
            const auto& t = piece.tris[s];
            out.subMeshes[s].assign(t.begin(),
                                    t.begin() + static_cast<std::ptrdiff_t>(piece.trisCount[s]));
        }
        auto& cap = out.subMeshes.back();
        cap.resize(_capTris.size());
        const int32_t base = static_cast<int32_t>(sideCount);
        for (size_t t = 0; t + 2 < _capTris.size(); t += 3) {
            const int32_t a = base + _capRemap[_capTris[t]];
            const int32_t b = base + _capRemap[_capTris[t + 1]];
            const int32_t c = base + _capRemap[_capTris[t + 2]];
            // The triangulation faces along the normal: right for the lower piece's cap.
            cap[t] = a;
            cap[t + 1] = isUpper ? c : b;
            cap[t + 2] = isUpper ? b : c;
        }
        out.RecalculateBounds();
    };
    fill(upper, _upper);
    fill(lower, _lower);
}

bool MeshSlicer::Slice(const Mesh& mesh, const Vector3& point, const Vector3& normal,
                       const TextureRegion& region, Mesh& upper, Mesh& lower) {
    if (!Cut(mesh, glm::dvec3(point), glm::dvec3(normal), region)) return false;
    Emit(mesh, upper, lower);
    return true;
}

}  // namespace platform
