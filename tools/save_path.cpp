// Stores the authored spline of a scene object as the next stored road
// (assets/resources/PathEx/pathN.json), the way the level designers grow the stored roads.
//   save-path SCENE OBJECT [--index N] [--assets DIR]
// SCENE is a scene name under assets/scenes, OBJECT the path of an object of it that carries a
// PathCreator ("Roads/Hill"). Without --index the road goes under the first free index after the
// stored ones.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "track/handle_scriptable_file.h"
#include "track/save_path_vertex.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: save-path SCENE OBJECT [--index N] [--assets DIR]\n");
    return 2;
}

// The object at a slash-separated path of names from a root of the scene.
platform::GameObject* FindObject(const std::vector<platform::GameObject*>& roots,
                                 const std::string& path) {
    const size_t slash = path.find('/');
    const std::string first = path.substr(0, slash);
    for (platform::GameObject* root : roots) {
        if (root->name != first) continue;
        platform::Transform* at = &root->transform();
        size_t start = slash;
        while (at && start != std::string::npos) {
            const size_t next = path.find('/', start + 1);
            at = at->Find(
                path.substr(start + 1, next == std::string::npos ? next : next - start - 1));
            start = next;
        }
        if (at) return &at->gameObject();
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> positional;
    int index = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--index" && i + 1 < args.size()) {
            char* end = nullptr;
            const long v = std::strtol(args[++i].c_str(), &end, 10);
            if (!end || *end || v < 0 || v > 1000000) return Usage();
            index = static_cast<int>(v);
        } else if (args[i] == "--assets" && i + 1 < args.size()) {
            platform::Resources::SetRoot(args[++i]);
        } else if (!args[i].empty() && args[i][0] == '-') {
            return Usage();
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) return Usage();
    try {
        platform::Engine engine;
        const auto roots = platform::Resources::LoadScene(engine, positional[0]);
        platform::GameObject* object = FindObject(roots, positional[1]);
        if (!object || !object->GetComponent<twinblade::PathCreator>()) {
            std::fprintf(stderr, "save-path: scene '%s' has no object '%s' with a PathCreator\n",
                         positional[0].c_str(), positional[1].c_str());
            return 1;
        }
        if (index < 0) index = twinblade::HandleScriptableFile::NextIndex();
        auto* saver = object->GetComponent<twinblade::SavePathVertex>();
        if (!saver) saver = &object->AddComponent<twinblade::SavePathVertex>();
        saver->pathIndex = index;
        saver->ClickButton();
        if (saver->pathIndex != index + 1 || !twinblade::HandleScriptableFile::GetMyAssets(index)) {
            std::fprintf(stderr, "save-path: could not store %s\n",
                         twinblade::HandleScriptableFile::ResourceName(index).c_str());
            return 1;
        }
        std::printf("stored %s as %s\n", positional[1].c_str(),
                    twinblade::HandleScriptableFile::ResourceName(index).c_str());
        return 0;
    } catch (const platform::ContentError& e) {
        std::fprintf(stderr, "save-path: content error: %s\n", e.what());
        return 2;
    }
}
