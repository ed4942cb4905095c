// Advertising-identifier lookup through the platform's asynchronous request.
#include "telemetry/advertising_id_utils.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/loop.h"

namespace Orn::GameEventProto {

// Holds the identifier for the whole process, so later calls are answered from here without a new
// request.
std::optional<std::string> AdvertisingIdUtils::_advertisingId;

void AdvertisingIdUtils::GetAsyncAdvertisingId(Callback callback) {
    if (_advertisingId) {
        if (callback) callback(_advertisingId);
        return;
    }
    auto* engine = platform::Engine::Current();
    if (!engine) {
        platform::Log::Warning("AdvertisingIdUtils: no engine is running; the request is not made");
        // The callback is not called on this path, so a caller must not count on an answer.
        return;
    }
    engine->Service<platform::AdvertisingIdService>().Request(
        [callback = std::move(callback)](const std::optional<std::string>& identifier,
                                         bool /*trackingEnabled*/, const std::string& /*error*/) {
            // Stored before the callback runs, so a nested call finds it. An empty answer leaves
            // nothing cached, and the next call asks again.
            _advertisingId = identifier;
            if (callback) callback(identifier);
        });
}

}  // namespace Orn::GameEventProto
