// Command-line overrides of the telemetry endpoint, trusted CA and reachability.
#include "telemetry/telemetry_overrides.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "platform/http.h"

namespace Orn::GameEventProto {

// Reads the telemetry flags one at a time into a TelemetryOverrides, then copies that into the
// engine's stored one and switches the HTTP client and reachability to match. Endpoints are
// normalised both when parsed and when applied; this is harmless because a URL that already ends
// in "/ev" comes back unchanged.
std::string TelemetryEndpointFromUrl(const std::string& url) {
    if (std::string why = platform::CheckEndpointUrl(url); !why.empty())
        throw std::invalid_argument("--telemetry-endpoint: " + why);
    size_t scheme = url.find("://");
    size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    if (path == std::string::npos && url.find_first_of("?#", scheme + 3) == std::string::npos)
        return url + "/ev";
    if (path != std::string::npos && path + 1 == url.size()) return url + "ev";
    return url;
}

int ParseTelemetryArgument(int argc, const char* const* argv, int index,
                           TelemetryOverrides& overrides) {
    if (index < 0 || index >= argc || !argv[index]) return 0;
    std::string_view flag = argv[index];
    // Called only by flags that need a value, so --offline may be the last argument.
    auto value = [&]() -> std::string {
        if (index + 1 >= argc || !argv[index + 1])
            throw std::invalid_argument(std::string(flag) + ": a value is required");
        return argv[index + 1];
    };
    if (flag == "--offline") {
        overrides.offline = true;
        return 1;
    }
    if (flag == "--telemetry-endpoint") {
        overrides.endpoint = TelemetryEndpointFromUrl(value());
        return 2;
    }
    if (flag == "--telemetry-ca") {
        std::string file = value();
        std::ifstream in(file);
        // Opening a directory as a stream can succeed on some platforms, hence the separate check.
        if (!in || std::filesystem::is_directory(file))
            throw std::invalid_argument("--telemetry-ca: cannot read \"" + file + "\"");
        overrides.caFile = std::move(file);
        return 2;
    }
    return 0;
}

void ApplyTelemetryOverrides(platform::Engine& engine, const TelemetryOverrides& overrides) {
    auto& stored = engine.Service<TelemetryOverrides>();
    // A refused endpoint throws here, before the HTTP client or reachability is changed.
    stored.endpoint =
        overrides.endpoint.empty() ? "" : TelemetryEndpointFromUrl(overrides.endpoint);
    stored.caFile = overrides.caFile;
    stored.offline = overrides.offline;
    if (!overrides.caFile.empty())
        engine.Service<platform::HttpClient>().SetCaFile(overrides.caFile);
    // Only ever switches to offline; a false flag leaves the current mode alone.
    if (overrides.offline)
        engine.Service<platform::Reachability>().SetMode(platform::Reachability::Mode::Offline);
}

}  // namespace Orn::GameEventProto
