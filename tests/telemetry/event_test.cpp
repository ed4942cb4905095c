// Event records: the builder's rules and messages, and the JSON text of events and batches, which
// must match the documented bytes and always parse back to exactly the fields.
#include "telemetry/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/utf8.h"

namespace Orn::GameEventProto {
namespace {

using nlohmann::ordered_json;

// Serialises one event through the batch overload, so the result includes the surrounding "events"
// array.
std::string Single(const Event& event) {
    return Event::ToJson(std::vector<Event>{event});
}

// The event part of a one-event batch.
std::string EventText(const Event& event) {
    // The batch opens with {"events":[ which is 11 characters, and closes with ]} which is 2.
    // Dropping 11 in front and 13 in total leaves the event's own object.
    const std::string batch = Single(event);
    return batch.substr(11, batch.size() - 13);
}

// Runs f and returns the message of the std::invalid_argument it throws, or "no error". An
// exception of another type escapes and fails the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

TEST(EventJson, WorkedExampleMatchesByteForByte) {
    // The vendor id is put last but written before the boolean and the integer, since text fields
    // come first. The value is itself JSON, carried as a string, so its inner quotes are escaped.
    const Event event =
        Event::Builder("critical_framerate", R"({"levelId":3,"level_time":12.5,"fps":24})")
            .Put("online", true)
            .Put("local_ts_millis", int64_t{1700000000123})
            .Put("vendor_id", "android-vendor-id")
            .Build();
    const std::string expected =
        R"({"event_type":"critical_framerate","value":"{\"levelId\":3,\"level_time\":12.5,\"fps\":24}","vendor_id":"android-vendor-id","online":true,"local_ts_millis":1700000000123})";
    EXPECT_EQ(EventText(event), expected);
    EXPECT_EQ(Single(event), "{\"events\":[" + expected + "]}");
}

TEST(EventJson, BatchesJoinEventsWithSingleCommas) {
    EXPECT_EQ(Event::ToJson(std::vector<Event>{}), R"({"events":[]})");
    // Event a is used at both ends of the batch, which shows that serialising leaves it usable. In
    // b the integer is put before the boolean, yet "f" is written before "n".
    const Event a = Event::Builder("a", "1").Build();
    const Event b = Event::Builder("b", "2").Put("n", -5).Put("f", false).Build();
    EXPECT_EQ(Event::ToJson(std::vector<Event>{a, b, a}),
              R"({"events":[{"event_type":"a","value":"1"},)"
              R"({"event_type":"b","value":"2","f":false,"n":-5},)"
              R"({"event_type":"a","value":"1"}]})");
}

TEST(EventJson, FieldsAreGroupedByKindInPutOrder) {
    // The kinds are interleaved on purpose. The output has texts first, then booleans, then
    // integers, and the put order survives only inside each group. INT64_MIN is included because
    // its magnitude has no positive int64 counterpart, so negating it before printing would
    // overflow.
    const Event event = Event::Builder("t", "v")
                            .Put("late_long", 7)
                            .Put("flag", false)
                            .Put("text_after_bool", "x")
                            .Put("minus", -5)
                            .Put("zero", 0)
                            .Put("min", INT64_MIN)
                            .Build();
    EXPECT_EQ(EventText(event),
              R"({"event_type":"t","value":"v","text_after_bool":"x","flag":false,)"
              R"("late_long":7,"minus":-5,"zero":0,"min":-9223372036854775808})");
}

struct EscapeCase {
    // Becomes the test's name, so it must be unique and made of letters, digits or underscores.
    const char* name;
    std::string value;
    // The text between the value's quotes; for values with no backslash or control character it
    // is also what the quote-escaping rule gives.
    std::string json;
};

class EventEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EventEscaping, ValuesAndNamesParseBackExactly) {
    const EscapeCase& c = GetParam();
    // The same text serves as value and as field name, so names are checked for escaping too. The
    // "#name" suffix keeps the name distinct from the two built-in fields and non-empty when the
    // value is empty.
    const Event event = Event::Builder("t", c.value).Put(c.value + "#name", c.value).Build();
    const std::string text = EventText(event);
    // The quotes around the expected text make the match cover the whole value and not just part
    // of it.
    EXPECT_NE(text.find("\"value\":\"" + c.json + "\""), std::string::npos) << text;

    const ordered_json parsed = ordered_json::parse(text);  // throws on invalid JSON
    // Three members: event_type, value and the added field. A quote left unescaped would break the
    // parse or change this count.
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed.at("value").get<std::string>(), c.value);
    EXPECT_EQ(parsed.at(c.value + "#name").get<std::string>(), c.value);
    EXPECT_EQ(parsed.at("event_type").get<std::string>(), "t");

    // The encoder and EscapeQuote agree only on texts without backslashes or control characters.
    // For a text ending in one backslash the encoder writes two, while EscapeQuote leaves the one.
    const bool plain = c.value.find('\\') == std::string::npos &&
                       std::none_of(c.value.begin(), c.value.end(),
                                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
    if (plain) {
        EXPECT_EQ(c.json, Event::EscapeQuote(c.value));
    }
}

