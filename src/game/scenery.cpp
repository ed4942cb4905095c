// Scenery: the path sampled every few units, the ground plane and embankments, then each
// scenery kind scattered on both sides and merged into one mesh per stretch of road.
#include "game/scenery.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/mesh.h"
#include "platform/primitives.h"
#include "platform/render.h"

namespace twinblade {
namespace {

using platform::Color;
using platform::Matrix4x4;
using platform::Mesh;
using platform::Quaternion;
using platform::Vector3;

// The sample at index i lies i * 2 units along the path, so the placement code finds a sample by
// dividing a distance by this step.
constexpr float kSampleStep = 2.f;      // path sampling along the road
constexpr float kChunkLength = 120.f;   // road length one scenery mesh covers
constexpr float kGroundMargin = 700.f;  // the ground reaches this far past the road's bounds
// Keeps every bank wider than its 2.5 base: at the lowest sample it is 2.5 + 1.8 * 0.45 = 3.31.
constexpr float kGroundDrop = 0.45f;    // the ground lies this far under the road's lowest point
constexpr int kTries = 4;               // places tried for one piece before it is left out

// One point of the sampled road. The embankments join neighbouring samples, and the scenery takes
// its position, direction and height from them.
struct Sample {
    Vector3 point;
    Vector3 right;  // level, across the road
    float distance;
    float bank;     // embankment width from the verge down to the ground
};

// Unit primitives, built once: every piece is one of them moved, scaled and coloured.
struct Shapes {
    // The shapes are centred on the origin and one unit across, so the scale given to Place is the
    // full size of a piece, and lifting it by half its height puts its foot on the ground.
    Mesh box = platform::Primitives::Box();
    Mesh cylinder = platform::Primitives::Cylinder(0.5f, 1.f, 7);
    Mesh cone = platform::Primitives::Cone(0.5f, 1.f, 7);
    Mesh ball = platform::Primitives::Sphere(0.5f, 1);
    Mesh dome = platform::Primitives::Sphere(0.5f, 2);
    Mesh rock = platform::Primitives::Sphere(0.5f, 0);
};
// Built on the first call and kept for the rest of the process. Callers share the one const copy,
// and Builder::Add copies vertices out of it.
const Shapes& TheShapes() {
    static const Shapes shapes;
    return shapes;
}

// Keeps the channels within 0 to 1 when brightening: 0.95 * 1.08 = 1.026 becomes 1. Alpha is set
// to 1 whatever `c` holds.
Color Shade(const Color& c, float k) {
    return Color(std::clamp(c.r * k, 0.f, 1.f), std::clamp(c.g * k, 0.f, 1.f),
                 std::clamp(c.b * k, 0.f, 1.f), 1.f);
}

// A mesh being merged: positions, colours, one triangle list.
struct Builder {
    Mesh mesh;
    void Add(const Mesh& shape, const Matrix4x4& m, const Color& color) {
        // Must be read before the vertices are appended: the shape's indices count from 0, and
        // this offset moves them to where its vertices land in the merged mesh.
        const auto base = static_cast<int32_t>(mesh.vertices.size());
        for (const Vector3& v : shape.vertices) {
            mesh.vertices.push_back(Vector3(m * platform::Vector4(v, 1.f)));
            mesh.colors.push_back(color);
        }
        // A mirroring matrix (negative determinant) would turn the triangles inside out, so their
        // last two corners are swapped to keep the front outside.
        const bool flip = glm::determinant(glm::mat3(m)) < 0.f;
        if (mesh.subMeshes.empty()) mesh.subMeshes.emplace_back();
        auto& tris = mesh.subMeshes[0];
        // All submeshes go into list 0, since the merged mesh is drawn with one material. Indices
        // left over after the last full triangle are ignored.
        for (const auto& sub : shape.subMeshes)
            for (size_t i = 0; i + 2 < sub.size(); i += 3) {
                tris.push_back(base + sub[i]);
                tris.push_back(base + sub[flip ? i + 2 : i + 1]);
                tris.push_back(base + sub[flip ? i + 1 : i + 2]);
            }
    }
    // `a`-`b` and `c`-`d` are opposite edges, so `d` lies diagonally from `a`. The triangles are
    // a, b, c and c, b, d: with base 4 the indices are 4, 5, 6, 6, 5, 7. The order of the corners
    // decides which side is the front.
    void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
              const Color& ca, const Color& cb, const Color& cc, const Color& cd) {
        const auto base = static_cast<int32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), {a, b, c, d});
        mesh.colors.insert(mesh.colors.end(), {ca, cb, cc, cd});
        if (mesh.subMeshes.empty()) mesh.subMeshes.emplace_back();
        mesh.subMeshes[0].insert(mesh.subMeshes[0].end(),
                                 {base, base + 1, base + 2, base + 2, base + 1, base + 3});
    }
    bool empty() const { return mesh.vertices.empty(); }
};

