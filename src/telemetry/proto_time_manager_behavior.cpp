// Play-time tracking by frame times.
#include "telemetry/proto_time_manager_behavior.h"

#include <stdexcept>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "telemetry/proto_data_manager.h"
#include "telemetry/proto_data_storage.h"

namespace Orn::GameEventProto {
namespace {
// Accumulates frame time into three clocks, steered by two flags. The tracking calls only set or
// clear a flag, and Update then adds the frame's time to the clocks whose flag is set. Init must
// come first, because it loads the totals the clocks continue from.
const bool kRegistered = platform::RegisterComponent<ProtoTimeManagerBehavior>(
    "ProtoTimeManagerBehavior", [](platform::Fields<ProtoTimeManagerBehavior>&) {});
}  // namespace

void ProtoTimeManagerBehavior::Init(ProtoDataStorage& protoDataStorage, LogLevel logLevel) {
    const StatisticsMap saved = protoDataStorage.GetSavedDatas();
    const float appTime =
        Statistics::Get<float>(saved, ProtoDataConstants::TotalAppTime).value_or(0.f);
    const float playedTime =
        Statistics::Get<float>(saved, ProtoDataConstants::TotalPlayedTime).value_or(0.f);
    // Both values are read before any member is set, so a key of the wrong type throws and leaves
    // the object uninitialized.
    _totalAppTime = appTime;
    _totalPlayedTime = playedTime;
    _logLevel = logLevel;
    _init = true;
}

void ProtoTimeManagerBehavior::CheckIfInit() const {
    // Without the restored totals, the clocks would count from 0 and the store would later save
    // those low values over the earlier ones.
    if (!_init)
        throw std::logic_error(
            "ProtoTimeManager should be initialized before calling any method, make sure to call "
            "Init()");
}

void ProtoTimeManagerBehavior::LogDebug(const char* message) const {
    if (_logLevel == LogLevel::Debug) platform::Log::Info(message);
}

void ProtoTimeManagerBehavior::StartTrackingAppTime() {
    CheckIfInit();
    LogDebug("[ProtoTime] Start tracking app time");
    _trackAppTime = true;
}

void ProtoTimeManagerBehavior::StartTrackingLevelTime() {
    CheckIfInit();
    LogDebug("[ProtoTime] Start tracking level time");
    _levelTime = 0.f;
    _trackLevel = true;
}

void ProtoTimeManagerBehavior::StopTrackingLevelTime() {
    CheckIfInit();
    LogDebug("[ProtoTime] Stop tracking level time");
    _trackLevel = false;
}

void ProtoTimeManagerBehavior::PauseTrackingLevelTime() {
    CheckIfInit();
    LogDebug("[ProtoTime] Pause tracking level time");
    // Same effect as stopping; the difference lies in what follows, as resuming keeps the level
    // time and starting clears it.
    _trackLevel = false;
}

void ProtoTimeManagerBehavior::ResumeTrackingLevelTime() {
    CheckIfInit();
    LogDebug("[ProtoTime] Resume tracking level time");
    _trackLevel = true;
}

void ProtoTimeManagerBehavior::Update() {
    const float dt = platform::Time::deltaTime();
    if (_trackAppTime) _totalAppTime += dt;
    // Ten seconds of play and four paused add 14 to the application time, but 10 to both the level
    // and played times.
    if (_trackLevel) {
        _levelTime += dt;
        _totalPlayedTime += dt;
    }
}

}  // namespace Orn::GameEventProto
