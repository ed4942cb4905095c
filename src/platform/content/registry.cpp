// The registry of component types content files can name, and interned type names.
#include "platform/content.h"

#include <deque>

namespace platform {

// --- registry -------------------------------------------------------------------------------

const char* InternName(const std::string& name) {
    // Each distinct name is stored once, so equal names give the same pointer, valid until the
    // program's statics are destroyed.
    static std::deque<std::string> names;  // a deque never moves what it holds
    for (auto& n : names)
        if (n == name) return n.c_str();
    return names.emplace_back(name).c_str();
}

const EnumValues* InternEnumValues(EnumValues values) {
    // Unlike names, tables are not compared: each call stores another one, and its address stays
    // fixed as more are added.
    static std::deque<EnumValues> tables;
    return &tables.emplace_back(std::move(values));
}

ContentRegistry& ContentRegistry::Get() {
    static ContentRegistry registry;
    return registry;
}
void ContentRegistry::Add(ComponentType type) {
    auto name = type.name;
    // Adding a name again replaces the earlier type.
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

void CheckComponentCount(const Component& c, LoadContext& ctx) {
    const size_t count = c.gameObject().components().size() - 1;  // the transform aside
    if (count <= static_cast<size_t>(ContentLimits::kComponents)) return;
    // Reported at the list, not at the component being read: the whole list is too long.
    std::vector<std::string> list = ctx.segments();
    if (!list.empty()) list.pop_back();
    ctx.SwapSegments(std::move(list));
    ctx.Fail("an object may hold at most " + std::to_string(ContentLimits::kComponents) +
             " components, this one has " + std::to_string(count));
}

std::unique_ptr<Component> CreateComponent(const std::string& typeName) {
    const ComponentType* t = ContentRegistry::Get().Find(typeName);
    // An unknown name gives null here, whereas the content loader reports it as an error.
    return t ? t->create() : nullptr;
}

}  // namespace platform