// The control-character case passes a length because its first byte is zero. In the long case the
// quote sits at index 1000, a multiple of eight. In the last case it sits at index 7, the end of
// the first eight bytes, with the backslash at index 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventEscaping,
    ::testing::Values(
        EscapeCase{"Empty", "", ""}, EscapeCase{"QuoteBetweenLetters", "a\"b", "a\\\"b"},
        EscapeCase{"TwoQuotes", "\"\"", "\\\"\\\""},
        EscapeCase{"JsonValue", R"({"levelId":3})", R"({\"levelId\":3})"},
        EscapeCase{"EscapedQuote", "a\\\"b", "a\\\\\\\"b"},
        EscapeCase{"EndsWithBackslash", "abc\\", "abc\\\\"},
        EscapeCase{"OnlyBackslashes", "\\\\", "\\\\\\\\"},
        EscapeCase{"ShortControls", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        EscapeCase{"OtherControls", std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        EscapeCase{"DeleteIsPlain", "\x7f", "\x7f"}, EscapeCase{"NonAscii", "é中😀", "é中😀"},
        EscapeCase{"LongPlainText", std::string(1000, 'a') + "\"" + std::string(7, 'b'),
                   std::string(1000, 'a') + "\\\"" + std::string(7, 'b')},
        EscapeCase{"MixedAtWordEdges", "1234567\"890123\\456\n", "1234567\\\"890123\\\\456\\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventJson, IllFormedUtf8BecomesReplacementCharacters) {
    // FF can't start a character and becomes one replacement. C3 needs a continuation byte but
    // meets "(", so it is replaced and the bracket kept. E2 82 is a three-byte character cut
    // short, and the two bytes together give one replacement.
    const std::string bad = "ok\xFF\xC3(\xE2\x82";
    const Event event = Event::Builder("t", bad).Build();
    const ordered_json parsed = ordered_json::parse(EventText(event));
    EXPECT_EQ(parsed.at("value").get<std::string>(), "ok\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD");
}

TEST(EventJson, ManyEventsParseBackToTheirFields) {
    std::vector<Event> events;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        // Lengths run from 0 to 36 and the bytes stay in 0 to 127, so control characters, quotes
        // and backslashes appear but the text is valid UTF-8 and must come back unchanged.
        for (int j = 0; j < i % 37; ++j) text.push_back(static_cast<char>((i * 31 + j * 7) % 128));
        // The integer is multiplied in 64 bits and stays far inside the range, reaching about
        // -2.5e14 at i = 199. The backslash appended to "s" lands right before the closing quote,
        // where a missing escape would swallow that quote.
        events.push_back(Event::Builder("type" + std::to_string(i), text)
                             .Put("n", int64_t{i} * -1234567891011)
                             .Put("b", i % 2 == 0)
                             .Put("s", text + "\\")
                             .Build());
    }
    const ordered_json batch = ordered_json::parse(Event::ToJson(events));
    ASSERT_EQ(batch.at("events").size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& e = batch["events"][i];
        const auto& fields = events[i];
        // Five members: event_type, value, s, b and n. The loops below look up the event's fields
        // by name, so this count is what catches an extra member in the JSON.
        ASSERT_EQ(e.size(), 5u);
        for (const auto& [name, value] : fields.GetStringFields()) EXPECT_EQ(e.at(name), value);
        for (const auto& [name, value] : fields.GetBooleanFields()) EXPECT_EQ(e.at(name), value);
        for (const auto& [name, value] : fields.GetLongFields()) EXPECT_EQ(e.at(name), value);
    }
}

TEST(EventJson, RandomTextsParseBackExactly) {
    // Special bytes at every position relative to the encoder's eight-byte steps, mixed with
    // multi-byte characters and ill-formed bytes (which read back as U+FFFD).
    const std::string_view pieces[] = {"a",    "bcdefgh", "\"",       "\\",      "\n",
                                       "\x01", "\x1f",    "\x7f",     "é",       "中",
                                       "😀",    "\xFF",    "\xE2\x82", "\xC0\xAF"};
    // A fixed seed gives the same texts on each run, so a failing index can be reproduced.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The assignment's value
    // is the new state, returned as the random number.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<Event> events;
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const uint32_t length = next() % 24;
        // The shift drops the low bits, which repeat with short periods in a generator of this
        // kind, before the piece is chosen.
        for (uint32_t j = 0; j < length; ++j) text += pieces[(next() >> 8) % std::size(pieces)];
        events.push_back(Event::Builder("t", text).Build());
    }
    const ordered_json batch = ordered_json::parse(Event::ToJson(events));
    // Index 1 is the "value" field, after event_type. The expected text goes through Sanitise
    // because ill-formed bytes are replaced in the JSON, so the raw text would not compare equal.
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(batch["events"][i].at("value").get<std::string>(),
                  platform::Utf8::Sanitise(events[i].GetStringFields()[1].second))
            << i;
}

// EscapeQuote is a narrower rule than JSON escaping and no substitute for it: it adds a backslash
// only to a quote whose previous input character isn't one. Control characters and lone
// backslashes pass through, which a JSON string would not allow.
TEST(EventEscapeQuote, KeepsItsOwnContract) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b", "a\\\"b"},      // a quote between letters gets a backslash
        {"a\\\"b", "a\\\"b"},    // already preceded by a backslash: unchanged
        {"\"\"", "\\\"\\\""},    // each quote judged by the input's previous character
        {"abc\\", "abc\\"},      // a final backslash stays
        {"\\\"\"", "\\\"\\\""},  // the second quote follows a quote, not a backslash
        {"\n\t\\n", "\n\t\\n"},  // nothing else changes
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Event::EscapeQuote(in), out) << in;
}

