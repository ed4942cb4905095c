// Names under which the telemetry settings asset is found.
#pragma once

namespace Orn::ProtoConfiguration {

struct OrnEventConfigConst {
    static constexpr const char* OrnEventSettingsAssetName = "OrnEventSettingsPrototype";
    static constexpr const char* OrnEventSettingsAssetExtension = ".asset";
    static constexpr const char* OrnEventSettingsAssetFullName = "OrnEventSettingsPrototype.asset";
    static constexpr const char* OrnEventSettingsPath = "Assets/OrnGameSettings/Resources";
};

}  // namespace Orn::ProtoConfiguration