Matrix4x4 Place(const Vector3& at, float yaw, const Vector3& scale) {
    return platform::TRS(at, platform::Euler(0.f, yaw, 0.f), scale);
}

// One piece of `item` standing on the ground at `at`, scaled by `s`, turned by `yaw` degrees.
void AddPiece(Builder& b, const SceneryItem& item, const Vector3& at, float s, float yaw,
              platform::Rng& rng) {
    const Shapes& sh = TheShapes();
    // `item.colors` must not be empty; BuildScenery skips such items. The integer Range is relied
    // on to leave out its upper bound, as size() is not a valid index.
    const Color main = Shade(item.colors[static_cast<size_t>(
                                 rng.Range(0, static_cast<int>(item.colors.size())))],
                             rng.Range(0.92f, 1.06f));
    // An accent with zero alpha means the item has none. Buildings then get darkened windows,
    // while pines and mountains go without a differently coloured top.
    const bool hasAccent = item.accent.a > 0.f;
    auto up = [&](float y) { return at + Vector3(0.f, y, 0.f); };
    switch (item.kind) {
        case SceneryKind::Tree: {
            // With s = 1 the trunk ends at 1.1 and the crown, centred at 1.78 with a half height
            // of 0.81, starts at 0.97, so the two overlap and no gap shows.
            const float trunk = 1.1f * s;
            b.Add(sh.cylinder, Place(up(trunk * 0.5f), yaw, Vector3(0.28f * s, trunk, 0.28f * s)),
                  item.trunk);
            const float r = 1.7f * s;
            b.Add(sh.ball, Place(up(trunk + r * 0.4f), yaw, Vector3(r, r * 0.95f, r)), main);
            // The smaller, lighter ball is shifted along the world axes, not turned with `yaw`.
            b.Add(sh.ball, Place(up(trunk + r * 0.85f) + Vector3(0.2f * s, 0.f, 0.15f * s), yaw + 40.f,
                                 Vector3(r * 0.7f)),
                  Shade(main, 1.08f));
            break;
        }
        case SceneryKind::Pine: {
            const float trunk = 0.8f * s;
            b.Add(sh.cylinder, Place(up(trunk * 0.5f), yaw, Vector3(0.3f * s, trunk, 0.3f * s)),
                  item.trunk);
            // `y` is the foot of the next cone and `w` its width. Each cone starts at 55% of the
            // height of the one below, so they overlap. With s = 1 the feet are at 0.64, 1.69 and
            // 2.57, and the tip is at 3.90.
            float y = trunk * 0.8f, w = 2.2f * s;
            for (int k = 0; k < 3; ++k) {
                const float h = 1.9f * s * (1.f - 0.15f * k);
                const Color c = hasAccent && k == 2 ? item.accent : Shade(main, 1.f + 0.06f * k);
                b.Add(sh.cone, Place(up(y + h * 0.5f), yaw + 25.f * k, Vector3(w, h, w)), c);
                y += h * 0.55f;
                w *= 0.72f;
            }
            break;
        }
        case SceneryKind::Building: {
            // Footprint's value for buildings rests on the upper limit of 8 here; raise both
            // together.
            const float w = rng.Range(4.f, 8.f) * s, d = rng.Range(4.f, 8.f) * s;
            const float floors = static_cast<float>(rng.Range(2, 10));
            const float h = floors * 2.8f * s;
            b.Add(sh.box, Place(up(h * 0.5f), yaw, Vector3(w, h, d)), main);
            const Color window = hasAccent ? item.accent : Shade(main, 0.7f);
            // One slab per floor makes the windows of two opposite walls: it is 2% wider than the
            // house, so it sticks out there, but only 80% as deep, so it stays hidden inside the
            // other two. With s = 1 the lowest spans heights 0.99 to 2.09.
            for (int f = 0; f < static_cast<int>(floors); ++f)
                b.Add(sh.box,
                      Place(up((static_cast<float>(f) + 0.55f) * 2.8f * s), yaw,
                            Vector3(w * 1.02f, 1.1f * s, d * 0.8f)),
                      window);
            // The roof slab is 0.4 * s thick and centred 0.2 * s above the walls, so it rests
            // exactly on them.
            b.Add(sh.box, Place(up(h + 0.2f * s), yaw, Vector3(w * 1.06f, 0.4f * s, d * 1.06f)),
                  item.trunk);
            break;
        }
        case SceneryKind::Hill: {
            // `r` and `height` are half sizes, doubled below for the unit sphere. The centre is
            // sunk by 15% of the height, so a hill of height 4 rises 3.4 above its foot.
            const float r = s * rng.Range(0.8f, 1.2f), height = s * rng.Range(0.3f, 0.5f);
            b.Add(sh.dome, Place(up(-height * 0.15f), yaw, Vector3(r * 2.f, height * 2.f, r * 1.6f)),
                  main);
            break;
        }
        case SceneryKind::Rock: {
            const Vector3 size(s * rng.Range(0.9f, 1.4f), s * rng.Range(0.5f, 0.9f),
                               s * rng.Range(0.9f, 1.3f));
            // Centred at 0.3 of its height, so an untilted rock has a fifth of its height in the
            // ground and does not seem to float when tilted.
            b.Add(sh.rock, platform::TRS(up(size.y * 0.3f),
                                         platform::Euler(rng.Range(-15.f, 15.f), yaw,
                                                         rng.Range(-15.f, 15.f)),
                                         size),
                  main);
            break;
        }
        case SceneryKind::Cactus: {
            // `r` is the stem's full width. The ball centred on the stem's end rounds off the top.
            const float h = 2.6f * s, r = 0.5f * s;
            b.Add(sh.cylinder, Place(up(h * 0.5f), yaw, Vector3(r, h, r)), main);
            b.Add(sh.ball, Place(up(h), yaw, Vector3(r)), main);
            const float sides[2] = {-1.f, 1.f};
            const Quaternion turn = platform::Euler(0.f, yaw, 0.f);
            for (int k = 0; k < 2; ++k) {
                // The offset is turned by the same yaw as the pieces, so that the arm's parts
                // still meet when the cactus is turned.
                const Vector3 across = turn * Vector3(sides[k] * 0.55f * s, 0.f, 0.f);
                // The arms leave the stem at different heights: with s = 1, at 1.17 and 1.56. The
                // upright part starts at that height and is 0.9 long.
                const float at01 = k == 0 ? 0.45f : 0.6f;
                b.Add(sh.cylinder,
                      Place(up(h * at01) + across * 0.6f, yaw, Vector3(0.7f * s, r * 0.6f, r * 0.6f)),
                      Shade(main, 0.95f));
                b.Add(sh.cylinder, Place(up(h * at01 + 0.45f * s) + across, yaw,
                                         Vector3(r * 0.7f, 0.9f * s, r * 0.7f)),
                      Shade(main, 0.95f));
            }
            break;
        }
        case SceneryKind::Mountain: {
            const float h = s * rng.Range(0.8f, 1.3f), r = s * rng.Range(0.9f, 1.3f);
            // The foot lies 5% of the height under the ground, so the peak is at 0.95 * h.
            b.Add(sh.cone, Place(up(h * 0.5f - h * 0.05f), yaw, Vector3(r * 2.f, h, r * 2.f)), main);
            if (hasAccent) {
                // The cap is a cone over about the top third. It spans roughly 0.63 * h to 0.97 *
                // h, and at its foot its radius is 0.36 * r against the mountain's 0.32 * r, so it
                // encloses the peak instead of coinciding with its surface.
                const float k = 0.34f;
                b.Add(sh.cone,
                      Place(up(h * (1.f - k * 0.5f) - h * 0.05f + 0.02f * h), yaw,
                            Vector3(r * 2.f * k * 1.06f, h * k * 1.02f, r * 2.f * k * 1.06f)),
                      item.accent);
            }
            break;
        }
    }
}

