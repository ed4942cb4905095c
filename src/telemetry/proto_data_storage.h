// Where the statistics store's lifetime counters are kept between runs, and typed access to the
// statistics map.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "telemetry/statistics_map_format.h"

namespace Orn::GameEventProto {

class ProtoDataStorage {
  public:
    virtual ~ProtoDataStorage() = default;
    // A copy of the last saved map.
    virtual StatisticsMap GetSavedDatas() const = 0;
    // Keeps a copy of `map` and has it written.
    virtual void SaveDatas(const StatisticsMap& map) = 0;
};

// A statistics value read as another type than the one it holds.
class InvalidCastError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace Statistics {

inline const StatisticsValue* Find(const StatisticsMap& map, std::string_view key) {
    for (const auto& [k, v] : map)
        if (k == key) return &v;
    return nullptr;
}

inline const char* TypeName(const StatisticsValue& v) {
    return std::holds_alternative<int32_t>(v) ? "Int32" : "Single";
}

// The value under `key` as T (int32_t or float); none when absent; InvalidCastError when the
// key holds the other type.
template <class T>
std::optional<T> Get(const StatisticsMap& map, std::string_view key) {
    const StatisticsValue* v = Find(map, key);
    if (!v) return std::nullopt;
    if (const T* t = std::get_if<T>(v)) return *t;
    throw InvalidCastError("Specified cast is not valid: \"" + std::string(key) + "\" holds " +
                           TypeName(*v) + ", read as " +
                           (std::is_same_v<T, int32_t> ? "Int32" : "Single"));
}

// Replaces the value in place, or appends the key (insertion order is the file's order).
inline void Set(StatisticsMap& map, std::string_view key, StatisticsValue value) {
    for (auto& [k, v] : map)
        if (k == key) {
            v = value;
            return;
        }
    map.emplace_back(std::string(key), value);
}

}  // namespace Statistics
}  // namespace Orn::GameEventProto
