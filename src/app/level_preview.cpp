// Level preview: build the level as the summary does, then paint it from above on the CPU.
#include "app/level_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string_view>

#include "game/level_data.h"
#include "game/level_summary.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/level_generator_by_random_pool.h"
#include "track/road_mesh_creator_vertex_path.h"

namespace twinblade::app {
namespace {

using platform::Color;
using platform::Vector2;
using platform::Vector3;

// One colour per scatter group; other groups get a colour of their own from their name.
Color GroupColor(std::string_view group) {
    struct Entry {
        std::string_view name;
        Color color;
    };
    static const Entry kColors[] = {
        {"Obstacle", {0.90f, 0.15f, 0.15f}},   {"Enemy", {0.60f, 0.20f, 0.85f}},
        {"Vecles", {0.15f, 0.45f, 0.95f}},     {"Domino", {1.00f, 0.60f, 0.05f}},
        {"Saw", {1.00f, 0.90f, 0.10f}},        {"Arch", {1.00f, 0.40f, 0.70f}},
        {"Tree", {0.05f, 0.40f, 0.15f}},       {"Bush", {0.25f, 0.60f, 0.20f}},
        {"StreetLamp", {0.35f, 0.35f, 0.40f}},
    };
    // Names have to match exactly, including case.
    for (const Entry& e : kColors)
        if (e.name == group) return e.color;
    // Three bytes of the hash become the channels, each mapped from 0..255 to 0.3..0.9, which
    // avoids very dark and very light colours. The standard promises equal hashes only within one
    // run, so these colours may change with another library.
    const size_t h = std::hash<std::string_view>{}(group);
    return {0.3f + 0.6f * float(h & 255) / 255.f, 0.3f + 0.6f * float((h >> 8) & 255) / 255.f,
            0.3f + 0.6f * float((h >> 16) & 255) / 255.f};
}

// A picture of the ground plane: world x runs along the pixel columns and world z along the rows,
// with height ignored. Later shapes overwrite earlier ones, so the caller has to draw in the right
// order.
class Canvas2D {
  public:
    // Each side has at least one pixel, however small the area.
    Canvas2D(float minX, float maxX, float minZ, float maxZ, float pixelsPerUnit)
        : _minX(minX),
          _minZ(minZ),
          _scale(pixelsPerUnit),
          _image(std::max(1, int((maxX - minX) * pixelsPerUnit)),
                 std::max(1, int((maxZ - minZ) * pixelsPerUnit)), Color{0.93f, 0.95f, 0.97f}) {}

