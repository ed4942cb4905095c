// Reading and checking the telemetry settings asset.
#include "telemetry/game_event_settings.h"

#include "platform/content.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "telemetry/orn_event_config_const.h"
#include "telemetry/telemetry_overrides.h"

namespace Orn::GameEventProto::Settings {
namespace {

using platform::ContentError;
using platform::Json;

std::string KindOf(const Json& v) {
    return platform::JsonKindName(v);
}

std::string Text(const Json& v, const std::string& file, const std::string& path) {
    // There is no conversion: a number, a boolean or null throws, with `path` pointing at the
    // offending field.
    if (!v.is_string()) throw ContentError(file, path, "expected text, got " + KindOf(v));
    return v.get<std::string>();
}

std::optional<std::string> NullableText(const Json& v, const std::string& file,
                                        const std::string& path) {
    // JSON null becomes an empty optional, which stays distinct from the empty string "".
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw ContentError(file, path, "expected text or null, got " + KindOf(v));
    return v.get<std::string>();
}

// An endpoint that may not be used (not https, and not http to this machine) throws; when
// `refusal` is given, the error is kept there instead, first one only.
void CheckEndpoint(const std::string& url, const std::string& file, const std::string& path,
                   std::string* refusal) {
    // An empty reason means the URL is accepted; otherwise the text becomes the message of the
    // error.
    std::string why = platform::CheckEndpointUrl(url);
    if (why.empty()) return;
    ContentError error(file, path, why);
    if (!refusal) throw error;
    if (refusal->empty()) *refusal = error.what();
}

}  // namespace

// The refusal text and its flag describe the endpoints being replaced, so both are cleared along
// with them.
void GameEventSettings::Reset(const GameEventSettingsDefaults& defaults) {
    // The developer key always ends up holding a value here, even if it is "", whereas a
    // default-constructed object holds none.
    AppsFlyerConfig = AppsFlyerVariables{defaults.appsFlyerDevKey, ""};
    EndPointUrlForDevelopment = defaults.endPointUrlForDevelopment;
    EndPointUrlForProduction = defaults.endPointUrlForProduction;
    PrototypeKey = "";
    AndroidXAppKey = defaults.androidXAppKey;
    iOSXAppKey = defaults.iOSXAppKey;
    _endpointRefusal.clear();
    _productionEndpointRefused = false;
}

// Checks the structure first, then the endpoints. A wrong type, an unknown field or a missing
// production endpoint throws in both modes; `endpointCheck` only decides what happens to a URL
// that CheckEndpoint refuses.
GameEventSettings GameEventSettings::FromJson(const std::string& text, const std::string& file,
                                              EndpointCheck endpointCheck) {
    Json root = platform::ParseJson(text, file);
    if (!root.is_object()) throw ContentError(file, "", "expected an object, got " + KindOf(root));

    // Fields absent from the JSON keep their member defaults: empty text, no developer key, and ""
    // for PrototypeKey.
    GameEventSettings s;
    for (const auto& [key, value] : root.items()) {
        // Error paths are built as the object is walked, so a bad AppleAppId is reported at
        // "/AppsFlyerConfig/AppleAppId".
        const std::string path = "/" + key;
        if (key == "AppsFlyerConfig") {
            if (!value.is_object())
                throw ContentError(file, path, "expected an object, got " + KindOf(value));
            for (const auto& [subKey, subValue] : value.items()) {
                const std::string subPath = path + "/" + subKey;
                if (subKey == "AppsFlyerDevKey")
                    s.AppsFlyerConfig.AppsFlyerDevKey = NullableText(subValue, file, subPath);
                else if (subKey == "AppleAppId")
                    s.AppsFlyerConfig.AppleAppId = Text(subValue, file, subPath);
                else
                    throw ContentError(file, subPath,
                                       "unknown field '" + subKey + "' of AppsFlyerVariables");
            }
        } else if (key == "EndPointUrlForDevelopment") {
            s.EndPointUrlForDevelopment = Text(value, file, path);
        } else if (key == "EndPointUrlForProduction") {
            s.EndPointUrlForProduction = Text(value, file, path);
        } else if (key == "PrototypeKey") {
            // An explicit null clears the key to none, while leaving the field out keeps the
            // default "".
            s.PrototypeKey = NullableText(value, file, path);
        } else if (key == "AndroidXAppKey") {
            s.AndroidXAppKey = Text(value, file, path);
        } else if (key == "iOSXAppKey") {
            s.iOSXAppKey = Text(value, file, path);
        } else {
            // Unknown names fail, so a misspelt field cannot pass unnoticed. A new setting needs
            // its own branch above before any asset may contain it.
            throw ContentError(file, path, "unknown field '" + key + "' of GameEventSettings");
        }
    }

    // Events leave over HTTPS; plain HTTP only reaches a collector on this machine.
    if (!root.contains("EndPointUrlForProduction"))
        throw ContentError(file, "/EndPointUrlForProduction", "missing");
    // With a null pointer CheckEndpoint throws; otherwise both endpoint checks share this one
    // string.
    std::string* refusal = endpointCheck == EndpointCheck::Keep ? &s._endpointRefusal : nullptr;
    CheckEndpoint(s.EndPointUrlForProduction, file, "/EndPointUrlForProduction", refusal);
    // Must be read before the development endpoint is checked, since that check may fill the same
    // string. With a good production URL and a refused development URL, EndpointRefusal() has text
    // but this flag stays false, so CanPostEvents() is still true.
    s._productionEndpointRefused = !s._endpointRefusal.empty();
    // The development endpoint is optional: absent or empty, it is not checked.
    if (!s.EndPointUrlForDevelopment.empty())
        CheckEndpoint(s.EndPointUrlForDevelopment, file, "/EndPointUrlForDevelopment", refusal);
    return s;
}

GameEventSettings GameEventSettings::LoadFromFile(const std::filesystem::path& file,
                                                  EndpointCheck endpointCheck) {
    // An empty file is still passed on to the parser; only a failed read is reported here.
    auto text = platform::Files::ReadText(file);
    if (!text) throw ContentError(file.string(), "", "the file is missing or cannot be read");
    return FromJson(*text, file.string(), endpointCheck);
}

std::filesystem::path GameEventSettings::AssetPath() {
    return platform::Resources::Locate(
        ProtoConfiguration::OrnEventConfigConst::OrnEventSettingsAssetName, {".json"});
}

// Locates the asset, reads it, parses it with Keep, then applies the running engine's override.
// The read is done here rather than through LoadFromFile so that errors carry the content name
// instead of the full path.
GameEventSettings GameEventSettings::Load() {
    const std::filesystem::path file = AssetPath();
    // An empty path means the asset was not found, so there is no file to name and the message
    // gives the asset name and the folder instead.
    if (file.empty())
        throw ContentError(
            std::string(ProtoConfiguration::OrnEventConfigConst::OrnEventSettingsAssetName) +
                ".json",
            "",
            "the settings asset is missing from the packaged resources (" +
                platform::Resources::Root().string() + "/resources)");
    // Named by its place in the content folder, as every content file is.
    const std::string shown = platform::ContentFileName(file);
    auto text = platform::Files::ReadText(file);
    if (!text) throw ContentError(shown, "", "the file is missing or cannot be read");
    // Keep lets loading succeed with a refused endpoint; callers must consult CanPostEvents()
    // before posting.
    GameEventSettings s = FromJson(*text, shown, EndpointCheck::Keep);
    // Without a running engine, or without the overrides service, the asset's own endpoint stays
    // in force. An empty override is skipped because storing it would make EventEndPoint() return
    // "" and CanPostEvents() true. The override leaves EndPointUrlForProduction and any kept
    // refusal untouched.
    if (auto* engine = platform::Engine::Current())
        if (auto* overrides = engine->FindService<TelemetryOverrides>();
            overrides && !overrides->endpoint.empty())
            s.OverrideEventEndPoint(overrides->endpoint);
    return s;
}

}  // namespace Orn::GameEventProto::Settings
