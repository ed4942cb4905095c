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
    const uint64_t h = Mix((uint64_t(Bits(p.x)) << 32) | Bits(p.y)) ^ Mix(Bits(p.z) + 0x9E3779B97F4A7C15ull);
    return h ? h : 1;  // 0 marks an empty slot
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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
bool SegmentsMeet(const glm::dvec2& p, const glm::dvec2& q, const glm::dvec2& a, const glm::dvec2& b) {
    const double o1 = Orient(p, q, a), o2 = Orient(p, q, b), o3 = Orient(a, b, p), o4 = Orient(a, b, q);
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
    const float da = _distance[a], db = _distance[b];
    const float t = da / (da - db);  // the ends are on opposite sides, off the plane
    Intersection x{a, b, t, mesh.vertices[a] + (mesh.vertices[b] - mesh.vertices[a]) * t};
    x.cap = CapPoint(x.position);
    _intersections.push_back(x);
    return k;
}

// --- the cut ----------------------------------------------------------------------------------

bool MeshSlicer::Cut(const Mesh& mesh, const Vector3& point, const Vector3& normalIn,
                     const TextureRegion& region) {
    const size_t vertexCount = mesh.vertices.size();
    if (vertexCount < 3 || mesh.subMeshes.empty()) return false;
    if (vertexCount > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return false;
    if (!Finite(point) || !Finite(normalIn)) return false;
    const float length = glm::length(normalIn);
    if (!(length > 1e-20f)) return false;
    _normal = normalIn / length;
    _origin = point;
    _region = region;

    // Which side each vertex is on; vertices within a hair of the plane count as on it, so cuts
    // through vertices and along faces do not make slivers.
    const float offset = Dot(_normal, point);
    float reach = std::abs(offset);
    _distance.resize(vertexCount);
    _side.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vector3& p = mesh.vertices[i];
        _distance[i] = Dot(_normal, p) - offset;
        reach = std::max(reach, std::max(std::abs(p.x), std::max(std::abs(p.y), std::abs(p.z))));
    }
    const float eps = 1e-5f * std::max(reach, 1e-6f);
    bool anyAbove = false, anyBelow = false;
    for (size_t i = 0; i < vertexCount; ++i) {
        const float d = _distance[i];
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
        if (piece->source.size() < vertexCount + indexCount) piece->source.resize(vertexCount + indexCount);
        piece->sourceCount = 0;
        if (piece->tris.size() < static_cast<size_t>(_subMeshCount)) piece->tris.resize(_subMeshCount);
        piece->trisCount.assign(static_cast<size_t>(_subMeshCount), 0);
        for (int s = 0; s < _subMeshCount; ++s)
            if (piece->tris[s].size() < 2 * mesh.subMeshes[s].size()) piece->tris[s].resize(2 * mesh.subMeshes[s].size());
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
        const uint32_t a = static_cast<uint32_t>(_edges[e].from), b = static_cast<uint32_t>(_edges[e].to);
        _edgeOrder[e] = {(uint64_t(std::min(a, b)) << 32) | std::max(a, b), static_cast<int32_t>(e)};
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
                for (size_t k = static_cast<size_t>(seen) + 1; k < _chain.size(); ++k) _capRemap[_chain[k]] = -1;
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

void MeshSlicer::TriangulateLoops() {
    _capTris.clear();
    const size_t loops = _loopStart.size() - 1;
    if (loops == 0) return;

    // Axes in the plane with u x v = normal: seen from the upper side the outline's outer loops
    // run counter-clockwise and holes clockwise.
    const Vector3 helper = std::abs(_normal.x) < 0.9f ? vec3::right : vec3::up;
    _axisU = Normalize(Cross(helper, _normal));
    _axisV = Cross(_normal, _axisU);
    const glm::dvec3 u(_axisU), w(_axisV), o(_origin);
    _flat.resize(_capPoints.size());
    for (size_t i = 0; i < _capPoints.size(); ++i) {
        const glm::dvec3 d = glm::dvec3(_capPoints[i]) - o;
        _flat[i] = {glm::dot(d, u), glm::dot(d, w)};
    }
    auto loopSize = [&](size_t l) { return _loopStart[l + 1] - _loopStart[l]; };
    auto loopAt = [&](size_t l) { return _loopPoints.data() + _loopStart[l]; };

    if (loops == 1) {
        EarClip(loopAt(0), loopSize(0));
    } else {
        _loopArea.resize(loops);
        for (size_t l = 0; l < loops; ++l) {
            const int32_t* p = loopAt(l);
            const int n = loopSize(l);
            double a = 0.0;
            for (int i = 0; i < n; ++i) {
                const glm::dvec2& p0 = _flat[p[i]];
                const glm::dvec2& p1 = _flat[p[(i + 1) % n]];
                a += p0.x * p1.y - p1.x * p0.y;
            }
            _loopArea[l] = 0.5 * a;
        }
        // Each hole goes into the smallest outer loop around it.
        _holeOwner.assign(loops, -1);
        for (size_t h = 0; h < loops; ++h) {
            if (_loopArea[h] >= 0.0) continue;
            const glm::dvec2 probe = _flat[loopAt(h)[0]];
            for (size_t l = 0; l < loops; ++l) {
                if (_loopArea[l] < 0.0) continue;
                if (_holeOwner[h] >= 0 && _loopArea[l] >= _loopArea[_holeOwner[h]]) continue;
                const int32_t* p = loopAt(l);
                const int n = loopSize(l);
                bool inside = false;
                for (int i = 0, j = n - 1; i < n; j = i++) {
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
                const int n = loopSize(l);
                _polygon.assign(loopAt(l), loopAt(l) + n);
                std::reverse(_polygon.begin(), _polygon.end());
                const size_t from = _capTris.size();
                EarClip(_polygon.data(), n);
                for (size_t t = from; t < _capTris.size(); t += 3) std::swap(_capTris[t + 1], _capTris[t + 2]);
                continue;
            }
            _ownHoles.clear();
            for (size_t h = 0; h < loops; ++h)
                if (_holeOwner[h] == static_cast<int32_t>(l)) _ownHoles.push_back(static_cast<int32_t>(h));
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

    // The cap points the triangles use, in first-use order.
    _capRemap.assign(_capPoints.size(), -1);
    _capUsed.clear();
    for (const int32_t p : _capTris)
        if (_capRemap[p] < 0) {
            _capRemap[p] = static_cast<int32_t>(_capUsed.size());
            _capUsed.push_back(p);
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
        if (crosses(_loopPoints.data() + _loopStart[h], _loopStart[h + 1] - _loopStart[h])) return true;
    }
    return false;
}

void MeshSlicer::BridgeHole(int hole, size_t firstPending) {
    const int32_t* ids = _loopPoints.data() + _loopStart[hole];
    const int n = _loopStart[hole + 1] - _loopStart[hole];
    int right = 0;
    for (int i = 1; i < n; ++i)
        if (_flat[ids[i]].x > _flat[ids[right]].x) right = i;
    const glm::dvec2 p = _flat[ids[right]];
    // The nearest outline vertex that the bridge can reach without crossing anything.
    _candidates.clear();
    for (size_t m = 0; m < _polygon.size(); ++m) {
        const glm::dvec2 d = _flat[_polygon[m]] - p;
        _candidates.emplace_back(d.x * d.x + d.y * d.y, static_cast<int32_t>(m));
    }
    std::sort(_candidates.begin(), _candidates.end());
    size_t at = _candidates.empty() ? 0 : static_cast<size_t>(_candidates.front().second);
    for (const auto& [dist, m] : _candidates)
        if (!Blocked(p, ids[right], _flat[_polygon[m]], _polygon[m], firstPending)) {
            at = static_cast<size_t>(m);
            break;
        }
    // outline ... at, hole from `right` round to `right` again, at, ... rest of the outline
    const size_t old = _polygon.size();
    _polygon.resize(old + static_cast<size_t>(n) + 2);
    std::move_backward(_polygon.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       _polygon.begin() + static_cast<std::ptrdiff_t>(old), _polygon.end());
    size_t w = at + 1;
    for (int i = 0; i <= n; ++i) _polygon[w++] = ids[(right + i) % n];
    _polygon[w] = _polygon[at];
}

// Ear clipping of a counter-clockwise outline into counter-clockwise triangles. Whatever the
// geometry, every outline edge ends up in exactly one triangle and every diagonal in two, so the
// cap always closes the piece; near-degenerate outlines only cost triangle quality.
void MeshSlicer::EarClip(const int32_t* ids, int n) {
    if (n < 3) return;
    auto emit = [&](int a, int b, int c) {
        _capTris.push_back(ids[a]);
        _capTris.push_back(ids[b]);
        _capTris.push_back(ids[c]);
    };
    if (n == 3) {
        emit(0, 1, 2);
        return;
    }
    _prev.resize(n);
    _next.resize(n);
    _convex.resize(n);
    for (int i = 0; i < n; ++i) {
        _prev[i] = (i + n - 1) % n;
        _next[i] = (i + 1) % n;
    }
    auto corner = [&](int i) {
        const glm::dvec2& a = _flat[ids[_prev[i]]];
        const glm::dvec2& b = _flat[ids[i]];
        const glm::dvec2& c = _flat[ids[_next[i]]];
        return Orient(a, b, c);
    };
    // A corner is convex when it turns left by more than rounding: straight corners (cuts through
    // a row of vertices) are neither ears nor obstacles until a neighbour goes.
    auto isConvex = [&](int i) {
        const glm::dvec2& a = _flat[ids[_prev[i]]];
        const glm::dvec2& b = _flat[ids[i]];
        const glm::dvec2& c = _flat[ids[_next[i]]];
        const glm::dvec2 e1 = b - a, e2 = c - b;
        const double cross = e1.x * e2.y - e1.y * e2.x;
        return cross > 1e-9 * std::sqrt(glm::dot(e1, e1) * glm::dot(e2, e2));
    };
    int notConvex = 0;
    for (int i = 0; i < n; ++i) {
        _convex[i] = isConvex(i);
        notConvex += !_convex[i];
    }
    auto isEar = [&](int i) {
        if (!_convex[i]) return false;
        if (notConvex == 0) return true;
        const int pi = _prev[i], ni = _next[i];
        const int32_t ia = ids[pi], ib = ids[i], ic = ids[ni];
        const glm::dvec2& a = _flat[ia];
        const glm::dvec2& b = _flat[ib];
        const glm::dvec2& c = _flat[ic];
        for (int j = _next[ni]; j != pi; j = _next[j]) {
            if (_convex[j]) continue;
            const int32_t id = ids[j];
            if (id == ia || id == ib || id == ic) continue;
            const glm::dvec2& q = _flat[id];
            if (Orient(a, b, q) >= 0 && Orient(b, c, q) >= 0 && Orient(c, a, q) >= 0) return false;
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
        _next[pi] = ni;
        _prev[ni] = pi;
        --left;
        for (const int k : {pi, ni}) {
            const bool c = isConvex(k);
            notConvex += static_cast<int>(!c) - static_cast<int>(!_convex[k]);
            _convex[k] = c;
        }
        i = ni;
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
    glm::dvec2 lo(std::numeric_limits<double>::infinity()), hi(-std::numeric_limits<double>::infinity());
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
            out.normals[i] = hasNormals ? Normalize(glm::mix(mesh.normals[x.a], mesh.normals[x.b], t)) : vec3::up;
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
            out.subMeshes[s].assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(piece.trisCount[s]));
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
    if (!Cut(mesh, point, normal, region)) return false;
    Emit(mesh, upper, lower);
    return true;
}

// --- objects ----------------------------------------------------------------------------------

SlicedPieces MeshSlicer::SliceToObjects(Engine& engine, const Transform& placement, const Mesh& mesh,
                                        const std::vector<MaterialPtr>& materials,
                                        const Vector3& point, const Vector3& normal,
                                        const TextureRegion& region, MaterialPtr crossSection,
                                        const std::string& name) {
    // The plane in the mesh's own space: points by the inverse placement, normals by the
    // transposed one (so non-uniform scale keeps the plane a plane).
    const Matrix4x4 toWorld = placement.localToWorldMatrix();
    const Vector3 localPoint = Vector3(glm::inverse(toWorld) * Vector4(point, 1.f));
    const Vector3 localNormal = glm::transpose(glm::mat3(toWorld)) * normal;
    if (!Cut(mesh, localPoint, localNormal, region)) return {};
    auto upper = std::make_shared<Mesh>();
    auto lower = std::make_shared<Mesh>();
    Emit(mesh, *upper, *lower);

    std::vector<MaterialPtr> list;
    list.reserve(static_cast<size_t>(_subMeshCount) + 1);
    for (int s = 0; s < _subMeshCount; ++s)
        list.push_back(static_cast<size_t>(s) < materials.size()
                           ? materials[s]
                           : (materials.empty() ? nullptr : materials.back()));
    list.push_back(std::move(crossSection));

    auto make = [&](MeshPtr m, const char* suffix) -> GameObject* {
        GameObject& g = engine.CreateGameObject(name + suffix);
        g.transform().SetPositionAndRotation(placement.position(), placement.rotation());
        g.transform().localScale = placement.lossyScale();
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
