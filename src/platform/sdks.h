// Stand-ins for the outside SDKs started at set-up. On the desktop they record what was asked
// (tests read the record) and log the call, never the keys handed to them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/loop.h"

namespace platform {

// The attribution SDK: debug switch, initialise with a developer key, customer user id, start,
// and its own device id.
class AttributionSdk : public EngineService {
  public:
    struct Call {
        std::string operation;               // "SetIsDebug", "InitSDK", ...
        std::vector<std::string> arguments;  // as given ("true"/"false" for the switch)
        friend bool operator==(const Call&, const Call&) = default;
    };

    // Makes its own device id, as the SDK does on first start: "<ms since 1970>-<19 digits>".
    AttributionSdk();

    void SetIsDebug(bool debug);
    void InitSDK(const std::string& devKey, const std::string& appId);
    void SetCustomerUserId(const std::string& id);
    void StartSDK();
    // The SDK's own device id, or none when it has none.
    std::optional<std::string> GetAppsFlyerId() const { return _deviceId; }

    const std::vector<Call>& calls() const { return _calls; }
    bool started() const { return _started; }
    // Tests: an SDK that reports another id, or none.
    void SetDeviceId(std::optional<std::string> id) { _deviceId = std::move(id); }

  private:
    std::vector<Call> _calls;
    std::optional<std::string> _deviceId;
    bool _started = false;
};

}  // namespace platform