// How wide a piece of `kind` at scale `s` may reach across (twice its reach from its foot).
float Footprint(SceneryKind kind, float s) {
    switch (kind) {
        // Covers the widest case at any yaw: a roof 8 * 1.06 = 8.48 on both sides has a diagonal
        // of 11.99.
        case SceneryKind::Building: return 12.f * s;
        case SceneryKind::Hill: return 2.6f * s;
        case SceneryKind::Mountain: return 2.7f * s;
        case SceneryKind::Tree: return 2.3f * s;
        case SceneryKind::Pine: return 2.3f * s;
        case SceneryKind::Cactus: return 2.2f * s;
        case SceneryKind::Rock: return 1.6f * s;
    }
    return 2.f * s;
}

}  // namespace

SceneryStats BuildScenery(platform::GameObject& root, const VertexPath& path, float vergeEdge,
                          const Theme& theme, platform::Rng& rng) {
    SceneryStats stats;
    const float length = path.length;
    // Written as a negated comparison so that a NaN length is refused too. Nothing has been
    // created yet, so `root` stays unchanged and the counts are 0.
    if (path.NumPoints() < 2 || !(length > 0.f)) return stats;

    std::vector<Sample> samples;
    float lowest = std::numeric_limits<float>::infinity();
    Vector3 mn(std::numeric_limits<float>::infinity()), mx(-std::numeric_limits<float>::infinity());
    // The extra one is for the end of the path: a length of 5 gives ceil(2.5) + 1 = 4 samples, at
    // 0, 2, 4 and, clamped below, 5.
    const int count = static_cast<int>(std::ceil(length / kSampleStep)) + 1;
    samples.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float d = std::min(length, static_cast<float>(i) * kSampleStep);
        Sample s;
        s.distance = d;
        s.point = path.GetPointAtDistance(d, EndOfPathInstruction::Stop);
        Vector3 dir = path.GetDirectionAtDistance(d, EndOfPathInstruction::Stop);
        dir.y = 0.f;
        // A vertical stretch has no level direction, and normalising a zero vector would give NaN
        // positions, so it counts as heading along +Z.
        if (glm::length(dir) < 1e-4f) dir = Vector3(0.f, 0.f, 1.f);
        // For a road heading along +Z this gives +X.
        s.right = glm::normalize(glm::cross(Vector3(0.f, 1.f, 0.f), glm::normalize(dir)));
        lowest = std::min(lowest, s.point.y);
        mn = glm::min(mn, s.point);
        mx = glm::max(mx, s.point);
        samples.push_back(s);
    }
    const float groundY = lowest - kGroundDrop;
    // Needs a pass of its own, because the ground height is known only after all samples have been
    // seen. Higher road gets a wider bank: 10 above the ground gives 2.5 + 18 = 20.5.
    for (Sample& s : samples) s.bank = 2.5f + 1.8f * (s.point.y - groundY);

    auto material = std::make_shared<platform::Material>("scenery");
    // Moves the mesh out of `b`, so a builder must not be filled or added again afterwards. An
    // empty one creates no object.
    auto addMesh = [&](Builder& b, const std::string& name) {
        if (b.empty()) return;
        b.mesh.name = name;
        b.mesh.RecalculateBounds();
        platform::GameObject& g = root.engine().CreateGameObject(name, &root.transform());
        g.AddComponent<platform::MeshFilter>().sharedMesh =
            std::make_shared<Mesh>(std::move(b.mesh));
        g.AddComponent<platform::MeshRenderer>().sharedMaterials = {material};
    };

    // The ground: one wide plane under the whole level, and on each side of the road an
    // embankment from just under the verge's edge down to it, verge-coloured at the top.
    Builder ground;
    // The embankments end at `groundY`; the plane lies slightly lower so that the two surfaces do
    // not coincide there.
    const float y = groundY - 0.02f;
    const Vector3 a(mn.x - kGroundMargin, y, mn.z - kGroundMargin);
    const Vector3 c(mx.x + kGroundMargin, y, mx.z + kGroundMargin);
    ground.Quad(a, Vector3(a.x, y, c.z), Vector3(c.x, y, a.z), c, theme.ground, theme.ground,
                theme.ground, theme.ground);
    const Color top = Shade(theme.verge, 0.9f);
    for (float side : {-1.f, 1.f})
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            const Sample& p = samples[i];
            const Sample& q = samples[i + 1];
            // Starts 0.1 inside the verge's edge and 0.01 under it, so the surfaces overlap and no
            // crack opens between them.
            const Vector3 pt = p.point + p.right * side * (vergeEdge - 0.1f) - Vector3(0.f, 0.01f, 0.f);
            const Vector3 qt = q.point + q.right * side * (vergeEdge - 0.1f) - Vector3(0.f, 0.01f, 0.f);
            Vector3 pb = p.point + p.right * side * (vergeEdge + p.bank);
            Vector3 qb = q.point + q.right * side * (vergeEdge + q.bank);
            // The lower edge is flat at ground height, whatever the height of the road beside it.
            pb.y = qb.y = groundY;
            // Front faces up whichever side the strip lies on.
            if (side > 0.f)
                ground.Quad(pt, qt, pb, qb, top, top, theme.ground, theme.ground);
            else
                ground.Quad(pb, qb, pt, qt, theme.ground, theme.ground, top, top);
        }
    addMesh(ground, "Ground");

    // Where the ground is at `at`: on an embankment near the road, else the plane. Also how far
    // `at` is from the road's centre line (level distance to the nearest sample).
    auto standOn = [&](const Vector3& at, float& clearance) {
        // Scans every sample and compares squared distances, taking the root once at the end.
        // `at.y` is not used, so callers may pass a point whose height is not yet known.
        float best = std::numeric_limits<float>::infinity();
        const Sample* nearest = &samples[0];
        for (const Sample& s : samples) {
            const float dx = at.x - s.point.x, dz = at.z - s.point.z;
            const float d2 = dx * dx + dz * dz;
            if (d2 < best) {
                best = d2;
                nearest = &s;
            }
        }
        clearance = std::sqrt(best);
        // `t` runs from 0 at the verge to 1 at the bank's foot. With a verge edge of 5 and a road
        // 10 above the ground, the bank is 20.5 wide; at clearance 15.25 `t` is 0.5 and the height
        // is 5 above the ground.
        const float t = std::clamp((clearance - vergeEdge) / std::max(nearest->bank, 0.1f), 0.f, 1.f);
        return nearest->point.y + (groundY - nearest->point.y) * t;
    };

    const int chunkCount = std::max(1, static_cast<int>(std::ceil(length / kChunkLength)));
    std::vector<Builder> chunks(static_cast<size_t>(chunkCount));
    for (const SceneryItem& item : theme.scenery) {
        // Skipped items draw no random numbers, so they do not alter the pieces placed after them.
        if (item.colors.empty() || item.density <= 0.f) continue;
        // The theme may give either pair in any order; sorting them keeps the ranges below from
        // running backwards.
        const float nearD = std::min(item.near, item.far), farD = std::max(item.near, item.far);
        const float lo = std::min(item.minScale, item.maxScale);
        const float hi = std::max(item.minScale, item.maxScale);
        // Density counts pieces per 100 units of road on one side: density 3 on a length of 250
        // gives 7.5, rounded to 8 on each side.
        const int perSide = static_cast<int>(std::lround(item.density * length / 100.f));
        for (float side : {-1.f, 1.f})
            for (int n = 0; n < perSide; ++n) {
                // Drawn once per piece; a retry changes only the distance from the road. Every
                // draw shifts those that follow, so adding or reordering one changes the world a
                // seed gives.
                const float d = rng.Range(0.f, length);
                const float scale = rng.Range(lo, hi);
                const float yaw = rng.Range(0.f, 360.f);
                // The least clearance a piece may have: half its footprint is added so that its
                // edge, not its centre, respects `near`.
                const float need = vergeEdge + nearD + Footprint(item.kind, scale) * 0.5f;
                for (int attempt = 0; attempt < kTries; ++attempt) {
                    // More pieces close to the road than far from it.
                    const float u = rng.Value();
                    // Squaring `u` favours small offsets: in a band from 10 to 110, u = 0.5 gives
                    // 35 rather than 60.
                    const float off = vergeEdge + nearD + (farD - nearD) * u * u +
                                      Footprint(item.kind, scale) * 0.5f;
                    // Takes the sample at or before `d`: 7.9 gives index 3, at distance 6.
                    const int k = std::clamp(static_cast<int>(d / kSampleStep), 0,
                                             static_cast<int>(samples.size()) - 1);
                    const Sample& s = samples[static_cast<size_t>(k)];
                    Vector3 at = s.point + s.right * side * off;
                    float clearance = 0.f;
                    at.y = standOn(at, clearance);
                    if (clearance < need) continue;  // a bend brings the road back here
                    float faceRoad = yaw;
                    // Buildings drop the random yaw and line up with the road in one of four
                    // quarter turns. The quarter is drawn only once a place has been accepted.
                    if (item.kind == SceneryKind::Building)
                        faceRoad = glm::degrees(std::atan2(s.right.x, s.right.z)) +
                                   90.f * static_cast<float>(rng.Range(0, 4));
                    // The clamp matters when `d` equals the length: on a road of 240, 240 / 120
                    // gives 2, while the last of the two chunks is 1.
                    const int chunk = std::min(chunkCount - 1, static_cast<int>(d / kChunkLength));
                    AddPiece(chunks[static_cast<size_t>(chunk)], item, at, scale, faceRoad, rng);
                    ++stats.objects;
                    break;
                }
            }
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
        // The name keeps the chunk's own index, so numbers are missing where a stretch got no
        // pieces.
        if (chunks[i].empty()) continue;
        addMesh(chunks[i], "Scenery " + std::to_string(i));
        ++stats.chunks;
    }
    return stats;
}

}  // namespace twinblade