    // With minX = -6 and 12 pixels per unit, x = 0 lands on pixel column 72.
    Vector2 ToPixel(const Vector3& p) const {
        return {(p.x - _minX) * _scale, (p.z - _minZ) * _scale};
    }
    // Tests the centre of each pixel in the triangle's bounding box, which is first cut to the
    // image so that parts outside cost nothing.
    void Triangle(Vector2 a, Vector2 b, Vector2 c, const Color& color) {
        const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(_image.width() - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(_image.height() - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
        // Twice the signed area of p, q, r; the sign tells on which side of the line p-q the point
        // r lies.
        auto edge = [](Vector2 p, Vector2 q, Vector2 r) {
            return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        };
        const float area = edge(a, b, c);
        // A triangle seen edge-on, such as a vertical wall from above, has no area to fill, and
        // dividing by it below would fail.
        if (std::abs(area) < 1e-6f) return;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Vector2 p{x + 0.5f, y + 0.5f};
                // Dividing by the signed area makes the three weights positive inside for either
                // winding, so faces turned up and down are both filled.
                const float w0 = edge(b, c, p) / area, w1 = edge(c, a, p) / area,
                            w2 = edge(a, b, p) / area;
                // Zero counts as inside, so neighbouring triangles leave no gap along a shared
                // edge.
                if (w0 >= 0 && w1 >= 0 && w2 >= 0) _image.SetPixel(x, y, color);
            }
    }
    void Dot(Vector2 c, float radius, const Color& color) {
        for (int y = int(c.y - radius); y <= int(c.y + radius); ++y)
            for (int x = int(c.x - radius); x <= int(c.x + radius); ++x) {
                const float dx = x + 0.5f - c.x, dy = y + 0.5f - c.y;
                const float d = std::sqrt(dx * dx + dy * dy);
                // The outermost pixel of the radius is drawn nearly black, as a rim that sets the
                // dot off from a road of similar colour.
                if (d <= radius)
                    _image.SetPixel(x, y, d > radius - 1.f ? Color{0.1f, 0.1f, 0.1f} : color);
            }
    }
    platform::Texture2D& image() { return _image; }

  private:
    float _minX, _minZ, _scale;
    platform::Texture2D _image;
};

}  // namespace

bool WriteLevelPreview(const std::string& settingFile, uint64_t seed, const std::string& png) {
    const auto text = platform::Files::ReadText(settingFile);
    if (!text) throw platform::ContentError(settingFile, "", "cannot read the file");
    RandomPoolSetting setting;
    platform::ReadRecord(setting, platform::ParseJson(*text, settingFile), settingFile);

    // The same steps, in the same order, as the summary: the same seed gives the same level.
    platform::Engine engine;
    // Seeded before the scene is loaded, so that random numbers drawn during loading come from
    // this seed as well.
    platform::Random::InitState(seed);
    platform::Resources::LoadScene(engine, "level");
    auto* generator = engine.FindObjectOfType<LevelGeneratorByRandomPool>();
    if (!generator || !generator->_pathNoise || !generator->_randomObjectInPath)
        throw platform::ContentError("scenes/level.json", "",
                                     "no complete LevelGeneratorByRandomPool in the scene");
    PathNoise* noise = generator->_pathNoise.get();
    RandomObjectInPath* scatter = generator->_randomObjectInPath.get();
    // The flag and the setting go in before Init and before any frame runs, so the level is built
    // from the given file and not from what the scene brought along.
    noise->createOnStart = false;
    generator->levelRandomSetting = setting;
    generator->ClearLevel();
    generator->Init();
    engine.RunFrames(3);

    // The road's holders: the mesh filters carrying the builder's meshes, lowest drawn first.
    struct Part {
        // Borrowed: the engine's objects keep the mesh alive, and the engine outlives this list.
        const platform::Mesh* mesh;
        platform::Matrix4x4 toWorld;
        std::vector<platform::MaterialPtr> materials;
    };
    std::vector<Part> parts;
    // Without a builder the picture shows the dots alone.
    if (auto* builder = noise->roadMeshCreatorVertexPath.get()) {
        // This order also settles ties: the sort below is stable, so at equal height the road mesh
        // is painted over the walk, and the walk over the gazon.
        const platform::MeshPtr order[] = {builder->meshGazon(), builder->meshWalk(),
                                           builder->mesh()};
        for (const auto& mesh : order) {
            if (!mesh) continue;
            // Holders are found by the identity of their mesh, not by name. Two filters sharing
            // one mesh give two parts, each with its own transform.
            for (auto* filter : engine.FindObjectsOfType<platform::MeshFilter>())
                if (filter->sharedMesh == mesh)
                    if (auto* r = filter->GetComponent<platform::MeshRenderer>())
                        parts.push_back({mesh.get(), filter->transform().localToWorldMatrix(),
                                         r->sharedMaterials});
        }
    }
    // Starts inside out, so the first point replaces all four limits; minX still above maxX
    // afterwards means there was no point at all.
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    auto grow = [&](const Vector3& p) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    };
    for (const Part& p : parts)
        for (const Vector3& v : p.mesh->vertices)
            grow(Vector3(p.toWorld * platform::Vector4(v, 1.f)));
    for (const auto& o : scatter->allObjects)
        if (o) grow(o->transform().position());
    // An empty level shrinks to the origin. With the margin it becomes 12 by 12 units, a picture
    // of 144 by 144 pixels at the largest scale.
    if (minX > maxX) minX = maxX = minZ = maxZ = 0.f;
    // A margin all round, and never narrower than a quarter of the height.
    const float margin = 6.f;
    // The margin also leaves room for dots centred on the outermost points: at 2 pixels per unit
    // it is 12 pixels wide, against a dot radius of 3.
    minX -= margin, maxX += margin, minZ -= margin, maxZ += margin;
    // For a level 400 units long the height is 412, so a picture 30 units wide is widened to 103
    // around its middle.
    const float minWidth = (maxZ - minZ) * 0.25f;
    if (maxX - minX < minWidth) {
        const float mid = (minX + maxX) * 0.5f;
        minX = mid - minWidth * 0.5f;
        maxX = mid + minWidth * 0.5f;
    }
    // Aims at 1600 pixels of height: 412 units give about 3.9 pixels per unit. The limits win at
    // the extremes, so 50 units are drawn 600 pixels high and 4000 units 2000. The margin keeps
    // the divisor above zero.
    const float scale = std::clamp(1600.f / (maxZ - minZ), 0.5f, 12.f);
    Canvas2D canvas(minX, maxX, minZ, maxZ, scale);

