// Reading scenes, templates and records from JSON, with errors that name file and JSON path.
#include "platform/content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <unordered_set>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace platform {

ContentError::ContentError(std::string file, std::string jsonPath, std::string message)
    : std::runtime_error(file + ": " + (jsonPath.empty() ? "/" : jsonPath) + ": " + message),
      _file(std::move(file)),
      _path(std::move(jsonPath)),
      _message(std::move(message)) {}

std::string LoadContext::path() const {
    std::string p;
    for (auto& s : _segments) p += "/" + s;
    return p;
}

void LoadContext::Fail(const std::string& message) const { throw ContentError(_file, path(), message); }

void LoadContext::AddObject(GameObject* parent, GameObject* object, size_t index) {
    _places[object] = {parent, index};
    Entry& e = _objects[{parent, object->name}];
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
        case Json::value_t::number_float: return "a number";
        default: return "a value";
    }
}

// --- registry -------------------------------------------------------------------------------

const char* InternName(const std::string& name) {
    static std::deque<std::string> names;  // a deque never moves what it holds
    for (auto& n : names)
        if (n == name) return n.c_str();
    return names.emplace_back(name).c_str();
}

const EnumValues* InternEnumValues(EnumValues values) {
    static std::deque<EnumValues> tables;
    return &tables.emplace_back(std::move(values));
}

ContentRegistry& ContentRegistry::Get() {
    static ContentRegistry registry;
    return registry;
}
void ContentRegistry::Add(ComponentType type) {
    auto name = type.name;
    _types[name] = std::move(type);
}
const ComponentType* ContentRegistry::Find(const std::string& name) const {
    auto it = _types.find(name);
    return it == _types.end() ? nullptr : &it->second;
}
std::vector<std::string> ContentRegistry::Names() const {
    std::vector<std::string> out;
    for (auto& [n, t] : _types) out.push_back(n);
    return out;
}

std::unique_ptr<Component> CreateComponent(const std::string& typeName) {
    const ComponentType* t = ContentRegistry::Get().Find(typeName);
    return t ? t->create() : nullptr;
}

// --- codecs ---------------------------------------------------------------------------------

namespace {
[[noreturn]] void Expected(const char* what, const Json& j, LoadContext& ctx) {
    ctx.Fail(std::string("expected ") + what + ", got " + JsonKindName(j));
}
float Number(const Json& j, LoadContext& ctx) {
    if (!j.is_number()) Expected("a number", j, ctx);
    const double d = j.get<double>();
    if (std::abs(d) > std::numeric_limits<float>::max()) ctx.Fail("number out of range: " + j.dump());
    return static_cast<float>(d);
}
// Integers as written, or as a whole number written with a fraction part ("3.0"); a value that
// does not fit int64 is an error rather than a wrapped or undefined cast.
int64_t Integer(const Json& j, LoadContext& ctx) {
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            ctx.Fail("integer out of range: " + j.dump());
        return static_cast<int64_t>(j.get<uint64_t>());
    }
    if (j.is_number_integer()) return j.get<int64_t>();
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (std::trunc(d) == d && std::abs(d) < 9.2e18) return static_cast<int64_t>(d);
    }
    Expected("an integer", j, ctx);
}
}  // namespace

int64_t ReadInteger(const Json& j, LoadContext& ctx) {
    return Integer(j, ctx);
}

std::string FormatNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

float ReadNumberWithin(const Json& j, LoadContext& ctx, float min, float max,
                       const std::string& what) {
    const float v = Number(j, ctx);
    if (!(v >= min && v <= max))
        ctx.Fail(what + " must be between " + FormatNumber(min) + " and " + FormatNumber(max) +
                 ", got " + FormatNumber(v));
    return v;
}

