// Decides whether a moment where an advertisement could show is reported.
#pragma once

namespace Orn::GameEventProto {

class AdsEventStrategy {
  public:
    virtual ~AdsEventStrategy() = default;
    // Reports the moment when enough play time has passed since the last one.
    virtual void SendAdEventIfAppropriate() = 0;
    // Adds elapsed play time, in seconds.
    virtual void UpdateTime(float timeInSec) = 0;
};

}  // namespace Orn::GameEventProto
