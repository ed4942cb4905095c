// Wiring of the telemetry objects and the critical-frame-rate path.
#include "telemetry/application_graph.h"

#include <stdexcept>

#include "platform/analytics_sdk.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "platform/social_sdk.h"
#include "telemetry/precondition.h"

namespace Orn::GameEventProto {
namespace {

// Registers the component's fields with the platform, then builds and runs the telemetry objects.
// Init creates the store, the data manager and the ad strategy, joins them to the scene's time
// manager, sender and frame-rate monitor, and sets _init last; until then Update does nothing.
// Readings from the monitor arrive in FpsUpdatedEvent, which shares one flag with a delayed
// routine to space out reports. OnDestroy undoes the links that point back into this object.
const bool kLogLevel = platform::RegisterEnum<LogLevel>("LogLevel", {{"Debug", 0}, {"Release", 1}});
const bool kRegistered = platform::RegisterComponent<ApplicationGraph>(
    "ApplicationGraph", [](platform::Fields<ApplicationGraph>& f) {
        f.Field("_gameEventSender", &ApplicationGraph::_gameEventSender);
        f.Field("_protoTimeManager", &ApplicationGraph::_protoTimeManager);
        f.Field("_fpsManager", &ApplicationGraph::_fpsManager);
        f.Field("initOnStart", &ApplicationGraph::initOnStart);
        f.Field("logLevel", &ApplicationGraph::logLevel);
        f.Field("criticalFpsLimit", &ApplicationGraph::criticalFpsLimit);
    });

}  // namespace

void ApplicationGraph::Init(LogLevel logLevel, int32_t criticalFpsLimit) {
    if (_initCalled) throw std::logic_error("ApplicationGraph.Init() has already been called");
    // Set before any work, so an Init that throws halfway cannot be run again on this component.
    _initCalled = true;
    if (GameEventSender* live = GameEventSender::InstanceOrNull();
        live && _gameEventSender.WasAssigned() && _gameEventSender.get() != live) {
        auto* survivor = live->GetComponent<ApplicationGraph>();
        if (survivor && survivor != this) {
            _survivor = survivor;
            if (!survivor->_initCalled) survivor->Init(logLevel, criticalFpsLimit);
            return;
        }
        // Reached when no other graph sits beside the live sender; the wiring below then uses that
        // sender.
        _gameEventSender = live;
    }
    _criticalFpsLimit = criticalFpsLimit;
    _protoDataStorage = std::make_unique<ProtoDataStorageFile>(this);
    // The manager receives raw pointers to the store and to this launcher, so the store has to
    // exist first.
    _protoDataManager = std::make_unique<ProtoDataManagerImpl>(_protoDataStorage.get(),
                                                               _fpsManager.get(), this, logLevel);
    ProtoTimeManagerBehavior* timeManager = _protoTimeManager.get();
    Precondition::CheckNotNull(timeManager);
    timeManager->Init(*_protoDataStorage, logLevel);
    _protoDataManager->Init(*timeManager);
    GameEventSender* sender = _gameEventSender.get();
    Precondition::CheckNotNull(sender);
    sender->Init(_protoDataManager.get());
    _adsEventStrategy = std::make_unique<AdsEventStrategyImpl>(sender);

    // Armed before subscribing, so the first low reading can already be reported.
    _canSendCriticalFpsLimit = true;
    _fpsSubscription =
        _fpsManager->SubscribeFpsEvent([this](int32_t fps) { FpsUpdatedEvent(fps); });

    auto& engine = gameObject().engine();
    auto& social = engine.Service<platform::SocialSdk>();
    if (social.IsInitialized())
        social.ActivateApp();
    else
        social.Init([&social] { social.ActivateApp(); });
    engine.Service<platform::AnalyticsSdk>().Initialize();
    _init = true;
}

platform::RoutineHandle ApplicationGraph::StartCoroutineTask(platform::Routine routine) {
    return StartRoutine(std::move(routine));
}

void ApplicationGraph::StopCoroutineTask(platform::RoutineHandle handle) {
    StopRoutine(handle);
}

void ApplicationGraph::Start() {
    // Leave initOnStart off where the game calls Init itself, since the second call throws.
    if (initOnStart) Init(logLevel, criticalFpsLimit);
}

void ApplicationGraph::Update() {
    if (!_init) return;
    _adsEventStrategy->UpdateTime(platform::Time::deltaTime());
}

void ApplicationGraph::OnDestroy() {
    // The sender and the monitor may outlive this component: they must not keep pointers into it.
    if (FpsManagerBehavior* fps = _fpsManager.get(); fps && _fpsSubscription)
        fps->UnsubscribeFpsEvent(_fpsSubscription);
    _fpsSubscription = 0;
    // The sender is cleared only if it still holds this graph's manager; one supplied by another
    // graph stays in place.
    if (GameEventSender* sender = _gameEventSender.get();
        sender && sender->DataManager() == _protoDataManager.get())
        sender->Init(nullptr);
}

void ApplicationGraph::FpsUpdatedEvent(int32_t fps) {
    // The limit itself is not critical: with 30, a reading of 30 is ignored and 29 is reported.
    if (fps >= _criticalFpsLimit || !_canSendCriticalFpsLimit) return;
    GameEventSender* sender = _gameEventSender.get();
    // Returning before the flag is cleared lets a later reading try again once a sender exists.
    if (!sender) return;
    sender->SendCriticalFramerateEvent();
    _canSendCriticalFpsLimit = false;
    StartRoutine(WaitBeforeSendingCriticalFrameRateEvent());
}

platform::Routine ApplicationGraph::WaitBeforeSendingCriticalFrameRateEvent() {
    // With the delay of 5 seconds, low readings at 1 s and 4 s after a report are dropped.
    co_await platform::wait::Seconds(CriticalFpsRearmDelay);
    _canSendCriticalFpsLimit = true;
}

}  // namespace Orn::GameEventProto
