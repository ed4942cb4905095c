// Locating and caching packaged assets; templates and scenes through the content loader.
#include "platform/resources.h"

#include <algorithm>
#include <map>
#include <set>
#include <typeindex>

#include "platform/files.h"
#include "platform/log.h"

namespace platform::Resources {
namespace fs = std::filesystem;

namespace {
// Empty until SetRoot is called, and while it is empty Root() searches the usual places.
fs::path g_root;
// A static inside a function is created on first use. Types are registered by static initialisers
// in several source files whose order is not fixed, so a plain global might not exist yet.
std::map<std::type_index, detail::TypeEntry>& Types() {
    static std::map<std::type_index, detail::TypeEntry> types;
    return types;
}
// Holds assets of every type without their type, plus the entries stored by CacheData. The key is
// what tells them apart.
std::map<std::string, std::shared_ptr<void>>& Cache() {
    static std::map<std::string, std::shared_ptr<void>> cache;
    return cache;
}

// Templates belong to an engine's template store, so their cache lives with the engine.
struct TemplateCache : EngineService {
    // A Ref does not promise a living object, so LoadTemplate checks it before use and loads again
    // if the object is gone.
    std::map<std::string, Ref<GameObject>> loaded;
    std::vector<std::string> loading;  // outermost first
};

// Accepts relative names that stay below the content root. Absolute paths, names with an embedded
// null character and names with a ".." part anywhere, such as "a/../b", are refused.
bool ValidName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    fs::path p(name);
    if (p.is_absolute()) return false;
    for (auto& part : p)
        if (part == "..") return false;
    return true;
}

const bool kTextRegistered = [] {
    RegisterType<TextAsset>("text asset", {".txt", ".csv", ".md"},
                            [](const fs::path& file, const std::string& name) {
                                auto text = Files::ReadText(file);
                                if (!text) throw ContentError(name, "", "cannot read the file");
                                auto t = std::make_shared<TextAsset>();
                                t->name = fs::path(name).filename().string();
                                t->text = std::move(*text);
                                return t;
                            });
    return true;
}();
}  // namespace

// Returns the first place that has a scenes folder, with the path fixed at build time as the last
// resort. A found place is not remembered, so the search runs again on each call until SetRoot is
// used.
fs::path Root() {
    if (!g_root.empty()) return g_root;
    std::error_code ec;
    if (fs::exists("assets/scenes", ec)) return fs::absolute("assets");
    // An installed game keeps its content beside the executable.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && fs::exists(exe.parent_path() / "assets" / "scenes", ec))
        return exe.parent_path() / "assets";
    // Installed under a prefix: PREFIX/bin/twinblade, PREFIX/share/twinblade/assets.
    const fs::path shared = exe.parent_path().parent_path() / "share" / "twinblade" / "assets";
    if (!ec && fs::exists(shared / "scenes", ec)) return shared;
    return fs::path(TWINBLADE_ASSETS_DIR);
}

void SetRoot(const fs::path& root) {
    g_root = root;
    // Cache keys hold no root, so entries from the old root would otherwise be returned for the
    // new one.
    ClearCache();
}

// Tries "resources" under the root before the root itself, so a file there hides one of the same
// name outside. Within a folder, the order of the extensions decides. An empty path means not
// found.
fs::path Locate(const std::string& name, const std::vector<std::string>& extensions) {
    if (!ValidName(name)) return {};
    const fs::path root = Root();
    for (const fs::path& base : {root / "resources", root}) {
        fs::path p = base / name;
        std::error_code ec;
        // A name that already ends in one of the type's extensions is taken as written.
        if (p.has_extension() && fs::is_regular_file(p, ec)) {
            for (auto& e : extensions)
                if (p.extension() == e) return p;
        }
        for (auto& e : extensions) {
            fs::path q = p;
            // Appends the extension and does not replace anything, so a name with a dot such as
            // "v1.2" becomes "v1.2.json".
            q += e;
            if (fs::is_regular_file(q, ec)) return q;
        }
    }
    return {};
}

// Only drops the cache's own references, so assets still held elsewhere stay alive. Template
// caches live with their engine and are not affected.
void ClearCache() { Cache().clear(); }

