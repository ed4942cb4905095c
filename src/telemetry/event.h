// A telemetry event: an immutable record of text, boolean and 64-bit integer fields in put order,
// built with Event::Builder and turned into the JSON text that the sender posts.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Orn::GameEventProto {

// A text argument that callers may give as null (a null `const char*` or nullptr), which the
// builder refuses with "Should not be null".
class NullableText {
  public:
    NullableText(std::nullptr_t) noexcept {}
    NullableText(const char* text) noexcept : _null(text == nullptr) {
        if (text) _text = text;
    }
    NullableText(std::string_view text) noexcept : _text(text), _null(false) {}
    NullableText(const std::string& text) noexcept : _text(text), _null(false) {}

    bool IsNull() const { return _null; }
    std::string_view View() const { return _text; }

  private:
    std::string_view _text;
    bool _null = true;
};

class Event {
  public:
    class Builder;

    // Each map in put order; a name occurs in at most one of the three.
    using StringFields = std::vector<std::pair<std::string, std::string>>;
    using BooleanFields = std::vector<std::pair<std::string, bool>>;
    using LongFields = std::vector<std::pair<std::string, int64_t>>;

    const StringFields& GetStringFields() const { return _fields->stringFields; }
    const BooleanFields& GetBooleanFields() const { return _fields->booleanFields; }
    const LongFields& GetLongFields() const { return _fields->longFields; }

    // {"events":[E1,E2,...]}: the batch text. Names and values are escaped the standard JSON way,
    // so the text always parses back to exactly the fields (ill-formed UTF-8 becomes U+FFFD).
    static std::string ToJson(std::span<const Event> events);
    // Puts a backslash before every double quote that is not already preceded by one in `input`;
    // nothing else changes.
    static std::string EscapeQuote(std::string_view input);

    // Field-by-field equality (copies of one event share their fields).
    friend bool operator==(const Event& a, const Event& b);

  private:
    struct Fields {
        StringFields stringFields;
        BooleanFields booleanFields;
        LongFields longFields;
    };

    // Takes the maps as they are and checks them (EnsureValidEvent).
    Event(StringFields stringFields, BooleanFields booleanFields, LongFields longFields);

    static std::string ToJson(const Event& event);
    static void EnsureValidEvent(const Event& event);
    // Throws "Should not be null" for a null text.
    static void CheckNotNull(const NullableText& text);

    // Shared and never changed, so copying an event is cheap and copies cannot diverge.
    std::shared_ptr<const Fields> _fields;

    friend class EventListFormat;  // rebuilds stored events through the checking constructor
};

class Event::Builder {
  public:
    // Puts the text fields "event_type" and "value", in that order.
    Builder(NullableText eventType, NullableText eventValue);

    // Each Put refuses a name given before, of whatever kind ("Key already put: " + name), and
    // leaves the builder unchanged when it refuses.
    Builder& Put(NullableText fieldName, NullableText fieldValue);
    template <std::same_as<bool> B>
    Builder& Put(NullableText fieldName, B fieldValue) {
        return PutBoolean(fieldName, fieldValue);
    }
    template <std::integral I>
    requires(!std::same_as<I, bool> &&
             (std::is_signed_v<I> ||
              sizeof(I) < sizeof(int64_t))) Builder& Put(NullableText fieldName, I fieldValue) {
        return PutLong(fieldName, static_cast<int64_t>(fieldValue));
    }

    // An event from copies of the maps; the builder stays usable.
    Event Build() const;

  private:
    Builder& PutBoolean(NullableText fieldName, bool fieldValue);
    Builder& PutLong(NullableText fieldName, int64_t fieldValue);
    std::string CheckedNewKey(NullableText fieldName) const;

    std::vector<std::string> _keys;
    StringFields _stringFields;
    BooleanFields _booleanFields;
    LongFields _longFields;
};

}  // namespace Orn::GameEventProto
