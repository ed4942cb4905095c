// Device information for the telemetry: model, country code and the platform kind.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Orn::Core {

enum class DeviceTarget { Android = 0, Ios = 1, NotSupported = 2 };
enum class RuntimeType { Android = 0, Ios = 1, Editor = 2, NotSupported = 3 };

class DeviceManager {
  public:
    virtual ~DeviceManager() = default;
    virtual std::string GetDeviceType() const = 0;     // the device model
    virtual std::string GetDeviceCountry() const = 0;  // upper-cased country code, or ""
    virtual bool IsIpad() const = 0;
    virtual bool IsIphoneWithNotch() const = 0;
    virtual bool IsEditor() const = 0;
    virtual bool IsDevelopmentBuild() const = 0;
    virtual RuntimeType GetRuntimeType() const = 0;
    virtual DeviceTarget GetDeviceTarget() const = 0;
};

class DeviceManagerImpl final : public DeviceManager {
  public:
    DeviceManagerImpl(std::string deviceType, std::string deviceCountry)
        : _deviceType(std::move(deviceType)), _deviceCountry(std::move(deviceCountry)) {}

    std::string GetDeviceType() const override { return _deviceType; }
    std::string GetDeviceCountry() const override { return _deviceCountry; }
    bool IsIpad() const override { return false; }
    bool IsIphoneWithNotch() const override { return false; }
    bool IsEditor() const override { return false; }
    bool IsDevelopmentBuild() const override { return false; }
    RuntimeType GetRuntimeType() const override { return RuntimeType::Android; }
    DeviceTarget GetDeviceTarget() const override { return DeviceTarget::Android; }

  private:
    const std::string _deviceType;
    const std::string _deviceCountry;
};

class DeviceModule {
  public:
    // A new device manager with the platform's device model and the default locale's country.
    static std::unique_ptr<DeviceManager> ProvideDeviceManager();

  private:
    static std::string ProvideDeviceType();
    static std::string ProvideDeviceCountry();
    // The default locale's country as the platform gives it, or none.
    static std::optional<std::string> GetLocaleCode();
};

}  // namespace Orn::Core
