// The sender's set-up, enrichment, intake, persisted queue and debounced send job.
#include "telemetry/game_event_sender.h"

#include <algorithm>
#include <chrono>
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
    "GameEventSender", [](platform::Fields<GameEventSender>&) {});

platform::Engine& EngineOf(const platform::Component& c) {
    return c.gameObject().engine();
}

// Milliseconds from 1970-01-01 00:00:00 UTC, the fraction dropped.
int64_t MillisSinceEpoch() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The age of an event: its "local_ts_millis" (events of another build may lack it).
int64_t Timestamp(const Event& e) {
    for (const auto& [name, value] : e.GetLongFields())
        if (name == "local_ts_millis") return value;
    return INT64_MIN;
}

}  // namespace

GameEventSender::~GameEventSender() {
    if (_instance == this) _instance = nullptr;
}

GameEventSender& GameEventSender::Instance() {
    if (!_instance) throw std::logic_error("No GameEventSender has been attached to a scene.");
    return *_instance;
}

const std::string& GameEventSender::InstallationId() const {
    Precondition::CheckNotNull(_installationIdProvider,
                               "[GameEventSender] the set-up did not get as far as the "
                               "installation id; no event can be sent");
    return _installationIdProvider->GetInstallationId();
}

void GameEventSender::Awake() {
    platform::Engine& engine = EngineOf(*this);
    if (_instance && _instance != this) {
        engine.Destroy(this);
        return;
    }
    _instance = this;
    InternalSetup();
    engine.DontDestroyOnLoad(gameObject());
}

void GameEventSender::OnDestroy() {
    if (_instance == this) _instance = nullptr;
}

void GameEventSender::InternalSetup() {
    InternalGameEventSettings = Settings::GameEventSettings::Load();
    _installationIdProvider = std::make_unique<InstallationIdProvider>();
    _eventStorage = std::make_unique<GameEventStorage>();
    _persistedEvents = _eventStorage->GetSavedEvents();
    // A file written elsewhere may hold more than the queue's capacity: the newest are kept.
    if (_persistedEvents.size() > MaximumNumberOfEventsPersisted)
        _persistedEvents.erase(_persistedEvents.begin(),
                               _persistedEvents.end() - MaximumNumberOfEventsPersisted);
    _persistedEvents.reserve(MaximumNumberOfEventsPersisted + 1);
    _pendingEvents.clear();
    _pendingEvents.reserve(64);
    InitAppsFlyer();
    SendAdvertisingIdentifier();
    SendAppIds();
    _setUp = true;
}

void GameEventSender::InitAppsFlyer() {
    InitAppsFlyerForAndroid();
}

void GameEventSender::InitAppsFlyerForAndroid() {
    auto& sdk = EngineOf(*this).Service<platform::AttributionSdk>();
    sdk.SetIsDebug(false);
    const auto& devKey = InternalGameEventSettings.AppsFlyerConfig.AppsFlyerDevKey;
    if (!devKey)
        throw std::invalid_argument(
            "AppsFlyer Dev Key is missing, check value into AppsFlyerSettings "
            "(ScripatableObject)");
    sdk.InitSDK(*devKey, "");
    sdk.SetCustomerUserId(InstallationId());
    sdk.StartSDK();
}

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

void GameEventSender::SendAppIds() {
    const auto& app = EngineOf(*this).Service<platform::AppInfo>();
    const auto& key = InternalGameEventSettings.PrototypeKey;
    JsonObjectWriter w;
    w.Member(valuePrototypeKey, key ? NullableText(*key) : NullableText(nullptr));
    w.Member("bundle", app.identifier);
    w.Member("event_sdk_version", GameEventInfos::GAME_EVENT_SENDER_VERSION);
    SendEvent("app_ids", w.Finish());
}

void GameEventSender::AddInterceptor(std::shared_ptr<EventInterceptor> interceptor) {
    if (std::find(_interceptors.begin(), _interceptors.end(), interceptor) == _interceptors.end())
        _interceptors.push_back(std::move(interceptor));
}

void GameEventSender::Init(ProtoDataManager* protoDataManager) {
    _protoDataManager = protoDataManager;
}

bool GameEventSender::IsOnline() const {
    return EngineOf(*this).Service<platform::Reachability>().IsReachable();
}

// --- intake ----------------------------------------------------------------------------------

void GameEventSender::SendEvent(NullableText eventType, NullableText eventValue) {
    Event::Builder builder(eventType, eventValue);
    InternalSendEvent(builder);
}

void GameEventSender::SendEvent(Event::Builder& eventBuilder) {
    InternalSendEvent(eventBuilder);
}

