// Slicing a triangle mesh by a plane: each triangle goes to one side or is split along the plane,
// the cut's outline is found from the upper side's open edges on the plane, and the outline's
// loops are triangulated (ear clipping, holes bridged in) to close both pieces.
//
// Why it stays closed: points on the plane are shared by position (intersection points are
// computed from the edge's ends in a fixed order, so both triangles of an edge get the same bits),
// and the lower piece's outline is exactly the upper one's reversed, so both caps are the same
// triangles facing opposite ways.
#include "platform/mesh_slicer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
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

double Orient(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool Between(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Segment pq against segment ab: a crossing, or an end of one lying on the other.
bool SegmentsMeet(const glm::dvec2& p, const glm::dvec2& q, const glm::dvec2& a,
                  const glm::dvec2& b) {
    const double o1 = Orient(p, q, a), o2 = Orient(p, q, b), o3 = Orient(a, b, p),
                 o4 = Orient(a, b, q);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
        return true;
    return (o1 == 0 && Between(p, q, a)) || (o2 == 0 && Between(p, q, b)) ||
           (o3 == 0 && Between(a, b, p)) || (o4 == 0 && Between(a, b, q));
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

// The upper piece's open edges on the plane, less the pairs that two of its own faces share,
// chained into closed loops.
void MeshSlicer::BuildLoops() {
    const size_t edgeCount = _edges.size();
    const size_t pointCount = _capPoints.size();
    _edgeAlive.assign(edgeCount, 1);
    _edgeOrder.resize(edgeCount);
    for (size_t e = 0; e < edgeCount; ++e) {
        const uint32_t a = static_cast<uint32_t>(_edges[e].from),
                       b = static_cast<uint32_t>(_edges[e].to);
        _edgeOrder[e] = {(uint64_t(std::min(a, b)) << 32) | std::max(a, b),
                         static_cast<int32_t>(e)};
        if (a == b) _edgeAlive[e] = 0;
    }
    std::sort(_edgeOrder.begin(), _edgeOrder.end());
    for (size_t i = 0; i < edgeCount;) {
        size_t j = i + 1;
        while (j < edgeCount && _edgeOrder[j].first == _edgeOrder[i].first) ++j;
        if (j - i > 1) {
            // Opposite directions cancel one for one.
            for (size_t f = i; f < j; ++f) {
                const int32_t ef = _edgeOrder[f].second;
                if (!_edgeAlive[ef] || _edges[ef].from > _edges[ef].to) continue;
                for (size_t r = i; r < j; ++r) {
                    const int32_t er = _edgeOrder[r].second;
                    if (_edgeAlive[er] && _edges[er].from > _edges[er].to) {
                        _edgeAlive[ef] = _edgeAlive[er] = 0;
                        break;
                    }
                }
            }
        }
        i = j;
    }

    _outStart.assign(pointCount + 1, 0);
    for (size_t e = 0; e < edgeCount; ++e)
        if (_edgeAlive[e]) ++_outStart[_edges[e].from + 1];
    for (size_t p = 0; p < pointCount; ++p) _outStart[p + 1] += _outStart[p];
    _outEdges.resize(_outStart[pointCount]);
    _capUsed.assign(_outStart.begin(), _outStart.end() - 1);  // fill cursors
    for (size_t e = 0; e < edgeCount; ++e)
        if (_edgeAlive[e]) _outEdges[_capUsed[_edges[e].from]++] = static_cast<int32_t>(e);

    // Walk the edges; coming back to a point already on the walk closes a loop there, so an
    // outline pinched at a point (two regions touching at a corner) gives two simple loops.
    _loopPoints.clear();
    _loopStart.clear();
    _capRemap.assign(pointCount, -1);  // a point's place on the current walk
    for (const int32_t first : _outEdges) {
        if (!_edgeAlive[first]) continue;
        _chain.clear();
        _chain.push_back(_edges[first].from);
        _capRemap[_edges[first].from] = 0;
        int32_t edge = first;
        while (edge >= 0) {
            _edgeAlive[edge] = 0;
            const int32_t at = _edges[edge].to;
            const int32_t seen = _capRemap[at];
            if (seen >= 0) {
                if (_chain.size() - static_cast<size_t>(seen) >= 3) {
                    _loopStart.push_back(static_cast<int32_t>(_loopPoints.size()));
                    _loopPoints.insert(_loopPoints.end(), _chain.begin() + seen, _chain.end());
                }
                for (size_t k = static_cast<size_t>(seen) + 1; k < _chain.size(); ++k)
                    _capRemap[_chain[k]] = -1;
                _chain.resize(static_cast<size_t>(seen) + 1);
            } else {
                _capRemap[at] = static_cast<int32_t>(_chain.size());
                _chain.push_back(at);
            }
            edge = -1;
            for (int32_t k = _outStart[at]; k < _outStart[at + 1]; ++k)
                if (_edgeAlive[_outEdges[k]]) {
                    edge = _outEdges[k];
                    break;
                }
        }
        // Whatever is left is an open chain (the input was not closed there): no cap for it.
        for (const int32_t p : _chain) _capRemap[p] = -1;
    }
    _loopStart.push_back(static_cast<int32_t>(_loopPoints.size()));
}

// Straight outline corners (a cut across a row of faces, or the spokes of a disc) are left out of
// the triangulation and fanned back in afterwards from the triangle on their edge, so no cut face
// is a triangle without area. Points are in a row when the middle one is within `_hair` of the
// line through the others (float rounding of the cut points puts points of one straight line that
// far off it), or its angle is within this (in radians) of a straight one.
constexpr double kStraight = 4e-6;

bool MeshSlicer::InRow(const glm::dvec2& x, const glm::dvec2& p, const glm::dvec2& q) const {
    const glm::dvec2 u = p - x, v = q - x;
    const double cross = std::abs(u.x * v.y - u.y * v.x);
    return glm::dot(u, v) < 0.0 && (cross <= kStraight * glm::length(u) * glm::length(v) ||
                                    cross <= _hair * glm::length(p - q));
}

namespace {
// Whether the angle at x, between p and q, is within kStraight of a straight one: the triangle
// has no area to speak of (its corners lie in a row however far apart).
bool Flat(const glm::dvec2& x, const glm::dvec2& p, const glm::dvec2& q) {
    const glm::dvec2 u = p - x, v = q - x;
    return glm::dot(u, v) < 0.0 &&
           std::abs(u.x * v.y - u.y * v.x) <= kStraight * glm::length(u) * glm::length(v);
}
}  // namespace

// Whether p lies within rounding of the line through a and b.
bool MeshSlicer::OnLine(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) const {
    const double cross = std::abs(Orient(a, b, p));
    const double ab = glm::length(b - a);
    return cross <= _hair * ab || cross <= kStraight * ab * glm::length(p - a);
}

bool MeshSlicer::Straight(int32_t a, int32_t b, int32_t c) const {
    return InRow(_flat[b], _flat[a], _flat[c]);
}

// Each loop without its straight corners into _simple (points shared with another loop stay: a
// hole is spliced in there), remembering what each shortened edge stands for.
void MeshSlicer::SimplifyLoops() {
    const size_t loops = _loopStart.size() - 1;
    _simplePoints.clear();
    _simpleStart.clear();
    _fanHead.assign(_capPoints.size(), -1);
    _fans.clear();
    _fanPoints.clear();
    for (size_t l = 0; l < loops; ++l) {
        const int32_t* ids = _loopPoints.data() + _loopStart[l];
        const int n = _loopStart[l + 1] - _loopStart[l];
        _prev.resize(static_cast<size_t>(n));
        _next.resize(static_cast<size_t>(n));
        _convex.assign(static_cast<size_t>(n), 1);  // here: still in the loop
        for (int i = 0; i < n; ++i) {
            _prev[i] = (i + n - 1) % n;
            _next[i] = (i + 1) % n;
        }
        int left = n;
        for (bool changed = true; changed && left > 3;) {
            changed = false;
            for (int i = 0; i < n && left > 3; ++i) {
                if (!_convex[i] || _idCount[ids[i]] > 1) continue;
                if (!Straight(ids[_prev[i]], ids[i], ids[_next[i]])) continue;
                _next[_prev[i]] = _next[i];
                _prev[_next[i]] = _prev[i];
                _convex[i] = 0;
                --left;
                changed = true;
            }
        }
        int first = 0;
        while (!_convex[first]) ++first;
        _simpleStart.push_back(static_cast<int32_t>(_simplePoints.size()));
        int i = first;
        do {
            _simplePoints.push_back(ids[i]);
            const int to = _next[i];
            const int count = (to - i - 1 + n) % n;
            if (count > 0) {
                _fans.push_back(
                    {ids[to], static_cast<int32_t>(_fanPoints.size()), count, _fanHead[ids[i]]});
                _fanHead[ids[i]] = static_cast<int32_t>(_fans.size() - 1);
                for (int k = 1; k <= count; ++k) _fanPoints.push_back(ids[(i + k) % n]);
            }
            i = to;
        } while (i != first);
    }
    _simpleStart.push_back(static_cast<int32_t>(_simplePoints.size()));
}

void MeshSlicer::TriangulateLoops() {
    _capTris.clear();
    _rawTris.clear();
    const size_t loops = _loopStart.size() - 1;
    if (loops == 0) return;

    // Axes in the plane with u x v = normal: seen from the upper side the outline's outer loops
    // run counter-clockwise and holes clockwise.
    const glm::dvec3 n = _planeNormal;
    const glm::dvec3 helper = std::abs(n.x) < 0.9 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
    const glm::dvec3 u = glm::normalize(glm::cross(helper, n)), w = glm::cross(n, u);
    _flat.resize(_capPoints.size());
    for (size_t i = 0; i < _capPoints.size(); ++i) {
        const glm::dvec3 d = glm::dvec3(_capPoints[i]) - _origin;
        _flat[i] = {glm::dot(d, u), glm::dot(d, w)};
    }
    // Rounding of the cut points: a few float steps at their largest coordinate, and a millionth
    // of the cut's own size.
    double largest = 0.0;
    glm::dvec2 flatMin(std::numeric_limits<double>::infinity()),
        flatMax(-std::numeric_limits<double>::infinity());
    for (const int32_t p : _loopPoints) {
        const Vector3& c = _capPoints[p];
        largest = std::max(
            {largest, double(std::abs(c.x)), double(std::abs(c.y)), double(std::abs(c.z))});
        flatMin = glm::min(flatMin, _flat[p]);
        flatMax = glm::max(flatMax, _flat[p]);
    }
    _hair = 4.0 * std::numeric_limits<float>::epsilon() * largest +
            (_loopPoints.empty() ? 0.0 : 1e-6 * glm::distance(flatMin, flatMax));
    // Points on more than one loop: where a hole touches its outline, or two parts touch.
    _idCount.assign(_capPoints.size(), 0);
    for (const int32_t p : _loopPoints)
        _idCount[p] = static_cast<uint8_t>(std::min(_idCount[p] + 1, 2));
    SimplifyLoops();
    auto loopSize = [&](size_t l) { return _simpleStart[l + 1] - _simpleStart[l]; };
    auto loopAt = [&](size_t l) { return _simplePoints.data() + _simpleStart[l]; };

    if (loops == 1) {
        EarClip(loopAt(0), loopSize(0));
    } else {
        _loopArea.resize(loops);
        for (size_t l = 0; l < loops; ++l) {
            const int32_t* p = loopAt(l);
            const int count = loopSize(l);
            double a = 0.0;
            for (int i = 0; i < count; ++i) {
                const glm::dvec2& p0 = _flat[p[i]];
                const glm::dvec2& p1 = _flat[p[(i + 1) % count]];
                a += p0.x * p1.y - p1.x * p0.y;
            }
            _loopArea[l] = 0.5 * a;
        }
        // Each hole goes into the smallest outer loop around it, probed at a point of its own (a
        // point it shares with the outline is on both).
        _holeOwner.assign(loops, -1);
        for (size_t h = 0; h < loops; ++h) {
            if (_loopArea[h] >= 0.0) continue;
            const int32_t* hp = loopAt(h);
            glm::dvec2 probe = (_flat[hp[0]] + _flat[hp[1]]) * 0.5;
            for (int i = 0; i < loopSize(h); ++i)
                if (_idCount[hp[i]] == 1) {
                    probe = _flat[hp[i]];
                    break;
                }
            for (size_t l = 0; l < loops; ++l) {
                if (_loopArea[l] < 0.0) continue;
                if (_holeOwner[h] >= 0 && _loopArea[l] >= _loopArea[_holeOwner[h]]) continue;
                const int32_t* p = loopAt(l);
                const int count = loopSize(l);
                bool inside = false;
                for (int i = 0, j = count - 1; i < count; j = i++) {
                    const glm::dvec2& a = _flat[p[i]];
                    const glm::dvec2& b = _flat[p[j]];
                    if ((a.y > probe.y) != (b.y > probe.y) &&
                        probe.x < (b.x - a.x) * (probe.y - a.y) / (b.y - a.y) + a.x)
                        inside = !inside;
                }
                if (inside) _holeOwner[h] = static_cast<int32_t>(l);
            }
        }
        for (size_t l = 0; l < loops; ++l) {
            if (_loopArea[l] < 0.0) {
                if (_holeOwner[l] >= 0) continue;
                // A clockwise loop in nothing (an inside-out part): close it all the same.
                const int count = loopSize(l);
                _polygon.assign(loopAt(l), loopAt(l) + count);
                std::reverse(_polygon.begin(), _polygon.end());
                const size_t from = _rawTris.size();
                EarClip(_polygon.data(), count);
                for (size_t t = from; t < _rawTris.size(); t += 3)
                    std::swap(_rawTris[t + 1], _rawTris[t + 2]);
                continue;
            }
            _ownHoles.clear();
            for (size_t h = 0; h < loops; ++h)
                if (_holeOwner[h] == static_cast<int32_t>(l))
                    _ownHoles.push_back(static_cast<int32_t>(h));
            if (_ownHoles.empty()) {
                EarClip(loopAt(l), loopSize(l));
                continue;
            }
            // Bridge the holes in from the rightmost one leftwards, then clip the single outline.
            auto rightmost = [&](int32_t h) {
                double x = -std::numeric_limits<double>::infinity();
                for (int i = 0; i < loopSize(h); ++i) x = std::max(x, _flat[loopAt(h)[i]].x);
                return x;
            };
            std::sort(_ownHoles.begin(), _ownHoles.end(),
                      [&](int32_t a, int32_t b) { return rightmost(a) > rightmost(b); });
            _polygon.assign(loopAt(l), loopAt(l) + loopSize(l));
            for (size_t i = 0; i < _ownHoles.size(); ++i) BridgeHole(_ownHoles[i], i + 1);
            EarClip(_polygon.data(), static_cast<int>(_polygon.size()));
        }
    }

    // The straight corners back in: a triangle on a shortened edge becomes a fan over its points.
    for (size_t t = 0; t + 2 < _rawTris.size(); t += 3) {
        const int32_t a = _rawTris[t], b = _rawTris[t + 1], c = _rawTris[t + 2];
        Expand(a, b, c, FanOf(a, b), FanOf(b, c), FanOf(c, a));
    }
    Unflatten();

    // The cap points the triangles use, in first-use order.
    _capRemap.assign(_capPoints.size(), -1);
    _capUsed.clear();
    for (const int32_t p : _capTris)
        if (_capRemap[p] < 0) {
            _capRemap[p] = static_cast<int32_t>(_capUsed.size());
            _capUsed.push_back(p);
        }
}

// A triangle with no height left (its middle corner on its long edge, as when a clipped outline's
// last corners lie in a row) goes, and the triangle across its long edge is split at that corner
// instead: the same region, still closed, every triangle with area.
void MeshSlicer::Unflatten() {
    const size_t count = _capTris.size();
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        for (size_t t = 0; t + 2 < count; t += 3) {
            int32_t* f = _capTris.data() + t;
            int k = 0;  // the corner in a row, then the long edge from the next one
            while (k < 3 && !Flat(_flat[f[k]], _flat[f[(k + 1) % 3]], _flat[f[(k + 2) % 3]])) ++k;
            if (k == 3) continue;
            const int32_t r = f[k], p = f[(k + 1) % 3], q = f[(k + 2) % 3];
            for (size_t u = 0; u + 2 < count; u += 3) {
                int32_t* g = _capTris.data() + u;
                int j = 0;
                while (j < 3 && !(g[j] == q && g[(j + 1) % 3] == p)) ++j;
                if (j == 3) continue;
                const int32_t d = g[(j + 2) % 3];
                f[0] = r, f[1] = p, f[2] = d;
                g[0] = q, g[1] = r, g[2] = d;
                changed = true;
                break;
            }
        }
        if (!changed) break;
    }
}

MeshSlicer::FanSpan MeshSlicer::FanOf(int32_t a, int32_t b) const {
    for (int32_t r = _fanHead[a]; r >= 0; r = _fans[r].next)
        if (_fans[r].to == b) return {_fanPoints.data() + _fans[r].start, _fans[r].count, 1};
    for (int32_t r = _fanHead[b]; r >= 0; r = _fans[r].next)
        if (_fans[r].to == a)
            return {_fanPoints.data() + _fans[r].start + _fans[r].count - 1, _fans[r].count, -1};
    return {};
}

void MeshSlicer::Expand(int32_t a, int32_t b, int32_t c, FanSpan ab, FanSpan bc, FanSpan ca) {
    if (ab.count > 0) {
        // From c over the points of ab; the first and last triangles keep c's other edges.
        int32_t from = a;
        for (int k = 0; k <= ab.count; ++k) {
            const int32_t to = k < ab.count ? ab.at[k * ab.step] : b;
            Expand(from, to, c, {}, k == ab.count ? bc : FanSpan{}, k == 0 ? ca : FanSpan{});
            from = to;
        }
    } else if (bc.count > 0) {
        Expand(b, c, a, bc, ca, {});
    } else if (ca.count > 0) {
        Expand(c, a, b, ca, {}, {});
    } else {
        _capTris.push_back(a);
        _capTris.push_back(b);
        _capTris.push_back(c);
    }
}

bool MeshSlicer::Blocked(const glm::dvec2& p, int32_t pId, const glm::dvec2& q, int32_t qId,
                         size_t firstPending) const {
    auto crosses = [&](const int32_t* ids, int n) {
        for (int i = 0; i < n; ++i) {
            const int32_t a = ids[i], b = ids[(i + 1) % n];
            if (a == pId || a == qId || b == pId || b == qId) continue;
            if (SegmentsMeet(p, q, _flat[a], _flat[b])) return true;
        }
        return false;
    };
    if (crosses(_polygon.data(), static_cast<int>(_polygon.size()))) return true;
    for (size_t i = firstPending - 1; i < _ownHoles.size(); ++i) {
        const int32_t h = _ownHoles[i];
        if (crosses(_simplePoints.data() + _simpleStart[h], _simpleStart[h + 1] - _simpleStart[h]))
            return true;
    }
    return false;
}

// Whether the direction from corner x (between a and b on a loop, the inside on the loop's
// left) towards p points clearly into the inside, and not in line with either edge there.
bool MeshSlicer::IntoCorner(const glm::dvec2& a, const glm::dvec2& x, const glm::dvec2& b,
                            const glm::dvec2& p) const {
    if (OnLine(a, x, p) || OnLine(x, b, p) || OnLine(x, p, a) || OnLine(x, p, b)) return false;
    const bool left1 = Orient(a, x, p) > 0, left2 = Orient(x, b, p) > 0;
    return Orient(a, x, b) > 0 ? left1 && left2 : left1 || left2;
}

bool MeshSlicer::IntoOutline(size_t m, const glm::dvec2& p) const {
    const size_t count = _polygon.size();
    return IntoCorner(_flat[_polygon[(m + count - 1) % count]], _flat[_polygon[m]],
                      _flat[_polygon[(m + 1) % count]], p);
}

void MeshSlicer::BridgeHole(int hole, size_t firstPending) {
    const int32_t* ids = _simplePoints.data() + _simpleStart[hole];
    const int n = _simpleStart[hole + 1] - _simpleStart[hole];
    auto splice = [&](size_t at, int from, bool bridge) {
        // outline ... at, hole from `from` round to `from` again, [at,] ... rest of the outline
        const size_t old = _polygon.size();
        const size_t added = static_cast<size_t>(n) + (bridge ? 2 : 0);
        _polygon.resize(old + added);
        std::move_backward(_polygon.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                           _polygon.begin() + static_cast<std::ptrdiff_t>(old), _polygon.end());
        size_t w = at + 1;
        for (int i = bridge ? 0 : 1; i <= n; ++i) _polygon[w++] = ids[(from + i) % n];
        if (bridge) _polygon[w] = _polygon[at];
    };
    // A hole that touches its outline at a point is spliced in there, without a bridge.
    for (int i = 0; i < n; ++i) {
        if (_idCount[ids[i]] < 2) continue;
        for (size_t m = 0; m < _polygon.size(); ++m)
            if (_polygon[m] == ids[i] && IntoOutline(m, _flat[ids[(i + 1) % n]])) {
                splice(m, i, false);
                return;
            }
    }
    // A bridge from the hole's rightmost corner to the nearest outline corner it reaches crossing
    // nothing, leaving both corners into the open and not along an edge there (a bridge in line
    // with an edge leaves a corner with no turn, which clipping cannot tell from a fold). Other
    // corners of the hole are tried when the rightmost has no such bridge.
    _holeOrder.clear();
    for (int i = 0; i < n; ++i) _holeOrder.emplace_back(-_flat[ids[i]].x, i);
    std::sort(_holeOrder.begin(), _holeOrder.end());
    for (const bool strict : {true, false}) {
        for (const auto& [negX, from] : _holeOrder) {
            const glm::dvec2 p = _flat[ids[from]];
            const glm::dvec2 hp = _flat[ids[(from + n - 1) % n]], hn = _flat[ids[(from + 1) % n]];
            _candidates.clear();
            for (size_t m = 0; m < _polygon.size(); ++m) {
                const glm::dvec2 d = _flat[_polygon[m]] - p;
                _candidates.emplace_back(d.x * d.x + d.y * d.y, static_cast<int32_t>(m));
            }
            std::sort(_candidates.begin(), _candidates.end());
            for (const auto& [dist, m] : _candidates) {
                const glm::dvec2& q = _flat[_polygon[m]];
                if (strict &&
                    (!IntoOutline(static_cast<size_t>(m), p) || !IntoCorner(hp, p, hn, q)))
                    continue;
                if (Blocked(p, ids[from], q, _polygon[m], firstPending)) continue;
                splice(static_cast<size_t>(m), from, true);
                return;
            }
            if (!strict) break;  // the rightmost corner's nearest unblocked corner, whatever it is
        }
    }
    splice(0, _holeOrder.front().second, true);  // nothing reachable: a degenerate outline
}

// Ear clipping of a counter-clockwise outline into counter-clockwise triangles. Whatever the
// geometry, every outline edge ends up in exactly one triangle and every diagonal in two, so the
// cap always closes the piece; near-degenerate outlines only cost triangle quality. The outline
// may pass a point twice (a hole spliced in there, or bridged): an ear must not swallow the
// other pass's edges.
void MeshSlicer::EarClip(const int32_t* ids, int n) {
    if (n < 3) return;
    auto emit = [&](int a, int b, int c) {
        _rawTris.push_back(ids[a]);
        _rawTris.push_back(ids[b]);
        _rawTris.push_back(ids[c]);
    };
    if (n == 3) {
        emit(0, 1, 2);
        return;
    }
    _prev.resize(n);
    _next.resize(n);
    _convex.resize(n);
    _shared.resize(n);
    _occurrences.resize(_capPoints.size(), 0);
    for (int i = 0; i < n; ++i) ++_occurrences[ids[i]];
    int sharedCount = 0;
    for (int i = 0; i < n; ++i) {
        _prev[i] = (i + n - 1) % n;
        _next[i] = (i + 1) % n;
        _shared[i] = _occurrences[ids[i]] > 1;
        sharedCount += _shared[i];
    }
    for (int i = 0; i < n; ++i) _occurrences[ids[i]] = 0;
    auto corner = [&](int i) {
        const glm::dvec2& a = _flat[ids[_prev[i]]];
        const glm::dvec2& b = _flat[ids[i]];
        const glm::dvec2& c = _flat[ids[_next[i]]];
        return Orient(a, b, c);
    };
    // A corner is convex when it turns left by more than rounding and its triangle has no
    // corner in a row: flat corners (a row of points a clipped neighbour left behind) are
    // neither ears nor let an ear lie over them.
    auto isConvex = [&](int i) {
        const glm::dvec2& a = _flat[ids[_prev[i]]];
        const glm::dvec2& b = _flat[ids[i]];
        const glm::dvec2& c = _flat[ids[_next[i]]];
        const glm::dvec2 e1 = b - a, e2 = c - b;
        const double cross = e1.x * e2.y - e1.y * e2.x;
        return cross > 0.0 && !OnLine(a, c, b) && !Flat(a, b, c) && !Flat(c, a, b);
    };
    int notConvex = 0;
    for (int i = 0; i < n; ++i) {
        _convex[i] = isConvex(i);
        notConvex += !_convex[i];
    }
    // A corner that turns straight back (the outline runs out and back along one line, as rows
    // of points in line leave after clipping) is clipped first: its triangle has no area and is
    // mended after, and what is left of the outline has no fold.
    auto isSpike = [&](int i) {
        const glm::dvec2& a = _flat[ids[_prev[i]]];
        const glm::dvec2& b = _flat[ids[i]];
        const glm::dvec2& c = _flat[ids[_next[i]]];
        if (glm::dot(a - b, c - b) <= 0.0) return false;
        return glm::distance(a, b) > glm::distance(c, b) ? OnLine(b, a, c) : OnLine(b, c, a);
    };
    auto isEar = [&](int i) {
        if (!_convex[i]) return isSpike(i);
        if (notConvex == 0 && sharedCount == 0) return true;
        const int pi = _prev[i], ni = _next[i];
        const int32_t ia = ids[pi], ib = ids[i], ic = ids[ni];
        const glm::dvec2& a = _flat[ia];
        const glm::dvec2& b = _flat[ib];
        const glm::dvec2& c = _flat[ic];
        for (int j = _next[ni]; j != pi; j = _next[j]) {
            const int32_t id = ids[j];
            if (id == ia || id == ib || id == ic) {
                // The outline passes this corner again: neither of its edges there may run into
                // the ear.
                for (const int k : {_prev[j], _next[j]}) {
                    const int32_t other = ids[k];
                    if (other == ia || other == ib || other == ic) continue;
                    const glm::dvec2& q = _flat[other];
                    const bool ab = Orient(a, b, q) > 0, bc = Orient(b, c, q) > 0,
                               ca = Orient(c, a, q) > 0;
                    if ((id == ia && ab && ca) || (id == ib && ab && bc) || (id == ic && bc && ca))
                        return false;
                }
                continue;
            }
            if (_convex[j] && !_shared[j]) continue;
            // Inside, or on an edge within rounding (a point on the edge would fold the rest).
            const glm::dvec2& q = _flat[id];
            auto notRight = [&](const glm::dvec2& x, const glm::dvec2& y) {
                return Orient(x, y, q) >= 0.0 || OnLine(x, y, q);
            };
            if (notRight(a, b) && notRight(b, c) && notRight(c, a)) return false;
        }
        return true;
    };
    int left = n;
    int i = 0;
    int misses = 0;
    while (left > 3) {
        if (!isEar(i)) {
            i = _next[i];
            if (++misses <= left) continue;
            // No ear in a whole round (a degenerate outline): take the sharpest left turn.
            int best = i;
            double bestTurn = -std::numeric_limits<double>::infinity();
            int j = i;
            do {
                const double t = corner(j);
                if (t > bestTurn) bestTurn = t, best = j;
                j = _next[j];
            } while (j != i);
            i = best;
        }
        const int pi = _prev[i], ni = _next[i];
        emit(pi, i, ni);
        notConvex -= !_convex[i];
        sharedCount -= _shared[i];
        _next[pi] = ni;
        _prev[ni] = pi;
        --left;
        for (const int k : {pi, ni}) {
            const bool c = isConvex(k);
            notConvex += static_cast<int>(!c) - static_cast<int>(!_convex[k]);
            _convex[k] = c;
        }
        i = isSpike(pi) ? pi : ni;  // a spike the clip made goes next
        misses = 0;
    }
    emit(_prev[i], i, _next[i]);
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

// --- objects ----------------------------------------------------------------------------------

SlicedPieces MeshSlicer::SliceToObjects(Engine& engine, const Transform& placement,
                                        const Mesh& mesh, const std::vector<MaterialPtr>& materials,
                                        const Vector3& point, const Vector3& normal,
                                        const TextureRegion& region, MaterialPtr crossSection,
                                        const std::string& name) {
    // The plane in the mesh's own space, in double: points by the inverse of the object's whole
    // world matrix, normals by its transpose (so scale and shear keep the plane a plane).
    const glm::dmat4 toWorld(placement.localToWorldMatrix());
    const glm::dvec3 localPoint(glm::inverse(toWorld) * glm::dvec4(glm::dvec3(point), 1.0));
    const glm::dvec3 localNormal = glm::transpose(glm::dmat3(toWorld)) * glm::dvec3(normal);
    if (!Cut(mesh, localPoint, localNormal, region)) return {};
    auto upper = std::make_shared<Mesh>();
    auto lower = std::make_shared<Mesh>();
    Emit(mesh, *upper, *lower);

    // The pieces are placed by the object's position, rotation and (lossy) scale. A scaled parent
    // above a turned child shears the mesh, which no placement holds: what the placement misses
    // of the world matrix is baked into the pieces' vertices, so they are drawn where the object
    // was.
    const Vector3 position = placement.position();
    const Quaternion rotation = placement.rotation();
    const Vector3 scale = placement.lossyScale();
    const glm::dmat4 placed = glm::translate(glm::dmat4(1.0), glm::dvec3(position)) *
                              glm::dmat4(glm::mat4_cast(glm::dquat(rotation))) *
                              glm::scale(glm::dmat4(1.0), glm::dvec3(scale));
    const glm::dmat4 rest = glm::inverse(placed) * toWorld;
    const glm::dmat3 restLinear(rest);
    const glm::dvec3 restShift(rest[3]);
    double off = 0.0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            off = std::max(off, std::abs(restLinear[c][r] - (c == r ? 1.0 : 0.0)));
    const double meshSize = glm::length(glm::dvec3(mesh.bounds.extents)) + 1e-30;
    const double det = glm::determinant(restLinear);
    if ((off > 1e-5 || glm::length(restShift) > 1e-5 * meshSize) && std::isfinite(det) &&
        det > 0.0) {
        const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(restLinear));
        for (Mesh* m : {upper.get(), lower.get()}) {
            for (Vector3& v : m->vertices) v = Vector3(restLinear * glm::dvec3(v) + restShift);
            for (Vector3& nv : m->normals)
                nv = Vector3(glm::normalize(normalMatrix * glm::dvec3(nv)));
            m->RecalculateBounds();
        }
    }

    std::vector<MaterialPtr> list;
    list.reserve(static_cast<size_t>(_subMeshCount) + 1);
    for (int s = 0; s < _subMeshCount; ++s)
        list.push_back(static_cast<size_t>(s) < materials.size()
                           ? materials[s]
                           : (materials.empty() ? nullptr : materials.back()));
    list.push_back(std::move(crossSection));

    auto make = [&](MeshPtr m, const char* suffix) -> GameObject* {
        GameObject& g = engine.CreateGameObject(name + suffix);
        g.transform().SetPositionAndRotation(position, rotation);
        g.transform().localScale = scale;
        g.AddComponent<MeshFilter>().sharedMesh = std::move(m);
        g.AddComponent<MeshRenderer>().sharedMaterials = list;
        return &g;
    };
    SlicedPieces pieces;
    pieces.upperHull = make(std::move(upper), " (upper hull)");
    pieces.lowerHull = make(std::move(lower), " (lower hull)");
    return pieces;
}

SlicedPieces MeshSlicer::SliceInstantiate(GameObject& object, const Vector3& point,
                                          const Vector3& normal, MaterialPtr crossSection) {
    return SliceInstantiate(object, point, normal, TextureRegion{}, std::move(crossSection));
}

SlicedPieces MeshSlicer::SliceInstantiate(GameObject& object, const Vector3& point,
                                          const Vector3& normal, const TextureRegion& region,
                                          MaterialPtr crossSection) {
    const auto* filter = object.GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh) return {};
    static const std::vector<MaterialPtr> kNoMaterials;
    const auto* renderer = object.GetComponent<MeshRenderer>();
    MeshSlicer& slicer = object.engine().Service<MeshSlicer>();
    return slicer.SliceToObjects(object.engine(), object.transform(), *filter->sharedMesh,
                                 renderer ? renderer->sharedMaterials : kNoMaterials, point, normal,
                                 region, std::move(crossSection), object.name);
}

SlicedPieces MeshSlicer::SliceSkinnedInstantiate(GameObject& object, const Vector3& point,
                                                 const Vector3& normal, MaterialPtr crossSection) {
    const auto* skin = object.GetComponentInChildren<SkinnedMeshRenderer>();
    if (!skin) return {};
    MeshSlicer& slicer = object.engine().Service<MeshSlicer>();
    skin->BakeMesh(slicer._baked);
    return slicer.SliceToObjects(object.engine(), skin->transform(), slicer._baked,
                                 skin->sharedMaterials, point, normal, TextureRegion{},
                                 std::move(crossSection), object.name);
}

}  // namespace platform
