// Device facts on the desktop: the machine's model, the default locale's country, and the
// advertising-identifier request (answered on a later frame, with an empty identifier).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop.h"

namespace platform {

// The DMI product name (trimmed), else the kernel's machine name (uname), else "".
std::string DeviceModelFromMachine(
    const std::filesystem::path& productNameFile = "/sys/class/dmi/id/product_name");

// The upper-cased country of a POSIX locale name: "en_US.UTF-8" -> "US", "sr_RS@latin" -> "RS";
// "" for "C", "POSIX", a bare language ("fr") or anything that is not a country code.
std::string CountryOfLocale(std::string_view locale);

// The country of the messages locale: the first of LC_ALL, LC_MESSAGES, LANG that is set and not
// empty decides (as the C library does); "" when none is set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
std::string DefaultLocaleCountry(const EnvironmentLookup& getenv);
std::string DefaultLocaleCountry();

// The platform's advertising-identifier request. Every request is answered on a later frame
// (at the start of the next frame), never from inside Request.
class AdvertisingIdService : public EngineService {
  public:
    using Answer = std::function<void(const std::optional<std::string>& identifier,
                                      bool trackingEnabled, const std::string& error)>;

    AdvertisingIdService() {
        _waiting.reserve(4);
        _answering.reserve(4);
    }
    void Request(Answer answer);
    size_t requestCount() const { return _requests; }
    size_t waitingCount() const { return _waiting.size(); }

    // What the platform answers; the desktop's answer is an empty identifier, tracking off.
    void SetAnswer(std::optional<std::string> identifier, bool trackingEnabled = false,
                   std::string error = {});
    // Tests: a platform that never answers.
    void SetAnswering(bool answering) { _answeringEnabled = answering; }

    void OnFrameBegin() override;

  private:
    std::vector<Answer> _waiting;
    std::vector<Answer> _answering;
    std::optional<std::string> _identifier = std::string();
    bool _trackingEnabled = false;
    std::string _error;
    bool _answeringEnabled = true;
    size_t _requests = 0;
};

}  // namespace platform
