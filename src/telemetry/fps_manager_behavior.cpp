// Frame-rate averaging over a short window of frames.
#include "telemetry/fps_manager_behavior.h"

#include <algorithm>

#include "platform/content.h"
#include "platform/loop.h"

namespace Orn::GameEventProto {
namespace {
const bool kRegistered = platform::RegisterComponent<FpsManagerBehavior>(
    "FpsManagerBehavior", [](platform::Fields<FpsManagerBehavior>&) {});
}  // namespace

FpsManagerBehavior::FpsManagerBehavior() : _listeners(std::make_shared<const ListenerList>()) {}

// A copy measures from scratch and has no listeners: they subscribed to the original.
FpsManagerBehavior::FpsManagerBehavior(const FpsManagerBehavior& other)
    : platform::Component(other), _listeners(std::make_shared<const ListenerList>()) {}

FpsManager::Subscription FpsManagerBehavior::SubscribeFpsEvent(FpsListener listener) {
    const Subscription id = _nextSubscription.fetch_add(1);
    std::shared_ptr<const ListenerList> current = _listeners.load();
    std::shared_ptr<const ListenerList> next;
    do {
        auto copy = std::make_shared<ListenerList>(*current);
        copy->emplace_back(id, listener);
        next = std::move(copy);
    } while (!_listeners.compare_exchange_weak(current, next));
    return id;
}

void FpsManagerBehavior::UnsubscribeFpsEvent(Subscription subscription) {
    std::shared_ptr<const ListenerList> current = _listeners.load();
    std::shared_ptr<const ListenerList> next;
    do {
        auto copy = std::make_shared<ListenerList>(*current);
        std::erase_if(*copy, [&](const auto& entry) { return entry.first == subscription; });
        next = std::move(copy);
    } while (!_listeners.compare_exchange_weak(current, next));
}

void FpsManagerBehavior::Update() {
    const float dt = platform::Time::deltaTime();
    // A paused game stops game time: such a frame has no rate (1/0), and counting it would make
    // the average meaningless for the next 20 frames. It is left out, and nothing is published,
    // so a paused game never looks like a slow one.
    if (!(dt > 0.f)) return;

    _lastPeriodFramerate[_count++] = 1.f / dt;
    if (_count > NbFrameToComputeFps) {
        std::copy(_lastPeriodFramerate.begin() + 1, _lastPeriodFramerate.begin() + _count,
                  _lastPeriodFramerate.begin());
        --_count;
    }
    float sum = 0.f;
    for (int32_t i = 0; i < _count; ++i) sum += _lastPeriodFramerate[i];
    // Dropping the fraction of a sum beyond the integer range would be undefined; no real frame
    // gets there, but a clamp keeps a freak frame time harmless.
    _currentFps = static_cast<int32_t>(std::min(sum, 2147483520.f)) / _count;

    const std::shared_ptr<const ListenerList> listeners = _listeners.load();
    for (const auto& [id, listener] : *listeners) listener(_currentFps);
}

}  // namespace Orn::GameEventProto
