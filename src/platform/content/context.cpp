// Content errors and the load context: where in which file a read is, and the objects it made.
#include "platform/content.h"

#include <algorithm>

#include "platform/resources.h"

namespace platform {

// Ties mistakes in content files to a file and JSON path, and finds a load's objects by name.
// AddObject records each object's parent and index, FindObject walks those records down by name,
// and JsonPathOf climbs them back to a path. An object must therefore be recorded before a
// reference to it is looked up. Fail throws at the segments held at that moment, and Template uses
// it for references that cannot be followed.
ContentError::ContentError(std::string file, std::string jsonPath, std::string message)
    : std::runtime_error(file + ": " + (jsonPath.empty() ? "/" : jsonPath) + ": " + message),
      _file(std::move(file)),
      _path(std::move(jsonPath)),
      _message(std::move(message)) {}

std::string ContentFileName(const std::filesystem::path& file) {
    std::error_code rootError, fileError;
    const auto root = std::filesystem::weakly_canonical(Resources::Root(), rootError);
    // weakly_canonical accepts a path whose tail does not exist, so a missing file can still be
    // named.
    const auto full = std::filesystem::weakly_canonical(file, fileError);
    if (!rootError && !fileError && !root.empty()) {
        const auto inside = full.lexically_relative(root);
        // With root /game/res, /game/res/a/b.json gives "a/b.json"; /game/x.json gives
        // "../x.json", which lies outside, so the path is returned as passed in.
        if (!inside.empty() && *inside.begin() != "..") return inside.generic_string();
    }
    return file.string();
}

std::string LoadContext::path() const {
    std::string p;
    for (auto& s : _segments) p += "/" + s;
    return p;
}

void LoadContext::Fail(const std::string& message) const { throw ContentError(_file, path(), message); }

void LoadContext::AddObject(GameObject* parent, GameObject* object, size_t index) {
    _places[object] = {parent, index};
    // Keyed by the name held now: a later rename does not change what FindObject matches.
    Entry& e = _objects[{parent, object->name}];
    // Siblings may share a name until a path uses it. Two are enough to report the clash, so a
    // third is not kept here.
    if (!e.object)
        e.object = object;
    else if (!e.twin)
        e.twin = object;
}

std::string LoadContext::JsonPathOf(const GameObject* object) const {
    std::vector<std::string> parts;
    for (const GameObject* g = object; g;) {
        auto it = _places.find(g);
        if (it == _places.end()) break;
        // A template document's root stands at the top of its file.
        if (!it->second.parent && it->second.index == SIZE_MAX) break;
        // Parts are gathered leaf first, index before list name, then read backwards: "1",
        // "children", "0", "objects" becomes "/objects/0/children/1".
        parts.push_back(std::to_string(it->second.index));
        parts.push_back(it->second.parent ? "children" : "objects");
        g = it->second.parent;
    }
    std::string p;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) p += "/" + *it;
    return p.empty() ? "/" : p;
}

GameObject* LoadContext::FindObject(const std::string& path) {
    GameObject* at = nullptr;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? slash : slash - start);
        auto it = _objects.find({at, name});
        if (it == _objects.end()) return nullptr;
        // Checked at every level, so a shared name fails even where the names after it would
        // single out one object.
        if (it->second.twin)
            Fail("'" + path + "' is ambiguous: the objects at " + JsonPathOf(it->second.object) +
                 " and " + JsonPathOf(it->second.twin) + " are both named '" + name + "'");
        at = it->second.object;
        if (slash == std::string::npos) return at;
        start = slash + 1;
    }
}

GameObject& LoadContext::Template(const std::string& name) {
    Engine* e = Engine::Current();
    if (!e) Fail("no engine to hold template '" + name + "'");
    // The reference that closes a cycle is this one: name it, and the chain it closes.
    const std::vector<std::string> chain = Resources::TemplatesLoading(*e);
    if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
        std::string through;
        // Starts at the repeated name, not the chain's start: with A, B, C loading, a reference to
        // B reads 'B' -> 'C' -> 'B'.
        for (auto it = std::find(chain.begin(), chain.end(), name); it != chain.end(); ++it)
            through += "'" + *it + "' -> ";
        Fail("template '" + name + "' refers back to itself (" + through + "'" + name + "')");
    }
    try {
        return Resources::LoadTemplate(*e, name);
    } catch (const ContentError& err) {
        // A template that does not exist is this file's mistake: name the field that asked for
        // it. Errors inside an existing template name the template's file.
        if (err.jsonPath().empty() && err.message() == "no template named '" + name + "'")
            Fail(err.message());
        throw;
    }
}

const char* JsonKindName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        // 3.0 is stored as a float, so it lands here and not under "an integer".
        case Json::value_t::number_float: return "a number";
        default: return "a value";
    }
}

}  // namespace platform
