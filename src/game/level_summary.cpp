// Level summary: read the setting, load the level scene, build through the random-pool
// generator, let the vehicles take their places, then describe what was made.
#include "game/level_summary.h"

#include <cmath>

#include "game/level_data.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "track/level_generator_by_random_pool.h"
#include "track/path_follower_obstacle.h"
#include "track/road_mesh_creator_vertex_path.h"

namespace twinblade {
namespace {

using platform::ContentError;
using platform::Json;

// Three decimals: stable text for the same build, without float noise.
double Rounded(float v) {
    const double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
    return r == 0.0 ? 0.0 : r;  // no "-0"
}

Json Position(const platform::Vector3& p) {
    return Json::array({Rounded(p.x), Rounded(p.y), Rounded(p.z)});
}

RandomPoolSetting ReadSetting(const std::string& file) {
    const auto text = platform::Files::ReadText(file);
    if (!text) throw ContentError(file, "", "cannot read the file");
    RandomPoolSetting setting;
    platform::ReadRecord(setting, platform::ParseJson(*text, file), file);
    return setting;
}

// Where the scene file writes the scatterer's mix ("/objects/2/components/1/randomObjectsSeriaMix/
// randomObjectBases"): objects stand in the engine in file order, so the object's place is found
// from the engine and its component in the file. Empty when the file does not hold it there.
std::string MixPath(const RandomObjectInPath& scatter, const std::string& sceneFile) {
    std::vector<std::string> up;
    for (const platform::GameObject* g = &scatter.gameObject(); g;) {
        const platform::Transform* parent = g->transform().parent();
        const platform::GameObject* above = parent ? &parent->gameObject() : nullptr;
        const auto& siblings = above ? above->children() : g->engine().roots();
        size_t index = 0;
        while (index < siblings.size() && siblings[index].get() != g) ++index;
        up.push_back(std::to_string(index));
        up.push_back(above ? "children" : "objects");
        g = above;
    }
    const auto file = platform::Resources::Locate(sceneFile.substr(0, sceneFile.size() - 5), {".json"});
    if (file.empty()) return "";
    const auto doc = platform::ParseJsonFileShared(file.string(), sceneFile);
    const Json* at = doc.get();
    std::string path;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
        if (at->is_object() && at->contains(*it)) {
            at = &(*at)[*it];
        } else if (at->is_array() && std::stoul(*it) < at->size()) {
            at = &(*at)[std::stoul(*it)];
        } else {
            return "";
        }
        path += "/" + *it;
    }
    if (!at->is_object() || !at->contains("components") || !(*at)["components"].is_array())
        return "";
    const Json& components = (*at)["components"];
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i].is_object() && components[i].value("type", "") == "RandomObjectInPath")
            return path + "/components/" + std::to_string(i) + "/randomObjectsSeriaMix/randomObjectBases";
    return "";
}

// The mix's first object is always made, so it needs a positive total density and a free
// length; without them the level cannot be built. The settings file is named when its fields
// are the cause (the road length, or densities driven by the group names), else the scene.
void CheckMix(const RandomObjectInPath& scatter, float roadLength, const std::string& file,
              const std::string& sceneFile) {
    const auto& mix = scatter.randomObjectsSeriaMix;
    if (mix.randomObjectBases.empty()) return;
    float sum = 0.f;
    std::string driven;  // the settings fields that gave the mix its densities
    for (const auto& kind : mix.randomObjectBases) {
        sum += kind.densite;
        const char* field =
            kind.name == LevelGeneratorByRandomPool::kObstacleGroup  ? "densiteObstacle"
            : kind.name == LevelGeneratorByRandomPool::kEnemyGroup   ? "densiteEnemy"
            : kind.name == LevelGeneratorByRandomPool::kVehicleGroup ? "densiteVehicle"
            : kind.name == LevelGeneratorByRandomPool::kStarGroup    ? "densiteStar"
            : kind.name == LevelGeneratorByRandomPool::kWallGroup    ? "densiteWall"
                                                                     : nullptr;
        if (field && driven.empty()) driven = field;
    }
    if (!(sum > 0.f)) {
        if (!driven.empty())
            throw ContentError(file, "/" + driven,
                               "the mix of " + sceneFile + " needs a positive total density");
        std::string kinds;
        for (size_t i = 0; i < mix.randomObjectBases.size(); ++i)
            kinds += (i ? ", " : "") + mix.randomObjectBases[i].name;
        throw ContentError(sceneFile, MixPath(scatter, sceneFile),
                           "the mix needs a positive total density, and the densite of each of "
                           "its " + std::to_string(mix.randomObjectBases.size()) + " kinds (" +
                               kinds + ") is 0");
    }
    const float free = roadLength - mix.paddingStart - mix.paddingEnd;
    if (!(free > 0.f))
        throw ContentError(file, "/pathLenght",
                           "the road built is " + platform::FormatNumber(roadLength) +
                               " units long and leaves no free length for the mix of " + sceneFile +
                               " (paddingStart " + platform::FormatNumber(mix.paddingStart) +
                               " + paddingEnd " + platform::FormatNumber(mix.paddingEnd) + ")");
}

}  // namespace

