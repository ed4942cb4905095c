// Development and test overrides of the telemetry's network: --telemetry-endpoint URL,
// --telemetry-ca FILE and --offline. The app parses them and applies them to its engine.
#pragma once

#include <string>

#include "platform/loop.h"

namespace Orn::GameEventProto {

struct TelemetryOverrides : platform::EngineService {
    std::string endpoint;  // replaces the settings asset's EventEndPoint when not empty
    std::string caFile;    // CA bundle trusted instead of the system store
    bool offline = false;  // reachability reports no internet
};

// The endpoint a --telemetry-endpoint value names: a collector's base URL gets the path "/ev"
// ("http://127.0.0.1:8765" -> "http://127.0.0.1:8765/ev"); a URL with a path is kept. A URL the
// HTTP client would refuse (plain HTTP beyond loopback, not http or https) throws
// std::invalid_argument.
std::string TelemetryEndpointFromUrl(const std::string& url);

// Reads the flag at argv[index] when it is one of the three; returns how many arguments it took
// (0: not one of ours). A missing or refused value throws std::invalid_argument naming the flag.
int ParseTelemetryArgument(int argc, const char* const* argv, int index,
                           TelemetryOverrides& overrides);

// Stores the overrides in the engine (the endpoint as TelemetryEndpointFromUrl gives it) (the
// settings asset reads the endpoint when loaded), gives the CA file to its HTTP client and forces
// its reachability offline when asked.
void ApplyTelemetryOverrides(platform::Engine& engine, const TelemetryOverrides& overrides);

}  // namespace Orn::GameEventProto
