// Desktop device facts: locale country, model fallback, the advertising-id request's timing, and
// the application facts.
#include "platform/device.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/app_info.h"
#include "platform/loop.h"

namespace platform {
namespace {

struct LocaleCase {
    // The country is the expected answer in upper case, or digits for a numeric area; an empty
    // string means the locale names no usable territory.
    const char* locale;
    const char* country;
    friend void PrintTo(const LocaleCase& c, std::ostream* os) { *os << '"' << c.locale << '"'; }
};

class CountryOfLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

// Each locale runs as its own case and is repeated in the failure message, so a broken entry can
// be spotted without counting through the list.
TEST_P(CountryOfLocaleTest, ReadsTheTerritory) {
    EXPECT_EQ(CountryOfLocale(GetParam().locale), GetParam().country) << GetParam().locale;
}

// The territory is what follows the underscore, up to a dot or an at sign: "pt_br.utf8" gives
// "br", raised to "BR". Two letters or three digits count, so "419" passes while "USA" and "U1"
// give nothing. The last entry puts four non-ASCII bytes where the letters belong.
INSTANTIATE_TEST_SUITE_P(
    Locales, CountryOfLocaleTest,
    ::testing::Values(LocaleCase{"en_US.UTF-8", "US"}, LocaleCase{"de_DE", "DE"},
                      LocaleCase{"pt_br.utf8", "BR"}, LocaleCase{"de_DE@euro", "DE"},
                      LocaleCase{"sr_RS.UTF-8@latin", "RS"}, LocaleCase{"es_419.UTF-8", "419"},
                      LocaleCase{"fr", ""}, LocaleCase{"C", ""}, LocaleCase{"C.UTF-8", ""},
                      LocaleCase{"POSIX", ""}, LocaleCase{"", ""}, LocaleCase{"en_", ""},
                      LocaleCase{"en_USA", ""}, LocaleCase{"en_U1", ""},
                      LocaleCase{"en_\xC3\xA9\xC3\xA9", ""}));

struct EnvironmentCase {
    // A name missing from the map is an unset variable, which is a different case from a name
    // mapped to an empty string.
    std::map<std::string, std::string> variables;
    const char* country;
};

// The order is LC_ALL, LC_MESSAGES, LANG. An empty value is passed over like an unset one, but any
// other value ends the search even when it yields no country.
TEST(DefaultLocaleCountryTest, TheFirstSetVariableDecides) {
    const std::vector<EnvironmentCase> cases = {
        {{}, ""},
        {{{"LANG", "en_GB.UTF-8"}}, "GB"},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "en_GB.UTF-8"}}, "IT"},
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "en_GB"}}, "JP"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "nl_NL"}}, "NL"},
        {{{"LC_ALL", "C"}, {"LANG", "en_GB.UTF-8"}}, ""},  // C wins and has no country
        {{{"LC_CTYPE", "en_US.UTF-8"}}, ""},               // not a messages setting
    };
    for (const auto& c : cases) {
        // Behaves like getenv: null when unset, otherwise a pointer into the map entry, which
        // stays valid while the case is being checked.
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.variables.find(name);
            return it == c.variables.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(DefaultLocaleCountry(lookup), c.country);
    }
}

class DeviceModelTest : public ::testing::Test {
  protected:
    // The folder path is a member initializer, so it is already built when this body runs.
    DeviceModelTest() { std::filesystem::create_directories(dir); }
    ~DeviceModelTest() override { std::filesystem::remove_all(dir); }
    std::string Machine() {
        // Zeroed first, so a failing uname leaves an empty name, which the fallback test rules out
        // before comparing.
        utsname u{};
        uname(&u);
        return u.machine;
    }
    // One folder per test: ctest runs the cases in parallel.
    std::filesystem::path dir =
        std::filesystem::path(TWINBLADE_BINARY_DIR) / "test-tmp" /
        (std::string("dmi-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(DeviceModelTest, TheProductNameWinsOverTheMachineName) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line reads it. The spaces and newline around the name must be trimmed.
    std::ofstream(dir / "product_name") << "  ThinkPad X1 Carbon Gen 11 \n";
    EXPECT_EQ(DeviceModelFromMachine(dir / "product_name"), "ThinkPad X1 Carbon Gen 11");
}

TEST_F(DeviceModelTest, WithoutAUsableProductNameTheMachineNameIsUsed) {
    ASSERT_FALSE(Machine().empty());
    EXPECT_EQ(DeviceModelFromMachine(dir / "missing"), Machine());
    std::ofstream(dir / "empty") << "\n";
    // A lone newline is nothing once trimmed, so the file counts as having no name.
    EXPECT_EQ(DeviceModelFromMachine(dir / "empty"), Machine());
    std::ofstream(dir / "binary") << std::string("\x01\x02\x03", 3);
    EXPECT_EQ(DeviceModelFromMachine(dir / "binary"), Machine());
}

TEST(AdvertisingIdServiceTest, AnswersOnTheNextFrameNeverInsideTheRequest) {
    Engine engine;
    auto& service = engine.Service<AdvertisingIdService>();
    // Counts outer and nested answers together, which lets the totals below show the frame each
    // one arrived in.
    int answered = 0;
    std::optional<std::string> got;
    service.Request(
        [&](const std::optional<std::string>& id, bool tracking, const std::string& error) {
            ++answered;
            got = id;
            EXPECT_FALSE(tracking);
            EXPECT_EQ(error, "");
            // A request made while answering waits for the frame after.
            service.Request(
                [&](const std::optional<std::string>&, bool, const std::string&) { ++answered; });
        });
    EXPECT_EQ(answered, 0);
    engine.Step();
    EXPECT_EQ(answered, 1);
    // The id is present but empty, which is not the same as an optional without a value.
    EXPECT_EQ(got, std::string());
    // Only this second step may answer the nested request; had the first step served it too, the
    // count above would have been 2.
    engine.Step();
    EXPECT_EQ(answered, 2);
}

TEST(AppInfoTest, DesktopFacts) {
    AppInfo app;
    EXPECT_EQ(app.identifier, AppInfo::DefaultIdentifier);
    EXPECT_EQ(app.version, TWINBLADE_VERSION);
    // Compared with a fresh lookup instead of a fixed name, so the test holds on any machine.
    EXPECT_EQ(app.deviceModel, DeviceModelFromMachine());
    EXPECT_GT(app.screenWidth, 0);
#ifdef NDEBUG
    EXPECT_FALSE(app.isDevelopmentBuild);
#else
    EXPECT_TRUE(app.isDevelopmentBuild);
#endif
}

}  // namespace
}  // namespace platform
