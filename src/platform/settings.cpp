// SettingsStore: the settings file's reading (tolerant of damage), writing and frame-end flush.
#include "platform/settings.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace platform {

// Keeps settings in memory as ints, floats and strings, backed by one JSON file. Load fills
// _values at construction; setters change only memory and raise two flags, and Save writes the
// file at a frame's end, on request or from the destructor. _dirty means there are changes not yet
// written, and _changedSince that something changed since the last attempt to save. The static
// Settings calls go through WithStore to the running engine's store, or to a short-lived one that
// loads and writes around a single call.
SettingsStore::SettingsStore() : SettingsStore(Files::PersistentDataPath() / kFileName) {}

SettingsStore::SettingsStore(std::filesystem::path file) : _file(std::move(file)) {
    Load();
}

SettingsStore::~SettingsStore() {
    // An exception leaving a destructor would end the program, so even an unknown one is
    // swallowed.
    try {
        if (_dirty) Save();
    } catch (const std::exception& e) {
        Log::Warning(std::string("settings: the last changes could not be written: ") + e.what());
    } catch (...) {
    }
}

namespace {
using Stored = std::variant<int, float, std::string>;

// A key as a message shows it: a hostile file's key may be megabytes long.
std::string ShownKey(const std::string& key) {
    constexpr size_t kShown = 40;
    return key.size() <= kShown ? key : key.substr(0, kShown) + "...";
}

// Reads the file's top-level keys as events, without building the document: a value nested
// any depth is skipped in constant stack, and a key costs the same however many come before it.
class TopLevelReader final : public nlohmann::json_sax<Json> {
  public:
    struct Dropped {
        std::string key, why;
    };
    std::vector<std::pair<std::string, Stored>> entries;  // in file order, duplicates included
    std::vector<Dropped> dropped;
    std::string rootKind;  // set when the document is not an object
    std::string error;               // set when it is not JSON

