// The compact JSON of event values: members in the order written, integers in decimal, floats in
// the shortest form that reads back as the same value (always with a point or an exponent, so
// twelve is 12.0), texts with standard JSON escaping, a null text as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "telemetry/event.h"

namespace Orn::GameEventProto {

// Any value a generic action may carry: null, bool, integer, float, text, list or map (members
// in insertion order).
struct JsonValue {
    using List = std::vector<JsonValue>;
    using Map = std::vector<std::pair<std::string, JsonValue>>;
    std::variant<std::nullptr_t, bool, int32_t, int64_t, float, double, std::string, List, Map>
        value;

    JsonValue() : value(nullptr) {}
    JsonValue(std::nullptr_t) : value(nullptr) {}
    JsonValue(bool v) : value(v) {}
    JsonValue(int32_t v) : value(v) {}
    JsonValue(int64_t v) : value(v) {}
    JsonValue(float v) : value(v) {}
    JsonValue(double v) : value(v) {}
    JsonValue(const char* v) {
        if (v) value = std::string(v);
    }
    JsonValue(std::string v) : value(std::move(v)) {}
    JsonValue(List v) : value(std::move(v)) {}
    JsonValue(Map v) : value(std::move(v)) {}
};

namespace ValueJson {
void AppendString(std::string& out, std::string_view text);
void AppendFloat(std::string& out, float v);
void AppendDouble(std::string& out, double v);
void Append(std::string& out, const JsonValue& value);
std::string ToJson(const JsonValue& value);
}  // namespace ValueJson

// Writes one JSON object member by member: {"a":1,"b":2.5}.
class JsonObjectWriter {
  public:
    JsonObjectWriter() {
        _out.reserve(256);
        _out.push_back('{');
    }
    JsonObjectWriter& Member(std::string_view key, int32_t v);
    JsonObjectWriter& Member(std::string_view key, int64_t v);
    JsonObjectWriter& Member(std::string_view key, float v);
    JsonObjectWriter& Member(std::string_view key, bool v);
    // Text, or null for a null text.
    JsonObjectWriter& Member(std::string_view key, NullableText v);
    JsonObjectWriter& Member(std::string_view key, const char* v) {
        return Member(key, NullableText(v));
    }
    JsonObjectWriter& Member(std::string_view key, const std::string& v) {
        return Member(key, NullableText(v));
    }
    JsonObjectWriter& Member(std::string_view key, const JsonValue& v);
    // The finished text; the writer is spent.
    std::string Finish() {
        _out.push_back('}');
        return std::move(_out);
    }

  private:
    void Key(std::string_view key);
    std::string _out;
    bool _first = true;
};

}  // namespace Orn::GameEventProto
