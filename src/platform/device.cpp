// Desktop device facts: DMI/uname model, locale country, advertising-id stand-in.
#include "platform/device.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

// Finds the machine's model and the locale's country, and answers advertising-identifier requests.
// The first two try their sources in turn and end with an empty string. The third is a queue:
// Request stores a callback, and OnFrameBegin later calls it with whatever SetAnswer last stored.
std::string Trim(std::string s) {
    const char* space = " \t\r\n";
    size_t b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(space);
    return s.substr(b, e - b + 1);
}

bool IsAsciiAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string DeviceModelFromMachine(const std::filesystem::path& productNameFile) {
    {
        std::ifstream in(productNameFile, std::ios::binary);
        if (in) {
            std::string line;
            std::getline(in, line);
            line = Trim(line);
            // A model is one short line of printable text; anything else is not believed.
            bool printable = !line.empty() && line.size() <= 128;
            // Reading the bytes as unsigned lets those above 127, as in UTF-8 text, pass; as
            // negative values they would fail the test against 32.
            for (unsigned char c : line) printable = printable && c >= 32 && c != 127;
            if (printable) return line;
        }
    }
    utsname u{};
    if (uname(&u) == 0) return Trim(u.machine);
    return {};
}

std::string CountryOfLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    size_t end = locale.find_first_of(".@");
    // With no codeset or modifier, end is npos and the whole string is kept. "sr_RS@latin" is cut
    // to "sr_RS", and the part after the underscore is "RS".
    std::string_view name = locale.substr(0, end);
    size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return {};
    std::string_view territory = name.substr(underscore + 1);
    // ISO 3166 alpha-2 or UN M.49 three digits, as a locale's country is.
    bool alpha2 = territory.size() == 2 && IsAsciiAlpha(territory[0]) && IsAsciiAlpha(territory[1]);
    bool digits3 = territory.size() == 3 && IsAsciiDigit(territory[0]) &&
                   IsAsciiDigit(territory[1]) && IsAsciiDigit(territory[2]);
    if (!alpha2 && !digits3) return {};
    std::string country(territory);
    // Done by hand so that the result doesn't depend on the C locale. Digits are unchanged:
    // "es_419" gives "419".
    for (char& c : country)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return country;
}

std::string DefaultLocaleCountry(const EnvironmentLookup& getenv) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv ? getenv(name) : nullptr;
        // The first non-empty variable decides even when it holds no country: LC_ALL=C with
        // LANG=en_US.UTF-8 gives "".
        if (value && *value) return CountryOfLocale(value);
    }
    return {};
}

std::string DefaultLocaleCountry() {
    return DefaultLocaleCountry([](const char* name) -> const char* { return std::getenv(name); });
}

void AdvertisingIdService::Request(Answer answer) {
    ++_requests;
    _waiting.push_back(std::move(answer));
}

void AdvertisingIdService::SetAnswer(std::optional<std::string> identifier, bool trackingEnabled,
                                     std::string error) {
    _identifier = std::move(identifier);
    _trackingEnabled = trackingEnabled;
    _error = std::move(error);
}

void AdvertisingIdService::OnFrameBegin() {
    // While answering is off, requests stay queued, and they are answered on the first frame after
    // it is turned on again.
    if (!_answeringEnabled || _waiting.empty()) return;
    // Requests made while answering wait for the next frame.
    _answering.swap(_waiting);
    // A callback may call Request here: that appends to the other vector, so this loop's iterators
    // stay valid.
    for (auto& answer : _answering)
        if (answer) answer(_identifier, _trackingEnabled, _error);
    // Must be emptied before the next swap, or the callbacks already answered would return to the
    // waiting list.
    _answering.clear();
}

}  // namespace platform
