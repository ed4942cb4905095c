// Authored content: one JSON format for scenes and templates, a registry of component types
// whose fields bind by name, and plain data records. Every load error is a ContentError naming
// the file and the JSON path; it stops that load.
//
// Registering a behaviour (in its .cpp):
//   static const bool kRegistered = platform::RegisterComponent<PathFollower>(
//       "PathFollower", [](platform::Fields<PathFollower>& f) {
//           f.Field("pathCreator", &PathFollower::pathCreator);
//           f.Field("speed", &PathFollower::speed);
//       });
//   static const bool kEnum = platform::RegisterEnum<EndOfPathInstruction>(
//       "EndOfPathInstruction", {{"Loop", 0}, {"Reverse", 1}, {"Stop", 2}});
//
// Value forms: numbers, bools, strings; enums by name or value; Vector2/3 as [x, y(, z)];
// rotations as Euler degrees [x, y, z]; colours as [r, g, b(, a)] or "#RRGGBB(AA)"; arrays;
// nested records as objects; Ref<T> to an object of the same file by its path ("Road/Curb"),
// to a template as {"template": "Enemy"}; assets (shared_ptr<T>) by name ("materials/road")
// or, for types that allow it, inline as an object.
//
// Scene file: {"objects": [OBJECT...]}; template file: one OBJECT. OBJECT:
//   {"name": "Road", "tag": "Obstacle", "layer": "Default", "active": true,
//    "position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1],
//    "components": [{"type": "PathCreator", "field": value, ...}], "children": [OBJECT...]}
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/loop.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace platform {

using Json = nlohmann::ordered_json;

class ContentError : public std::runtime_error {
public:
    ContentError(std::string file, std::string jsonPath, std::string message);
    const std::string& file() const { return _file; }
    const std::string& jsonPath() const { return _path; }
    const std::string& message() const { return _message; }

private:
    std::string _file, _path, _message;
};

// State of one load: the file, the JSON path being read, the objects of the file by path.
class LoadContext {
public:
    explicit LoadContext(std::string file) : _file(std::move(file)) {}
    const std::string& file() const { return _file; }
    std::string path() const;
    [[noreturn]] void Fail(const std::string& message) const;
    // Scoped path segment: ctx.Push("speed"), ctx.Push(3).
    struct Scope {
        LoadContext* ctx;
        Scope(LoadContext* c) : ctx(c) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { ctx->_segments.pop_back(); }
    };
    Scope Push(std::string segment) {
        _segments.push_back(std::move(segment));
        return Scope{this};
    }
    Scope Push(size_t index) { return Push(std::to_string(index)); }

    // Replaces the current path (returns the old one), for reading a part found earlier.
    std::vector<std::string> SwapSegments(std::vector<std::string> s) {
        std::swap(s, _segments);
        return s;
    }
    const std::vector<std::string>& segments() const { return _segments; }

    // The objects of the file by name under their parent (null: a root), with where each
    // stands in the file (its index in the parent's "children" or the scene's "objects"), so
    // a path is resolved one name at a time and no object keeps its whole path.
    void AddObject(GameObject* parent, GameObject* object, size_t index);
    // The object at `path` ("Road/Curb"); fails when two siblings on the way share a name.
    GameObject* FindObject(const std::string& path);
    // The template named `name`, loaded on first use into the engine's template store.
    GameObject& Template(const std::string& name);

private:
  struct Entry {
      GameObject* object = nullptr;
      GameObject* twin = nullptr;  // a sibling with the same name, if any
  };
  struct Place {
      GameObject* parent;
      size_t index;
  };
  std::string JsonPathOf(const GameObject* object) const;

  std::string _file;
  std::vector<std::string> _segments;
  std::map<std::pair<const GameObject*, std::string>, Entry> _objects;
  std::unordered_map<const GameObject*, Place> _places;
};

// Limits on what content may ask for, so that every load and every build ends in bounded time
// and memory. The README lists them for designers.
namespace ContentLimits {
constexpr float kCoordinate = 1e5f;  // positions, path points, lengths, distances: |v| <= 1e5
constexpr int kNesting = 256;        // objects inside objects in one file
constexpr int kComponents = 64;      // components of one object (its transform aside)
constexpr int kValueNesting = 1024;  // arrays and objects inside one another in one file
}  // namespace ContentLimits

// Fails at the object's "components" list when the object of `c` holds more than
// ContentLimits::kComponents of them; every component read from content passes through it.
void CheckComponentCount(const Component& c, LoadContext& ctx);

// A number within [min, max]; outside it is a content error that names the range
// ("WHAT must be between MIN and MAX, got V").
float ReadNumberWithin(const Json& j, LoadContext& ctx, float min, float max,
                       const std::string& what = "the value");
// A point or offset whose every coordinate lies within +-ContentLimits::kCoordinate.
void CheckCoordinates(const Vector3& v, LoadContext& ctx);
// The whole integer as written (no narrowing); fails when it is not an integer.
int64_t ReadInteger(const Json& j, LoadContext& ctx);
// A number as a designer reads it ("100000", "1e+07", "0.5").
std::string FormatNumber(double v);

const char* JsonKindName(const Json& j);
// The JSON library's text of an error, without its "[json.exception.type.N] " prefix.
std::string JsonLibraryMessage(const std::exception& e);

template <class T>
struct Codec;  // Read(T&, const Json&, LoadContext&): specialised per value kind below

// The fields of a type, bound by name.
template <class T>
class Fields {
public:
    using Reader = std::function<void(T&, const Json&, LoadContext&)>;
    template <class V>
    Fields& Field(const std::string& name, V T::*member) {
        _fields[name] = [member](T& obj, const Json& j, LoadContext& ctx) {
            Codec<V>::Read(obj.*member, j, ctx);
        };
        _order.push_back(name);
        return *this;
    }
    // A field read by hand (for setters or derived values).
    Fields& Custom(const std::string& name, Reader reader) {
        _fields[name] = std::move(reader);
        _order.push_back(name);
        return *this;
    }
    // Reads every member of `j` into `obj`; `skip` names keys handled by the caller.
    void ReadInto(T& obj, const Json& j, LoadContext& ctx, const std::string& typeName,
                  std::initializer_list<const char*> skip = {}) const {
        if (!j.is_object()) ctx.Fail("expected an object, got " + std::string(JsonKindName(j)));
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool skipped = false;
            for (const char* s : skip) skipped |= it.key() == s;
            if (skipped) continue;
            auto f = _fields.find(it.key());
            auto scope = ctx.Push(it.key());
            if (f == _fields.end()) ctx.Fail("unknown field '" + it.key() + "' of " + typeName);
            try {
                f->second(obj, it.value(), ctx);
            } catch (const nlohmann::ordered_json::exception& e) {
                ctx.Fail(JsonLibraryMessage(e));  // the library's complaint, at its field
            }
        }
        for (const auto& check : _checks) check(obj, ctx);
    }
    // Runs once the fields are read, as part of the load: for what the type will read from
    // other files when it starts, so that their errors stop the load rather than the play.
    Fields& Check(std::function<void(T&, LoadContext&)> check) {
        _checks.push_back(std::move(check));
        return *this;
    }
    const std::vector<std::string>& names() const { return _order; }

private:
    std::map<std::string, Reader> _fields;
    std::vector<std::string> _order;
    std::vector<std::function<void(T&, LoadContext&)>> _checks;
};

