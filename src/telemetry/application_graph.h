// The telemetry's composition root: wires the statistics store, the time tracker, the frame-rate
// monitor, the event sender and the ad-moment strategy together when the game asks, runs their
// routines, and reports critical frame rates.
#pragma once

#include <memory>

#include "platform/scene.h"
#include "telemetry/ads_event_strategy_impl.h"
#include "telemetry/coroutine_launcher.h"
#include "telemetry/fps_manager_behavior.h"
#include "telemetry/game_event_sender.h"
#include "telemetry/log_level.h"
#include "telemetry/proto_data_manager_impl.h"
#include "telemetry/proto_data_storage_file.h"
#include "telemetry/proto_time_manager_behavior.h"

namespace Orn::GameEventProto {

class ApplicationGraph : public platform::Component, public CoroutineLauncher {
  public:
    static constexpr float CriticalFpsRearmDelay = 5.f;

    ApplicationGraph() = default;
    ApplicationGraph(const ApplicationGraph&) = delete;
    ApplicationGraph& operator=(const ApplicationGraph&) = delete;

    // Builds and wires everything; once per component (a second call fails: the objects of the
    // first are in use by routines and by the sender).
    void Init(LogLevel logLevel, int32_t criticalFpsLimit);

    ProtoDataManager* GetProtoDataManager() const { return _protoDataManager.get(); }
    GameEventSender* GetGameEventSender() const { return _gameEventSender.get(); }
    FpsManagerBehavior* GetFpsManager() const { return _fpsManager.get(); }
    AdsEventStrategy* GetAdsStrategy() const { return _adsEventStrategy.get(); }
    bool IsInitialized() const { return _init; }
    bool CanSendCriticalFpsLimit() const { return _canSendCriticalFpsLimit; }

    platform::RoutineHandle StartCoroutineTask(platform::Routine routine) override;
    void StopCoroutineTask(platform::RoutineHandle handle) override;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Set by the scene.
    platform::Ref<GameEventSender> _gameEventSender;
    platform::Ref<ProtoTimeManagerBehavior> _protoTimeManager;
    platform::Ref<FpsManagerBehavior> _fpsManager;

    // For scenes without the game controller (development, tests): Init on the first frame with
    // these values, as the game controller would.
    bool initOnStart = false;
    LogLevel logLevel = LogLevel::Debug;
    int32_t criticalFpsLimit = 30;

  private:
    void FpsUpdatedEvent(int32_t fps);
    platform::Routine WaitBeforeSendingCriticalFrameRateEvent();

    std::unique_ptr<ProtoDataStorageFile> _protoDataStorage;
    std::unique_ptr<ProtoDataManagerImpl> _protoDataManager;
    std::unique_ptr<AdsEventStrategyImpl> _adsEventStrategy;
    bool _init = false;
    bool _initCalled = false;
    int32_t _criticalFpsLimit = 0;
    bool _canSendCriticalFpsLimit = false;
    FpsManager::Subscription _fpsSubscription = 0;
};

}  // namespace Orn::GameEventProto
