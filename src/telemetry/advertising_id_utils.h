// The device's advertising identifier, asked of the platform once and then kept for the process.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Orn::GameEventProto {

class AdvertisingIdUtils {
  public:
    using Callback = std::function<void(const std::optional<std::string>& identifier)>;

    // At once when the identifier is known; otherwise when the platform answers (a later frame).
    // A request made while another is unanswered asks the platform again.
    static void GetAsyncAdvertisingId(Callback callback);

    // Forgets the kept identifier (tests start each case from a fresh process state).
    static void ClearCache() { _advertisingId.reset(); }

  private:
    static std::optional<std::string> _advertisingId;  // none until the platform has answered
};

}  // namespace Orn::GameEventProto
