// Primitive mesh generators, and meshes in content: primitives by name or inline, and mesh data
// files under assets/meshes.
#include "platform/primitives.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/content.h"
#include "platform/resources.h"

namespace platform {

namespace {

constexpr float kPi = 3.14159265358979f;

void AddTriangle(std::vector<int32_t>& tris, int32_t a, int32_t b, int32_t c) {
    tris.push_back(a);
    tris.push_back(b);
    tris.push_back(c);
}

int32_t AddVertex(Mesh& m, const Vector3& p, const Vector3& n, const Vector2& t) {
    // The three arrays grow together, which keeps one normal and one texture coordinate for each
    // vertex and makes the returned index valid in all of them.
    m.vertices.push_back(p);
    m.normals.push_back(n);
    m.uv.push_back(t);
    return static_cast<int32_t>(m.vertices.size() - 1);
}

// A ring of the lathe: its radius, height, normal (radial and vertical parts) and texture row.
struct Row {
    float radius, y, normalRadial, normalY, v;
};

// Rows swept around the y axis from bottom to top; a row of radius 0 is a pole. Columns repeat at
// the seam so the texture wraps once. Quads facing out: (l_i, u_i, l_i+1), (l_i+1, u_i, u_i+1).
void Lathe(Mesh& m, std::vector<int32_t>& tris, const std::vector<Row>& rows, int segments,
           const Vector3& center) {
    const int columns = segments + 1;
    // Indices count from what the mesh already holds, so several parts can be added to one mesh.
    const int32_t base = static_cast<int32_t>(m.vertices.size());
    for (const Row& r : rows)
        for (int i = 0; i < columns; ++i) {
            // The modulo gives the last column the angle 0 exactly, so it lies on the first
            // without a rounding gap. With 4 segments, column 4 has the position of column 0 but u
            // = 1 instead of 0.
            const float a = 2.f * kPi * static_cast<float>(i % segments) / segments;
            const float c = std::cos(a), s = std::sin(a);
            AddVertex(m, center + Vector3(r.radius * c, r.y, r.radius * s),
                      Normalize(Vector3(r.normalRadial * c, r.normalY, r.normalRadial * s)),
                      {static_cast<float>(i) / segments, r.v});
        }
    for (size_t j = 0; j + 1 < rows.size(); ++j) {
        // The exact comparison works because callers write a literal 0 for a pole; the cosine of a
        // rounded quarter turn would be slightly off.
        const bool bottomPole = rows[j].radius == 0.f;
        const bool topPole = rows[j + 1].radius == 0.f;
        if (bottomPole && topPole) continue;
        for (int i = 0; i < segments; ++i) {
            // With 4 segments there are 5 columns, so from base 0 the quad at row 1, column 2 has
            // l0 = 7, l1 = 8, u0 = 12 and u1 = 13.
            const int32_t l0 = base + static_cast<int32_t>(j) * columns + i, l1 = l0 + 1;
            const int32_t u0 = l0 + columns, u1 = u0 + 1;
            // At a pole the two corners on that row share one position, so the triangle using both
            // would have no area. It is left out and the other one closes the cap.
            if (!bottomPole) AddTriangle(tris, l0, u0, l1);
            if (!topPole) AddTriangle(tris, l1, u0, u1);
        }
    }
}

// A flat disc at height y facing up (+1) or down (-1).
void Disc(Mesh& m, std::vector<int32_t>& tris, float radius, float y, float facing, int segments,
          const Vector3& center) {
    const Vector3 n(0.f, facing, 0.f);
    // A disc has its own rim vertices even where it meets a side, because its normals point along
    // y and shared ones would smooth the edge.
    const int32_t mid = AddVertex(m, center + Vector3(0.f, y, 0.f), n, {0.5f, 0.5f});
    for (int i = 0; i < segments; ++i) {
        const float a = 2.f * kPi * static_cast<float>(i) / segments;
        const float c = std::cos(a), s = std::sin(a);
        AddVertex(m, center + Vector3(radius * c, y, radius * s), n, {0.5f + 0.5f * c, 0.5f + 0.5f * s});
    }
    for (int i = 0; i < segments; ++i) {
        // The rim closes by wrapping: with 3 segments the last triangle runs from mid + 3 back to
        // mid + 1. No seam column is needed, since the texture is laid flat over the disc.
        const int32_t p0 = mid + 1 + i, p1 = mid + 1 + (i + 1) % segments;
        // Angles run from x towards z, which is clockwise seen from above, so the disc that faces
        // up takes its rim points in reverse.
        if (facing > 0.f)
            AddTriangle(tris, mid, p1, p0);
        else
            AddTriangle(tris, mid, p0, p1);
    }
}

// Ends each generator. The bounds are computed from the vertices as they are now, so code that
// moves them later has to compute the bounds again, as PrimitiveShape::Build does.
void Finish(Mesh& m, std::vector<int32_t> tris, const char* name) {
    m.name = name;
    m.subMeshes.assign(1, std::move(tris));
    m.RecalculateBounds();
}

}  // namespace

namespace Primitives {

Mesh Box(const Vector3& size, const Vector3& center) {
    Mesh m;
    std::vector<int32_t> tris;
    // A negative side would mirror the corners and turn the faces inwards, so only its size is
    // used.
    const Vector3 half = glm::abs(size) * 0.5f;
    // Each face: its normal and one axis across it; the other axis completes u x v = n, so the
    // corners below run counter-clockwise seen from outside.
    const std::array<std::pair<Vector3, Vector3>, 6> faces{{
        {vec3::right, vec3::back},
        {vec3::left, vec3::forward},
        {vec3::up, vec3::right},
        {vec3::down, vec3::right},
        {vec3::forward, vec3::right},
        {vec3::back, vec3::left},
    }};
    // Each of the 6 faces has 4 vertices of its own, because a corner needs a different normal on
    // each face: 24 vertices and 36 indices.
    m.vertices.reserve(24);
    m.normals.reserve(24);
    m.uv.reserve(24);
    tris.reserve(36);
    for (const auto& [n, u] : faces) {
        const Vector3 v = Cross(n, u);
        const int32_t b = static_cast<int32_t>(m.vertices.size());
        const std::array<Vector2, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
        // The corner is built on a cube from -1 to 1 and then scaled per axis, so a size of (2, 4,
        // 6) gives half sides of 1, 2 and 3. The same -1 to 1 values become texture coordinates
        // from 0 to 1.
        for (const Vector2& c : corners)
            AddVertex(m, center + (n + u * c.x + v * c.y) * half, n, (c + 1.f) * 0.5f);
        AddTriangle(tris, b, b + 1, b + 2);
        AddTriangle(tris, b, b + 2, b + 3);
    }
    Finish(m, std::move(tris), "Box");
    return m;
}

Mesh Cylinder(float radius, float height, int segments) {
    segments = std::max(3, segments);
    const float h = std::abs(height) * 0.5f, r = std::abs(radius);
    Mesh m;
    std::vector<int32_t> tris;
    // The side is two rows with purely radial normals. For n segments it has 2(n + 1) vertices and
    // the two discs have n + 1 each, so 20 segments make 84 vertices.
    Lathe(m, tris, {{r, -h, 1.f, 0.f, 0.f}, {r, h, 1.f, 0.f, 1.f}}, segments, Vector3(0.f));
    Disc(m, tris, r, h, 1.f, segments, Vector3(0.f));
    Disc(m, tris, r, -h, -1.f, segments, Vector3(0.f));
    Finish(m, std::move(tris), "Cylinder");
    return m;
}

Mesh Capsule(float radius, float height, int segments, int rings) {
    segments = std::max(3, segments);
    rings = std::max(1, rings);
    const float r = std::abs(radius);
    // The height includes both caps and cannot be less than they need. Radius 0.5 and height 2
    // leave a straight half length of 0.5; height 0.6 is raised to 1 and leaves 0, a sphere.
    const float total = std::max(std::abs(height), 2.f * r);
    const float straight = total * 0.5f - r;  // half length of the cylindrical middle
    std::vector<Row> rows;
    for (int k = 0; k <= rings; ++k) {  // bottom hemisphere, pole to equator
        const float phi = -0.5f * kPi + 0.5f * kPi * static_cast<float>(k) / rings;
        const float y = r * std::sin(phi) - straight;
        // The texture row follows the height along the whole capsule, from 0 at the bottom to 1 at
        // the top. The test on total avoids dividing by zero when both sizes are 0.
        rows.push_back({k == 0 ? 0.f : r * std::cos(phi), y, std::cos(phi), std::sin(phi),
                        total > 0.f ? (y + total * 0.5f) / total : 0.f});
    }
    for (int k = 0; k <= rings; ++k) {  // top hemisphere, equator to pole
        const float phi = 0.5f * kPi * static_cast<float>(k) / rings;
        const float y = r * std::sin(phi) + straight;
        rows.push_back({k == rings ? 0.f : r * std::cos(phi), y, std::cos(phi), std::sin(phi),
                        total > 0.f ? (y + total * 0.5f) / total : 1.f});
    }
    // The bottom half fills rows 0 to rings, so rings + 1 is the top half's equator. With 2 rings,
    // rows 2 and 3 are equal and row 3 goes; keeping it would add a band of triangles without
    // area.
    if (straight <= 0.f) rows.erase(rows.begin() + rings + 1);  // the two equators coincide
    Mesh m;
    std::vector<int32_t> tris;
    Lathe(m, tris, rows, segments, Vector3(0.f));
    Finish(m, std::move(tris), "Capsule");
    return m;
}

Mesh LatitudeSphere(float radius, int segments, int rings) {
    segments = std::max(3, segments);
    // With a single ring both rows would be poles, and Lathe would make no triangles at all.
    rings = std::max(2, rings);
    const float r = std::abs(radius);
    std::vector<Row> rows;
    for (int k = 0; k <= rings; ++k) {
        // Latitudes are evenly spaced from pole to pole: 4 rings give -90, -45, 0, 45 and 90
        // degrees.
        const float phi = -0.5f * kPi + kPi * static_cast<float>(k) / rings;
        const bool pole = k == 0 || k == rings;
        rows.push_back({pole ? 0.f : r * std::cos(phi), r * std::sin(phi), std::cos(phi),
                        std::sin(phi), static_cast<float>(k) / rings});
    }
    Mesh m;
    std::vector<int32_t> tris;
    Lathe(m, tris, rows, segments, Vector3(0.f));
    Finish(m, std::move(tris), "Sphere");
    return m;
}

Mesh Sphere(float radius, int subdivisions) {
    // Each pass makes four triangles out of one, so 6 passes already give 20 * 4096 = 81,920.
    subdivisions = std::clamp(subdivisions, 0, 6);
    const float r = std::abs(radius);
    // The golden ratio places the twelve points below at the corners of a regular icosahedron.
    const float t = (1.f + std::sqrt(5.f)) * 0.5f;
    std::vector<Vector3> dirs = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                 {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                 {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& d : dirs) d = Normalize(d);
    std::vector<std::array<int32_t, 3>> faces = {
        {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (auto& f : faces)  // face outwards whatever the table's order
        if (Dot(Cross(dirs[f[1]] - dirs[f[0]], dirs[f[2]] - dirs[f[0]]), dirs[f[0]]) < 0.f)
            std::swap(f[1], f[2]);
    for (int s = 0; s < subdivisions; ++s) {
        // Neighbouring triangles share an edge, so each midpoint is remembered and made once; the
        // surface stays joined and the vertices go from 12 to 42 to 162. The map starts afresh for
        // each pass, as every edge has then been split.
        std::unordered_map<uint64_t, int32_t> midpoints;
        midpoints.reserve(faces.size() * 2);
        auto mid = [&](int32_t a, int32_t b) {
            // The smaller index goes into the upper half, so the edge from 7 to 3 and the edge
            // from 3 to 7 have the same key.
            const uint64_t key = (uint64_t(std::min(a, b)) << 32) | uint32_t(std::max(a, b));
            auto it = midpoints.find(key);
            if (it != midpoints.end()) return it->second;
            // The sum of two unit vectors points at the middle of the edge, and normalizing it
            // pushes that point out onto the sphere.
            dirs.push_back(Normalize(dirs[a] + dirs[b]));
            const int32_t i = static_cast<int32_t>(dirs.size() - 1);
            midpoints.emplace(key, i);
            return i;
        };
        std::vector<std::array<int32_t, 3>> next;
        next.reserve(faces.size() * 4);
        for (const auto& f : faces) {
            const int32_t ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            // Three corner triangles and the middle one, each in the order of its parent, so that
            // they still face outwards.
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        faces = std::move(next);
    }
    Mesh m;
    m.vertices.reserve(dirs.size() + dirs.size() / 8);
    for (const auto& d : dirs) {
        const float u = 0.5f + std::atan2(d.z, d.x) / (2.f * kPi);
        // Rounding can leave y just past 1, where the arcsine is not a number, hence the clamp.
        const float v = 0.5f + std::asin(std::clamp(d.y, -1.f, 1.f)) / kPi;
        AddVertex(m, d * r, d, {u, v});
    }
    // Triangles across the texture seam take copies of their low-u corners shifted by one turn;
    // the poles (where u means nothing) get a copy per triangle with the u of its other corners.
    auto isPole = [&](int32_t i) { return std::abs(m.normals[i].x) < 1e-6f && std::abs(m.normals[i].z) < 1e-6f; };
    std::unordered_map<int32_t, int32_t> wrapped;
    std::vector<int32_t> tris;
    tris.reserve(faces.size() * 3);
    // The loop works on a copy of each triangle, so its corners can be pointed at copied vertices
    // without changing the list.
    for (auto f : faces) {
        float lo = 2.f, hi = -1.f;
        for (int32_t i : f)
            if (!isPole(i)) lo = std::min(lo, m.uv[i].x), hi = std::max(hi, m.uv[i].x);
        // No triangle away from the seam spans half a turn of texture. Corners at 0.95, 0.98 and
        // 0.05 differ by 0.93, so the last one moves to 1.05; otherwise the whole texture would be
        // squeezed backwards into this triangle.
        if (hi - lo > 0.5f) {
            for (auto& i : f) {
                if (isPole(i) || m.uv[i].x >= 0.5f) continue;
                // A shifted copy is shared by all the triangles across the seam that meet at the
                // vertex.
                auto it = wrapped.find(i);
                if (it == wrapped.end()) {
                    const Vector3 p = m.vertices[i], n = m.normals[i];
                    const Vector2 uv = m.uv[i] + Vector2(1.f, 0.f);
                    it = wrapped.emplace(i, AddVertex(m, p, n, uv)).first;
                }
                i = it->second;
            }
        }
        // Poles come after the seam, so they average the shifted values: corners at 0.95 and 1.05
        // give the pole 1, not 0.5.
        for (auto& i : f) {
            if (!isPole(i)) continue;
            float u = 0.f;
            int count = 0;
            for (int32_t k : f)
                if (!isPole(k)) u += m.uv[k].x, ++count;
            const Vector3 p = m.vertices[i], n = m.normals[i];
            const Vector2 uv(count ? u / count : 0.5f, m.uv[i].y);
            i = AddVertex(m, p, n, uv);
        }
        AddTriangle(tris, f[0], f[1], f[2]);
    }
    Finish(m, std::move(tris), "Sphere");
    return m;
}

Mesh Cone(float radius, float height, int segments) {
    segments = std::max(3, segments);
    const float r = std::abs(radius), h = std::abs(height);
    Mesh m;
    std::vector<int32_t> tris;
    // The side falls by h while it goes out by r, so the direction at right angles to it is h
    // outwards and r up. Radius 3 and height 4 give (4, 3), or (0.8, 0.6) at unit length.
    const float nr = h, ny = r;  // the side's normal leans up by the slope
    // Base ring with a seam column, then one tip vertex per segment (its normal halfway).
    for (int i = 0; i <= segments; ++i) {
        const float a = 2.f * kPi * static_cast<float>(i % segments) / segments;
        const float c = std::cos(a), s = std::sin(a);
        AddVertex(m, Vector3(r * c, -h * 0.5f, r * s), Normalize(Vector3(nr * c, ny, nr * s)),
                  {static_cast<float>(i) / segments, 0.f});
    }
    // One shared tip could have only one normal and would shade wrongly, so each segment has its
    // own, turned to the middle of that segment.
    for (int i = 0; i < segments; ++i) {
        const float a = 2.f * kPi * (static_cast<float>(i) + 0.5f) / segments;
        const float c = std::cos(a), s = std::sin(a);
        AddVertex(m, Vector3(0.f, h * 0.5f, 0.f), Normalize(Vector3(nr * c, ny, nr * s)),
                  {(static_cast<float>(i) + 0.5f) / segments, 1.f});
    }
    // The base ring fills indices 0 to segments, seam column included, so the tips start right
    // after it.
    const int32_t tip = segments + 1;
    for (int i = 0; i < segments; ++i) AddTriangle(tris, i, tip + i, i + 1);
    Disc(m, tris, r, -h * 0.5f, -1.f, segments, Vector3(0.f));
    Finish(m, std::move(tris), "Cone");
    return m;
}

}  // namespace Primitives

// Returns an empty string when the shape can be built, else a message of the form field, colon,
// one space, text. MeshFromJson takes the message apart at that colon, so each new message has to
// keep the form.
std::string PrimitiveShape::Check() const {
    // Sizes up to the content coordinate limit; counts small enough that a mesh stays a few
    // megabytes (a 1,024-segment, 512-ring capsule has about half a million vertices).
    const float maxSize = ContentLimits::kCoordinate;
    const std::string sizeRange = " (at most " + FormatNumber(maxSize) + ")";
    auto positive = [&](float v) { return std::isfinite(v) && v > 0.f && v <= maxSize; };
    auto segmentsOk = [&] { return segments >= 3 && segments <= kMaxSegments; };
    const std::string segmentsRange = "segments: must be 3 to " + std::to_string(kMaxSegments);
    switch (primitive) {
        case PrimitiveType::Box:
            if (!positive(size.x) || !positive(size.y) || !positive(size.z))
                return "size: every side must be above 0" + sizeRange;
            break;
        case PrimitiveType::Sphere:
            if (!positive(radius)) return "radius: must be above 0" + sizeRange;
            // Only the counts that the chosen kind of sphere uses are checked; the others may hold
            // anything.
            if (latitudeSphere ? (rings < 2 || rings > kMaxRings)
                               : (subdivisions < 0 || subdivisions > 6))
                return latitudeSphere ? "rings: must be 2 to " + std::to_string(kMaxRings)
                                      : "subdivisions: must be 0 to 6";
            if (latitudeSphere && !segmentsOk()) return segmentsRange;
            break;
        case PrimitiveType::Capsule:
            // The capsule adds its rings to the checks it shares with the cylinder and the cone,
            // hence the fall through.
            if (rings < 1 || rings > kMaxRings)
                return "rings: must be 1 to " + std::to_string(kMaxRings);
            [[fallthrough]];
        case PrimitiveType::Cylinder:
        case PrimitiveType::Cone:
            if (!positive(radius)) return "radius: must be above 0" + sizeRange;
            if (!positive(height)) return "height: must be above 0" + sizeRange;
            if (!segmentsOk()) return segmentsRange;
            break;
    }
    // The comparison is written as a negation so that NaN, which fails every comparison, is
    // rejected too.
    for (float c : {center.x, center.y, center.z})
        if (!(std::abs(c) <= maxSize))
            return "center: every coordinate must be within " + FormatNumber(maxSize);
    return {};
}

Mesh PrimitiveShape::Build() const {
    Mesh m;
    switch (primitive) {
        // The box is returned at once because its generator already adds the centre; going on
        // would move it twice.
        case PrimitiveType::Box: return Primitives::Box(size, center);
        case PrimitiveType::Cylinder: m = Primitives::Cylinder(radius, height, segments); break;
        case PrimitiveType::Capsule: m = Primitives::Capsule(radius, height, segments, rings); break;
        case PrimitiveType::Sphere:
            m = latitudeSphere ? Primitives::LatitudeSphere(radius, segments, rings)
                               : Primitives::Sphere(radius, subdivisions);
            break;
        case PrimitiveType::Cone: m = Primitives::Cone(radius, height, segments); break;
    }
    // The other shapes are made around the origin and moved here. Normals do not change with a
    // move, but the bounds do.
    if (center != Vector3(0.f)) {
        for (auto& v : m.vertices) v += center;
        m.RecalculateBounds();
    }
    return m;
}

// --- Content ----------------------------------------------------------------------------------

namespace {

MeshPtr MeshFromJson(const Json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected a mesh object, got " + std::string(JsonKindName(j)));
    // An object with this key is read as a PrimitiveShape and not as mesh data, so fields such as
    // vertices are not handled here.
    if (j.contains("primitive")) {
        PrimitiveShape shape;
        Codec<PrimitiveShape>::Read(shape, j, ctx);
        const std::string problem = shape.Check();
        if (!problem.empty()) {
            // For "radius: must be above 0" the path gets "radius", and the message starts two
            // characters after the colon, past the space.
            const auto colon = problem.find(':');
            auto s = ctx.Push(problem.substr(0, colon));
            ctx.Fail(problem.substr(colon + 2));
        }
        return std::make_shared<Mesh>(shape.Build());
    }
    auto m = std::make_shared<Mesh>();
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        auto s = ctx.Push(key);
        if (key == "name") {
            Codec<std::string>::Read(m->name, it.value(), ctx);
        } else if (key == "vertices") {
            Codec<std::vector<Vector3>>::Read(m->vertices, it.value(), ctx);
        } else if (key == "normals") {
            Codec<std::vector<Vector3>>::Read(m->normals, it.value(), ctx);
        } else if (key == "uv") {
            Codec<std::vector<Vector2>>::Read(m->uv, it.value(), ctx);
        } else if (key == "colors") {
            Codec<std::vector<Color>>::Read(m->colors, it.value(), ctx);
        } else if (key == "triangles") {
            std::vector<int> t;
            Codec<std::vector<int>>::Read(t, it.value(), ctx);
            // A plain triangle list is stored as the only sub-mesh, so the checks below treat both
            // ways of writing a mesh alike.
            m->subMeshes.assign(1, std::vector<int32_t>(t.begin(), t.end()));
        } else if (key == "subMeshes") {
            std::vector<std::vector<int>> subs;
            Codec<std::vector<std::vector<int>>>::Read(subs, it.value(), ctx);
            m->subMeshes.clear();
            for (auto& sub : subs) m->subMeshes.emplace_back(sub.begin(), sub.end());
        } else {
            ctx.Fail("unknown field '" + key + "' of Mesh");
        }
    }
    // The counts are compared after all fields have been read, because normals can come before the
    // vertices they belong to. An empty list counts as not given and passes.
    const size_t n = m->vertices.size();
    auto check = [&](const char* field, size_t size) {
        if (size != 0 && size != n) {
            auto s = ctx.Push(field);
            ctx.Fail("expected " + std::to_string(n) + " entries (one per vertex), got " +
                     std::to_string(size));
        }
    };
    check("normals", m->normals.size());
    check("uv", m->uv.size());
    check("colors", m->colors.size());
    const bool single = j.contains("triangles");
    // Errors point at the sub-mesh and the index within it.
    auto failAt = [&](size_t sub, long index, const std::string& message) {
        // Index 2 of sub-mesh 1 is reported under subMeshes, 1, 2; with a plain list it is
        // triangles, 2, since the file has no sub-mesh level to point at.
        auto f = ctx.Push(single ? "triangles" : "subMeshes");
        auto inner = [&] {
            if (index >= 0) {
                auto at = ctx.Push(static_cast<size_t>(index));
                ctx.Fail(message);
            }
            ctx.Fail(message);
        };
        // This relies on ctx.Fail not returning: if it did, the sub-mesh number would be added to
        // the path of a plain list as well.
        if (single) inner();
        auto si = ctx.Push(sub);
        inner();
    };
    for (size_t s = 0; s < m->subMeshes.size(); ++s) {
        const auto& tris = m->subMeshes[s];
        if (tris.size() % 3 != 0) failAt(s, -1, "the index count must be a multiple of 3");
        for (size_t i = 0; i < tris.size(); ++i)
            if (tris[i] < 0 || static_cast<size_t>(tris[i]) >= n)
                failAt(s, static_cast<long>(i), "index " + std::to_string(tris[i]) +
                                                    " is outside the " + std::to_string(n) +
                                                    " vertices");
    }
    // Normals are worked out only after every index has been checked, since doing so reads
    // vertices through them.
    if (m->normals.empty()) m->RecalculateNormals();
    m->RecalculateBounds();
    return m;
}

std::optional<PrimitiveType> PrimitiveByName(const std::string& name) {
    static const std::map<std::string, PrimitiveType> kNames = {
        {"box", PrimitiveType::Box},           {"cube", PrimitiveType::Box},
        {"cylinder", PrimitiveType::Cylinder}, {"capsule", PrimitiveType::Capsule},
        {"sphere", PrimitiveType::Sphere},     {"cone", PrimitiveType::Cone}};
    // Names match in lower case only. "Sphere" is not found here, so byName goes on to look for a
    // mesh resource called that, while the enum registered below accepts both spellings in a
    // primitive field.
    auto it = kNames.find(name);
    if (it == kNames.end()) return std::nullopt;
    return it->second;
}

// The constant exists for its initializer: the lambda runs once during static initialization and
// registers the types and loaders, so no other code has to call it.
const bool kRegistered = [] {
    RegisterEnum<PrimitiveType>("PrimitiveType", {{"box", 0},
                                                  {"cylinder", 1},
                                                  {"capsule", 2},
                                                  {"sphere", 3},
                                                  {"cone", 4},
                                                  {"Box", 0},
                                                  {"Cylinder", 1},
                                                  {"Capsule", 2},
                                                  {"Sphere", 3},
                                                  {"Cone", 4},
                                                  {"cube", 0}});
    RegisterRecord<PrimitiveShape>("PrimitiveShape", [](Fields<PrimitiveShape>& f) {
        f.Field("primitive", &PrimitiveShape::primitive);
        f.Field("size", &PrimitiveShape::size);
        f.Field("radius", &PrimitiveShape::radius);
        f.Field("height", &PrimitiveShape::height);
        f.Field("segments", &PrimitiveShape::segments);
        f.Field("rings", &PrimitiveShape::rings);
        f.Field("subdivisions", &PrimitiveShape::subdivisions);
        f.Field("latitudeSphere", &PrimitiveShape::latitudeSphere);
        f.Field("center", &PrimitiveShape::center);
    });
    Resources::RegisterType<Mesh>(
        "mesh", {".json"}, [](const std::filesystem::path& file, const std::string& name) {
            const std::string display = name + ".json";
            Json doc = ParseJsonFile(file.string(), display);
            LoadContext ctx(display);
            MeshPtr m = MeshFromJson(doc, ctx);
            // A mesh without a name of its own takes the last part of its resource name:
            // "props/crate" becomes "crate".
            if (m->name.empty()) m->name = std::filesystem::path(name).filename().string();
            return m;
        });
    // A bare primitive name ("sphere") is that primitive with its default sizes.
    AssetLoader<Mesh>::byName = [](const std::string& name) -> MeshPtr {
        // Primitive names are tried first, so a mesh file called "box" cannot be reached by its
        // bare name. Each call builds a new mesh, which callers do not share.
        if (auto type = PrimitiveByName(name)) {
            PrimitiveShape shape;
            shape.primitive = *type;
            if (*type == PrimitiveType::Sphere || *type == PrimitiveType::Cone) shape.height = 1.f;
            return std::make_shared<Mesh>(shape.Build());
        }
        return Resources::Load<Mesh>(name);
    };
    // A mesh written inside other content goes through the same reader as a mesh file, so both
    // accept the same fields and report errors in the same way.
    AssetLoader<Mesh>::inlineValue = [](const Json& j, LoadContext& ctx) { return MeshFromJson(j, ctx); };
    return true;
}();

}  // namespace

}  // namespace platform
