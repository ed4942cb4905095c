// Play-time tracking: adds up scaled frame times into the application, played and level times,
// restoring the two totals from the saved statistics.
#pragma once

#include "platform/scene.h"
#include "telemetry/proto_time_manager.h"

namespace Orn::GameEventProto {

class ProtoTimeManagerBehavior : public platform::Component, public ProtoTimeManager {
  public:
    void Init(ProtoDataStorage& protoDataStorage, LogLevel logLevel) override;
    void StartTrackingAppTime() override;
    void StartTrackingLevelTime() override;
    void StopTrackingLevelTime() override;
    void PauseTrackingLevelTime() override;
    void ResumeTrackingLevelTime() override;
    float GetCurrentLevelTime() const override { return _levelTime; }
    float GetTotalAppTime() const override { return _totalAppTime; }
    float GetTotalPlayedTime() const override { return _totalPlayedTime; }

    void Update() override;

  private:
    void CheckIfInit() const;
    void LogDebug(const char* message) const;

    float _totalAppTime = 0.f;
    float _totalPlayedTime = 0.f;
    float _levelTime = 0.f;
    bool _init = false;
    LogLevel _logLevel = LogLevel::Debug;
    bool _trackAppTime = false;
    bool _trackLevel = false;
};

}  // namespace Orn::GameEventProto