// --- registries ---------------------------------------------------------------------------

struct ComponentType {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::function<void(Component&, const Json&, LoadContext&)> read;
};

class ContentRegistry {
public:
    static ContentRegistry& Get();
    void Add(ComponentType type);
    const ComponentType* Find(const std::string& name) const;
    std::vector<std::string> Names() const;

private:
    std::map<std::string, ComponentType> _types;
};

// Registrations run from static initialisers in other files, and a template's static members
// are initialised in no fixed order; constinit makes them valid before any of that runs, so a
// later initialisation cannot wipe a registration.
// Interned copies that live for the whole program, so the bindings can hold plain pointers
// (constant-initialised on every compiler).
using EnumValues = std::vector<std::pair<std::string, int>>;
const char* InternName(const std::string& name);
const EnumValues* InternEnumValues(EnumValues values);

template <class T>
struct RecordBinding {
    static inline constinit const char* name = "";
    static inline constinit Fields<T>* fields = nullptr;
};

template <class T>
struct EnumBinding {
    static inline constinit const char* name = "";
    static inline constinit const EnumValues* values = nullptr;
};

template <class T>
bool RegisterComponent(const std::string& name, std::function<void(Fields<T>&)> bind) {
    static Fields<T> fields;
    bind(fields);
    ComponentType type;
    type.name = name;
    type.create = [] { return std::unique_ptr<Component>(Component::Make<T>()); };
    type.read = [name](Component& c, const Json& j, LoadContext& ctx) {
        CheckComponentCount(c, ctx);
        fields.ReadInto(static_cast<T&>(c), j, ctx, name, {"type"});
    };
    ContentRegistry::Get().Add(std::move(type));
    RecordBinding<T>::name = InternName(name);
    RecordBinding<T>::fields = &fields;
    return true;
}

