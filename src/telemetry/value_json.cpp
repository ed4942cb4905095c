// Compact JSON of values, written the way the publisher's JSON serialiser writes them.
#include "telemetry/value_json.h"

#include <charconv>
#include <cmath>

namespace Orn::GameEventProto {
namespace ValueJson {
namespace {

// Appends JSON text to a caller's string, with no spaces or line breaks between tokens. Append
// picks the form from the type a JsonValue holds and calls itself for list items and map members,
// while JsonObjectWriter builds one object member by member through the same helpers. Output is
// only ever added at the end, so the calls must come in the order the text is to have.
template <class F>
void AppendReal(std::string& out, F v) {
    // No JSON number stands for these; the serialiser writes them as texts.
    if (std::isnan(v)) {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    char buf[64];
    // Without a format, to_chars gives the shortest text that reads back as the same value.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    const std::string_view text(buf, static_cast<size_t>(end - buf));
    out += text;
    // A whole number gets ".0" so that it still reads as a real: 12 gives "12", then "12.0". Text
    // such as "1e+20" already has an exponent and stays as it is.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

// Copies unescaped stretches in one go, with runStart marking the first byte not yet written. For
// a"b the quote at 1 flushes "a", runStart becomes 2, and the last append adds "b".
void AppendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so bytes from 0x80 up compare above 0x20 and UTF-8 text passes through
        // unchanged.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    // When the last character was escaped, runStart equals the size and this adds nothing.
    out.append(text, runStart, text.size() - runStart);
    out.push_back('"');
}

// Kept apart from the double form because the shortest text depends on the type: 0.1f gives 0.1,
// but widened to double it would give 0.10000000149011612.
void AppendFloat(std::string& out, float v) {
    AppendReal(out, v);
}
void AppendDouble(std::string& out, double v) {
    AppendReal(out, v);
}

// Each alternative is chosen at compile time; the last branch takes the one type left, Map.
void Append(std::string& out, const JsonValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
                // The longest 64-bit integer takes 20 characters with its sign, so the conversion
                // cannot run out of room.
                char buf[24];
                auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
                (void)ec;
                out.append(buf, end);
            } else if constexpr (std::is_same_v<T, float>) {
                AppendFloat(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                AppendDouble(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                AppendString(out, v);
            } else if constexpr (std::is_same_v<T, JsonValue::List>) {
                out.push_back('[');
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) out.push_back(',');
                    Append(out, v[i]);
                }
                out.push_back(']');
            } else {
                out.push_back('{');
                // Members keep their stored order and keys are not compared, so a key held twice
                // is written twice.
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) out.push_back(',');
                    AppendString(out, v[i].first);
                    out.push_back(':');
                    Append(out, v[i].second);
                }
                out.push_back('}');
            }
        },
        value.value);
}

std::string ToJson(const JsonValue& value) {
    std::string out;
    Append(out, value);
    return out;
}

}  // namespace ValueJson

// Must come right before the member's value. The comma goes in front of every member but the
// first, so Finish has no trailing one to remove.
void JsonObjectWriter::Key(std::string_view key) {
    if (!_first) _out.push_back(',');
    _first = false;
    ValueJson::AppendString(_out, key);
    _out.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, int32_t v) {
    // The cast selects the int64_t overload; without it this would call itself.
    return Member(key, static_cast<int64_t>(v));
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, int64_t v) {
    Key(key);
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    _out.append(buf, end);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, float v) {
    Key(key);
    ValueJson::AppendFloat(_out, v);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, bool v) {
    Key(key);
    _out += v ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, NullableText v) {
    Key(key);
    // A null text becomes the bare word null, while an empty one becomes a pair of quotes.
    if (v.IsNull())
        _out += "null";
    else
        ValueJson::AppendString(_out, v.View());
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, const JsonValue& v) {
    Key(key);
    ValueJson::Append(_out, v);
    return *this;
}

}  // namespace Orn::GameEventProto