void CheckCoordinates(const Vector3& v, LoadContext& ctx) {
    const float limit = ContentLimits::kCoordinate;
    for (float c : {v.x, v.y, v.z})
        if (!(std::abs(c) <= limit))
            ctx.Fail("coordinates must be between " + FormatNumber(-limit) + " and " +
                     FormatNumber(limit) + ", got " + FormatNumber(c));
}

namespace {
template <size_t N>
std::array<float, N> Numbers(const Json& j, LoadContext& ctx, size_t minCount, const char* what) {
    if (!j.is_array() || j.size() < minCount || j.size() > N) Expected(what, j, ctx);
    std::array<float, N> out{};
    for (size_t i = 0; i < j.size(); ++i) {
        auto s = ctx.Push(i);
        out[i] = Number(j[i], ctx);
    }
    return out;
}
}  // namespace

void Codec<bool>::Read(bool& out, const Json& j, LoadContext& ctx) {
    if (!j.is_boolean()) Expected("a bool", j, ctx);
    out = j.get<bool>();
}
void Codec<int>::Read(int& out, const Json& j, LoadContext& ctx) {
    const int64_t v = Integer(j, ctx);
    if (v < INT32_MIN || v > INT32_MAX) ctx.Fail("integer out of range: " + std::to_string(v));
    out = static_cast<int>(v);
}
void Codec<int64_t>::Read(int64_t& out, const Json& j, LoadContext& ctx) {
    if (!j.is_number_integer()) Expected("an integer", j, ctx);
    out = Integer(j, ctx);
}
void Codec<float>::Read(float& out, const Json& j, LoadContext& ctx) { out = Number(j, ctx); }
void Codec<double>::Read(double& out, const Json& j, LoadContext& ctx) {
    if (!j.is_number()) Expected("a number", j, ctx);
    out = j.get<double>();
}
void Codec<std::string>::Read(std::string& out, const Json& j, LoadContext& ctx) {
    if (!j.is_string()) Expected("a string", j, ctx);
    out = j.get<std::string>();
}
void Codec<Vector2>::Read(Vector2& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<2>(j, ctx, 2, "[x, y]");
    out = {v[0], v[1]};
}
void Codec<Vector3>::Read(Vector3& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<3>(j, ctx, 2, "[x, y, z]");
    out = {v[0], v[1], v[2]};
}
void Codec<Vector4>::Read(Vector4& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<4>(j, ctx, 4, "[x, y, z, w]");
    out = {v[0], v[1], v[2], v[3]};
}
void Codec<Quaternion>::Read(Quaternion& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<3>(j, ctx, 3, "Euler angles [x, y, z]");
    out = Euler(v[0], v[1], v[2]);
}
void Codec<Color>::Read(Color& out, const Json& j, LoadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        auto hex = [&](size_t i) -> float {
            unsigned v = 0;
            for (size_t k = i; k < i + 2; ++k) {
                char ch = s[k];
                v *= 16;
                if (ch >= '0' && ch <= '9') v += ch - '0';
                else if (ch >= 'a' && ch <= 'f') v += ch - 'a' + 10;
                else if (ch >= 'A' && ch <= 'F') v += ch - 'A' + 10;
                else ctx.Fail("bad colour '" + s + "' (expected #RRGGBB or #RRGGBBAA)");
            }
            return static_cast<float>(v) / 255.f;
        };
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
            ctx.Fail("bad colour '" + s + "' (expected #RRGGBB or #RRGGBBAA)");
        out = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.f};
        return;
    }
    auto v = Numbers<4>(j, ctx, 3, "a colour [r, g, b(, a)]");
    out = {v[0], v[1], v[2], j.size() == 4 ? v[3] : 1.f};
}

