// The ad-moment rule: a moment is reported once at least 30 seconds of play have passed since the
// last reported one.
#pragma once

#include "telemetry/ads_event_strategy.h"
#include "telemetry/i_game_event_sender.h"

namespace Orn::GameEventProto {

class AdsEventStrategyImpl : public AdsEventStrategy {
  public:
    static constexpr float MIN_TIME_BEFORE_DISPLAYING_ADS = 30.0f;

    // The sender must be given ("Object is null"); it must outlive the strategy.
    explicit AdsEventStrategyImpl(IGameEventSender* gameEventSender);

    void SendAdEventIfAppropriate() override;
    void UpdateTime(float timeInSec) override { _currentAccumulatedTime += timeInSec; }
    float AccumulatedTime() const { return _currentAccumulatedTime; }

  private:
    IGameEventSender* const _gameEventSender;
    float _currentAccumulatedTime = 0.f;
};

}  // namespace Orn::GameEventProto