template <class T>
bool RegisterRecord(const std::string& name, std::function<void(Fields<T>&)> bind) {
    static Fields<T> fields;
    bind(fields);
    RecordBinding<T>::name = InternName(name);
    RecordBinding<T>::fields = &fields;
    return true;
}

template <class E>
bool RegisterEnum(const std::string& name, std::vector<std::pair<std::string, int>> values) {
    EnumBinding<E>::name = InternName(name);
    EnumBinding<E>::values = InternEnumValues(std::move(values));
    return true;
}

// Creates a component of a registered type by name (null when unknown).
std::unique_ptr<Component> CreateComponent(const std::string& typeName);

// --- codecs -------------------------------------------------------------------------------

template <class T>
struct Codec {
    static void Read(T& out, const Json& j, LoadContext& ctx) {
        if constexpr (std::is_enum_v<T>) {
            if (j.is_number_integer()) {
                // The whole value is compared, so a huge number cannot wrap onto a valid one.
                const int64_t v = ReadInteger(j, ctx);
                const EnumValues none;
                const EnumValues& known = EnumBinding<T>::values ? *EnumBinding<T>::values : none;
                for (auto& [n, value] : known)
                    if (value == v) {
                        out = static_cast<T>(value);
                        return;
                    }
                if (known.empty() && v >= INT32_MIN && v <= INT32_MAX) {
                    out = static_cast<T>(static_cast<int>(v));
                    return;
                }
                ctx.Fail(std::string("no ") + EnumBinding<T>::name + " with value " +
                         std::to_string(v));
            }
            if (!j.is_string())
                ctx.Fail("expected an enum name or value, got " + std::string(JsonKindName(j)));
            const std::string s = j.get<std::string>();
            std::string expected;
            const EnumValues none;
            for (auto& [n, value] : EnumBinding<T>::values ? *EnumBinding<T>::values : none) {
                if (n == s) {
                    out = static_cast<T>(value);
                    return;
                }
                expected += (expected.empty() ? "" : ", ") + n;
            }
            ctx.Fail(std::string("unknown ") + EnumBinding<T>::name + " '" + s + "' (expected one of " +
                     expected + ")");
        } else {
            static_assert(sizeof(T) > 0);
            if (!RecordBinding<T>::fields)
                ctx.Fail("no content binding for this field's type");
            RecordBinding<T>::fields->ReadInto(out, j, ctx, RecordBinding<T>::name);
        }
    }
};