std::string JsonLibraryMessage(const std::exception& e) {
    std::string what = e.what();
    if (what.rfind("[json.exception.", 0) == 0)
        if (auto close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
    return what;
}

GameObject* ResolveObjectRef(const Json& j, LoadContext& ctx) {
    if (j.is_null()) return nullptr;
    if (j.is_string()) {
        const std::string p = j.get<std::string>();
        GameObject* g = ctx.FindObject(p);
        if (!g) ctx.Fail("no object '" + p + "' in this file");
        return g;
    }
    if (j.is_object() && j.size() == 1 && j.contains("template")) {
        auto s = ctx.Push("template");
        if (!j["template"].is_string()) Expected("a template name", j["template"], ctx);
        return &ctx.Template(j["template"].get<std::string>());
    }
    Expected("an object path or {\"template\": name}", j, ctx);
}

// --- documents ------------------------------------------------------------------------------

namespace {
struct DuplicateKey {
    std::string path, key;
};

// Parses with a watch on every object's keys: a key written twice would silently hide the
// first value (and any mistake in it).
Json ParseCheckingKeys(const std::string& text) {
    struct Level {
        bool array = false;
        size_t count = 0;  // elements begun so far (arrays)
        std::string key;   // the key being read (objects)
        std::unordered_set<std::string> keys;
    };
    std::vector<Level> stack;
    auto element = [&] {
        if (!stack.empty() && stack.back().array) ++stack.back().count;
    };
    auto path = [&] {
        std::string p;
        for (const Level& l : stack) p += "/" + (l.array ? std::to_string(l.count - 1) : l.key);
        return p;
    };
    using Event = Json::parse_event_t;
    return Json::parse(text, [&](int, Event event, Json& parsed) {
        switch (event) {
            case Event::object_start:
                element();
                stack.push_back({});
                break;
            case Event::array_start:
                element();
                stack.push_back({true, 0, {}, {}});
                break;
            case Event::object_end:
            case Event::array_end:
                stack.pop_back();
                break;
            case Event::key: {
                Level& top = stack.back();
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second) throw DuplicateKey{path(), top.key};
                break;
            }
            case Event::value:
                element();
                break;
        }
        return true;
    });
}
}  // namespace

Json ParseJson(const std::string& text, const std::string& file) {
    try {
        return ParseCheckingKeys(text);
    } catch (const DuplicateKey& d) {
        throw ContentError(file, d.path, "the key '" + d.key + "' is written twice in one object");
    } catch (const Json::parse_error& e) {
        // Byte offset to line and column for the designer.
        size_t line = 1, col = 1;
        for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        // nlohmann's text is "[json.exception...] parse error at line L, column C: WHAT";
        // keep only WHAT, the position is given above.
        std::string what = e.what();
        if (auto at = what.find("parse error"); at != std::string::npos)
            if (auto cut = what.find(": ", at); cut != std::string::npos) what = what.substr(cut + 2);
        throw ContentError(file, "", "malformed JSON at line " + std::to_string(line) +
                                         ", column " + std::to_string(col) + ": " + what);
    } catch (const Json::exception& e) {
        // Everything else the parser refuses (a number too large for a double, ...).
        throw ContentError(file, "", "malformed JSON: " + JsonLibraryMessage(e));
    }
}

Json ParseJsonFile(const std::string& path, const std::string& displayName) {
    auto text = Files::ReadText(path);
    if (!text) throw ContentError(displayName, "", "cannot read the file");
    return ParseJson(*text, displayName);
}

