// Reading scenes, templates and records from JSON, with errors that name file and JSON path.
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "platform/content/internal.h"
#include "platform/files.h"

namespace platform {

// --- documents ------------------------------------------------------------------------------

namespace {
struct DuplicateKey {
    std::string path, key;
};
struct TooDeep {
    std::string path;
};
// A number the parser cannot hold (beyond a double), at the value it was read for.
struct BadNumber {
    std::string path, what;
};

// Builds the document from the parser's events, watching every object's keys (a key written
// twice would silently hide the first value, and any mistake in it) and how deep values nest.
// Each container collects its members on its own and becomes a value once it is closed, so
// values only ever move: no value is copied, and a document far too deep is refused at the
// level past the limit, before anything that deep exists. Time grows with the text alone.
class CheckingBuilder {
public:
    Json Take() { return std::move(_root); }

    bool null() { return Add(Json(nullptr)); }
    bool boolean(bool v) { return Add(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return Add(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return Add(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return Add(Json(v)); }
    bool string(Json::string_t& v) { return Add(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return Add(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return Open(false); }
    bool start_array(std::size_t) { return Open(true); }
    bool key(Json::string_t& k) {
        Level& top = _stack.back();
        if (top.members.size() < kScanned) {
            for (const auto& member : top.members)
                if (member.first == k) Twice(top, k);
        } else {
            if (top.keys.empty())
                for (const auto& member : top.members) top.keys.insert(member.first);
            if (top.keys.count(k)) Twice(top, k);
            top.keys.insert(k);
        }
        top.key = std::move(k);
        return true;
    }
    bool end_object() {
        Level top = std::move(_stack.back());
        _stack.pop_back();
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(top.members.size());  // filled without growing: nothing is copied
        for (auto& [k, v] : top.members) members.emplace_back(std::move(k), std::move(v));
        return Add(std::move(object));
    }
    bool end_array() {
        Level top = std::move(_stack.back());
        _stack.pop_back();
        Json array(Json::value_t::array);
        array.get_ref<Json::array_t&>() = std::move(top.items);
        return Add(std::move(array));
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        if constexpr (std::is_same_v<Exception, Json::out_of_range>)
            throw BadNumber{Path(), JsonLibraryMessage(e)};
        throw e;
    }

private:
    // Objects up to this size look for a key written twice by scanning their members.
    static constexpr size_t kScanned = 16;
    struct Level {
        bool array = false;
        std::vector<Json> items;                             // arrays
        std::vector<std::pair<std::string, Json>> members;   // objects, in file order
        std::string key;                                     // the key being read (objects)
        std::unordered_set<std::string> keys;                // large objects' keys
    };

    // The path of the value being read (the next element of an array).
    std::string Path() const {
        std::string p;
        for (const Level& l : _stack)
            p += "/" + (l.array ? std::to_string(l.items.size()) : l.key);
        return p;
    }
    [[noreturn]] void Twice(Level& top, const std::string& k) {
        top.key = k;
        throw DuplicateKey{Path(), k};
    }
    bool Open(bool array) {
        if (_stack.size() >= static_cast<size_t>(ContentLimits::kValueNesting))
            throw TooDeep{Path()};
        _stack.emplace_back();
        _stack.back().array = array;
        return true;
    }
    bool Add(Json value) {
        if (_stack.empty()) {
            _root = std::move(value);
        } else if (Level& top = _stack.back(); top.array) {
            top.items.push_back(std::move(value));
        } else {
            top.members.emplace_back(std::move(top.key), std::move(value));
        }
        return true;
    }

    std::vector<Level> _stack;
    Json _root;
};

Json ParseCheckingKeys(const std::string& text) {
    CheckingBuilder builder;
    Json::sax_parse(text, &builder);
    return builder.Take();
}
}  // namespace

Json ParseJson(const std::string& text, const std::string& file) {
    try {
        return ParseCheckingKeys(text);
    } catch (const DuplicateKey& d) {
        throw ContentError(file, d.path, "the key '" + d.key + "' is written twice in one object");
    } catch (const TooDeep& d) {
        throw ContentError(file, d.path,
                           "values are nested more than " +
                               std::to_string(ContentLimits::kValueNesting) + " deep");
    } catch (const BadNumber& d) {
        throw ContentError(file, d.path, "malformed JSON: " + d.what);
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
    // The JSON path stays empty because the failure concerns the file as a whole.
    if (!text) throw ContentError(displayName, "", "cannot read the file");
    return ParseJson(*text, displayName);
}

// Keeps one parsed document per path and reuses it while both the modification time and the size
// are unchanged. Callers share a const document, and their pointers stay valid after the entry is
// replaced. A file that fails to parse throws before it is stored, so the next call tries again.
std::shared_ptr<const Json> ParseJsonFileShared(const std::string& path,
                                                const std::string& displayName) {
    struct Parsed {
        std::filesystem::file_time_type time;
        uintmax_t size = 0;
        std::shared_ptr<const Json> doc;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Parsed> parsed;
    // The overloads taking an error code don't throw. If either query fails, the cache is bypassed
    // and ParseJsonFile reports any problem with reading.
    std::error_code timeError, sizeError;
    // The stamp is taken before the file is read. If the file changes in between, the new content
    // is stored under the old stamp, and the next call sees the mismatch and parses again.
    const auto time = std::filesystem::last_write_time(path, timeError);
    const auto size = std::filesystem::file_size(path, sizeError);
    const bool known = !timeError && !sizeError;
    if (known) {
        std::lock_guard lock(mutex);
        if (auto it = parsed.find(path);
            it != parsed.end() && it->second.time == time && it->second.size == size)
            return it->second.doc;
    }
    // Parsed outside the lock, so a slow file doesn't hold up other callers. Two threads may parse
    // the same file at once; the later one to store wins, and each returns its own document.
    auto doc = std::make_shared<const Json>(ParseJsonFile(path, displayName));
    if (known) {
        std::lock_guard lock(mutex);
        parsed[path] = {time, size, doc};
    }
    return doc;
}

namespace {
// A component that exists but whose fields are still unread. The pointers are borrowed and are
// used only during the load that queued them.
struct PendingComponents {
    Component* component;
    const ComponentType* type;
    const Json* json;
    std::vector<std::string> path;  // JSON path of the component, for errors
};

// BuildObject refuses a key that is not listed here, so a new object field has to be added to this
// list as well as read there.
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
    // Checked before anything is created, which also bounds the recursion. Roots have depth 0, so
    // the deepest level accepted is kNesting - 1.
    if (depth >= ContentLimits::kNesting)
        ctx.Fail("objects are nested more than " + std::to_string(ContentLimits::kNesting) +
                 " deep");
    // Unknown keys are refused before the object exists, so a misspelled field becomes an error
    // instead of being silently ignored.
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* k : kObjectKeys) known |= it.key() == k;
        if (!known) {
            auto s = ctx.Push(it.key());
            ctx.Fail("unknown field '" + it.key() + "' of an object");
        }
    }
    // Stands when the file gives no name. The name must be settled before AddObject, which files
    // the object under it.
    std::string name = "GameObject";
    if (j.contains("name")) {
        auto s = ctx.Push("name");
        Codec<std::string>::Read(name, j["name"], ctx);
    }
    GameObject& g = engine.CreateGameObject(name, parent);
    // Registered under its parent in the file, not its parent in the engine. A template's root
    // thus has a null parent here even when it is loaded under an existing transform, and
    // FindObject, which starts from null, can find it.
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
            // The range matches the 32 entries of the layer name table.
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
    // A transform field that is missing from the file keeps the value the new object came with.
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
                // Pushed even when the key is missing, so the error points at where the type
                // belongs.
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
            // The path is copied now, because the context will have moved on to other parts of the
            // file by the time the fields are read.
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
            // Children are built depth first after their parent's components are queued, so fields
            // are later read in that order, parents before children.
            BuildObject(engine, list[i], ctx, &t, &g, i, depth + 1, pending);
        }
    }
    return g;
}

// Each component gets its saved path for the length of its read, and the previous path is put back
// afterwards. If a read throws, the path isn't restored; LoadTree then uses only the file name
// from the context.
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
// Treats everything from index count on as new, which relies on objects being appended to the
// list. With 3 children before and 5 now, it destroys index 4, then 3. The pointers are gathered
// first because destroying changes the list being walked.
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
    // Has to be taken before the build, as it marks where the new objects begin.
    const size_t before = ChildCount(engine, parent);
    engine.BeginBatch();
    try {
        // The inner block turns JSON library errors into a ContentError that names the file; the
        // outer one cleans up whatever the exception type is.
        try {
            build(pending);
            ReadPending(pending, ctx);
        } catch (const Json::exception& e) {
            throw ContentError(ctx.file(), "", JsonLibraryMessage(e));
        }
    } catch (...) {
        // Comes before EndBatch, so the half-built objects are gone by the time the batch ends and
        // callbacks could run on them.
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
    // These checks run before LoadTree, so a refused scene has created nothing that needs
    // discarding.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "objects") {
            auto s = ctx.Push(it.key());
            ctx.Fail("unknown field '" + it.key() + "' of a scene");
        }
    std::vector<GameObject*> roots;
    LoadTree(engine, nullptr, ctx, [&](std::vector<PendingComponents>& pending) {
        auto s = ctx.Push("objects");
        // The presence test must come first: indexing a const Json with a missing key is undefined
        // behaviour in the library.
        if (!doc.contains("objects") || !doc["objects"].is_array())
            ctx.Fail("a scene needs an \"objects\" array");
        const Json& list = doc["objects"];
        for (size_t i = 0; i < list.size(); ++i) {
            auto si = ctx.Push(i);
            roots.push_back(&BuildObject(engine, list[i], ctx, nullptr, nullptr, i, 0, pending));
        }
    });
    // The roots are in file order. A failed load throws instead, so the caller never receives
    // pointers to discarded objects.
    return roots;
}

GameObject& LoadObjectDocument(Engine& engine, const Json& doc, const std::string& file,
                               Transform* parent) {
    LoadContext ctx(file);
    GameObject* root = nullptr;
    LoadTree(engine, parent, ctx, [&](std::vector<PendingComponents>& pending) {
        // The document is itself the object, so there is no index. SIZE_MAX with a null file
        // parent tells JsonPathOf to stop there, and a root's first child is reported as
        // "/children/0".
        root = &BuildObject(engine, doc, ctx, parent, nullptr, SIZE_MAX, 0, pending);
    });
    // Set whenever this line is reached, since a failed build leaves LoadTree by exception.
    return *root;
}

}  // namespace platform