std::string LevelSummary::Generate(const std::string& file, std::optional<uint64_t> seed,
                                   const std::string& scene) {
    const RandomPoolSetting setting = ReadSetting(file);
    const std::string sceneFile = "scenes/" + scene + ".json";

    platform::Engine engine;
    // Without --seed every build differs; the summary names the seed that replays it.
    const uint64_t usedSeed = seed ? *seed : platform::Random::FreshSeed();
    platform::Random::InitState(usedSeed);
    platform::Resources::LoadScene(engine, scene);
    auto* generator = engine.FindObjectOfType<LevelGeneratorByRandomPool>();
    if (!generator) throw ContentError(sceneFile, "", "no LevelGeneratorByRandomPool in the scene");
    PathNoise* noise = generator->_pathNoise.get();
    RandomObjectInPath* scatter = generator->_randomObjectInPath.get();
    if (!noise)
        throw ContentError(sceneFile, "", "the random-pool generator's _pathNoise is not set");
    if (!scatter)
        throw ContentError(sceneFile, "",
                           "the random-pool generator's _randomObjectInPath is not set");

    // Only the requested level is built, not the scene's own start-up one.
    noise->createOnStart = false;
    generator->levelRandomSetting = setting;
    // An error logged while building (an exception the frame loop caught, a refused setting)
    // means the level is not what the setting asked for: it fails the command.
    platform::LogCapture log(false);
    generator->ClearLevel();
    generator->Init();
    // Frame 1: the road, its mesh and the scattered objects; frame 2: the vehicles' own places.
    engine.RunFrames(3);
    const VertexPath* road = noise->path();
    if (road) CheckMix(*scatter, road->length, file, sceneFile);
    if (const auto errors = log.Messages(platform::LogType::Error); !errors.empty())
        throw ContentError(file, "", "the level could not be built: " + errors.front());
    if (!road)
        throw ContentError(sceneFile, "", "the noise road built no path (is textureNoise set?)");

    Json summary = Json::object();
    summary["file"] = file;
    summary["seed"] = usedSeed;
    summary["roadLength"] = Rounded(road->length);
    summary["vertexCount"] = road->NumPoints();
    Json parts = Json::array();
    size_t vertices = 0, indices = 0;
    if (RoadMeshCreatorVertexPath* builder = noise->roadMeshCreatorVertexPath.get()) {
        const std::pair<const char*, const platform::MeshPtr*> meshes[] = {
            {RoadMeshCreator::kRoadHolderName, &builder->mesh()},
            {RoadMeshCreator::kSideWalkHolderName, &builder->meshWalk()},
            {RoadMeshCreator::kGazonHolderName, &builder->meshGazon()}};
        for (const auto& [name, mesh] : meshes) {
            if (!*mesh) continue;
            const size_t v = (*mesh)->vertices.size(), i = (*mesh)->indexCount();
            parts.push_back({{"name", name}, {"vertices", v}, {"indices", i}});
            vertices += v;
            indices += i;
        }
    }
    summary["mesh"] = {{"vertices", vertices}, {"indices", indices}, {"parts", parts}};
    Json objects = Json::array();
    for (size_t i = 0; i < scatter->allObjects.size(); ++i) {
        const platform::GameObject* o = scatter->allObjects[i].get();
        if (!o) continue;
        const auto& origin = scatter->origins()[i];
        Json entry = {{"group", origin.group},
                      {"template", origin.templateName},
                      {"position", Position(o->transform().position())}};
        if (auto* vehicle = o->GetComponentInChildren<PathFollowerObstacle>(true))
            entry["speed"] = Rounded(vehicle->speed);
        objects.push_back(std::move(entry));
    }
    summary["objectCount"] = objects.size();
    summary["objects"] = std::move(objects);
    return summary.dump(2) + "\n";
}

int LevelSummary::Run(const std::string& file, std::optional<uint64_t> seed, std::ostream& out,
                      std::ostream& err) {
    // The summary is the output; the build's own info lines would only bury it.
    platform::Log::SetConsoleLevel(platform::LogType::Warning);
    try {
        out << Generate(file, seed);
        return 0;
    } catch (const ContentError& e) {
        err << "twinblade: content error: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace twinblade
