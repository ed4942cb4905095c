// Stand-in for the social SDK the telemetry starts: initialise with a completion callback, ask
// whether it is initialised, report an application activation. It records what was asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/loop.h"

namespace platform {

class SocialSdk : public EngineService {
  public:
    using InitCallback = std::function<void()>;

    SocialSdk() {
        _waiting.reserve(2);
        _calls.reserve(8);
    }

    bool IsInitialized() const;
    // Completes on a later frame (the start of the next one), as the real SDK does, and then
    // calls `onInitComplete` on the main thread.
    void Init(InitCallback onInitComplete);
    void ActivateApp();

    // "IsInitialized", "Init", "ActivateApp", in call order.
    const std::vector<std::string>& calls() const { return _calls; }
    int activations() const { return _activations; }
    // Tests: an SDK already initialised before the telemetry starts.
    void SetInitialized(bool initialized) { _initialized = initialized; }

    void OnFrameBegin() override;

  private:
    std::vector<InitCallback> _waiting;
    mutable std::vector<std::string> _calls;
    bool _initialized = false;
    int _activations = 0;
};

}  // namespace platform
