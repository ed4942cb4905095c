// The cut faces of a slice: the upper piece's open edges on the plane chained into loops, and
// the loops triangulated by ear clipping, holes bridged or spliced in, rows of points in line
// fanned back in after, so the cap is closed, covers the section exactly and has no triangle
// without area.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/mesh_slicer.h"

namespace platform {

namespace {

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

}  // namespace platform
