// Event construction rules and the hand-written JSON encoder (one buffer, no intermediate tree).
#include "telemetry/event.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "platform/utf8.h"

namespace Orn::GameEventProto {

namespace {

constexpr std::string_view kShouldNotBeNull = "Should not be null";

// Bytes that a JSON string cannot hold as they are (controls, quote, backslash), plus the
// non-ASCII bytes, whose UTF-8 must be checked.
constexpr std::array<bool, 256> MakeSpecial() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return t;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecial();

// True when none of the eight bytes is special: most text is plain ASCII, checked a word at a time.
inline bool PlainWord(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t below20 = (x - ones * 0x20) & ~x & highs;
    const uint64_t q = x ^ (ones * '"');
    const uint64_t quote = (q - ones) & ~q & highs;
    const uint64_t b = x ^ (ones * '\\');
    const uint64_t backslash = (b - ones) & ~b & highs;
    return ((below20 | quote | backslash | (x & highs))) == 0;
}

void AppendEscaped(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0, start = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (PlainWord(word)) {
                i += 8;
                continue;
            }
        }
        const uint8_t c = p[i];
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const int length = platform::Utf8::Sequence(p + i, n - i);
            if (length > 0) {
                i += static_cast<size_t>(length);
                continue;
            }
            out.append(text.data() + start, i - start);
            out.append(platform::Utf8::Replacement);
            i += static_cast<size_t>(-length);
            start = i;
            continue;
        }
        out.append(text.data() + start, i - start);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default: {
                constexpr char hex[] = "0123456789abcdef";
                const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(u, 6);
            }
        }
        start = ++i;
    }
    out.append(text.data() + start, n - start);
}

void AppendName(std::string& out, bool& first, std::string_view name) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    AppendEscaped(out, name);
    out.append("\":", 2);
}

size_t EstimatedSize(const Event& event) {
    size_t size = 2;
    for (const auto& [name, value] : event.GetStringFields())
        size += name.size() + value.size() + 6;
    for (const auto& [name, value] : event.GetBooleanFields()) size += name.size() + 9;
    for (const auto& [name, value] : event.GetLongFields()) size += name.size() + 24;
    return size;
}

[[noreturn]] void Duplicate(std::string_view name) {
    throw std::invalid_argument("Two times the same key: " + std::string(name));
}

}  // namespace

// ---- Event
// ---------------------------------------------------------------------------------------

Event::Event(StringFields stringFields, BooleanFields booleanFields, LongFields longFields)
    : _fields(std::make_shared<const Fields>(
          Fields{std::move(stringFields), std::move(booleanFields), std::move(longFields)})) {
    EnsureValidEvent(*this);
}

void Event::CheckNotNull(const NullableText& text) {
    if (text.IsNull()) throw std::invalid_argument(std::string(kShouldNotBeNull));
}

void Event::EnsureValidEvent(const Event& event) {
    // Text names first, then booleans, then integers: a repeated name is reported where the
    // later kind meets it. Maps here are lists, so a name repeated inside one is refused too.
    const auto& strings = event.GetStringFields();
    const auto& booleans = event.GetBooleanFields();
    const auto& longs = event.GetLongFields();
    const size_t total = strings.size() + booleans.size() + longs.size();
    if (total <= 32) {
        // Events have a handful of fields: comparing names beats hashing them.
        std::array<std::string_view, 32> seen;
        size_t n = 0;
        auto check = [&](std::string_view name) {
            for (size_t i = 0; i < n; ++i)
                if (seen[i] == name) Duplicate(name);
            seen[n++] = name;
        };
        for (const auto& field : strings) check(field.first);
        for (const auto& field : booleans) check(field.first);
        for (const auto& field : longs) check(field.first);
        return;
    }
    std::unordered_set<std::string_view> names;
    names.reserve(total);
    for (const auto& field : strings)
        if (!names.insert(field.first).second) Duplicate(field.first);
    for (const auto& field : booleans)
        if (!names.insert(field.first).second) Duplicate(field.first);
    for (const auto& field : longs)
        if (!names.insert(field.first).second) Duplicate(field.first);
}

bool operator==(const Event& a, const Event& b) {
    return a._fields == b._fields ||
           (a.GetStringFields() == b.GetStringFields() &&
            a.GetBooleanFields() == b.GetBooleanFields() && a.GetLongFields() == b.GetLongFields());
}

std::string Event::EscapeQuote(std::string_view input) {
    std::string out;
    out.reserve(input.size() + 8);
    size_t start = 0;
    for (size_t i = input.find('"'); i != std::string_view::npos; i = input.find('"', i + 1)) {
        if (i > 0 && input[i - 1] == '\\') continue;
        out.append(input.substr(start, i - start));
        out.append("\\\"");
        start = i + 1;
    }
    out.append(input.substr(start));
    return out;
}

void Event::AppendJson(std::string& out, const Event& event) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, value] : event.GetStringFields()) {
        AppendName(out, first, name);
        out.push_back('"');
        AppendEscaped(out, value);
        out.push_back('"');
    }
    for (const auto& [name, value] : event.GetBooleanFields()) {
        AppendName(out, first, name);
        if (value) {
            out.append("true", 4);
        } else {
            out.append("false", 5);
        }
    }
    for (const auto& [name, value] : event.GetLongFields()) {
        AppendName(out, first, name);
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        out.append(digits, static_cast<size_t>(result.ptr - digits));
    }
    out.push_back('}');
}

std::string Event::ToJson(const Event& event) {
    std::string out;
    out.reserve(EstimatedSize(event));
    AppendJson(out, event);
    return out;
}

std::string Event::ToJson(std::span<const Event> events) {
    size_t size = 13 + events.size();
    for (const auto& event : events) size += EstimatedSize(event);
    std::string out;
    out.reserve(size);
    out.append("{\"events\":[");
    for (size_t i = 0; i < events.size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendJson(out, events[i]);
    }
    out.append("]}");
    return out;
}

// ---- Event::Builder
// ------------------------------------------------------------------------------

Event::Builder::Builder(NullableText eventType, NullableText eventValue) {
    CheckNotNull(eventType);
    CheckNotNull(eventValue);
    Put("event_type", eventType);
    Put("value", eventValue);
}

std::string Event::Builder::CheckedNewKey(NullableText fieldName) const {
    CheckNotNull(fieldName);
    const std::string_view name = fieldName.View();
    if (std::find(_keys.begin(), _keys.end(), name) != _keys.end())
        throw std::invalid_argument("Key already put: " + std::string(name));
    return std::string(name);
}

Event::Builder& Event::Builder::Put(NullableText fieldName, NullableText fieldValue) {
    CheckNotNull(fieldName);
    CheckNotNull(fieldValue);
    std::string name = CheckedNewKey(fieldName);
    _keys.push_back(name);
    _stringFields.emplace_back(std::move(name), std::string(fieldValue.View()));
    return *this;
}

Event::Builder& Event::Builder::PutBoolean(NullableText fieldName, bool fieldValue) {
    std::string name = CheckedNewKey(fieldName);
    _keys.push_back(name);
    _booleanFields.emplace_back(std::move(name), fieldValue);
    return *this;
}

Event::Builder& Event::Builder::PutLong(NullableText fieldName, int64_t fieldValue) {
    std::string name = CheckedNewKey(fieldName);
    _keys.push_back(name);
    _longFields.emplace_back(std::move(name), fieldValue);
    return *this;
}

Event Event::Builder::Build() const {
    return Event(_stringFields, _booleanFields, _longFields);
}

}  // namespace Orn::GameEventProto
