// The telemetry settings asset: the shipped development asset, precise errors for a malformed
// one, and the command-line endpoint override.
#include "telemetry/game_event_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/content.h"
#include "platform/http.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "telemetry/orn_event_config_const.h"
#include "telemetry/telemetry_overrides.h"

namespace Orn::GameEventProto::Settings {
namespace {

// No engine carries an override here, so EventEndPoint falls through to the production URL that
// the asset holds.
TEST(GameEventSettingsTest, TheShippedAssetIsADevelopmentAssetForALocalCollector) {
    EXPECT_EQ(
        GameEventSettings::AssetPath().filename(),
        std::string(ProtoConfiguration::OrnEventConfigConst::OrnEventSettingsAssetName) + ".json");
    GameEventSettings s = GameEventSettings::Load();
    for (const std::string& url : {s.EndPointUrlForProduction, s.EndPointUrlForDevelopment}) {
        EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/ev)"))) << url;
    }
    EXPECT_EQ(s.EventEndPoint(), s.EndPointUrlForProduction);
    EXPECT_TRUE(std::regex_match(s.XAppKey(), std::regex("[A-Za-z0-9]{64}"))) << s.XAppKey();
    // This is an ASSERT because the next check dereferences the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(s.AppsFlyerConfig.AppsFlyerDevKey.has_value());
    EXPECT_TRUE(
        std::regex_match(*s.AppsFlyerConfig.AppsFlyerDevKey, std::regex("[A-Za-z0-9]{22}")));
    EXPECT_EQ(s.AppsFlyerConfig.AppleAppId, "");
    EXPECT_EQ(s.PrototypeKey, "");
}

// These two optional text keys accept null and turn it into nullopt. Plain text keys do not: the
// iOSXAppKey row further down rejects null with "expected text".
TEST(GameEventSettingsTest, NullKeysReadAsNone) {
    auto s = GameEventSettings::FromJson(
        R"({"AppsFlyerConfig":{"AppsFlyerDevKey":null},"PrototypeKey":null,
            "EndPointUrlForProduction":"https://collect.example.com/ev"})",
        "settings.json");
    EXPECT_EQ(s.AppsFlyerConfig.AppsFlyerDevKey, std::nullopt);
    EXPECT_EQ(s.PrototypeKey, std::nullopt);
    EXPECT_EQ(s.EventEndPoint(), "https://collect.example.com/ev");
    EXPECT_EQ(s.XAppKey(), "");
}

// One malformed asset: `text` is the input, `field` the exact JSON path the error must carry, and
// `problem` a fragment that must occur somewhere in its message.
struct BadAsset {
    const char* text;
    const char* field;
    const char* problem;
    // GoogleTest finds PrintTo by argument-dependent lookup and uses it to print the parameter;
    // without it a failing case would show only the raw bytes of the struct.
    friend void PrintTo(const BadAsset& c, std::ostream* os) {
        *os << c.field << ": " << c.problem;
    }
};

class MalformedSettingsTest : public ::testing::TestWithParam<BadAsset> {};

TEST_P(MalformedSettingsTest, NamesTheFileAndTheField) {
    const BadAsset c = GetParam();
    try {
        // The second argument only labels the text and comes back from ContentError::file();
        // nothing has to exist under that name. If FromJson returns normally, the FAIL below ends
        // the case.
        GameEventSettings::FromJson(c.text, "OrnEventSettingsPrototype.json");
        FAIL() << "accepted: " << c.text;
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.file(), "OrnEventSettingsPrototype.json");
        EXPECT_EQ(e.jsonPath(), c.field);
        EXPECT_NE(e.message().find(c.problem), std::string::npos) << e.what();
    }
}