template <>
struct Codec<bool> {
    static void Read(bool& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<int> {
    static void Read(int& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<int64_t> {
    static void Read(int64_t& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<float> {
    static void Read(float& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<double> {
    static void Read(double& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<std::string> {
    static void Read(std::string& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<Vector2> {
    static void Read(Vector2& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<Vector3> {
    static void Read(Vector3& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<Vector4> {
    static void Read(Vector4& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<Quaternion> {
    static void Read(Quaternion& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<Color> {
    static void Read(Color& out, const Json& j, LoadContext& ctx);
};

template <class V>
struct Codec<std::vector<V>> {
    static void Read(std::vector<V>& out, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) ctx.Fail("expected an array, got " + std::string(JsonKindName(j)));
        out.clear();
        out.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            auto scope = ctx.Push(i);
            Codec<V>::Read(out[i], j[i], ctx);
        }
    }
};

template <class V, size_t N>
struct Codec<std::array<V, N>> {
    static void Read(std::array<V, N>& out, const Json& j, LoadContext& ctx) {
        if (!j.is_array() || j.size() != N)
            ctx.Fail("expected an array of " + std::to_string(N) + ", got " +
                     std::string(JsonKindName(j)));
        for (size_t i = 0; i < N; ++i) {
            auto scope = ctx.Push(i);
            Codec<V>::Read(out[i], j[i], ctx);
        }
    }
};

// Resolves a reference value to an object of the file or a template; null for JSON null.
GameObject* ResolveObjectRef(const Json& j, LoadContext& ctx);

template <class T>
struct Codec<Ref<T>> {
    static void Read(Ref<T>& out, const Json& j, LoadContext& ctx) {
        GameObject* g = ResolveObjectRef(j, ctx);
        if (!g) {
            out = nullptr;
            return;
        }
        if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Object>) {
            out = Ref<T>(g);
        } else if constexpr (std::is_same_v<T, Transform>) {
            out = Ref<T>(&g->transform());
        } else {
            T* c = g->GetComponent<T>();
            if (!c) ctx.Fail("'" + g->name + "' has no " + TypeLabel());
            out = Ref<T>(c);
        }
    }
    static std::string TypeLabel() {
        if (*RecordBinding<T>::name) return RecordBinding<T>::name;
        return TypeNameOf(typeid(T)) + " component";
    }
};

// Assets by name: each asset type registers how it loads (see resources.h).
template <class T>
struct AssetLoader {
    // Plain function pointers (not std::function) so they are constinit, as above.
    using ByName = std::shared_ptr<T> (*)(const std::string& name);
    using InlineValue = std::shared_ptr<T> (*)(const Json&, LoadContext&);
    static inline constinit ByName byName = nullptr;
    static inline constinit InlineValue inlineValue = nullptr;
    static inline constinit const char* label = "asset";
};

template <class T>
struct Codec<std::shared_ptr<T>> {
    static void Read(std::shared_ptr<T>& out, const Json& j, LoadContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return;
        }
        if (j.is_string()) {
            if (!AssetLoader<T>::byName) ctx.Fail("this field's asset type cannot be loaded by name");
            const std::string name = j.get<std::string>();
            out = AssetLoader<T>::byName(name);
            if (!out) ctx.Fail(std::string("no ") + AssetLoader<T>::label + " named '" + name + "'");
            return;
        }
        if (j.is_object() && AssetLoader<T>::inlineValue) {
            out = AssetLoader<T>::inlineValue(j, ctx);
            return;
        }
        if (j.is_object() && RecordBinding<T>::fields) {
            auto v = std::make_shared<T>();
            RecordBinding<T>::fields->ReadInto(*v, j, ctx, RecordBinding<T>::name);
            out = std::move(v);
            return;
        }
        ctx.Fail("expected an asset name, got " + std::string(JsonKindName(j)));
    }
};

// --- loading ------------------------------------------------------------------------------

// Parses JSON text; a syntax error is a ContentError with line and column, a key written twice
// in one object or values nested more than ContentLimits::kValueNesting deep one with its path.
// Takes time in proportion to the text.
Json ParseJson(const std::string& text, const std::string& file);
Json ParseJsonFile(const std::string& path, const std::string& displayName);
// How errors name a file of the content folder: its path there ("resources/NameAndScore.json"),
// or the path as given for a file elsewhere.
std::string ContentFileName(const std::filesystem::path& file);
// The same, shared: a content file read again (every scene load reads its scene and templates)
// is parsed again only once its size or time changed.
std::shared_ptr<const Json> ParseJsonFileShared(const std::string& path,
                                                const std::string& displayName);

// Builds the objects of a scene document as roots of the engine. Awake/OnEnable run once the
// whole scene is built. Returns the root objects.
std::vector<GameObject*> LoadSceneDocument(Engine& engine, const Json& doc, const std::string& file);
// Builds one object tree (a template document) under `parent` (a template store or a scene).
GameObject& LoadObjectDocument(Engine& engine, const Json& doc, const std::string& file,
                               Transform* parent);
// Reads a plain record from a document.
template <class T>
void ReadRecord(T& out, const Json& doc, const std::string& file) {
    LoadContext ctx(file);
    try {
        Codec<T>::Read(out, doc, ctx);
    } catch (const Json::exception& e) {
        throw ContentError(file, "", JsonLibraryMessage(e));
    }
}

// Layers by name: Default = 0, TransparentFX = 1, Ignore Raycast = 2, Water = 4, UI = 5, and the
// game's own layers from 8 on (see assets/settings/layers.json).
namespace Layers {
int NameToLayer(const std::string& name);  // -1 when unknown
std::string LayerToName(int layer);
void Define(int layer, const std::string& name);
}  // namespace Layers

}  // namespace platform