void GameEventSender::EnrichEventBuilder(Event::Builder& builder, bool online) {
    const auto& attribution = EngineOf(*this).Service<platform::AttributionSdk>();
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
    if (online) {
        _pendingEvents.push_back(std::move(event));
        ScheduleSendJob();
    } else {
        PersistEvent(event);
    }
}

void GameEventSender::PersistEvent(const Event& event) {
    if (_persistedEvents.size() >= MaximumNumberOfEventsPersisted)
        _persistedEvents.erase(_persistedEvents.begin());
    _persistedEvents.push_back(event);
    _eventStorage->SaveEvents(_persistedEvents);
}

void GameEventSender::ReturnToPersisted(std::vector<Event> events) {
    if (events.empty()) return;
    // Each list is in age order already; one stable sort merges them (ties keep `events` first).
    events.insert(events.end(), _persistedEvents.begin(), _persistedEvents.end());
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return Timestamp(a) < Timestamp(b); });
    if (events.size() > MaximumNumberOfEventsPersisted) {
        const size_t dropped = events.size() - MaximumNumberOfEventsPersisted;
        platform::Log::Warning("[GameEventSender] the stored queue is full: the " +
                               std::to_string(dropped) + " oldest events are dropped");
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    _persistedEvents = std::move(events);
    _persistedEvents.reserve(MaximumNumberOfEventsPersisted + 1);
    _eventStorage->SaveEvents(_persistedEvents);
}

void GameEventSender::OnApplicationPause(bool paused) {
    if (!paused || _pendingEvents.empty() || !_eventStorage) return;
    std::vector<Event> pending;
    pending.swap(_pendingEvents);
    _pendingEvents.reserve(64);
    ReturnToPersisted(std::move(pending));
}

void GameEventSender::OnApplicationQuit() {
    OnApplicationPause(true);
}

// --- the send job ----------------------------------------------------------------------------

void GameEventSender::ScheduleSendJob() {
    StopRoutine(_sendJob);
    _sendJob = StartRoutine(SendJob());
}

platform::Routine GameEventSender::SendJob() {
    co_await WaitDebounceTime;
    if (!IsOnline()) {
        _sendJob = {};
        co_return;
    }
    std::vector<Event> batch;
    batch.reserve(_pendingEvents.size() + _persistedEvents.size());
    if (!_pendingEvents.empty()) {
        batch.insert(batch.end(), _pendingEvents.begin(), _pendingEvents.end());
        _pendingEvents.clear();
    }
    if (!_persistedEvents.empty()) {
        batch.insert(batch.end(), _persistedEvents.begin(), _persistedEvents.end());
        _persistedEvents.clear();
        _eventStorage->SaveEvents(_persistedEvents);
    }
    _sendJob = {};
    if (batch.empty()) co_return;

    std::string body = Event::ToJson(batch);
    if (EngineOf(*this).Service<platform::AppInfo>().isDevelopmentBuild)
        platform::Log::Info("[GameEventSender] send batch of: " + std::to_string(batch.size()) +
                            " events.");

    // The request lives until the POST routine ends, which is after its callback has run: the
    // header hook keeps a pointer to it so that the callback can tell a transfer failure from
    // the answer's status.
    auto request = std::make_shared<const platform::HttpRequest*>(nullptr);
    auto onHeaders = [request](platform::HttpRequest& r) { *request = &r; };
    auto onResult = [this, request, batch = std::move(batch)](const Result& result) mutable {
        const platform::HttpRequest* r = *request;
        const bool transport = !r || r->isNetworkError();
        const long status = r ? r->responseCode() : 0;
        OnBatchAnswered(std::move(batch), result.IsSuccess(), transport, status,
                        result.ErrorString().value_or(""));
    };
    StartRoutine(Query::POST(InternalGameEventSettings.EventEndPoint(), std::move(body),
                             InternalGameEventSettings.XAppKey(), std::move(onResult),
                             std::move(onHeaders)));
}

void GameEventSender::OnBatchAnswered(std::vector<Event> batch, bool success, bool transportFailure,
                                      long status, const std::string& error) {
    if (success) return;
    // A collector that is unreachable, overloaded or failing will take the batch later; one that
    // refuses it (any other 4xx) never will.
    const bool retry = transportFailure || status == 429 || status >= 500 || status < 400;
    if (!retry) {
        platform::Log::Warning("[GameEventSender] the collector refused a batch of " +
                               std::to_string(batch.size()) + " events (" + error +
                               "); it is dropped");
        return;
    }
    ReturnToPersisted(std::move(batch));
}

}  // namespace Orn::GameEventProto
