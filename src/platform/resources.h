// Packaged resources under assets/: assets by name or path, every asset of a type under a folder,
// text assets, data records, templates and scenes. Loaded assets are cached by name.
//
// Names are paths relative to assets/ without extension ("materials/road"); a name is looked up
// first under assets/resources/ (the runtime-loadable folder), then under assets/. LoadAll
// returns the assets of a folder (not its sub-folders) sorted by file name, byte by byte, so
// "path10" comes before "path2".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/content.h"

namespace platform {

struct TextAsset {
    std::string name;
    std::string text;
};

namespace Resources {

// The assets folder: the one set with SetRoot, else ./assets, else assets/ beside the
// executable, else the source tree's (TWINBLADE_ASSETS_DIR); tests and the app may override it.
std::filesystem::path Root();
void SetRoot(const std::filesystem::path& root);

// The file for `name` with one of `extensions` (".json", ".png"...), or empty when none exists.
std::filesystem::path Locate(const std::string& name, const std::vector<std::string>& extensions);

// Registers how assets of type T load from a file; `extensions` are tried in order.
template <class T>
void RegisterType(std::string label, std::vector<std::string> extensions,
                  std::function<std::shared_ptr<T>(const std::filesystem::path& file,
                                                   const std::string& name)>
                      loader);

// Loads (or returns the cached) asset; null when there is no such asset. A malformed asset
// throws ContentError naming its file.
template <class T>
std::shared_ptr<T> Load(const std::string& name);
// Every asset of type T directly under `folder`, sorted by file name.
template <class T>
std::vector<std::shared_ptr<T>> LoadAll(const std::string& folder);

// A data record (a registered record type) from a JSON file; cached by name.
template <class T>
std::shared_ptr<T> LoadData(const std::string& name);

// The template named `name` (assets/templates/NAME.json unless `name` has a folder), loaded once
// into the engine's template store.
GameObject& LoadTemplate(Engine& engine, const std::string& name);
// The templates being loaded right now, outermost first (a reference to one of them would
// close a cycle).
std::vector<std::string> TemplatesLoading(Engine& engine);
// Builds assets/scenes/NAME.json into the engine; returns its roots.
std::vector<GameObject*> LoadScene(Engine& engine, const std::string& name);

// Forgets cached assets (tests that rewrite files).
void ClearCache();

// --- implementation details --------------------------------------------------------------
namespace detail {
struct TypeEntry {
    std::string label;
    std::vector<std::string> extensions;
    std::function<std::shared_ptr<void>(const std::filesystem::path&, const std::string&)> load;
};
TypeEntry* FindType(const std::type_info& type);
void AddType(const std::type_info& type, TypeEntry entry);
std::shared_ptr<void> LoadErased(const std::type_info& type, const std::string& name);
std::vector<std::shared_ptr<void>> LoadAllErased(const std::type_info& type,
                                                 const std::string& folder);
std::shared_ptr<void> CachedData(const std::string& key);
void CacheData(const std::string& key, std::shared_ptr<void> value);
}  // namespace detail

template <class T>
void RegisterType(std::string label, std::vector<std::string> extensions,
                  std::function<std::shared_ptr<T>(const std::filesystem::path&, const std::string&)>
                      loader) {
    detail::TypeEntry e;
    e.label = label;
    e.extensions = std::move(extensions);
    e.load = [loader](const std::filesystem::path& f, const std::string& n) {
        return std::static_pointer_cast<void>(loader(f, n));
    };
    detail::AddType(typeid(T), std::move(e));
    AssetLoader<T>::label = InternName(label);
    AssetLoader<T>::byName = [](const std::string& name) { return Load<T>(name); };
}

template <class T>
std::shared_ptr<T> Load(const std::string& name) {
    return std::static_pointer_cast<T>(detail::LoadErased(typeid(T), name));
}

template <class T>
std::vector<std::shared_ptr<T>> LoadAll(const std::string& folder) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& p : detail::LoadAllErased(typeid(T), folder)) out.push_back(std::static_pointer_cast<T>(p));
    return out;
}

template <class T>
std::shared_ptr<T> LoadData(const std::string& name) {
    const std::string key = "data:" + name;
    if (auto c = detail::CachedData(key)) return std::static_pointer_cast<T>(c);
    auto file = Locate(name, {".json"});
    if (file.empty()) return nullptr;
    Json doc = ParseJsonFile(file.string(), name + ".json");
    auto value = std::make_shared<T>();
    ReadRecord(*value, doc, name + ".json");
    detail::CacheData(key, value);
    return value;
}

}  // namespace Resources
}  // namespace platform
