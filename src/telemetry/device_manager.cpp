// Device information from the platform's application facts and locale.
#include "telemetry/device_manager.h"

#include "platform/app_info.h"
#include "platform/device.h"
#include "platform/loop.h"

namespace Orn::Core {

// Gathers the device model and country once and hands them to a new manager, which keeps them
// unchanged.
std::unique_ptr<DeviceManager> DeviceModule::ProvideDeviceManager() {
    return std::make_unique<DeviceManagerImpl>(ProvideDeviceType(), ProvideDeviceCountry());
}

std::string DeviceModule::ProvideDeviceType() {
    if (auto* engine = platform::Engine::Current())
        return engine->Service<platform::AppInfo>().deviceModel;
    // Without a current engine there is no AppInfo service to ask, so the model comes from the
    // machine.
    return platform::DeviceModelFromMachine();
}

std::optional<std::string> DeviceModule::GetLocaleCode() {
    std::string country = platform::DefaultLocaleCountry();
    if (country.empty()) return std::nullopt;
    return country;
}

std::string DeviceModule::ProvideDeviceCountry() {
    std::optional<std::string> code = GetLocaleCode();
    if (!code) return {};
    std::string upper = *code;
    // Only ASCII letters change, whatever the locale: "us" becomes "US", and digits pass through.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

}  // namespace Orn::Core