namespace detail {
TypeEntry* FindType(const std::type_info& type) {
    auto it = Types().find(type);
    // The pointer stays good when more types are added, because a std::map does not move its
    // entries.
    return it == Types().end() ? nullptr : &it->second;
}
void AddType(const std::type_info& type, TypeEntry entry) { Types()[type] = std::move(entry); }

std::shared_ptr<void> LoadErased(const std::type_info& type, const std::string& name) {
    TypeEntry* t = FindType(type);
    if (!t) {
        Log::Error("no loader for the asset type of '" + name + "'");
        return nullptr;
    }
    // The label keeps types apart, as in "material:hero". Two types sharing a label would receive
    // each other's objects through the untyped pointer, so labels must be distinct.
    const std::string key = t->label + ":" + name;
    if (auto it = Cache().find(key); it != Cache().end()) return it->second;
    fs::path file = Locate(name, t->extensions);
    if (file.empty()) return nullptr;
    auto value = t->load(file, name);
    // Failures are not stored, so a missing or failed asset is looked for on disk again at the
    // next request.
    if (value) Cache()[key] = value;
    return value;
}

std::vector<std::shared_ptr<void>> LoadAllErased(const std::type_info& type, const std::string& folder) {
    std::vector<std::shared_ptr<void>> out;
    TypeEntry* t = FindType(type);
    // An empty folder means the base folder itself. It needs its own test because ValidName
    // refuses empty names.
    if (!t || (!folder.empty() && !ValidName(folder))) return out;
    std::vector<std::string> names;
    const fs::path root = Root();
    for (const fs::path& base : {root / "resources", root}) {
        std::error_code ec;
        fs::path dir = base / folder;
        if (!fs::is_directory(dir, ec)) continue;
        for (auto& entry : fs::directory_iterator(dir, ec)) {
            if (!entry.is_regular_file()) continue;
            const auto ext = entry.path().extension().string();
            if (std::find(t->extensions.begin(), t->extensions.end(), ext) == t->extensions.end())
                continue;
            names.push_back(entry.path().filename().string());
        }
        // The first base with matching files wins; the two folders are not merged.
        if (!names.empty()) break;
    }
    // Directory order is unspecified, so sorting gives the same result order on each machine.
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        // The extension is dropped so that each asset gets the same cache key as when it is loaded
        // by its plain name.
        std::string stem = fs::path(n).stem().string();
        std::string name = folder.empty() ? stem : folder + "/" + stem;
        if (auto v = LoadErased(type, name)) out.push_back(std::move(v));
    }
    return out;
}

// Shares the map with loaded assets, so keys must not look like an asset's "label:name".
// ClearCache removes these entries too.
std::shared_ptr<void> CachedData(const std::string& key) {
    auto it = Cache().find(key);
    return it == Cache().end() ? nullptr : it->second;
}
void CacheData(const std::string& key, std::shared_ptr<void> value) { Cache()[key] = std::move(value); }
}  // namespace detail

GameObject& LoadTemplate(Engine& engine, const std::string& name) {
    auto& cache = engine.Service<TemplateCache>();
    if (auto it = cache.loaded.find(name); it != cache.loaded.end())
        if (GameObject* g = it->second.get()) return *g;
    // A bare name is looked up under "templates/", while one with a slash is used as given. The
    // cache goes by the name as passed, so "hero" and "templates/hero" are separate entries.
    const std::string rel = name.find('/') == std::string::npos ? "templates/" + name : name;
    const fs::path file = Locate(rel, {".json"});
    if (file.empty()) throw ContentError(rel + ".json", "", "no template named '" + name + "'");
    // Catches cycles through any number of steps: if A uses B and B uses A, the list holds A and B
    // when A is requested again.
    if (std::find(cache.loading.begin(), cache.loading.end(), name) != cache.loading.end())
        throw ContentError(rel + ".json", "", "template '" + name + "' refers to itself");
    cache.loading.push_back(name);
    try {
        const auto doc = ParseJsonFileShared(file.string(), rel + ".json");
        GameObject& g =
            LoadObjectDocument(engine, *doc, rel + ".json", &engine.templateRoot().transform());
        // The name must leave the list on success and on failure alike. Left behind after an
        // error, it would make the next attempt look like a cycle.
        cache.loading.pop_back();
        cache.loaded[name] = Ref<GameObject>(&g);
        return g;
    } catch (...) {
        cache.loading.pop_back();
        throw;
    }
}

std::vector<std::string> TemplatesLoading(Engine& engine) {
    // Returns a copy, outermost template first, so the caller's list does not change as loading
    // goes on.
    return engine.Service<TemplateCache>().loading;
}

// Keeps no cache of the created objects: each call builds the scene's objects anew. A missing
// scene throws and names both folders that were searched.
std::vector<GameObject*> LoadScene(Engine& engine, const std::string& name) {
    const std::string rel = "scenes/" + name;
    const fs::path file = Locate(rel, {".json"});
    if (file.empty()) {
        const fs::path root = Root();
        throw ContentError(rel + ".json", "",
                           "no scene named '" + name + "' (looked in " +
                               (root / "resources" / "scenes").string() + " and " +
                               (root / "scenes").string() + ")");
    }
    const auto doc = ParseJsonFileShared(file.string(), rel + ".json");
    return LoadSceneDocument(engine, *doc, rel + ".json");
}

}  // namespace platform::Resources