    bool null() override { return Other("null"); }
    bool boolean(bool) override { return Other("a bool"); }
    bool number_integer(number_integer_t n) override {
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return Keep(static_cast<int>(n));
        return Other("an out-of-range number");
    }
    bool number_unsigned(number_unsigned_t n) override {
        if (n <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
            return Keep(static_cast<int>(n));
        return Other("an out-of-range number");
    }
    bool number_float(number_float_t d, const string_t&) override {
        if (std::isfinite(d) && std::abs(d) <= std::numeric_limits<float>::max())
            return Keep(static_cast<float>(d));
        return Other("an out-of-range number");
    }
    bool string(string_t& text) override {
        if (_depth == 1 && text.size() > SettingsStore::kMaxTextBytes)
            return Other("a text of " + std::to_string(text.size()) + " bytes, over the " +
                         std::to_string(SettingsStore::kMaxTextBytes) + " a setting keeps");
        return Keep(std::move(text));
    }
    bool binary(binary_t&) override { return Other("a value"); }
    bool start_object(std::size_t) override { return Open("an object"); }
    bool start_array(std::size_t) override { return Open("an array"); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
        if (_depth == 1) _key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

  private:
    bool Keep(Stored v) {
        if (_depth == 0) return Root(v.index() == 2 ? "a string" : "a number");
        if (_depth > 1) return true;
        if (_key.size() > SettingsStore::kMaxKeyBytes)
            return Other("a key of " + std::to_string(_key.size()) + " bytes, over the " +
                         std::to_string(SettingsStore::kMaxKeyBytes) + " a setting keeps");
        entries.emplace_back(std::move(_key), std::move(v));
        return true;
    }
    bool Other(std::string why) {
        if (_depth == 0) return Root(std::move(why));
        if (_depth == 1) dropped.push_back({std::move(_key), std::move(why)});
        return true;
    }
    bool Open(const char* kind) {
        if (_depth == 0 && std::string_view(kind) == "an array") Root(kind);
        if (_depth == 1) dropped.push_back({std::move(_key), kind});
        ++_depth;
        return true;
    }
    bool Close() {
        --_depth;
        return true;
    }
    bool Root(std::string kind) {
        if (rootKind.empty()) rootKind = std::move(kind);
        return true;
    }

    int _depth = 0;  // 1 inside the top-level object
    std::string _key;
};
}  // namespace

void SettingsStore::Load() {
    _values.clear();
    _overflow.clear();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(_file, ec);
    if (status.type() == fs::file_type::not_found) return;
    const std::string shown = _file.string();
    if (status.type() != fs::file_type::regular) {
        // A folder or a pipe where the file belongs holds no settings; moved aside, it no longer
        // stops every save (or, for a pipe, the start itself).
        Log::Warning("settings: " + shown + " is " +
                     (status.type() == fs::file_type::directory ? "a folder"
                                                                : "not a regular file") +
                     "; kept aside as .corrupt, starting with defaults");
        Files::KeepAsideCorrupt(_file);
        return;
    }
    auto text = Files::ReadText(_file);
    if (!text) {
        // Kept aside before anything is written over it: the progress in it is not lost.
        Log::Warning("settings: cannot read " + shown +
                     "; kept aside as .corrupt, starting with defaults");
        Files::KeepAsideCorrupt(_file);
        return;
    }
    TopLevelReader reader;
    try {
        Json::sax_parse(*text, &reader, nlohmann::detail::input_format_t::json, /*strict=*/true);
    } catch (const std::exception& e) {  // the reader reports errors; this is the last guard
        reader.error = e.what();
    }
    text.reset();
    if (!reader.error.empty() || !reader.rootKind.empty()) {
        Log::Warning("settings: " + shown + " is damaged (" +
                     (!reader.error.empty() ? std::string("not valid JSON")
                                            : "expected an object, got " + reader.rootKind) +
                     "); kept aside as .corrupt, starting empty");
        Files::KeepAsideCorrupt(_file);
        return;
    }
    std::vector<const std::string*> order;  // each key once, as the file first names it
    for (auto& [key, value] : reader.entries) {
        auto [it, fresh] = _values.insert_or_assign(std::move(key), std::move(value));
        if (fresh) order.push_back(&it->first);
    }
    const size_t held = _values.size();
    if (held > kMaxKeys) {
        // Half of what a file may hold is kept for writing back, leaving room for the keys the
        // game uses, so the rewritten file is within the limit again.
        for (size_t i = kMaxKeys / 2; i < order.size(); ++i)
            _overflow.insert(_values.extract(*order[i]));
    }
    constexpr size_t kShownDrops = 8;  // one warning each, then one for the rest
    for (size_t i = 0; i < reader.dropped.size() && i < kShownDrops; ++i)
        Log::Warning("settings: " + shown + ": key '" + ShownKey(reader.dropped[i].key) +
                     "' holds " + reader.dropped[i].why + ", which no setting can be; dropped");
    if (reader.dropped.size() > kShownDrops)
        Log::Warning("settings: " + shown + ": " +
                     std::to_string(reader.dropped.size() - kShownDrops) +
                     " more keys dropped for the same reasons");
    if (!_overflow.empty())
        Log::Warning("settings: " + shown + " holds " + std::to_string(held) +
                     " keys, over the " + std::to_string(kMaxKeys) + " a file keeps; the first " +
                     std::to_string(kMaxKeys / 2) + " are kept, the others only once read or set");
    if (!reader.dropped.empty() || !_overflow.empty()) {
        Files::KeepAsideCorrupt(_file);
        // The dropped keys should not come back from the old file on the next start.
        _dirty = _changedSince = true;
    }
}

const SettingsStore::Value* SettingsStore::Find(const std::string& key) {
    if (auto it = _values.find(key); it != _values.end()) return &it->second;
    if (_overflow.empty()) return nullptr;
    auto it = _overflow.find(key);
    if (it == _overflow.end()) return nullptr;
    // A key the game uses is one it relies on: written back from now on.
    auto moved = _values.insert(_overflow.extract(it)).position;
    _dirty = _changedSince = true;
    return &moved->second;
}

int SettingsStore::GetInt(const std::string& key, int defaultValue) {
    const Value* v = Find(key);
    const int* n = v ? std::get_if<int>(v) : nullptr;
    return n ? *n : defaultValue;
}

float SettingsStore::GetFloat(const std::string& key, float defaultValue) {
    const Value* v = Find(key);
    const float* f = v ? std::get_if<float>(v) : nullptr;
    return f ? *f : defaultValue;
}

std::string SettingsStore::GetString(const std::string& key,
                                     const std::string& defaultValue) {
    const Value* v = Find(key);
    const std::string* text = v ? std::get_if<std::string>(v) : nullptr;
    return text ? *text : defaultValue;
}

void SettingsStore::Set(const std::string& key, Value v) {
    // The file is JSON text, which holds only well-formed UTF-8: such a key or text could never
    // be written, and would cost every other value its save. One past the limits would be
    // dropped on the next start.
    const auto* text = std::get_if<std::string>(&v);
    if (!Utf8::IsValid(key) || (text && !Utf8::IsValid(*text))) {
        Log::Error("settings: " +
                   (Utf8::IsValid(key) ? "the text for '" + key + "'"
                                       : std::string("a key (") + Utf8::Sanitise(key) + ")") +
                   " is not valid UTF-8; not set");
        return;
    }
    if (key.size() > kMaxKeyBytes || (text && text->size() > kMaxTextBytes)) {
        Log::Error("settings: " +
                   (key.size() > kMaxKeyBytes
                        ? "the key '" + ShownKey(key) + "' is over " +
                              std::to_string(kMaxKeyBytes) + " bytes"
                        : "the text for '" + key + "' is over " + std::to_string(kMaxTextBytes) +
                              " bytes") +
                   "; not set");
        return;
    }
    auto it = _values.find(key);
    if (it != _values.end() && it->second == v) return;
    _overflow.erase(key);
    _values[key] = std::move(v);
    _dirty = _changedSince = true;
}

void SettingsStore::SetInt(const std::string& key, int value) {
    Set(key, value);
}
void SettingsStore::SetFloat(const std::string& key, float value) {
    // JSON has no NaN or infinity; such a value would damage the file.
    if (!std::isfinite(value)) {
        Log::Warning("settings: '" + key + "' cannot hold a non-finite number; not set");
        return;
    }
    Set(key, value);
}
void SettingsStore::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

bool SettingsStore::HasKey(const std::string& key) {
    return Find(key) != nullptr;
}

void SettingsStore::DeleteKey(const std::string& key) {
    // A key past the limit was not in the written file already: forgetting it changes nothing.
    _overflow.erase(key);
    if (_values.erase(key)) _dirty = _changedSince = true;
}

void SettingsStore::DeleteAll() {
    _values.clear();
    _overflow.clear();
    _dirty = _changedSince = true;
}

bool SettingsStore::Save() {
    _changedSince = false;
    if (!_dirty) return true;
    // Keyed by a sorted map, so a large store costs no more per key than a small one; the file
    // comes out in key order, as the store holds it.
    nlohmann::json doc = nlohmann::json::object();
    for (auto& entry : _values) {
        const std::string& key = entry.first;
        std::visit([&](const auto& v) { doc[key] = v; }, entry.second);
    }
    std::string text;
    try {
        text = doc.dump(2) + "\n";
    } catch (const std::exception& e) {  // saving never throws: not at frame end, not at exit
        Log::Warning("settings: cannot write " + _file.string() + ": " + e.what());
        return false;
    }
    if (!Files::WriteAtomic(_file, text)) return false;  // WriteAtomic warned
    _dirty = false;
    return true;
}

void SettingsStore::OnEndOfFrame() {
    // A failed write is retried on the next change or flush, not every frame.
    if (_changedSince) Save();
}

namespace {
// Runs `fn` on the current engine's store, or on a store of its own that writes back at once.
template <class Fn>
auto WithStore(Fn&& fn) {
    // The result is returned by value, so a string from GetString outlives the temporary store.
    // Without an engine each call reads the file anew: ten setters mean ten loads and up to ten
    // writes.
    if (Engine* e = Engine::Current()) return fn(e->Service<SettingsStore>());
    SettingsStore store;
    return fn(store);  // the store's destructor writes any change
}
}  // namespace

int Settings::GetInt(const std::string& key, int defaultValue) {
    return WithStore([&](SettingsStore& s) { return s.GetInt(key, defaultValue); });
}
float Settings::GetFloat(const std::string& key, float defaultValue) {
    return WithStore([&](SettingsStore& s) { return s.GetFloat(key, defaultValue); });
}
std::string Settings::GetString(const std::string& key, const std::string& defaultValue) {
    return WithStore([&](SettingsStore& s) { return s.GetString(key, defaultValue); });
}
void Settings::SetInt(const std::string& key, int value) {
    WithStore([&](SettingsStore& s) { s.SetInt(key, value); });
}
void Settings::SetFloat(const std::string& key, float value) {
    WithStore([&](SettingsStore& s) { s.SetFloat(key, value); });
}
void Settings::SetString(const std::string& key, const std::string& value) {
    WithStore([&](SettingsStore& s) { s.SetString(key, value); });
}
bool Settings::HasKey(const std::string& key) {
    return WithStore([&](SettingsStore& s) { return s.HasKey(key); });
}
void Settings::DeleteKey(const std::string& key) {
    WithStore([&](SettingsStore& s) { s.DeleteKey(key); });
}
void Settings::DeleteAll() {
    WithStore([&](SettingsStore& s) { s.DeleteAll(); });
}
bool Settings::Save() {
    // Without an engine each setter's own store has already tried its write, so this fresh one has
    // nothing to save and returns true, unless Load dropped an entry.
    return WithStore([&](SettingsStore& s) { return s.Save(); });
}

}  // namespace platform
