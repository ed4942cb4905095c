// The one telemetry sender of the process: enriches every event with the identification fields,
// then queues it for a debounced batch POST (online) or stores it on disk (offline). Also the
// event catalogue of IGameEventSender.
//
// Delivery is at least once: the events of a batch stay in the events file until the collector
// accepts the batch (a 2xx answer), so a pause, a quit, a kill or a lost answer loses nothing,
// and a batch whose answer was lost may arrive twice. After a batch that did not get through the
// sender backs off (SendBackoff): one batch at a time, each after a growing wait, every event
// made meanwhile going straight to the events file; a 2xx answer ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "telemetry/event.h"
#include "telemetry/event_interceptor.h"
#include "telemetry/game_event_settings.h"
#include "telemetry/game_event_storage.h"
#include "telemetry/i_game_event_sender.h"
#include "telemetry/installation_id_provider.h"
#include "telemetry/proto_data_manager.h"
#include "telemetry/send_backoff.h"

namespace Orn::GameEventProto {

struct GameEventInfos {
    static constexpr const char* GAME_EVENT_SENDER_VERSION = "0.02.05";
};

class GameEventSender : public platform::Component, public IGameEventSender {
  public:
    static constexpr int MaximumNumberOfEventsPersisted = 500;
    static constexpr float SendJobDebounceTime = 1.5f;
    // One wait, made once and reused by every send job.
    static inline const platform::wait::Seconds WaitDebounceTime{SendJobDebounceTime};

    GameEventSender() = default;
    GameEventSender(const GameEventSender&) = delete;
    GameEventSender& operator=(const GameEventSender&) = delete;
    ~GameEventSender() override;

    // The singleton; fails with "No GameEventSender has been attached to a scene." without one.
    static GameEventSender& Instance();
    // The singleton, or null without one.
    static GameEventSender* InstanceOrNull() { return _instance; }

    const std::string& InstallationId() const;

    void SendEvent(NullableText eventType, NullableText eventValue);
    // Sends a builder prepared by the caller; the identification fields are put into it.
    void SendEvent(Event::Builder& eventBuilder);
    void SendEvent(Event::Builder&& eventBuilder) { SendEvent(eventBuilder); }
    // Hooks run on every event, in registration order; a hook is added once. A null one fails
    // with "Object is null".
    void AddInterceptor(std::shared_ptr<EventInterceptor> interceptor);
    // The statistics store the catalogue reads (kept, not owned).
    void Init(ProtoDataManager* protoDataManager);

    // --- the event catalogue ---
    void SendApplicationStartEvent(int32_t maxLevel) override;
    void SendStartLevelEvent(int32_t levelId, int32_t levelMaxObstacle,
                             int32_t levelMaxBonus) override;
    void SendEndLevelEvent(int32_t levelId, bool win) override;
    void SendFinishAllLevelsEvent() override;
    void SendLevelProgressChangeEvent(int32_t levelId, float progress) override;
    void SendLevelScoreChangeEvent(int32_t levelId, int32_t score) override;
    void SendCriticalFramerateEvent() override;
    void SendPerfectActionEvent(int32_t levelId, NullableText action) override;
    void SendEnterMenuEvent(NullableText menuName) override;
    void SendExitMenuEvent(NullableText menuName) override;
    void SendSoftCurrencyChangeEvent(int32_t newValue, NullableText reason) override;
    void SendHardCurrencyChangeEvent(int32_t newValue, NullableText reason) override;
    void SendGenericActionEvent(int32_t levelId, NullableText action) override;
    void SendGenericActionEvent(int32_t levelId, NullableText action,
                                const JsonValue::Map& value) override;
    void SendAdDisplayed() override;

    // --- state, for tests and tools ---
    // The stored queue as the events file holds it (or will at the end of this frame), in the
    // order the events were produced; events of batches in flight included.
    const std::vector<Event>& PersistedEvents() const { return _persistedEvents; }
    // How many stored events belong to a batch waiting for the collector's answer.
    size_t EventsInFlight() const;
    // True when the settings' endpoint may not be used: events are stored, never sent.
    bool IsSendingRefused() const { return _sendingRefused; }
    const std::vector<Event>& PendingEvents() const { return _pendingEvents; }
    bool IsSendJobWaiting() const { return IsRoutineRunning(_sendJob); }
    // The wait after failed batches; its clocks and random source may be replaced.
    SendBackoff& Backoff() { return _backoff; }
    const SendBackoff& Backoff() const { return _backoff; }
    bool IsSetUp() const { return _setUp; }
    int32_t LevelId() const { return _levelId; }
    ProtoDataManager* DataManager() const { return _protoDataManager; }

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;
    // Going to the background or quitting may be the last thing the process does: the pending
    // events are written to the events file at once.
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

