// Bound operations: the named calls controls make, and how content files name them.
#include "platform/canvas.h"

#include <map>

#include "platform/log.h"

namespace platform {

// --- bound operations ---------------------------------------------------------------------

namespace detail {
namespace {
// Turns target, method and argument entries of content files into calls on game objects, through
// one table keyed by operation name. Reading checks the three parts against the table entry but
// stores just the name; invoking looks the name up again, chooses the object and calls the entry's
// function. An operation must therefore be registered before content that names it is read. The
// table is a local static, built on first use, so static initialisers of other source files can
// register in whatever order they run.
std::map<std::string, OperationEntry>& Operations() {
    static std::map<std::string, OperationEntry> table;
    return table;
}
const char* KindName(ArgKind k) {
    switch (k) {
        case ArgKind::None:
            return "no argument";
        case ArgKind::Int:
            return "an integer";
        case ArgKind::Float:
            return "a number";
        case ArgKind::String:
            return "a string";
        case ArgKind::Bool:
            return "a bool";
    }
    return "";
}
}  // namespace
// Registering a name twice replaces the earlier entry; there is no duplicate error.
void AddOperation(OperationEntry entry) {
    auto name = entry.name;
    Operations()[name] = std::move(entry);
}
const OperationEntry* FindOperation(const std::string& name) {
    auto it = Operations().find(name);
    return it == Operations().end() ? nullptr : &it->second;
}
}  // namespace detail

// Passes as a check on every object, since the call needs no component. The constant true result
// lets a namespace-scope bool be initialised by this call.
bool RegisterObjectOperation(const std::string& name, detail::ArgKind arg,
                             std::function<void(GameObject&, const OperationArgument&)> call) {
    detail::OperationEntry e;
    e.name = name;
    e.arg = arg;
    e.typeName = "GameObject";
    e.has = [](GameObject&) { return true; };
    e.call = std::move(call);
    detail::AddOperation(std::move(e));
    return true;
}

void BoundOperation::Invoke(GameObject* fallback) const {
    const detail::OperationEntry* op = detail::FindOperation(method);
    // An assigned target is used even when get() yields null, so an operation whose object was
    // destroyed is reported below instead of running on the fallback.
    GameObject* g = target.WasAssigned() ? target.get() : fallback;
    if (!op) {
        Log::Error("Bound operation '" + method + "' is not registered");
        return;
    }
    if (!g) {
        Log::Error("Bound operation '" + method + "': its target no longer exists");
        return;
    }
    if (!op->has(*g)) {
        Log::Error("Bound operation '" + method + "': '" + g->name + "' has no " + op->typeName);
        return;
    }
    // Exceptions from the call end here as log lines, so the remaining operations of a list still
    // run.
    try {
        op->call(*g, argument);
    } catch (const std::exception& ex) {
        Log::Error(op->typeName + " on '" + g->name + "' in " + method + ": " + ex.what());
    } catch (...) {
        Log::Error(op->typeName + " on '" + g->name + "' in " + method + ": unknown exception");
    }
}

void OperationList::Invoke(GameObject* fallback) const {
    // A copy: an operation may rebuild the list's owner.
    const std::vector<BoundOperation> ops = operations;
    for (const auto& op : ops) op.Invoke(fallback);
}

// Relies on Fail not returning: op is dereferenced further down with no second null check.
void Codec<BoundOperation>::Read(BoundOperation& out, const Json& j, LoadContext& ctx) {
    if (!j.is_object())
        ctx.Fail("expected an operation {\"target\": path, \"method\": name}, got " +
                 std::string(JsonKindName(j)));
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "target" && it.key() != "method" && it.key() != "argument") {
            auto s = ctx.Push(it.key());
            ctx.Fail("unknown field '" + it.key() + "' of an operation");
        }
    if (!j.contains("method")) ctx.Fail("an operation needs a \"method\" name");
    {
        auto s = ctx.Push("method");
        Codec<std::string>::Read(out.method, j["method"], ctx);
    }
    const detail::OperationEntry* op = detail::FindOperation(out.method);
    if (!op) {
        auto s = ctx.Push("method");
        std::string known;
        // Suggestions share the part up to the first dot: "Button.Clik" gives the prefix "Button."
        // and lists the names starting with it. Without a dot, npos + 1 wraps to 0, the prefix is
        // empty and nothing is suggested.
        const std::string prefix = out.method.substr(0, out.method.find('.') + 1);
        for (auto& [name, e] : detail::Operations())
            if (!prefix.empty() && name.rfind(prefix, 0) == 0)
                known += (known.empty() ? "" : ", ") + name;
        ctx.Fail("unknown operation '" + out.method + "'" +
                 (known.empty() ? std::string() : " (known: " + known + ")"));
    }
    out.target = nullptr;
    if (j.contains("target")) {
        auto s = ctx.Push("target");
        GameObject* g = ResolveObjectRef(j["target"], ctx);
        // Checked at load as well as in Invoke, because components can change between the two.
        if (g && !op->has(*g))
            ctx.Fail("'" + g->name + "' has no " + op->typeName + " for " + out.method);
        out.target = Ref<GameObject>(g);
    }
    // Clears what a reused object held before; an operation of kind None leaves with this empty
    // value.
    out.argument = std::monostate{};
    const bool given = j.contains("argument");
    if (!given && op->arg != detail::ArgKind::None)
        ctx.Fail(out.method + " needs an \"argument\" (" + detail::KindName(op->arg) + ")");
    if (given) {
        auto s = ctx.Push("argument");
        const Json& a = j["argument"];
        // The entry decides the type, not the JSON value, so the variant holds the alternative
        // that the registered function expects.
        switch (op->arg) {
            case detail::ArgKind::None:
                ctx.Fail(out.method + " takes no argument");
            case detail::ArgKind::Int: {
                int v = 0;
                Codec<int>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
            case detail::ArgKind::Float: {
                float v = 0;
                Codec<float>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
            case detail::ArgKind::String: {
                std::string v;
                Codec<std::string>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
            case detail::ArgKind::Bool: {
                bool v = false;
                Codec<bool>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
        }
    }
}

void Codec<OperationList>::Read(OperationList& out, const Json& j, LoadContext& ctx) {
    Codec<std::vector<BoundOperation>>::Read(out.operations, j, ctx);
}

// Goes through a plain float and Fraction's own assignment, so a value from content is set the
// same way as one assigned in code.
void Codec<Fraction>::Read(Fraction& out, const Json& j, LoadContext& ctx) {
    float v = 0;
    Codec<float>::Read(v, j, ctx);
    out = v;
}

}  // namespace platform
