// Event construction rules and the hand-written JSON encoder (one buffer, no intermediate tree).
#include "telemetry/event.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The high bit of each special byte among eight, lowest first: the lowest set bit always marks a
// truly special byte (the borrow tricks can only flag bytes above one), so it finds the first.
inline uint64_t SpecialMask(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t below20 = (x - ones * 0x20) & ~x & highs;
    const uint64_t q = x ^ (ones * '"');
    const uint64_t quote = (q - ones) & ~q & highs;
    const uint64_t b = x ^ (ones * '\\');
    const uint64_t backslash = (b - ones) & ~b & highs;
    return below20 | quote | backslash | (x & highs);
}

// A growing text buffer written through a raw pointer: each write asks for the room it needs at
// most, so the common case is a bounds check and a copy.
class JsonBuffer {
  public:
    explicit JsonBuffer(size_t reserve) {
        _text.resize(std::max<size_t>(reserve, 64));
        _p = _text.data();
        _end = _p + _text.size();
    }
    // At least `n` writable bytes at the returned position.
    char* Room(size_t n) {
        if (static_cast<size_t>(_end - _p) < n) Grow(n);
        return _p;
    }
    void Commit(char* p) { _p = p; }
    void Put(std::string_view literal) {
        char* p = Room(literal.size());
        std::memcpy(p, literal.data(), literal.size());
        _p = p + literal.size();
    }
    std::string Take() {
        _text.resize(static_cast<size_t>(_p - _text.data()));
        return std::move(_text);
    }

  private:
    void Grow(size_t n) {
        const size_t used = static_cast<size_t>(_p - _text.data());
        _text.resize(std::max(_text.size() * 2, used + n));
        _p = _text.data() + used;
        _end = _text.data() + _text.size();
    }
    std::string _text;
    char* _p;
    char* _end;
};

// `text` between double quotes, escaped the standard JSON way.
void PutQuoted(JsonBuffer& out, std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    char* o = out.Room(n + 2);
    *o++ = '"';
    // Room is kept for the rest of the input plus the closing quote, so whole words may be copied.
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            std::memcpy(o, &word, 8);
            const uint64_t mask = SpecialMask(word);
            if (mask == 0) {
                o += 8;
                i += 8;
                continue;
            }
            const size_t plain = static_cast<size_t>(std::countr_zero(mask)) / 8;
            o += plain;
            i += plain;
        }
        const uint8_t c = p[i];
        if (!kSpecial[c]) {
            *o++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const int length = platform::Utf8::Sequence(p + i, n - i);
            if (length > 0) {
                std::memcpy(o, p + i, static_cast<size_t>(length));
                o += length;
                i += static_cast<size_t>(length);
                continue;
            }
            out.Commit(o);
            o = out.Room(platform::Utf8::Replacement.size() + (n - i) + 1);
            std::memcpy(o, platform::Utf8::Replacement.data(), platform::Utf8::Replacement.size());
            o += platform::Utf8::Replacement.size();
            i += static_cast<size_t>(-length);
            continue;
        }
        // An escape takes up to six bytes for one: ask for room for it and the rest.
        out.Commit(o);
        o = out.Room(6 + (n - i) + 1);
        *o++ = '\\';
        switch (c) {
            case '"':
                *o++ = '"';
                break;
            case '\\':
                *o++ = '\\';
                break;
            case '\b':
                *o++ = 'b';
                break;
            case '\f':
                *o++ = 'f';
                break;
            case '\n':
                *o++ = 'n';
                break;
            case '\r':
                *o++ = 'r';
                break;
            case '\t':
                *o++ = 't';
                break;
            default: {
                constexpr char hex[] = "0123456789abcdef";
                const char u[5] = {'u', '0', '0', hex[c >> 4], hex[c & 15]};
                std::memcpy(o, u, 5);
                o += 5;
            }
        }
        ++i;
    }
    *o++ = '"';
    out.Commit(o);
}

size_t EstimatedSize(const Event& event) {
    size_t size = 2;
    for (const auto& [name, value] : event.GetStringFields())
        size += name.size() + value.size() + 6;
    for (const auto& [name, value] : event.GetBooleanFields()) size += name.size() + 9;
    for (const auto& [name, value] : event.GetLongFields()) size += name.size() + 24;
    return size;
}

void AppendJson(JsonBuffer& out, const Event& event) {
    out.Put("{");
    bool first = true;
    auto name = [&](std::string_view text) {
        if (!first) out.Put(",");
        first = false;
        PutQuoted(out, text);
        out.Put(":");
    };
    for (const auto& [key, value] : event.GetStringFields()) {
        name(key);
        PutQuoted(out, value);
    }
    for (const auto& [key, value] : event.GetBooleanFields()) {
        name(key);
        out.Put(value ? std::string_view("true") : std::string_view("false"));
    }
    for (const auto& [key, value] : event.GetLongFields()) {
        name(key);
        char* p = out.Room(20);
        out.Commit(std::to_chars(p, p + 20, value).ptr);
    }
    out.Put("}");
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

std::string Event::ToJson(const Event& event) {
    JsonBuffer out(EstimatedSize(event));
    AppendJson(out, event);
    return out.Take();
}

std::string Event::ToJson(std::span<const Event> events) {
    size_t size = 13 + events.size();
    for (const auto& event : events) size += EstimatedSize(event);
    JsonBuffer out(size);
    out.Put("{\"events\":[");
    for (size_t i = 0; i < events.size(); ++i) {
        if (i > 0) out.Put(",");
        AppendJson(out, events[i]);
    }
    out.Put("]}");
    return out.Take();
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
