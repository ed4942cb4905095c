// The sender's set-up, enrichment, intake, persisted queue and debounced send job.
#include "telemetry/game_event_sender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "platform/app_info.h"
#include "platform/content.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/sdks.h"
#include "telemetry/advertising_id_utils.h"
#include "telemetry/precondition.h"
#include "telemetry/query.h"
#include "telemetry/value_json.h"

namespace Orn::GameEventProto {
namespace {

const bool kRegistered = platform::RegisterComponent<GameEventSender>(
    "GameEventSender", [](platform::Fields<GameEventSender>& f) {
        // The sender reads the settings asset as it starts: a malformed one stops the load.
        f.Check([](GameEventSender&, platform::LoadContext&) {
            Settings::GameEventSettings::Load();
        });
    });

platform::Engine& EngineOf(const platform::Component& c) {
    return c.gameObject().engine();
}

// Milliseconds from 1970-01-01 00:00:00 UTC, the fraction dropped.
int64_t MillisSinceEpoch() {
    using namespace std::chrono;
    // Wall-clock time, which can jump when the device's clock is set. The order of events
    // therefore rests on _nextOrder, not on this value.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Only the current instance clears the pointer: a duplicate turned away in Awake must not unhook
// the one in use.
GameEventSender::~GameEventSender() {
    if (_instance == this) _instance = nullptr;
}

// Valid from the instance's Awake until it is destroyed; outside that span it throws.
GameEventSender& GameEventSender::Instance() {
    if (!_instance) throw std::logic_error("No GameEventSender has been attached to a scene.");
    return *_instance;
}

// The provider is made in InternalSetup. Every event is enriched with this id, so without it none
// can be built.
const std::string& GameEventSender::InstallationId() const {
    Precondition::CheckNotNull(_installationIdProvider,
                               "[GameEventSender] the set-up did not get as far as the "
                               "installation id; no event can be sent");
    return _installationIdProvider->GetInstallationId();
}

// The first sender to wake becomes the instance and survives scene changes. A later one is
// destroyed without being set up, so it has no storage and its WriteStore calls do nothing.
void GameEventSender::Awake() {
    platform::Engine& engine = EngineOf(*this);
    if (_instance && _instance != this) {
        engine.Destroy(this);
        return;
    }
    // Set before InternalSetup, which already sends events, so that Instance() works for code
    // running during the set-up.
    _instance = this;
    InternalSetup();
    engine.DontDestroyOnLoad(gameObject());
}

void GameEventSender::OnDisable() {
    // The routines waiting for answers end with the component's: their batches go with a later
    // one (the collector may then get them twice, never none).
    for (StoredTag& t : _persistedTags) t.batch = 0;
    _batchesInFlight = 0;
    WriteStore();
}

void GameEventSender::OnDestroy() {
    WriteStore();
    if (_instance == this) _instance = nullptr;
}

// The order matters: the settings give the endpoint and keys, the installation id is needed by the
// attribution SDK and by every event, and the stored queue must be loaded before the first events
// are sent, as these may be stored straight away.
void GameEventSender::InternalSetup() {
    InternalGameEventSettings = Settings::GameEventSettings::Load();
    // An endpoint that may not be used costs the sending, never the events: they are stored as
    // if the device were offline, for a build with a usable endpoint to send.
    const auto& settings = InternalGameEventSettings;
    // A refusal text alone does not stop the sending. It is logged in either case, and only
    // CanPostEvents() decides whether events are held back.
    if (!settings.EndpointRefusal().empty()) {
        _sendingRefused = !settings.CanPostEvents();
        platform::Log::Error(
            "[GameEventSender] " + settings.EndpointRefusal() +
            (_sendingRefused ? "; events are stored on this device, none is sent" : ""));
    }
    _installationIdProvider = std::make_unique<InstallationIdProvider>();
    _eventStorage = std::make_unique<GameEventStorage>();
    _persistedEvents = _eventStorage->GetSavedEvents();
    // A file written elsewhere may hold more than the queue's capacity: the newest are kept.
    if (_persistedEvents.size() > MaximumNumberOfEventsPersisted)
        _persistedEvents.erase(_persistedEvents.begin(),
                               _persistedEvents.end() - MaximumNumberOfEventsPersisted);
    _persistedEvents.reserve(MaximumNumberOfEventsPersisted + 1);
    // Tags and events are parallel lists: tag i belongs to event i, so each insertion or removal
    // must be made in both.
    _persistedTags.clear();
    _persistedTags.reserve(MaximumNumberOfEventsPersisted + 1);
    for (size_t i = 0; i < _persistedEvents.size(); ++i)
        _persistedTags.push_back({_nextOrder++, 0});
    // Loaded events took their order numbers above, so they come before everything produced in
    // this session.
    _pendingEvents.clear();
    _pendingEvents.reserve(64);
    _pendingOrder.clear();
    _pendingOrder.reserve(64);
    InitAppsFlyer();
    SendAdvertisingIdentifier();
    SendAppIds();
    // Reached only when no step above has thrown.
    _setUp = true;
}

void GameEventSender::InitAppsFlyer() {
    InitAppsFlyerForAndroid();
}

// The customer id is given between InitSDK and StartSDK, so that it is in place when the SDK
// starts.
void GameEventSender::InitAppsFlyerForAndroid() {
    auto& sdk = EngineOf(*this).Service<platform::AttributionSdk>();
    sdk.SetIsDebug(false);
    // A missing key throws out of the set-up, before the advertising id and the app ids are sent.
    const auto& devKey = InternalGameEventSettings.AppsFlyerConfig.AppsFlyerDevKey;
    if (!devKey)
        throw std::invalid_argument(
            "AppsFlyer Dev Key is missing, check value into AppsFlyerSettings "
            "(ScripatableObject)");
    sdk.InitSDK(*devKey, "");
    sdk.SetCustomerUserId(InstallationId());
    sdk.StartSDK();
}

// The answer comes later, when this component may be gone. The callback holds a Ref and gives up
// if it no longer leads to a sender.
void GameEventSender::SendAdvertisingIdentifier() {
    platform::Ref<GameEventSender> self(this);
    AdvertisingIdUtils::GetAsyncAdvertisingId([self](const std::optional<std::string>& id) {
        GameEventSender* sender = self.get();
        if (!sender) return;
        // The answer arrives from the platform's frame start, outside any component callback,
        // so a refusal (a null identifier) is logged here rather than left to stop the frame.
        try {
            sender->SendEvent("advertising_id", id ? NullableText(*id) : NullableText(nullptr));
        } catch (const std::exception& e) {
            platform::Log::Error(std::string("[GameEventSender] advertising_id: ") + e.what());
        }
    });
}

// A missing prototype key is passed on as null and the event is still sent.
void GameEventSender::SendAppIds() {
    const auto& app = EngineOf(*this).Service<platform::AppInfo>();
    const auto& key = InternalGameEventSettings.PrototypeKey;
    JsonObjectWriter w;
    w.Member(valuePrototypeKey, key ? NullableText(*key) : NullableText(nullptr));
    w.Member("bundle", app.identifier);
    w.Member("event_sdk_version", GameEventInfos::GAME_EVENT_SENDER_VERSION);
    SendEvent("app_ids", w.Finish());
}

// Interceptors run in the order they were added. Adding the same object twice has no effect, so it
// sees each event once.
void GameEventSender::AddInterceptor(std::shared_ptr<EventInterceptor> interceptor) {
    Precondition::CheckNotNull(interceptor);
    if (std::find(_interceptors.begin(), _interceptors.end(), interceptor) == _interceptors.end())
        _interceptors.push_back(std::move(interceptor));
}

// Null is accepted here and shows up only when an operation asks for the store through Data().
void GameEventSender::Init(ProtoDataManager* protoDataManager) {
    _protoDataManager = protoDataManager;
}

bool GameEventSender::IsOnline() const {
    return EngineOf(*this).Service<platform::Reachability>().IsReachable();
}

bool GameEventSender::CanSend() const {
    return !_sendingRefused && IsOnline();
}

// --- intake ----------------------------------------------------------------------------------

void GameEventSender::SendEvent(NullableText eventType, NullableText eventValue) {
    Event::Builder builder(eventType, eventValue);
    InternalSendEvent(builder);
}

// The caller's own builder is enriched and passed to the interceptors, so it holds the added
// fields afterwards.
void GameEventSender::SendEvent(Event::Builder& eventBuilder) {
    InternalSendEvent(eventBuilder);
}

void GameEventSender::EnrichEventBuilder(Event::Builder& builder, bool online) {
    const auto& attribution = EngineOf(*this).Service<platform::AttributionSdk>();
    // A named local on purpose: the string_view passed to Put below points into it.
    const std::optional<std::string> appsFlyerId = attribution.GetAppsFlyerId();
    builder.Put("installation_id", InstallationId())
        .Put("local_ts_millis", MillisSinceEpoch())
        .Put("online", online)
        .Put("vendor_id", GetVendorId())
        .Put("apps_flyer_id", appsFlyerId ? std::string_view(*appsFlyerId) : std::string_view());
}

void GameEventSender::InternalSendEvent(Event::Builder& builder) {
    const bool online = IsOnline();
    EnrichEventBuilder(builder, online);
    for (const auto& interceptor : _interceptors) interceptor->Intercept(builder);
    Event event = builder.Build();
    if (!online || _sendingRefused) {
        PersistEvent(event);
    } else if (_backoff.IsBackingOff()) {
        // The collector is being left alone: the event waits in the events file, not in memory.
        PersistEvent(event, true);
        EnsureRetryJob();
    } else {
        _pendingEvents.push_back(std::move(event));
        _pendingOrder.push_back(_nextOrder++);
        ScheduleSendJob();
    }
}

void GameEventSender::PersistEvent(const Event& event, bool fresh) {
    if (_persistedEvents.size() >= MaximumNumberOfEventsPersisted) DropOldestStored();
    _persistedEvents.push_back(event);
    _persistedTags.push_back({_nextOrder++, 0, fresh});
    StoreChanged();
}

// --- the stored queue ------------------------------------------------------------------------

size_t GameEventSender::EventsInFlight() const {
    return static_cast<size_t>(std::count_if(_persistedTags.begin(), _persistedTags.end(),
                                             [](const StoredTag& t) { return t.batch != 0; }));
}

// The front is the oldest, as the queue is kept in production order. The event may belong to a
// batch in flight; KeepBatch then finds fewer events than were sent.
void GameEventSender::DropOldestStored() {
    _persistedEvents.erase(_persistedEvents.begin());
    _persistedTags.erase(_persistedTags.begin());
}

size_t GameEventSender::StorePending(uint32_t batch, bool fresh) {
    if (_pendingEvents.empty()) return 0;
    // Both lists are in production order: one merge keeps it.
    std::vector<Event> events;
    std::vector<StoredTag> tags;
    events.reserve(MaximumNumberOfEventsPersisted + 1 + _pendingEvents.size());
    tags.reserve(events.capacity());
    size_t s = 0, p = 0;
    while (s < _persistedEvents.size() || p < _pendingEvents.size()) {
        const bool stored =
            p == _pendingEvents.size() ||
            (s < _persistedEvents.size() && _persistedTags[s].order < _pendingOrder[p]);
        if (stored) {
            events.push_back(std::move(_persistedEvents[s]));
            tags.push_back(_persistedTags[s++]);
        } else {
            events.push_back(std::move(_pendingEvents[p]));
            tags.push_back({_pendingOrder[p++], batch, batch == 0 && fresh});
        }
    }
    _pendingEvents.clear();
    _pendingOrder.clear();
    size_t dropped = 0;
    if (events.size() > MaximumNumberOfEventsPersisted) {
        dropped = events.size() - MaximumNumberOfEventsPersisted;
        const auto n = static_cast<std::ptrdiff_t>(dropped);
        events.erase(events.begin(), events.begin() + n);
        tags.erase(tags.begin(), tags.begin() + n);
    }
    _persistedEvents = std::move(events);
    _persistedTags = std::move(tags);
    StoreChanged();
    return dropped;
}

// Closes the gaps in place and keeps the order. With batches 0, 2, 2, 0 and batch 2 removed, the
// event at index 3 moves to 1, two are kept and 2 is returned.
size_t GameEventSender::RemoveBatch(uint32_t batch) {
    size_t removed = 0, kept = 0;
    for (size_t i = 0; i < _persistedEvents.size(); ++i) {
        if (_persistedTags[i].batch == batch) {
            ++removed;
            continue;
        }
        // Avoids moving an event onto itself, which could lose its contents.
        if (kept != i) {
            _persistedEvents[kept] = std::move(_persistedEvents[i]);
            _persistedTags[kept] = _persistedTags[i];
        }
        ++kept;
    }
    _persistedEvents.erase(_persistedEvents.begin() + static_cast<std::ptrdiff_t>(kept),
                           _persistedEvents.end());
    _persistedTags.resize(kept);
    if (removed) StoreChanged();
    return removed;
}

// Frees the batch's events for a later job and returns how many are still stored. The saved file
// needs no update, since the marks are not written to it.
size_t GameEventSender::KeepBatch(uint32_t batch) {
    size_t kept = 0;
    for (StoredTag& t : _persistedTags)
        if (t.batch == batch) {
            t.batch = 0;
            ++kept;
        }
    return kept;
}

// Gathers the changes of one frame into a single write at its end.
void GameEventSender::StoreChanged() {
    _storeDirty = true;
    // The write already waiting will save this change too.
    if (IsRoutineRunning(_storeWrite)) return;
    if (isActiveAndEnabled()) _storeWrite = StartRoutine(WriteStoreAtEndOfFrame());
    if (!IsRoutineRunning(_storeWrite)) WriteStore();  // no frame end to wait for
}

platform::Routine GameEventSender::WriteStoreAtEndOfFrame() {
    co_await platform::wait::EndOfFrame();
    // Cleared before the write, so that the next change schedules a new one.
    _storeWrite = {};
    WriteStore();
}

void GameEventSender::WriteStore() {
    if (!_storeDirty || !_eventStorage) return;
    // A failed write (it warned) is tried again with the next change or flush.
    _storeDirty = !_eventStorage->SaveEvents(_persistedEvents);
}

// Pending events live only in memory, and a paused app may never resume. They join the stored
// queue without a batch, where the next send job finds them.
void GameEventSender::OnApplicationPause(bool paused) {
    if (!paused || !_eventStorage) return;
    if (const size_t dropped = StorePending(0))
        platform::Log::Warning("[GameEventSender] the stored queue is full: the " +
                               std::to_string(dropped) + " oldest events are dropped");
    WriteStore();
}

void GameEventSender::OnApplicationQuit() {
    OnApplicationPause(true);
}

// --- the send job ----------------------------------------------------------------------------

void GameEventSender::ScheduleSendJob() {
    StopRoutine(_sendJob);
    _sendJob = StartRoutine(SendJob(true));
}

void GameEventSender::EnsureRetryJob() {
    if (IsRoutineRunning(_sendJob)) return;
    _sendJob = StartRoutine(SendJob(false));
}

bool GameEventSender::MaySendBatch() const {
    return !_backoff.IsBackingOff() || (_backoff.IsWaitOver() && _batchesInFlight == 0);
}

platform::Routine GameEventSender::SendJob(bool debounce) {
    if (debounce) co_await WaitDebounceTime;
    if (!MaySendBatch()) {
        // Held back by the backoff: what waits for it waits in the events file. The wait runs on
        // unscaled time, so a paused game or slow motion does not stretch it.
        if (const size_t dropped = StorePending(0, true))
            platform::Log::Warning("[GameEventSender] the stored queue is full: the " +
                                   std::to_string(dropped) + " oldest events are dropped");
        auto ready = [this] { return MaySendBatch(); };
        co_await platform::wait::Until(ready);
    }
    if (!CanSend()) {
        _sendJob = {};
        co_return;
    }
    // Pending events first (with those the backoff held in the file), then the stored ones no
    // batch in flight holds. They all stay in the stored queue, marked with this batch, until
    // the collector answers.
    if (++_lastBatch == 0) ++_lastBatch;
    const uint32_t batchId = _lastBatch;
    std::vector<Event> batch;
    batch.reserve(_pendingEvents.size() + _persistedEvents.size());
    batch.insert(batch.end(), _pendingEvents.begin(), _pendingEvents.end());
    for (const bool fresh : {true, false})
        for (size_t i = 0; i < _persistedEvents.size(); ++i) {
            StoredTag& tag = _persistedTags[i];
            if (tag.batch != 0 || tag.fresh != fresh) continue;
            tag.batch = batchId;
            tag.fresh = false;
            batch.push_back(_persistedEvents[i]);
        }
    StorePending(batchId);
    _sendJob = {};
    if (batch.empty()) co_return;
    WriteStore();  // on disk before it leaves

    std::string body = Event::ToJson(batch);
    if (EngineOf(*this).Service<platform::AppInfo>().isDevelopmentBuild)
        platform::Log::Info("[GameEventSender] send batch of: " + std::to_string(batch.size()) +
                            " events.");

    // The request lives until the POST routine ends, which is after its callback has run: the
    // header hook keeps a pointer to it so that the callback can tell a transfer failure from
    // the answer's status.
    auto request = std::make_shared<const platform::HttpRequest*>(nullptr);
    auto onHeaders = [request](platform::HttpRequest& r) { *request = &r; };
    auto onResult = [this, request, batchId, epoch = _backoff.Epoch(),
                     size = batch.size()](const Result& result) {
        const platform::HttpRequest* r = *request;
        const bool transport = !r || r->isNetworkError();
        const long status = r ? r->responseCode() : 0;
        std::optional<std::string> retryAfter;
        if (r && !transport)
            if (const std::string* h = r->responseHeader("Retry-After")) retryAfter = *h;
        OnBatchAnswered(batchId, epoch, size, result.IsSuccess(), transport, status, retryAfter,
                        result.ErrorString().value_or(""));
    };
    ++_batchesInFlight;
    StartRoutine(Query::POST(InternalGameEventSettings.EventEndPoint(), std::move(body),
                             InternalGameEventSettings.XAppKey(), std::move(onResult),
                             std::move(onHeaders)));
}

void GameEventSender::OnBatchAnswered(uint32_t batch, uint64_t epoch, size_t size, bool success,
                                      bool transportFailure, long status,
                                      const std::optional<std::string>& retryAfter,
                                      const std::string& error) {
    if (_batchesInFlight > 0) --_batchesInFlight;
    if (success) {
        _backoff.Succeeded();
        RemoveBatch(batch);
        return;
    }
    // A collector that is unreachable, overloaded, failing or moved will take the batch later
    // (redirects are not followed: the key must not go where the settings did not say); one
    // that refuses it (any other 4xx) never will.
    const bool refused = !transportFailure && status >= 400 && status < 500 && status != 429;
    if (refused) {
        RemoveBatch(batch);
        platform::Log::Warning("[GameEventSender] the collector refused a batch of " +
                               std::to_string(size) + " events (" + error + "); it is dropped");
        // The collector answered: a batch held back by an earlier failure goes once the wait is
        // over.
        if (_backoff.IsBackingOff() && !_persistedEvents.empty()) EnsureRetryJob();
        return;
    }
    if (!transportFailure && status >= 300 && status < 400)
        platform::Log::Warning("[GameEventSender] the collector answered " + error +
                               "; redirects are not followed, the batch of " +
                               std::to_string(size) + " events stays stored");
    size_t dropped = size - std::min(size, KeepBatch(batch));
    // Back off before the next batch (one failure for all the batches sent together); what
    // waits meanwhile goes to the events file, and a job waits for the end of the wait.
    const auto wait =
        _backoff.Failed(epoch, transportFailure ? 0 : status,
                        retryAfter ? std::optional<std::string_view>(*retryAfter) : std::nullopt);
    dropped += StorePending(0, true);
    if (dropped)
        platform::Log::Warning("[GameEventSender] the stored queue is full: the " +
                               std::to_string(dropped) + " oldest events are dropped");
    if (wait && EngineOf(*this).Service<platform::AppInfo>().isDevelopmentBuild)
        platform::Log::Info("[GameEventSender] the batch did not get through; the next leaves in " +
                            std::to_string(static_cast<int>(std::ceil(*wait))) + " s");
    if (_backoff.IsBackingOff()) EnsureRetryJob();
}

}  // namespace Orn::GameEventProto
