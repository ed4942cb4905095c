// Frame-rate monitor: the average of the instantaneous rates of the last 20 frames, published
// once per frame.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/scene.h"
#include "telemetry/fps_manager.h"

namespace Orn::GameEventProto {

class FpsManagerBehavior : public platform::Component, public FpsManager {
  public:
    static constexpr int32_t NbFrameToComputeFps = 20;

    FpsManagerBehavior();
    FpsManagerBehavior(const FpsManagerBehavior& other);

    Subscription SubscribeFpsEvent(FpsListener listener) override;
    void UnsubscribeFpsEvent(Subscription subscription) override;
    int32_t GetFps() const override { return _currentFps; }

    // The rates in the window, oldest first.
    std::vector<float> WindowForTests() const {
        return {_lastPeriodFramerate.begin(), _lastPeriodFramerate.begin() + _count};
    }

    void Update() override;

  private:
    using ListenerList = std::vector<std::pair<Subscription, FpsListener>>;

    // The listener list is swapped whole (compare-and-swap), so a listener may subscribe or
    // unsubscribe while the event is being raised.
    std::atomic<std::shared_ptr<const ListenerList>> _listeners;
    std::atomic<Subscription> _nextSubscription{1};
    // Room for one more than the window: the newest is appended before the oldest goes.
    std::array<float, NbFrameToComputeFps + 1> _lastPeriodFramerate{};
    int32_t _count = 0;
    int32_t _currentFps = 0;
};

}  // namespace Orn::GameEventProto
