// SettingsStore: the settings file's reading (tolerant of damage), writing and frame-end flush.
#include "platform/settings.h"

#include <cmath>
#include <limits>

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

void SettingsStore::Load() {
    _values.clear();
    std::error_code ec;
    // A missing file gives an empty store with no warning, and nothing is marked for writing.
    if (!std::filesystem::exists(_file, ec)) return;
    const std::string shown = _file.string();
    auto text = Files::ReadText(_file);
    if (!text) {
        Log::Warning("settings: cannot read " + shown + "; starting with defaults");
        return;
    }
    Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        Log::Warning("settings: " + shown + " is damaged (" +
                     (doc.is_discarded()
                          ? std::string("not valid JSON")
                          : "expected an object, got " + std::string(JsonKindName(doc))) +
                     "); kept aside as .corrupt, starting empty");
        Files::KeepAsideCorrupt(_file);
        return;
    }
    bool damaged = false;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const Json& v = it.value();
        // Unsigned is tested first because is_number_integer() is true for it as well, and a value
        // beyond the int64_t range would come out wrong there. 3000000000 is over 2147483647, so
        // it fails the range test and is dropped below.
        if (v.is_number_unsigned()) {
            if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())) {
                _values[it.key()] = static_cast<int>(v.get<uint64_t>());
                continue;
            }
        } else if (v.is_number_integer()) {
            const auto n = v.get<int64_t>();
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
                _values[it.key()] = static_cast<int>(n);
                continue;
            }
        } else if (v.is_number_float()) {
            const double d = v.get<double>();
            // The range is checked as a double, before the cast: 1e39 is finite there but too
            // large for a float.
            if (std::isfinite(d) && std::abs(d) <= std::numeric_limits<float>::max()) {
                _values[it.key()] = static_cast<float>(d);
                continue;
            }
        } else if (v.is_string()) {
            _values[it.key()] = v.get<std::string>();
            continue;
        }
        // Reached only by entries that took no continue above: out-of-range numbers, booleans,
        // null, arrays and objects. The other keys are kept.
        damaged = true;
        Log::Warning("settings: " + shown + ": key '" + it.key() + "' holds " +
                     (v.is_number() ? std::string("an out-of-range number") : JsonKindName(v)) +
                     ", which no setting can be; dropped");
    }
    if (damaged) {
        Files::KeepAsideCorrupt(_file);
        // The dropped keys should not come back from the old file on the next start.
        _dirty = _changedSince = true;
    }
}

int SettingsStore::GetInt(const std::string& key, int defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    // A value of another type counts as absent: a stored float 2.0 gives the default, with no
    // conversion.
    if (auto* v = std::get_if<int>(&it->second)) return *v;
    return defaultValue;
}

float SettingsStore::GetFloat(const std::string& key, float defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return defaultValue;
}

std::string SettingsStore::GetString(const std::string& key,
                                     const std::string& defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return defaultValue;
}

void SettingsStore::Set(const std::string& key, Value v) {
    // The file is JSON text, which holds only well-formed UTF-8: such a key or text could never
    // be written, and would cost every other value its save.
    const auto* text = std::get_if<std::string>(&v);
    if (!Utf8::IsValid(key) || (text && !Utf8::IsValid(*text))) {
        Log::Error("settings: " +
                   (Utf8::IsValid(key) ? "the text for '" + key + "'"
                                       : std::string("a key (") + Utf8::Sanitise(key) + ")") +
                   " is not valid UTF-8; not set");
        return;
    }
    auto it = _values.find(key);
    // Setting the same value again causes no write. The type is part of the comparison, so int 1
    // over float 1.0 is a change.
    if (it != _values.end() && it->second == v) return;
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

bool SettingsStore::HasKey(const std::string& key) const {
    return _values.count(key) != 0;
}

void SettingsStore::DeleteKey(const std::string& key) {
    if (_values.erase(key)) _dirty = _changedSince = true;
}

void SettingsStore::DeleteAll() {
    _values.clear();
    // Marked even if the store was already empty, so the next save writes an empty object.
    _dirty = _changedSince = true;
}

bool SettingsStore::Save() {
    // Cleared before the attempt, whatever its outcome. If the write fails _dirty stays set, so an
    // explicit Save() or the destructor can still try again.
    _changedSince = false;
    if (!_dirty) return true;
    // Starts as an object because a default Json is null, which Load would report as damaged when
    // no settings are left.
    Json doc = Json::object();
    for (auto& entry : _values) {
        const std::string& key = entry.first;
        // An int is written as 2 and a float as 2.0, which is how Load tells their types apart
        // again.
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