    // Painted from the lowest triangle up: road tops cover their slab's underside, verges sit
    // beside them.
    struct Tri {
        // Corners are already in pixels; height is the mean world y of the three and serves only
        // for sorting.
        Vector2 px[3];
        float height;
        Color color;
    };
    std::vector<Tri> tris;
    for (const Part& p : parts)
        for (int s = 0; s < p.mesh->subMeshCount(); ++s) {
            // Submesh s is drawn with material s; a missing or null one gives grey.
            const Color color = s < int(p.materials.size()) && p.materials[size_t(s)]
                                    ? p.materials[size_t(s)]->color
                                    : Color{0.5f, 0.5f, 0.5f};
            const auto& indices = p.mesh->subMeshes[size_t(s)];
            // Written as i + 2 < size because size() - 2 would wrap round on an empty list; an
            // incomplete last triple is ignored.
            for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                Tri t{{}, 0.f, color};
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const size_t vi = size_t(indices[i + size_t(k)]);
                    // An index past the vertices drops the whole triangle, and the break has to
                    // come before that vertex is read.
                    inside = inside && vi < p.mesh->vertices.size();
                    if (!inside) break;
                    const Vector3 w(p.toWorld * platform::Vector4(p.mesh->vertices[vi], 1.f));
                    t.px[k] = canvas.ToPixel(w);
                    t.height += w.y / 3.f;
                }
                if (inside) tris.push_back(t);
            }
        }
    std::stable_sort(tris.begin(), tris.end(),
                     [](const Tri& a, const Tri& b) { return a.height < b.height; });
    // There is no depth buffer: whatever is painted last stays visible, so the sort has to come
    // first.
    for (const Tri& t : tris) canvas.Triangle(t.px[0], t.px[1], t.px[2], t.color);
    // About 0.9 world units, but at least 3 pixels so that dots stay visible on long levels: 10.8
    // pixels at scale 12, 3 at scale 2.
    const float radius = std::max(3.f, 0.9f * scale);
    // Entry i of origins belongs to entry i of allObjects. Empty slots are skipped without
    // shifting the index, or later dots would get the wrong group's colour.
    for (size_t i = 0; i < scatter->allObjects.size() && i < scatter->origins().size(); ++i)
        if (const auto* o = scatter->allObjects[i].get())
            canvas.Dot(canvas.ToPixel(o->transform().position()), radius,
                       GroupColor(scatter->origins()[i].group));
    return canvas.image().WritePng(png);
}

}  // namespace twinblade::app

namespace twinblade::app {

int RunLevelPreview(const std::string& settingFile, std::optional<uint64_t> seed,
                    const std::string& png) {
    // Keeps information lines off the console, where the summary is printed.
    platform::Log::SetConsoleLevel(platform::LogType::Warning);
    try {
        // The level is built twice: here for the text and again in WriteLevelPreview, which needs
        // only the seed to arrive at the same one.
        const std::string summary = LevelSummary::Generate(settingFile, seed);
        std::cout << summary;
        // The summary names the seed it used (a fresh one without --seed): the picture shows
        // that same level.
        const uint64_t used = platform::ParseJson(summary, "summary")["seed"].get<uint64_t>();
        // The summary has been printed by now, so a failure here costs only the picture and the
        // exit code.
        if (!WriteLevelPreview(settingFile, used, png)) {
            std::fprintf(stderr, "twinblade: cannot write the preview %s\n", png.c_str());
            return 1;
        }
        return 0;
    } catch (const platform::ContentError& e) {
        // Only content errors are turned into 2 here; other exceptions pass on to main, which
        // reports them and returns 1.
        std::cerr << "twinblade: content error: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace twinblade::app
