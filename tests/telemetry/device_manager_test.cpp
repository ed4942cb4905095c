// The device manager: the model and country the platform reports, and this platform's kind.
#include "telemetry/device_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/app_info.h"
#include "platform/loop.h"

namespace Orn::Core {
namespace {

// Sets locale variables for one test and puts the old values back.
class LocaleEnvironment {
  public:
    // A null argument removes that variable for the test, so a value from the machine running it
    // can't decide the result.
    LocaleEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
        Set("LC_ALL", lcAll);
        Set("LC_MESSAGES", lcMessages);
        Set("LANG", lang);
    }
    ~LocaleEnvironment() {
        for (auto& [name, value] : _saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

  private:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may stop being valid once the environment changes. A variable that was absent is
        // kept as nullopt, so the destructor removes it instead of leaving it empty.
        _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> _saved;
};

TEST(DeviceManagerTest, ReportsTheAppModelAndTheLocaleCountry) {
    // Only LANG is set. The region is lower case here and the code must come back upper case,
    // without the encoding: "pt_br.UTF-8" gives "BR".
    LocaleEnvironment env(nullptr, nullptr, "pt_br.UTF-8");
    platform::Engine engine;
    engine.Service<platform::AppInfo>().deviceModel = "Pixel 7";
    auto device = DeviceModule::ProvideDeviceManager();
    EXPECT_EQ(device->GetDeviceType(), "Pixel 7");
    EXPECT_EQ(device->GetDeviceCountry(), "BR");
    EXPECT_FALSE(device->IsIpad());
    EXPECT_FALSE(device->IsIphoneWithNotch());
    EXPECT_FALSE(device->IsEditor());
    EXPECT_FALSE(device->IsDevelopmentBuild());
    EXPECT_EQ(device->GetRuntimeType(), RuntimeType::Android);
    EXPECT_EQ(device->GetDeviceTarget(), DeviceTarget::Android);
}

TEST(DeviceManagerTest, ALocaleWithoutCountryGivesAnEmptyCode) {
    // LC_MESSAGES ranks above LANG, and its "fr" names no region. The result must be empty and
    // must not fall back to the "DE" in LANG.
    LocaleEnvironment env(nullptr, "fr", "de_DE.UTF-8");
    EXPECT_EQ(DeviceModule::ProvideDeviceManager()->GetDeviceCountry(), "");
}

// Pins the numbers behind the names, so that reordering or inserting an enumerator fails here.
TEST(DeviceManagerTest, EnumerationsKeepTheirValues) {
    EXPECT_EQ(static_cast<int>(DeviceTarget::NotSupported), 2);
    EXPECT_EQ(static_cast<int>(RuntimeType::Editor), 2);
    EXPECT_EQ(static_cast<int>(RuntimeType::NotSupported), 3);
}

}  // namespace
}  // namespace Orn::Core
