// Statistics store logic: level order checks, counters and the periodic save.
#include "telemetry/proto_data_manager_impl.h"

#include <stdexcept>
#include <string>

#include "platform/log.h"
#include "telemetry/precondition.h"
#include "telemetry/value_json.h"

namespace Orn::GameEventProto {
namespace {

// Counters wrap around like the original 32-bit arithmetic instead of overflowing.
int32_t Add(int32_t a, int32_t b) {
    // Unsigned addition is defined to wrap, where signed overflow is not: 2147483647 plus 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

std::string MapJson(const StatisticsMap& map) {
    JsonObjectWriter w;
    for (const auto& [key, value] : map) {
        if (const int32_t* i = std::get_if<int32_t>(&value))
            w.Member(key, *i);
        else
            w.Member(key, std::get<float>(value));
    }
    return w.Finish();
}

}  // namespace

ProtoDataManagerImpl::ProtoDataManagerImpl(ProtoDataStorage* storage, FpsManager* fpsManager,
                                           CoroutineLauncher* launcher, LogLevel logLevel)
    : _storage(storage), _fpsManager(fpsManager), _launcher(launcher), _logLevel(logLevel) {
    // The checks come before the first use of a collaborator, which is the load from storage
    // below.
    Precondition::CheckNotNull(storage);
    Precondition::CheckNotNull(fpsManager);
    Precondition::CheckNotNull(launcher);
    // This becomes the working copy. Later changes stay in it until SaveRoutine passes the map
    // back to the storage.
    _dataDictionary = storage->GetSavedDatas();
}

void ProtoDataManagerImpl::Log(const std::string& line) const {
    if (_logLevel == LogLevel::Debug) platform::Log::Info(line);
}

void ProtoDataManagerImpl::Init(ProtoTimeManager& protoTimeManager) {
    _timeManager = &protoTimeManager;
    // The time source must have had its own Init by now. If it throws here, the save routine is
    // not started.
    _timeManager->StartTrackingAppTime();
    _launcher->StartCoroutineTask(SaveRoutine());
}

// Runs without end and waits before each save, so the first one comes 5 seconds after Init. The
// file storage adds its own one-second delay before it writes.
platform::Routine ProtoDataManagerImpl::SaveRoutine() {
    for (;;) {
        co_await platform::wait::Seconds(SavePeriod);
        // Logged before the two times are refreshed, so the line shows them as they were last
        // stored in the map.
        Log("[ProtoData] Requesting data save on disk\n" + MapJson(_dataDictionary));
        // Setting the two time keys also creates them on a first run; until then the total time
        // getters return 0.
        Statistics::Set(_dataDictionary, ProtoDataConstants::TotalPlayedTime,
                        _timeManager->GetTotalPlayedTime());
        Statistics::Set(_dataDictionary, ProtoDataConstants::TotalAppTime,
                        _timeManager->GetTotalAppTime());
        _storage->SaveDatas(_dataDictionary);
    }
}

ProtoTimeManager& ProtoDataManagerImpl::TimeManager() const {
    Precondition::CheckNotNull(_timeManager,
                               "[ProtoData] Init() must be called before tracking a level");
    return *_timeManager;
}

void ProtoDataManagerImpl::StartLevel() {
    // A paused level counts as still in progress, so it has to be stopped before another can
    // start.
    if (_trackingLevelStatus != TrackingLevelStatus::Stopped)
        throw std::logic_error("[ProtoData] Stop level before calling StartLevel()");
    // Fetched before any member changes: if Init has not run, this throws and leaves the status
    // and the counters as they were. The other level transitions keep the same order.
    ProtoTimeManager& time = TimeManager();
    const int32_t n = GetNbPlayedGames();
    Log("[ProtoData] Nb Played Games from " + std::to_string(n) + " to " +
        std::to_string(Add(n, 1)));
    _trackingLevelStatus = TrackingLevelStatus::Started;
    _levelBonus = 0;
    _levelObstacle = 0;
    // A game is counted when it starts, so a level that is never stopped still adds one.
    Statistics::Set(_dataDictionary, ProtoDataConstants::PlayedGames, Add(n, 1));
    time.StartTrackingLevelTime();
}

void ProtoDataManagerImpl::StopLevel() {
    // Both running and paused levels can be stopped, with no need to resume first.
    if (_trackingLevelStatus != TrackingLevelStatus::Started &&
        _trackingLevelStatus != TrackingLevelStatus::Paused)
        throw std::logic_error(
            "[ProtoData] Level tracking is already stopped, call StartLevel() first");
    ProtoTimeManager& time = TimeManager();
    _trackingLevelStatus = TrackingLevelStatus::Stopped;
    time.StopTrackingLevelTime();
}

void ProtoDataManagerImpl::PauseLevel() {
    if (_trackingLevelStatus != TrackingLevelStatus::Started)
        throw std::logic_error("[ProtoData] You can't pause a tracking level that is not Started");
    ProtoTimeManager& time = TimeManager();
    _trackingLevelStatus = TrackingLevelStatus::Paused;
    time.PauseTrackingLevelTime();
}

void ProtoDataManagerImpl::ResumeLevel() {
    if (_trackingLevelStatus != TrackingLevelStatus::Paused)
        throw std::logic_error("[ProtoData] You can't resume a tracking level that is not paused");
    ProtoTimeManager& time = TimeManager();
    _trackingLevelStatus = TrackingLevelStatus::Started;
    time.ResumeTrackingLevelTime();
}

// A paused level fails here too, so obstacles, bonuses, score and progress are accepted only while
// the level is running.
void ProtoDataManagerImpl::CheckStarted() const {
    if (_trackingLevelStatus != TrackingLevelStatus::Started)
        throw std::logic_error(
            "[ProtoData] Level tracking is not started, call StartLevel() first");
}

int32_t ProtoDataManagerImpl::GetInt(const char* key) const {
    // An absent key reads as 0, but a key holding a Single throws InvalidCastError instead of
    // being converted.
    return Statistics::Get<int32_t>(_dataDictionary, key).value_or(0);
}

// Writes the live time into the map as well as returning it, so a getter call changes what Data
// shows. It does not create an absent key.
float ProtoDataManagerImpl::GetRefreshedTime(const char* key, float current) {
    if (!Statistics::Get<float>(_dataDictionary, key)) return 0.f;
    Statistics::Set(_dataDictionary, key, current);
    return current;
}

int32_t ProtoDataManagerImpl::GetNbPlayedGames() {
    return GetInt(ProtoDataConstants::PlayedGames);
}

float ProtoDataManagerImpl::GetCurrentLevelTime() {
    // Before Init this returns 0, unlike the level transitions, which throw when there is no time
    // source.
    return _timeManager ? _timeManager->GetCurrentLevelTime() : 0.f;
}

float ProtoDataManagerImpl::GetTotalPlayedTime() {
    // Three cases: no key gives 0, a key without a time source gives the stored value, and
    // otherwise the live total is used. With 120 seconds restored and 3.5 played since, the result
    // is 123.5, which also replaces the 120 in the map.
    const auto stored =
        Statistics::Get<float>(_dataDictionary, ProtoDataConstants::TotalPlayedTime);
    if (!stored) return 0.f;
    if (!_timeManager) return *stored;
    return GetRefreshedTime(ProtoDataConstants::TotalPlayedTime,
                            _timeManager->GetTotalPlayedTime());
}

float ProtoDataManagerImpl::GetTotalAppTime() {
    const auto stored = Statistics::Get<float>(_dataDictionary, ProtoDataConstants::TotalAppTime);
    if (!stored) return 0.f;
    if (!_timeManager) return *stored;
    return GetRefreshedTime(ProtoDataConstants::TotalAppTime, _timeManager->GetTotalAppTime());
}

void ProtoDataManagerImpl::AddObstacle(int32_t nbObstacle) {
    // Checked before anything is read or logged, so a refused call leaves both counters alone.
    CheckStarted();
    const int32_t total = GetTotalNbObstacle();
    Log("[ProtoData] Level Obstacle from " + std::to_string(_levelObstacle) + " to " +
        std::to_string(Add(_levelObstacle, nbObstacle)));
    Log("[ProtoData] Total Obstacle from " + std::to_string(total) + " to " +
        std::to_string(Add(total, nbObstacle)));
    // The level count and the lifetime total grow by the same amount: with 2 in the level and 40
    // in total, adding 3 gives 5 and 43.
    _levelObstacle = Add(_levelObstacle, nbObstacle);
    Statistics::Set(_dataDictionary, ProtoDataConstants::TotalNbObstacles, Add(total, nbObstacle));
}

int32_t ProtoDataManagerImpl::GetTotalNbObstacle() {
    return GetInt(ProtoDataConstants::TotalNbObstacles);
}

void ProtoDataManagerImpl::AddBonus(int32_t nbBonus) {
    CheckStarted();
    const int32_t total = GetTotalNbBonus();
    Log("[ProtoData] Level Bonus from " + std::to_string(_levelBonus) + " to " +
        std::to_string(Add(_levelBonus, nbBonus)));
    Log("[ProtoData] Total Bonus from " + std::to_string(total) + " to " +
        std::to_string(Add(total, nbBonus)));
    _levelBonus = Add(_levelBonus, nbBonus);
    Statistics::Set(_dataDictionary, ProtoDataConstants::TotalNbBonus, Add(total, nbBonus));
}

int32_t ProtoDataManagerImpl::GetTotalNbBonus() {
    return GetInt(ProtoDataConstants::TotalNbBonus);
}

void ProtoDataManagerImpl::SetLevelScore(int32_t score) {
    CheckStarted();
    // Replaces the earlier score instead of adding to it. The value stays in memory and never
    // enters the saved map.
    _levelScore = score;
}

void ProtoDataManagerImpl::SetLevelProgress(float progress) {
    CheckStarted();
    _levelProgress = progress;
}

void ProtoDataManagerImpl::ChangeSoftCurrencyBalance(int32_t currencyChange) {
    const int32_t b = GetSoftCurrencyBalance();
    Log("[ProtoData] Soft Currency from " + std::to_string(b) + " to " +
        std::to_string(Add(b, currencyChange)));
    // A negative change lowers the balance and there is no floor at zero: 10 changed by -15 is
    // stored as -5.
    Statistics::Set(_dataDictionary, ProtoDataConstants::TotalSoftCurrency, Add(b, currencyChange));
}

int32_t ProtoDataManagerImpl::GetSoftCurrencyBalance() {
    return GetInt(ProtoDataConstants::TotalSoftCurrency);
}

}  // namespace Orn::GameEventProto
