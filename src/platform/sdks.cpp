// Desktop stand-ins for the outside SDKs: they record and log their calls.
#include "platform/sdks.h"

#include <chrono>
#include <random>

#include "platform/log.h"

namespace platform {

AttributionSdk::AttributionSdk() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::random_device device;
    std::mt19937_64 rng((static_cast<uint64_t>(device()) << 32) ^ device());
    std::string digits;
    for (int i = 0; i < 19; ++i) digits += static_cast<char>('0' + rng() % 10);
    _deviceId = std::to_string(ms) + "-" + digits;
}

void AttributionSdk::SetIsDebug(bool debug) {
    _calls.push_back({"SetIsDebug", {debug ? "true" : "false"}});
    Log::Info(std::string("Attribution SDK: debug logging ") + (debug ? "on" : "off"));
}

void AttributionSdk::InitSDK(const std::string& devKey, const std::string& appId) {
    _calls.push_back({"InitSDK", {devKey, appId}});
    // The developer key is a credential: it stays out of the log.
    Log::Info("Attribution SDK: initialised");
}

void AttributionSdk::SetCustomerUserId(const std::string& id) {
    _calls.push_back({"SetCustomerUserId", {id}});
    Log::Info("Attribution SDK: customer user id set");
}

void AttributionSdk::StartSDK() {
    _calls.push_back({"StartSDK", {}});
    _started = true;
    Log::Info("Attribution SDK: started");
}

}  // namespace platform