    Settings::GameEventSettings InternalGameEventSettings;

    // Value keys of the catalogue.
    const char* const valueMaxLevelApp = "max_level_app";
    const char* const valueLevelId = "levelId";
    const char* const valuefps = "fps";
    const char* const valueLevelMaxObstacle = "level_max_obstacle";
    const char* const valueLevelMaxBonus = "level_max_bonus";
    const char* const valueLevelObstacle = "level_obstacle";
    const char* const valueLevelBonus = "level_bonus";
    const char* const valueWin = "win";
    const char* const valueLevelProgress = "level_progress";
    const char* const valueLevelScore = "level_score";
    const char* const valueLevelTime = "level_time";
    const char* const valueAction = "action";
    const char* const valueMenuName = "menu_name";
    const char* const valueOldCurrencyValue = "old_value";
    const char* const valueNewCurrencyValue = "new_value";
    const char* const valueReason = "reason";
    const char* const valueGenericActionValue = "value";
    const char* const valuePrototypeKey = "app_key";

  private:
    void InternalSetup();
    void InitAppsFlyer();
    void InitAppsFlyerForAndroid();
    void SendAdvertisingIdentifier();
    void SendAppIds();
    static const char* GetVendorId() { return "android-vendor-id"; }

    void EnrichEventBuilder(Event::Builder& builder, bool online);
    void InternalSendEvent(Event::Builder& builder);
    // `fresh`: an online event held back by the backoff, which leaves first like a pending one.
    void PersistEvent(const Event& event, bool fresh = false);
    void ScheduleSendJob();
    // During the backoff: a job waiting for it, unless one already is.
    void EnsureRetryJob();
    // The send job; `debounce` false for a retry, which waits for the backoff only.
    platform::Routine SendJob(bool debounce);
    // True once a batch may leave: no backoff, or its wait is over with no batch in flight.
    bool MaySendBatch() const;
    void OnBatchAnswered(uint32_t batch, uint64_t epoch, size_t size, bool success,
                         bool transportFailure, long status,
                         const std::optional<std::string>& retryAfter, const std::string& error);

    // The stored queue. Each stored event has its place in the order events were produced (never
    // the clock, which may have been set back since) and the batch in flight it belongs to.
    struct StoredTag {
        uint64_t order;
        uint32_t batch;      // 0: in no batch
        bool fresh = false;  // made online and not yet offered to the collector
    };
    // Moves the pending events into the stored queue as members of `batch` (or, with batch 0, as
    // fresh ones when `fresh`), in production order; the oldest go beyond the capacity. Returns
    // how many went.
    size_t StorePending(uint32_t batch, bool fresh = false);
    // Takes the events of `batch` out of the stored queue (delivered or refused), or leaves them
    // stored for a later batch (kept). Returns how many were still stored.
    size_t RemoveBatch(uint32_t batch);
    size_t KeepBatch(uint32_t batch);
    void DropOldestStored();
    // The events file is written once, at the end of the frame in which the queue changed; or at
    // once by WriteStore (before a batch leaves, at pause, quit, disable and destruction).
    void StoreChanged();
    void WriteStore();
    platform::Routine WriteStoreAtEndOfFrame();
    ProtoDataManager& Data(const char* eventType) const;
    // The device's connection, as the "online" field records it.
    bool IsOnline() const;
    // Online and allowed to use the endpoint: events go to the collector.
    bool CanSend() const;

    static inline GameEventSender* _instance = nullptr;

    std::unique_ptr<InstallationIdProvider> _installationIdProvider;
    std::unique_ptr<GameEventStorage> _eventStorage;
    std::vector<Event> _persistedEvents;
    std::vector<StoredTag> _persistedTags;  // one per stored event
    std::vector<Event> _pendingEvents;
    std::vector<uint64_t> _pendingOrder;  // one per pending event
    uint64_t _nextOrder = 0;
    uint32_t _lastBatch = 0;
    bool _storeDirty = false;
    bool _sendingRefused = false;
    platform::RoutineHandle _storeWrite;
    platform::RoutineHandle _sendJob;
    SendBackoff _backoff;
    size_t _batchesInFlight = 0;
    std::vector<std::shared_ptr<EventInterceptor>> _interceptors;
    ProtoDataManager* _protoDataManager = nullptr;
    int32_t _levelId = 0;
    bool _setUp = false;
};

}  // namespace Orn::GameEventProto
