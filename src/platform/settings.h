// Persistent key-value settings (the player's progress and preferences): one JSON file in the
// data folder, loaded on first use and written whole and atomically when flushed, and at the end
// of every frame in which something changed, so a value set now survives a crash.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "platform/loop.h"

namespace platform {

// The store behind Settings, one per engine. A damaged file is kept aside as NAME.corrupt and
// the store starts from what could be read: nothing when the file is not JSON, not an object or
// not a regular file; otherwise every key that holds a setting within the limits below. A file
// beyond those limits counts as damaged too, so what is rewritten on each change stays small.
class SettingsStore : public EngineService {
  public:
    static constexpr const char* kFileName = "settings.json";
    // Keys a file holds. From a file with more, only the first kMaxKeys / 2 are written back;
    // the others stay readable and are written again once read or set.
    static constexpr size_t kMaxKeys = 256;
    static constexpr size_t kMaxKeyBytes = 128;    // a longer key is dropped or refused
    static constexpr size_t kMaxTextBytes = 1024;  // a longer text is dropped or refused

    // Reads Files::PersistentDataPath()/settings.json.
    SettingsStore();
    explicit SettingsStore(std::filesystem::path file);
    ~SettingsStore() override;  // writes unsaved changes

    // Reading a key held past kMaxKeys makes it one of the keys written back.
    int GetInt(const std::string& key, int defaultValue);
    float GetFloat(const std::string& key, float defaultValue);
    std::string GetString(const std::string& key, const std::string& defaultValue);
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    // A key or text that is not well-formed UTF-8, or longer than its limit, is refused (an
    // error is logged, nothing set): the file could not hold it.
    void SetString(const std::string& key, const std::string& value);
    bool HasKey(const std::string& key);
    void DeleteKey(const std::string& key);
    void DeleteAll();
    // Writes now when something is unsaved; false when the write failed. Never throws.
    bool Save();

    const std::filesystem::path& file() const { return _file; }
    bool dirty() const { return _dirty; }

    void OnEndOfFrame() override;

  private:
    using Value = std::variant<int, float, std::string>;
    void Load();
    const Value* Find(const std::string& key);  // null when absent
    void Set(const std::string& key, Value v);

    std::filesystem::path _file;
    std::map<std::string, Value> _values;    // what the file holds
    std::map<std::string, Value> _overflow;  // read past kMaxKeys: not written unless used
    bool _dirty = false;         // changes not on disk yet
    bool _changedSince = false;  // changes since the last write attempt
};

// The current engine's settings. Without an engine each call reads the file and writes any
// change back at once.
class Settings {
  public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Flushes unsaved changes to the file now.
    static bool Save();
};

}  // namespace platform