namespace {
struct PendingComponents {
    Component* component;
    const ComponentType* type;
    const Json* json;
    std::vector<std::string> path;  // JSON path of the component, for errors
};

const std::initializer_list<const char*> kObjectKeys = {"name",     "tag",      "layer",
                                                        "active",   "position", "rotation",
                                                        "scale",    "components", "children"};

// First pass: the objects and their (empty) components, so references can point anywhere in
// the file; fields are read in the second pass.
// `inFile` is the object's parent in this file (null for a root of the file), `index` its place
// in the parent's list (SIZE_MAX for a template's root) and `depth` how many objects enclose it.
GameObject& BuildObject(Engine& engine, const Json& j, LoadContext& ctx, Transform* parent,
                        GameObject* inFile, size_t index, int depth,
                        std::vector<PendingComponents>& pending) {
    if (!j.is_object()) Expected("an object", j, ctx);
    if (depth >= ContentLimits::kNesting)
        ctx.Fail("objects are nested more than " + std::to_string(ContentLimits::kNesting) +
                 " deep");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* k : kObjectKeys) known |= it.key() == k;
        if (!known) {
            auto s = ctx.Push(it.key());
            ctx.Fail("unknown field '" + it.key() + "' of an object");
        }
    }
    std::string name = "GameObject";
    if (j.contains("name")) {
        auto s = ctx.Push("name");
        Codec<std::string>::Read(name, j["name"], ctx);
    }
    GameObject& g = engine.CreateGameObject(name, parent);
    ctx.AddObject(inFile, &g, index);
    if (j.contains("tag")) {
        auto s = ctx.Push("tag");
        Codec<std::string>::Read(g.tag, j["tag"], ctx);
    }
    if (j.contains("layer")) {
        auto s = ctx.Push("layer");
        const Json& l = j["layer"];
        if (l.is_number_integer()) {
            const int64_t v = Integer(l, ctx);
            if (v < 0 || v > 31) ctx.Fail("layer out of range: " + std::to_string(v));
            g.layer = static_cast<int>(v);
        } else if (l.is_string()) {
            int v = Layers::NameToLayer(l.get<std::string>());
            if (v < 0) ctx.Fail("unknown layer '" + l.get<std::string>() + "'");
            g.layer = v;
        } else {
            Expected("a layer name or number", l, ctx);
        }
    }
    Transform& t = g.transform();
    if (j.contains("position")) {
        auto s = ctx.Push("position");
        Codec<Vector3>::Read(t.localPosition, j["position"], ctx);
    }
    if (j.contains("rotation")) {
        auto s = ctx.Push("rotation");
        Codec<Quaternion>::Read(t.localRotation, j["rotation"], ctx);
    }
    if (j.contains("scale")) {
        auto s = ctx.Push("scale");
        Codec<Vector3>::Read(t.localScale, j["scale"], ctx);
    }
    if (j.contains("components")) {
        auto s = ctx.Push("components");
        const Json& list = j["components"];
        if (!list.is_array()) Expected("an array", list, ctx);
        for (size_t i = 0; i < list.size(); ++i) {
            auto si = ctx.Push(i);
            const Json& cj = list[i];
            if (!cj.is_object()) Expected("an object", cj, ctx);
            if (!cj.contains("type") || !cj["type"].is_string()) {
                auto st = ctx.Push("type");
                ctx.Fail("a component needs a \"type\" name");
            }
            const std::string typeName = cj["type"].get<std::string>();
            const ComponentType* type = ContentRegistry::Get().Find(typeName);
            if (!type) {
                auto st = ctx.Push("type");
                ctx.Fail("unknown component type '" + typeName + "'");
            }
            Component& c = g.AttachComponent(type->create());
            pending.push_back({&c, type, &cj, ctx.segments()});
        }
    }
    if (j.contains("active")) {
        auto s = ctx.Push("active");
        bool active = true;
        Codec<bool>::Read(active, j["active"], ctx);
        g.SetActive(active);
    }
    if (j.contains("children")) {
        auto s = ctx.Push("children");
        const Json& list = j["children"];
        if (!list.is_array()) Expected("an array", list, ctx);
        for (size_t i = 0; i < list.size(); ++i) {
            auto si = ctx.Push(i);
            BuildObject(engine, list[i], ctx, &t, &g, i, depth + 1, pending);
        }
    }
    return g;
}

void ReadPending(std::vector<PendingComponents>& pending, LoadContext& ctx) {
    for (auto& p : pending) {
        // The component's own path, for precise errors.
        auto saved = ctx.SwapSegments(p.path);
        p.type->read(*p.component, *p.json, ctx);
        ctx.SwapSegments(std::move(saved));
    }
}