// ---- the builder
// ---------------------------------------------------------------------------------

TEST(EventBuilder, RefusesRepeatedNamesOfAnyKind) {
    // The constructor itself takes the names event_type and value, so a caller can't put either of
    // them again, whatever the kind.
    EXPECT_EQ(ErrorOf([] { Event::Builder("t", "v").Put("value", true); }),
              "Key already put: value");
    EXPECT_EQ(ErrorOf([] { Event::Builder("t", "v").Put("event_type", "x"); }),
              "Key already put: event_type");
    EXPECT_EQ(ErrorOf([] { Event::Builder("t", "v").Put("k", 1).Put("k", 2); }),
              "Key already put: k");
    // Names are shared across the kinds, although each kind has its own field list. All of them
    // end up as members of one JSON object, where a repeated name would be ambiguous.
    EXPECT_EQ(ErrorOf([] { Event::Builder("t", "v").Put("k", 1).Put("k", "text"); }),
              "Key already put: k");
    EXPECT_EQ(ErrorOf([] { Event::Builder("t", "v").Put("k", false).Put("k", 3); }),
              "Key already put: k");
}

TEST(EventBuilder, RefusesNulls) {
    // A typed pointer makes the calls below pass a null text, as a caller with a missing string
    // would.
    const char* null = nullptr;
    // The constructor checks both of its arguments, so the refusal comes before any Put or Build.
    EXPECT_EQ(ErrorOf([&] { Event::Builder(null, "v"); }), "Should not be null");
    EXPECT_EQ(ErrorOf([&] { Event::Builder("t", nullptr); }), "Should not be null");
    EXPECT_EQ(ErrorOf([&] { Event::Builder("t", "v").Put(null, "x"); }), "Should not be null");
    EXPECT_EQ(ErrorOf([&] { Event::Builder("t", "v").Put("k", null); }), "Should not be null");
    EXPECT_EQ(ErrorOf([&] { Event::Builder("t", "v").Put(null, true); }), "Should not be null");
    EXPECT_EQ(ErrorOf([&] { Event::Builder("t", "v").Put(nullptr, 5); }), "Should not be null");
}

TEST(EventBuilder, RefusedPutLeavesTheBuilderUnchanged) {
    Event::Builder builder("t", "v");
    builder.Put("k", 1);
    // Snapshot to compare with after the refused calls. They cover a repeated name with a text, a
    // repeated name with a boolean, and a new name with a null value.
    const Event before = builder.Build();
    EXPECT_THROW(builder.Put("k", "again"), std::invalid_argument);
    EXPECT_THROW(builder.Put("k", true), std::invalid_argument);
    EXPECT_THROW(builder.Put("x", static_cast<const char*>(nullptr)), std::invalid_argument);
    // Holds only if Put makes its checks before it changes anything.
    EXPECT_EQ(builder.Build(), before);
    builder.Put("x", "now");  // the refused name "x" was not taken
    EXPECT_EQ(builder.Build().GetStringFields().back().first, "x");
}

TEST(EventBuilder, BuiltEventsDoNotChangeWhenTheBuilderGoesOn) {
    Event::Builder builder("t", "v");
    // Build doesn't use up the builder: it can be called again after more fields are put, and the
    // earlier event keeps what it had, here just type and value.
    const Event first = builder.Build();
    builder.Put("more", "fields").Put("n", 3);
    const Event second = builder.Build();
    EXPECT_EQ(first.GetStringFields().size(), 2u);
    EXPECT_TRUE(first.GetLongFields().empty());
    EXPECT_EQ(second.GetStringFields().size(), 3u);
    // Equality compares contents, so events from the same builder differ once a field is added
    // between the two builds.
    EXPECT_NE(first, second);
    const Event copy = second;
    EXPECT_EQ(copy, second);
    EXPECT_EQ(&copy.GetStringFields(), &second.GetStringFields());  // shared, never copied
}

TEST(EventBuilder, EveryEventStartsWithTypeAndValue) {
    const Event event = Event::Builder("kind", "payload").Put("a", "b").Build();
    // Fatal, because the lines below index the first two entries.
    ASSERT_GE(event.GetStringFields().size(), 2u);
    EXPECT_EQ(event.GetStringFields()[0],
              (std::pair<std::string, std::string>{"event_type", "kind"}));
    EXPECT_EQ(event.GetStringFields()[1],
              (std::pair<std::string, std::string>{"value", "payload"}));
}

}  // namespace
}  // namespace Orn::GameEventProto
