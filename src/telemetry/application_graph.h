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
    // In a scene loaded after the first, this scene's sender removed itself for the one that
    // survived the load, and that sender's object carried its graph along, store and routines
    // included. This graph then stands down: it builds nothing, initialises the surviving graph
    // if nobody did, and answers with it from then on, so that events and statistics keep going
    // through one sender and one store. Without a graph beside the surviving sender, this graph
    // wires that sender in place of its own.
    void Init(LogLevel logLevel, int32_t criticalFpsLimit);

    // A graph that stood down (see Init) answers with the graph it stood down for.
    ProtoDataManager* GetProtoDataManager() const { return Serving()._protoDataManager.get(); }
    GameEventSender* GetGameEventSender() const { return Serving()._gameEventSender.get(); }
    FpsManagerBehavior* GetFpsManager() const { return Serving()._fpsManager.get(); }
    AdsEventStrategy* GetAdsStrategy() const { return Serving()._adsEventStrategy.get(); }
    bool IsInitialized() const { return Serving()._init; }
    bool CanSendCriticalFpsLimit() const { return Serving()._canSendCriticalFpsLimit; }
    // True when this graph stood down for the one beside the sender of an earlier scene.
    bool StoodDown() const { return _survivor.WasAssigned(); }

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
    const ApplicationGraph& Serving() const {
        const ApplicationGraph* s = _survivor.get();
        return s ? *s : *this;
    }
    void FpsUpdatedEvent(int32_t fps);
    platform::Routine WaitBeforeSendingCriticalFrameRateEvent();

    platform::Ref<ApplicationGraph> _survivor;  // the graph this one stood down for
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
