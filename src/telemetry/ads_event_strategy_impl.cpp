// The 30-second ad-moment rule.
#include "telemetry/ads_event_strategy_impl.h"

#include "telemetry/precondition.h"

namespace Orn::GameEventProto {

// Gathers play time and passes an ad moment to the sender once 30 seconds have built up.
AdsEventStrategyImpl::AdsEventStrategyImpl(IGameEventSender* gameEventSender)
    : _gameEventSender(gameEventSender) {
    Precondition::CheckNotNull(gameEventSender);
}

void AdsEventStrategyImpl::SendAdEventIfAppropriate() {
    if (_currentAccumulatedTime < MIN_TIME_BEFORE_DISPLAYING_ADS) return;
    // The surplus is dropped: a moment at 45 seconds leaves 0, not 15.
    _currentAccumulatedTime = 0.f;
    _gameEventSender->SendAdDisplayed();
}

}  // namespace Orn::GameEventProto
