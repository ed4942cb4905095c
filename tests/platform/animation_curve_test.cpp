// AnimationCurve: evaluation against values worked out by hand from the Hermite basis, the
// helpers, and the two authored forms with their errors.
#include "platform/animation_curve.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

// Checks AnimationCurve in three ways: a table of hand-worked points run through one parameterised
// test, the factory and key-editing calls, and reading from JSON. A Keyframe lists time, value,
// in-tangent and out-tangent; each row gives the keys, a time and the value expected there. The
// test that reads both authored forms rebuilds a curve from the table, so one worked value serves
// both.
struct CurveCase {
    const char* name;
    std::vector<Keyframe> keys;
    float time;
    float expected;
};

// h00 = 2s³−3s²+1, h10 = s³−2s²+s, h01 = −2s³+3s², h11 = s³−s²; tangents times the interval.
const CurveCase kCases[] = {
    {"no keys", {}, 0.3f, 0.f},
    {"one key before", {{2, 5, 1, 1}}, -10.f, 5.f},
    {"one key after", {{2, 5, 1, 1}}, 10.f, 5.f},
    {"flat tangents, middle", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 0.5f, 0.5f},
    // s = 0.25: h01 = 3/16 − 2/64 = 0.15625
    {"flat tangents, quarter", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 0.25f, 0.15625f},
    {"clamped before the first key", {{0, 0, 0, 0}, {1, 1, 0, 0}}, -0.5f, 0.f},
    {"clamped after the last key", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 7.f, 1.f},
    {"exactly on the last key", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 1.f, 1.f},
    // s = 0.5, dt = 2: 0.5·1 + h11(−0.125)·2·3 = −0.25 (unscaled tangents would give 0.125)
    {"in-tangent scaled by the interval", {{0, 0, 0, 0}, {2, 1, 3, 0}}, 1.f, -0.25f},
    // s = 0.5, dt = 1: h10(0.125)·1·2 = 0.25
    {"out-tangent bump", {{0, 0, 0, 2}, {1, 0, 0, 0}}, 0.5f, 0.25f},
    // Second segment [1, 3], s = 0.5: 1·h00(0.5) + 0 = 0.5
    {"second of three keys", {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 0, 0, 0}}, 2.f, 0.5f},
    {"middle key exactly", {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 0, 0, 0}}, 1.f, 1.f},
    {"keys given out of order", {{3, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}}, 2.f, 0.5f},
    // dt = 4, s = 0.25, tangents 0.5 both: straight line from 2 to 4 → 2.5
    {"consistent tangents are a straight line",
     {{-1, 2, 0.5f, 0.5f}, {3, 4, 0.5f, 0.5f}},
     0.f,
     2.5f},
    {"stepped key holds",
     {{0, 3, 0, std::numeric_limits<float>::infinity()}, {1, 9, 0, 0}},
     0.9f,
     3.f},
};

class CurveEvaluation : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveEvaluation, MatchesTheHandComputedValue) {
    const CurveCase& c = GetParam();
    EXPECT_NEAR(AnimationCurve(c.keys).Evaluate(c.time), c.expected, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurveEvaluation, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Generated test names may hold only letters, digits and underscores, so "no keys" becomes
    // no_keys, and two rows must not end up alike. The cast is needed because isalnum is undefined
    // for a negative char.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(AnimationCurveTest, HelpersShapeTheirCurves) {
    // The slope is 4 / 2 = 2 throughout, so the segment reduces to value = 2 * time.
    const AnimationCurve line = AnimationCurve::Linear(0, 0, 2, 4);
    EXPECT_NEAR(line.Evaluate(0.5f), 1.f, 1e-6f);
    EXPECT_NEAR(line.Evaluate(1.5f), 3.f, 1e-6f);
    const AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
    EXPECT_NEAR(ease.Evaluate(0.25f), 0.15625f, 1e-6f);  // smoothstep
    EXPECT_NEAR(ease.Evaluate(0.75f), 0.84375f, 1e-6f);
    const AnimationCurve flat = AnimationCurve::Constant(0, 1, 0.7f);
    EXPECT_FLOAT_EQ(flat.Evaluate(0.4f), 0.7f);
    EXPECT_FLOAT_EQ(flat.Evaluate(5.f), 0.7f);
}

TEST(AnimationCurveTest, AddKeyKeepsTimeOrder) {
    AnimationCurve c;
    // AddKey returns the index where the key ended up: time 0 goes in front of time 1, so it gets
    // 0 as well.
    EXPECT_EQ(c.AddKey(1, 1), 0);
    EXPECT_EQ(c.AddKey(0, 0), 0);
    EXPECT_EQ(c.AddKey(3, 0), 2);
    ASSERT_EQ(c.length(), 3);
    // Halfway from 1 to 3 the value is 1 * h00(0.5) = 0.5, so the added keys' tangents contribute
    // nothing.
    EXPECT_NEAR(c.Evaluate(2.f), 0.5f, 1e-6f);
    // Without the key at 3 the curve ends at (1, 1), so time 2 is clamped to 1.
    c.RemoveKey(2);
    c.RemoveKey(7);  // no such key
    EXPECT_FLOAT_EQ(c.Evaluate(2.f), 1.f);
}

TEST(AnimationCurveTest, ReadsBothAuthoredForms) {
    AnimationCurve arrays, objects;
    // The array form lists its keys out of order and leaves out the second one's tangents, so
    // sorting and default tangents of 0 are covered too. The value is 0.5 - 0.125 * 2 * 3 = -0.25.
    ReadRecord(arrays, ParseJson(R"({"keys": [[2, 1, 3, 0], [0, 0]]})", "curve.json"),
               "curve.json");
    ReadRecord(objects,
               ParseJson(R"({"keys": [{"time": 0, "value": 0},
                                     {"time": 2, "value": 1, "inTangent": 3}]})",
                         "curve.json"),
               "curve.json");
    EXPECT_NEAR(arrays.Evaluate(1.f), -0.25f, 1e-5f);
    EXPECT_NEAR(objects.Evaluate(1.f), -0.25f, 1e-5f);
}

TEST(AnimationCurveTest, MalformedKeysNameTheirPlace) {
    struct Case {
        const char* json;
        const char* path;
        const char* message;
    };
    // Each path points at the narrowest part at fault: the whole key when its array has the wrong
    // length, a single element when only that has the wrong type.
    const Case cases[] = {
        {R"({"keys": [[0, 0], [1]]})", "/keys/1",
         "expected a key [time, value] or [time, value, inTangent, outTangent], got an array of 1"},
        {R"({"keys": [[0, "high"]]})", "/keys/0/1", "expected a number, got a string"},
        {R"({"keys": [{"time": 0, "slope": 1}]})", "/keys/0/slope",
         "unknown field 'slope' of Keyframe"},
        {R"({"keys": 3})", "/keys", "expected an array, got an integer"},
        {R"({"wrap": "Loop"})", "/wrap", "unknown field 'wrap' of AnimationCurve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        AnimationCurve curve;
        try {
            ReadRecord(curve, ParseJson(c.json, "curve.json"), "curve.json");
            // ADD_FAILURE records the miss and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no error";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "curve.json");
            EXPECT_EQ(e.jsonPath(), c.path);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace platform
