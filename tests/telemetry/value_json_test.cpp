// Compact value JSON: the float forms (shortest text that reads back as the same 32-bit value,
// always with a point or an exponent) and standard text escaping, each parsed back.
#include "telemetry/value_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using namespace Orn::GameEventProto;

// Each row is checked two ways: the exact text, and the float that the text reads back to.
TEST(ValueJson, FloatsInTheirShortestRoundTripForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The rows cover both notations and the limits of the type: 2^24 keeps its plain form with
    // ".0" while 1e20 takes an exponent, 1/3 needs eight digits, and 1e-45 and 3.4028235e38 are
    // the smallest and largest positive finite floats.
    const Case cases[] = {
        {12.f, "12.0"},
        {0.f, "0.0"},
        {-0.f, "-0.0"},
        {95.5f, "95.5"},
        {41.25f, "41.25"},
        {0.1f, "0.1"},
        {1.f / 3.f, "0.33333334"},
        {-2.5f, "-2.5"},
        {16777216.f, "16777216.0"},
        {1e20f, "1e+20"},
        {1.5e-7f, "1.5e-07"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {123456.79f, "123456.79"},
    };
    for (const Case& c : cases) {
        std::string out;
        ValueJson::AppendFloat(out, c.value);
        EXPECT_EQ(out, c.text);
        // Reads back as the very same float.
        const float back = static_cast<float>(nlohmann::json::parse(out).get<double>());
        // Compared as bytes because -0.f == 0.f holds, so a lost sign in the "-0.0" row would pass
        // an ordinary comparison.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
    }
}

// JSON has no number form for these values, so they come out in quotes.
TEST(ValueJson, NonFiniteFloatsAreWrittenAsTexts) {
    std::string out;
    ValueJson::AppendFloat(out, std::numeric_limits<float>::quiet_NaN());
    out += ',';
    ValueJson::AppendFloat(out, std::numeric_limits<float>::infinity());
    out += ',';
    ValueJson::AppendFloat(out, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(out, R"("NaN","Infinity","-Infinity")");
}

TEST(ValueJson, TextsUseStandardEscapingAndParseBackExactly) {
    // The embedded-nul text passes its length, 8, since the literal alone would end at the nul.
    const std::string cases[] = {
        "plain",
        "quote \" in",
        "back\\slash",
        "ends in \\",
        "\\\"",
        "tab\tnl\ncr\r",
        std::string("nul\0byte", 8),
        "\x01\x1f",
        "é中😀",
        "",
    };
    for (const std::string& text : cases) {
        std::string out;
        ValueJson::AppendString(out, text);
        EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), text) << out;
        // Without the unsigned cast, UTF-8 bytes such as those of é would be negative where char
        // is signed, and would fail the check.
        for (char c : out) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << out;
    }
    std::string out;
    ValueJson::AppendString(out, std::string("a\"b\\c\b\f\x01", 8));
    EXPECT_EQ(out, R"("a\"b\\c\b\f\u0001")");
}

// The names z, a, m are out of alphabetical order on purpose, so a writer that sorted its members
// would fail.
TEST(ValueJson, ObjectsAreCompactWithMembersInWrittenOrder) {
    JsonObjectWriter w;
    w.Member("z", int32_t{-5})
        .Member("a", true)
        .Member("m", 2.f)
        .Member("big", int64_t{1700000000123})
        .Member("t", "x")
        .Member("n", NullableText(nullptr))
        .Member("v", JsonValue(JsonValue::Map{{"k", JsonValue::List{false, "s", 0.5f, nullptr}}}));
    const std::string text = w.Finish();
    EXPECT_EQ(
        text,
        R"({"z":-5,"a":true,"m":2.0,"big":1700000000123,"t":"x","n":null,"v":{"k":[false,"s",0.5,null]}})");
    EXPECT_EQ(JsonObjectWriter().Finish(), "{}");
}

}  // namespace
