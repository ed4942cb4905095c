// Reading and checking the telemetry settings asset.
#include "telemetry/game_event_settings.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/loop.h"
#include "telemetry/orn_event_config_const.h"
#include "telemetry/telemetry_overrides.h"

#ifndef TWINBLADE_ASSETS_DIR
#define TWINBLADE_ASSETS_DIR "assets"
#endif

namespace Orn::GameEventProto::Settings {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& file, const std::string& field, const std::string& what) {
    throw SettingsAssetError(file + ": " + field + ": " + what);
}

std::string KindOf(const json& v) { return v.type_name(); }

std::string Text(const json& v, const std::string& file, const std::string& field) {
    if (!v.is_string()) Fail(file, field, "expected text, found " + KindOf(v));
    return v.get<std::string>();
}

std::optional<std::string> NullableText(const json& v, const std::string& file,
                                        const std::string& field) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) Fail(file, field, "expected text or null, found " + KindOf(v));
    return v.get<std::string>();
}

void CheckEndpoint(const std::string& url, const std::string& file, const std::string& field) {
    if (std::string why = platform::CheckEndpointUrl(url); !why.empty()) Fail(file, field, why);
}

}  // namespace

void GameEventSettings::Reset(const GameEventSettingsDefaults& defaults) {
    AppsFlyerConfig = AppsFlyerVariables{defaults.appsFlyerDevKey, ""};
    EndPointUrlForDevelopment = defaults.endPointUrlForDevelopment;
    EndPointUrlForProduction = defaults.endPointUrlForProduction;
    PrototypeKey = "";
    AndroidXAppKey = defaults.androidXAppKey;
    iOSXAppKey = defaults.iOSXAppKey;
}

GameEventSettings GameEventSettings::FromJson(std::string_view text, const std::string& file) {
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        Fail(file, "(document)", std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) Fail(file, "(document)", "expected an object, found " + KindOf(root));

    GameEventSettings s;
    for (const auto& [key, value] : root.items()) {
        if (key == "AppsFlyerConfig") {
            if (!value.is_object()) Fail(file, key, "expected an object, found " + KindOf(value));
            for (const auto& [subKey, subValue] : value.items()) {
                std::string field = key + "." + subKey;
                if (subKey == "AppsFlyerDevKey")
                    s.AppsFlyerConfig.AppsFlyerDevKey = NullableText(subValue, file, field);
                else if (subKey == "AppleAppId")
                    s.AppsFlyerConfig.AppleAppId = Text(subValue, file, field);
                else
                    Fail(file, field, "unknown field");
            }
        } else if (key == "EndPointUrlForDevelopment") {
            s.EndPointUrlForDevelopment = Text(value, file, key);
        } else if (key == "EndPointUrlForProduction") {
            s.EndPointUrlForProduction = Text(value, file, key);
        } else if (key == "PrototypeKey") {
            s.PrototypeKey = NullableText(value, file, key);
        } else if (key == "AndroidXAppKey") {
            s.AndroidXAppKey = Text(value, file, key);
        } else if (key == "iOSXAppKey") {
            s.iOSXAppKey = Text(value, file, key);
        } else {
            Fail(file, key, "unknown field");
        }
    }

    // Events leave over HTTPS; plain HTTP only reaches a collector on this machine.
    if (!root.contains("EndPointUrlForProduction")) Fail(file, "EndPointUrlForProduction", "missing");
    CheckEndpoint(s.EndPointUrlForProduction, file, "EndPointUrlForProduction");
    if (!s.EndPointUrlForDevelopment.empty())
        CheckEndpoint(s.EndPointUrlForDevelopment, file, "EndPointUrlForDevelopment");
    return s;
}

GameEventSettings GameEventSettings::LoadFromFile(const std::filesystem::path& file) {
    auto text = platform::Files::ReadText(file);
    if (!text) Fail(file.string(), "(document)", "the file is missing or cannot be read");
    return FromJson(*text, file.string());
}

std::filesystem::path GameEventSettings::AssetPath() {
    // Packaged resources are looked up by name; until the resource loader exists, this is the
    // one place that knows where they are.
    return std::filesystem::path(TWINBLADE_ASSETS_DIR) / "resources" /
           (std::string(ProtoConfiguration::OrnEventConfigConst::OrnEventSettingsAssetName) +
            ".json");
}

GameEventSettings GameEventSettings::Load() {
    GameEventSettings s = LoadFromFile(AssetPath());
    if (auto* engine = platform::Engine::Current())
        if (auto* overrides = engine->FindService<TelemetryOverrides>();
            overrides && !overrides->endpoint.empty())
            s.OverrideEventEndPoint(overrides->endpoint);
    return s;
}

}  // namespace Orn::GameEventProto::Settings
