// The telemetry settings asset "OrnEventSettingsPrototype": endpoints, application keys and the
// attribution SDK's developer key. Its values are deployment configuration, read from a JSON data
// asset under assets/resources/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Orn::GameEventProto::Settings {

// Settings of the attribution SDK.
struct AppsFlyerVariables {
    std::optional<std::string> AppsFlyerDevKey;  // none stops the sender's set-up
    std::string AppleAppId;                      // not used on this platform
};

// The values a new or reset asset gets; supplied with the deployment, never built in.
struct GameEventSettingsDefaults {
    std::string androidXAppKey;
    std::string iOSXAppKey;
    std::string appsFlyerDevKey;
    std::string endPointUrlForDevelopment;
    std::string endPointUrlForProduction;
};

class GameEventSettings {
  public:
    // What reading does with an endpoint that may not be used: throw, or keep the error (see
    // EndpointRefusal) so that the sender can still store its events.
    enum class EndpointCheck { Throw, Keep };

    // The two application keys get their defaults (none are built in: empty).
    GameEventSettings() = default;

    AppsFlyerVariables AppsFlyerConfig;
    std::string EndPointUrlForDevelopment;  // no operation reads it
    std::string EndPointUrlForProduction;
    std::optional<std::string> PrototypeKey = std::string();

    // Where the sender posts: the production endpoint, or the --telemetry-endpoint override.
    const std::string& EventEndPoint() const {
        return _eventEndPointOverride ? *_eventEndPointOverride : EndPointUrlForProduction;
    }
    // The application key of the running platform (Android's here).
    const std::string& XAppKey() const { return AndroidXAppKey; }
    // Read with EndpointCheck::Keep: the error (file, field, reason) of the first endpoint that
    // may not be used, or "".
    const std::string& EndpointRefusal() const { return _endpointRefusal; }
    // Whether EventEndPoint() may be posted to: an override (checked when given) or an accepted
    // production endpoint.
    bool CanPostEvents() const { return _eventEndPointOverride || !_productionEndpointRefused; }

    // What the authoring tools do to a new asset.
    void Reset(const GameEventSettingsDefaults& defaults = {});
    void OverrideEventEndPoint(std::string url) { _eventEndPointOverride = std::move(url); }

    // The packaged asset named OrnEventSettingsPrototype, with the running engine's
    // --telemetry-endpoint override applied. A missing or malformed asset throws
    // platform::ContentError naming the file and the field; an endpoint that may not be used is
    // kept in EndpointRefusal instead.
    static GameEventSettings Load();
    static GameEventSettings LoadFromFile(const std::filesystem::path& file,
                                          EndpointCheck endpointCheck = EndpointCheck::Throw);
    // `fileName` names the source in error messages.
    static GameEventSettings FromJson(const std::string& text, const std::string& fileName,
                                      EndpointCheck endpointCheck = EndpointCheck::Throw);
    // Where the packaged asset is read from; empty when it is missing.
    static std::filesystem::path AssetPath();

  private:
    std::string AndroidXAppKey;
    std::string iOSXAppKey;
    std::optional<std::string> _eventEndPointOverride;
    std::string _endpointRefusal;
    bool _productionEndpointRefused = false;
};

}  // namespace Orn::GameEventProto::Settings
