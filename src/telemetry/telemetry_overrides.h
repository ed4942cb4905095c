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

// Reads the flag at argv[index] when it is one of the three; returns how many arguments it took
// (0: not one of ours). A missing or refused value throws std::invalid_argument naming the flag.
int ParseTelemetryArgument(int argc, const char* const* argv, int index,
                           TelemetryOverrides& overrides);

// Stores the overrides in the engine (the settings asset reads the endpoint when loaded), gives
// the CA file to its HTTP client and forces its reachability offline when asked.
void ApplyTelemetryOverrides(platform::Engine& engine, const TelemetryOverrides& overrides);

}  // namespace Orn::GameEventProto
