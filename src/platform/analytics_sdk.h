// Stand-in for the analytics SDK the telemetry starts: one initialisation call, recorded.
#pragma once

#include "platform/loop.h"

namespace platform {

class AnalyticsSdk : public EngineService {
  public:
    void Initialize();
    int initializeCount() const { return _initializeCount; }
    bool initialized() const { return _initializeCount > 0; }

  private:
    int _initializeCount = 0;
};

}  // namespace platform
