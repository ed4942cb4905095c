// The frame-rate source: the average rate of the last frames, and an event raised with it once
// per frame.
#pragma once

#include <cstdint>
#include <functional>

namespace Orn::GameEventProto {

class FpsManager {
  public:
    using FpsListener = std::function<void(int32_t fps)>;
    using Subscription = uint32_t;  // 0 is never handed out

    virtual ~FpsManager() = default;
    // Adds a listener of FpsEvent; the returned id removes it.
    virtual Subscription SubscribeFpsEvent(FpsListener listener) = 0;
    virtual void UnsubscribeFpsEvent(Subscription subscription) = 0;
    // The last average, 0 before the first measured frame.
    virtual int32_t GetFps() const = 0;
};

}  // namespace Orn::GameEventProto
