// The statistics store: lifetime counters in a map saved every 5 seconds, level counters in
// memory, and the level status machine.
#pragma once

#include "platform/routine.h"
#include "telemetry/coroutine_launcher.h"
#include "telemetry/fps_manager.h"
#include "telemetry/log_level.h"
#include "telemetry/proto_data_manager.h"
#include "telemetry/proto_data_storage.h"
#include "telemetry/proto_time_manager.h"

namespace Orn::GameEventProto {

// Turns game events into counters and passes level changes on to the time source. Each level call
// checks the status first, then updates the members and the map, and finally tells the time
// source. Init has to come before StartLevel, since it supplies that time source and launches the
// save routine. That routine works on this object's members, so the object must stay alive for as
// long as the routine can be resumed.
class ProtoDataManagerImpl : public ProtoDataManager {
  public:
    static constexpr float SavePeriod = 5.f;

    // The three references must be given ("Object is null"); they must outlive the store.
    ProtoDataManagerImpl(ProtoDataStorage* storage, FpsManager* fpsManager,
                         CoroutineLauncher* launcher, LogLevel logLevel);

    void Init(ProtoTimeManager& protoTimeManager) override;
    void StartLevel() override;
    void StopLevel() override;
    void PauseLevel() override;
    void ResumeLevel() override;
    int32_t GetNbPlayedGames() override;
    float GetCurrentLevelTime() override;
    float GetTotalPlayedTime() override;
    float GetTotalAppTime() override;
    void AddObstacle(int32_t nbObstacle) override;
    int32_t GetLevelNbObstacle() override { return _levelObstacle; }
    int32_t GetTotalNbObstacle() override;
    void AddBonus(int32_t nbBonus) override;
    int32_t GetLevelNbBonus() override { return _levelBonus; }
    int32_t GetTotalNbBonus() override;
    void SetLevelScore(int32_t score) override;
    int32_t GetLevelScore() override { return _levelScore; }
    void SetLevelProgress(float progress) override;
    float GetLevelProgress() override { return _levelProgress; }
    void ChangeSoftCurrencyBalance(int32_t currencyChange) override;
    int32_t GetSoftCurrencyBalance() override;
    int32_t GetFps() override { return _fpsManager->GetFps(); }

    TrackingLevelStatus Status() const { return _trackingLevelStatus; }
    // Refers to the live map, not a snapshot: events, saves and the total time getters can change
    // it.
    const StatisticsMap& Data() const { return _dataDictionary; }

  private:
    platform::Routine SaveRoutine();
    void CheckStarted() const;
    ProtoTimeManager& TimeManager() const;
    int32_t GetInt(const char* key) const;
    float GetRefreshedTime(const char* key, float current);
    void Log(const std::string& line) const;

    ProtoDataStorage* const _storage;
    FpsManager* const _fpsManager;
    CoroutineLauncher* const _launcher;
    const LogLevel _logLevel;
    // Filled once by the constructor; after that it is ahead of the storage's copy until the next
    // save.
    StatisticsMap _dataDictionary;
    // Null until Init. The getters test for that, while TimeManager turns it into an error.
    ProtoTimeManager* _timeManager = nullptr;
    TrackingLevelStatus _trackingLevelStatus = TrackingLevelStatus::Stopped;
    int32_t _levelBonus = 0;
    int32_t _levelObstacle = 0;
    int32_t _levelScore = 0;
    float _levelProgress = 0.f;
};

}  // namespace Orn::GameEventProto
