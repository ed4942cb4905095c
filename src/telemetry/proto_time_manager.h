// The play-time source the statistics store reads: application, played and level time.
#pragma once

#include "telemetry/log_level.h"

namespace Orn::GameEventProto {

class ProtoDataStorage;

class ProtoTimeManager {
  public:
    virtual ~ProtoTimeManager() = default;
    // Restores the two totals from the saved statistics.
    virtual void Init(ProtoDataStorage& protoDataStorage, LogLevel logLevel) = 0;
    // The operations below fail until Init has run.
    virtual void StartTrackingAppTime() = 0;
    virtual void StartTrackingLevelTime() = 0;  // the level time restarts from 0
    virtual void StopTrackingLevelTime() = 0;
    virtual void PauseTrackingLevelTime() = 0;
    virtual void ResumeTrackingLevelTime() = 0;
    virtual float GetCurrentLevelTime() const = 0;
    virtual float GetTotalAppTime() const = 0;
    virtual float GetTotalPlayedTime() const = 0;
};

}  // namespace Orn::GameEventProto