// Destroys what a failed load had built under `parent` (null: the scene roots), so a failed
// load leaves nothing half made.
size_t ChildCount(Engine& engine, Transform* parent) {
    return parent ? parent->gameObject().children().size() : engine.roots().size();
}
void DiscardSince(Engine& engine, Transform* parent, size_t count) {
    std::vector<GameObject*> doomed;
    const auto& list = parent ? parent->gameObject().children() : engine.roots();
    for (size_t i = count; i < list.size(); ++i) doomed.push_back(list[i].get());
    // From the back, so that each removal is at the end of the list.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) engine.DestroyImmediate(*it);
}

// Builds, then reads fields; Awake/OnEnable run once everything is in place.
template <class Build>
void LoadTree(Engine& engine, Transform* parent, LoadContext& ctx, Build&& build) {
    std::vector<PendingComponents> pending;
    const size_t before = ChildCount(engine, parent);
    engine.BeginBatch();
    try {
        try {
            build(pending);
            ReadPending(pending, ctx);
        } catch (const Json::exception& e) {
            throw ContentError(ctx.file(), "", JsonLibraryMessage(e));
        }
    } catch (...) {
        DiscardSince(engine, parent, before);
        engine.EndBatch();
        throw;
    }
    engine.EndBatch();
}
}  // namespace

std::vector<GameObject*> LoadSceneDocument(Engine& engine, const Json& doc, const std::string& file) {
    LoadContext ctx(file);
    if (!doc.is_object()) Expected("an object with \"objects\"", doc, ctx);
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "objects") {
            auto s = ctx.Push(it.key());
            ctx.Fail("unknown field '" + it.key() + "' of a scene");
        }
    std::vector<GameObject*> roots;
    LoadTree(engine, nullptr, ctx, [&](std::vector<PendingComponents>& pending) {
        auto s = ctx.Push("objects");
        if (!doc.contains("objects") || !doc["objects"].is_array())
            ctx.Fail("a scene needs an \"objects\" array");
        const Json& list = doc["objects"];
        for (size_t i = 0; i < list.size(); ++i) {
            auto si = ctx.Push(i);
            roots.push_back(&BuildObject(engine, list[i], ctx, nullptr, nullptr, i, 0, pending));
        }
    });
    return roots;
}

GameObject& LoadObjectDocument(Engine& engine, const Json& doc, const std::string& file,
                               Transform* parent) {
    LoadContext ctx(file);
    GameObject* root = nullptr;
    LoadTree(engine, parent, ctx, [&](std::vector<PendingComponents>& pending) {
        root = &BuildObject(engine, doc, ctx, parent, nullptr, SIZE_MAX, 0, pending);
    });
    return *root;
}

// --- layers ---------------------------------------------------------------------------------

namespace Layers {
namespace {
std::array<std::string, 32>& Names() {
    static std::array<std::string, 32> names = [] {
        std::array<std::string, 32> n{};
        n[0] = "Default";
        n[1] = "TransparentFX";
        n[2] = "Ignore Raycast";
        n[4] = "Water";
        n[5] = "UI";
        // The game's own layers, kept in one place for content and physics.
        n[8] = "Player";
        n[9] = "Obstacle";
        n[10] = "Cuttable";
        n[11] = "Road";
        n[12] = "Blade";
        n[13] = "Ragdoll";
        n[14] = "Pickup";
        return n;
    }();
    return names;
}
}  // namespace
int NameToLayer(const std::string& name) {
    auto& n = Names();
    for (int i = 0; i < 32; ++i)
        if (!n[i].empty() && n[i] == name) return i;
    return -1;
}
std::string LayerToName(int layer) { return layer >= 0 && layer < 32 ? Names()[layer] : ""; }
void Define(int layer, const std::string& name) {
    if (layer >= 0 && layer < 32) Names()[layer] = name;
}
}  // namespace Layers

}  // namespace platform