#define GOOD_ENDPOINT R"("EndPointUrlForProduction":"https://collect.example.com/ev")"
// Keys are case-sensitive: AndroidXAppkey, with a small k, is unknown. The URL rows fix two
// separate rules: http is refused for a host that is not loopback, and ftp is refused even for
// 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Assets, MalformedSettingsTest,
    ::testing::Values(
        BadAsset{"{\"AndroidXAppKey\":", "", "malformed JSON at line 1"},
        BadAsset{"[1,2]", "", "expected an object"},
        BadAsset{"{}", "/EndPointUrlForProduction", "missing"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"AndroidXAppkey":"x"})", "/AndroidXAppkey", "unknown field"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"AndroidXAppKey":42})", "/AndroidXAppKey", "expected text"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"iOSXAppKey":null})", "/iOSXAppKey", "expected text"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"PrototypeKey":true})", "/PrototypeKey",
                 "expected text or null"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"AppsFlyerConfig":"key"})", "/AppsFlyerConfig",
                 "expected an object"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"AppsFlyerConfig":{"DevKey":"k"}})",
                 "/AppsFlyerConfig/DevKey", "unknown field"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"AppsFlyerConfig":{"AppsFlyerDevKey":1}})",
                 "/AppsFlyerConfig/AppsFlyerDevKey", "expected text or null"},
        BadAsset{R"({"EndPointUrlForProduction":"http://collect.example.com/ev"})",
                 "/EndPointUrlForProduction", "loopback"},
        BadAsset{R"({"EndPointUrlForProduction":""})", "/EndPointUrlForProduction", "no URL"},
        BadAsset{"{" GOOD_ENDPOINT R"(,"EndPointUrlForDevelopment":"ftp://127.0.0.1/ev"})",
                 "/EndPointUrlForDevelopment", "only https"}));
#undef GOOD_ENDPOINT

TEST(GameEventSettingsTest, AMissingFileIsNamed) {
    try {
        GameEventSettings::LoadFromFile("/nonexistent/OrnEventSettingsPrototype.json");
        FAIL();
    } catch (const platform::ContentError& e) {
        // The error repeats the path exactly as the caller passed it, folder included, whereas a
        // failed Load names just the file.
        EXPECT_EQ(e.file(), "/nonexistent/OrnEventSettingsPrototype.json");
    }
}

TEST(GameEventSettingsTest, ResetTakesTheDeploymentDefaults) {
    auto s = GameEventSettings::FromJson(
        R"({"EndPointUrlForProduction":"https://a.example/ev","PrototypeKey":"p"})", "s.json");
    s.Reset({"android", "ios", "dev", "https://dev.example/ev", "https://prod.example/ev"});
    EXPECT_EQ(s.XAppKey(), "android");
    EXPECT_EQ(s.AppsFlyerConfig.AppsFlyerDevKey, "dev");
    EXPECT_EQ(s.AppsFlyerConfig.AppleAppId, "");
    EXPECT_EQ(s.EndPointUrlForDevelopment, "https://dev.example/ev");
    EXPECT_EQ(s.EventEndPoint(), "https://prod.example/ev");
    EXPECT_EQ(s.PrototypeKey, "");
}

TEST(GameEventSettingsTest, AMissingPackagedAssetIsNamed) {
    auto empty = std::filesystem::path(TWINBLADE_BINARY_DIR) / "test-tmp" / "no-assets";
    std::filesystem::create_directories(empty);
    // The resource root is static state shared by the whole process, so it has to be put back at
    // the end, or later tests that call Load would look in this empty folder.
    platform::Resources::SetRoot(empty);
    try {
        GameEventSettings::Load();
        // ADD_FAILURE records the failure and carries on; FAIL would return from the test at once
        // and skip the reset of the root below.
        ADD_FAILURE();
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.file(), "OrnEventSettingsPrototype.json");
    }
    platform::Resources::SetRoot({});
}

TEST(GameEventSettingsTest, TheEndpointOverrideOfTheEngineReplacesTheProductionEndpoint) {
    // The engine stays in scope until the end of the test because the override is applied to it.
    // Load is not handed the engine, yet the settings still see the override.
    platform::Engine engine;
    TelemetryOverrides overrides;
    overrides.endpoint = "http://127.0.0.1:9999/ev";
    ApplyTelemetryOverrides(engine, overrides);
    GameEventSettings s = GameEventSettings::Load();
    EXPECT_EQ(s.EventEndPoint(), "http://127.0.0.1:9999/ev");
    // The override changes what EventEndPoint returns, while the field keeps the URL from the
    // asset.
    EXPECT_NE(s.EndPointUrlForProduction, s.EventEndPoint());
}

}  // namespace
}  // namespace Orn::GameEventProto::Settings
