// The player statistics store: lifetime counters, the counters of the level in progress, and
// the order in which a level is started, paused, resumed and stopped.
#pragma once

#include <cstdint>

namespace Orn::GameEventProto {

class ProtoTimeManager;

enum class TrackingLevelStatus { Started = 0, Paused = 1, Stopped = 2 };

// Keys of the statistics map.
struct ProtoDataConstants {
    static constexpr const char* PlayedGames = "played_games";               // Int32
    static constexpr const char* TotalAppTime = "total_app_time";            // Single, seconds
    static constexpr const char* TotalPlayedTime = "total_played_time";      // Single, seconds
    static constexpr const char* TotalNbObstacles = "total_nb_obstacle";     // Int32
    static constexpr const char* TotalNbBonus = "total_nb_bonus";            // Int32
    static constexpr const char* TotalSoftCurrency = "total_soft_currency";  // Int32
};

class ProtoDataManager {
  public:
    virtual ~ProtoDataManager() = default;
    // Keeps the time source, starts application-time tracking and the periodic save.
    virtual void Init(ProtoTimeManager& protoTimeManager) = 0;
    // Level order: Stopped -> Started -> (Paused <-> Started) -> Stopped; anything else fails
    // with a "[ProtoData] ..." message and changes nothing.
    virtual void StartLevel() = 0;
    virtual void StopLevel() = 0;
    virtual void PauseLevel() = 0;
    virtual void ResumeLevel() = 0;
    virtual int32_t GetNbPlayedGames() = 0;
    virtual float GetCurrentLevelTime() = 0;
    // 0 until the first save has written the key; afterwards refreshed from the time source.
    virtual float GetTotalPlayedTime() = 0;
    virtual float GetTotalAppTime() = 0;
    // The four level operations below need a started level.
    virtual void AddObstacle(int32_t nbObstacle) = 0;
    virtual int32_t GetLevelNbObstacle() = 0;
    virtual int32_t GetTotalNbObstacle() = 0;
    virtual void AddBonus(int32_t nbBonus) = 0;
    virtual int32_t GetLevelNbBonus() = 0;
    virtual int32_t GetTotalNbBonus() = 0;
    virtual void SetLevelScore(int32_t score) = 0;
    virtual int32_t GetLevelScore() = 0;
    virtual void SetLevelProgress(float progress) = 0;
    virtual float GetLevelProgress() = 0;
    // Works whatever the level status.
    virtual void ChangeSoftCurrencyBalance(int32_t currencyChange) = 0;
    virtual int32_t GetSoftCurrencyBalance() = 0;
    virtual int32_t GetFps() = 0;
};

}  // namespace Orn::GameEventProto
