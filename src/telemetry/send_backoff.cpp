// Exponential waits with jitter, Retry-After in its two forms, and the three HTTP date forms.
#include "telemetry/send_backoff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop.h"
#include "platform/random.h"

namespace Orn::GameEventProto {
namespace {

// Turns each recorded answer into a time before which no new attempt should go. Failed picks the
// wait: a readable Retry-After on a 429 or 503, otherwise ExponentialWait, and stores its end on
// the `now` clock. The helpers in front split and check the header's text; they report bad input
// as none and never throw, so an unreadable header falls back to the exponential wait. The epoch
// ties the calls together: a batch hands back the value it was sent under, and both Failed and
// Succeeded move it on.
bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Runs of blanks count as one separator and give no empty words. The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !IsSpace(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Only digits, at most `maxDigits` of them.
std::optional<int> Number(std::string_view s, size_t minDigits, size_t maxDigits) {
    // The length limit also keeps `v` from overflowing: callers here ask for at most 4 digits.
    // Signs and blanks are refused below.
    if (s.size() < minDigits || s.size() > maxDigits) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<unsigned> Month(std::string_view s) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (s == kMonths[i]) return static_cast<unsigned>(i + 1);
    return std::nullopt;
}

bool IsDayName(std::string_view s, bool longForm) {
    static constexpr std::array<std::string_view, 7> kShort = {"Mon", "Tue", "Wed", "Thu",
                                                               "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 7> kLong = {
        "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    const auto& names = longForm ? kLong : kShort;
    return std::find(names.begin(), names.end(), s) != names.end();
}

// "HH:MM:SS" as seconds of the day.
std::optional<int> TimeOfDay(std::string_view s) {
    if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
    const auto h = Number(s.substr(0, 2), 2, 2), m = Number(s.substr(3, 2), 2, 2),
               sec = Number(s.substr(6, 2), 2, 2);
    // Second 60 is let through for a leap second: "23:59:60" gives 86400, which At turns into
    // midnight of the next day.
    if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
    return *h * 3600 + *m * 60 + *sec;
}

std::optional<SendBackoff::WallClock::time_point> At(int year, unsigned month, int day,
                                                     int seconds) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Number only checks digits, so a day 00 or a 30 Feb gets this far and is refused here.
    if (!date.ok()) return std::nullopt;
    return time_point_cast<SendBackoff::WallClock::duration>(sys_days{date} +
                                                             std::chrono::seconds{seconds});
}

}  // namespace

SendBackoff::Sources SendBackoff::DefaultSources() {
    // Shared because std::function must be copyable: copies of the Sources then draw from one
    // generator instead of repeating the same numbers.
    auto rng = std::make_shared<platform::Rng>(platform::Random::FreshSeed());
    // The draw keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53,
    // so the result never rounds up to 1.
    return Sources{
        [] { return static_cast<double>(platform::Time::unscaledTime()); },
        [] { return WallClock::now(); },
        [rng] { return static_cast<double>(rng->NextU64() >> 11) * 0x1.0p-53; },
    };
}

SendBackoff::SendBackoff() : SendBackoff(DefaultSources()) {}

SendBackoff::SendBackoff(Sources sources) : _sources(std::move(sources)) {}

double SendBackoff::ExponentialWait(int failures, double random) {
    // 0 or fewer failures count as the first, and the upper limit keeps the power of two small
    // whatever the count.
    const int doublings = std::clamp(failures - 1, 0, 30);
    // The waits run 5, 10, 20, 40, 80, 160 and then 300 in place of 320.
    const double nominal = std::min(BaseWait * std::ldexp(1.0, doublings), MaximumWait);
    // Jitter comes after the cap, so devices stay spread at the maximum too: 300 can become up to
    // 450. Three failures with a draw of 0.5 give 20 * 1.25 = 25.
    return nominal * (1.0 + Jitter * std::clamp(random, 0.0, 1.0));
}

std::optional<double> SendBackoff::RetryAfterSeconds(std::string_view value,
                                                     WallClock::time_point wallNow) {
    value = Trim(value);
    double seconds = 0.0;
    if (!value.empty() && std::all_of(value.begin(), value.end(), IsDigit)) {
        // Delta-seconds of any length: a huge one is only bounded.
        for (char c : value) seconds = std::min(seconds * 10.0 + (c - '0'), 1e12);
    } else if (const auto date = ParseHttpDate(value)) {
        // Negative for a date already past; the clamp below makes that the minimum wait.
        seconds = std::chrono::duration<double>(*date - wallNow).count();
    } else {
        return std::nullopt;
    }
    // "0" gives 1 second, "120" stays 120, and a date two hours ahead gives 900 instead of 7200.
    return std::clamp(seconds, MinimumRetryAfter, MaximumRetryAfter);
}

std::optional<SendBackoff::WallClock::time_point> SendBackoff::ParseHttpDate(
    std::string_view text) {
    const auto w = Words(text);
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (w.size() == 6 && w[0].size() == 4 && w[0].back() == ',' &&
        IsDayName(w[0].substr(0, 3), false) && w[5] == "GMT") {
        const auto day = Number(w[1], 2, 2);
        const auto month = Month(w[2]);
        const auto year = Number(w[3], 4, 4);
        const auto time = TimeOfDay(w[4]);
        if (day && month && year && time) return At(*year, *month, *day, *time);
        // Text shaped like this form but with a bad field ends here; it is not tried as another
        // form.
        return std::nullopt;
    }
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year below 70 is of this century.
    if (w.size() == 4 && w[0].size() > 1 && w[0].back() == ',' &&
        IsDayName(w[0].substr(0, w[0].size() - 1), true) && w[3] == "GMT") {
        const std::string_view d = w[1];
        // The fixed length and dash positions make the substr calls below stay in range.
        if (d.size() != 9 || d[2] != '-' || d[6] != '-') return std::nullopt;
        const auto day = Number(d.substr(0, 2), 2, 2);
        const auto month = Month(d.substr(3, 3));
        // 94 becomes 1994 and 37 becomes 2037.
        const auto yy = Number(d.substr(7, 2), 2, 2);
        const auto time = TimeOfDay(w[2]);
        if (day && month && yy && time)
            return At(*yy < 70 ? 2000 + *yy : 1900 + *yy, *month, *day, *time);
        return std::nullopt;
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (w.size() == 5 && IsDayName(w[0], false)) {
        const auto month = Month(w[1]);
        // asctime pads a one-digit day with a blank, which Words has swallowed, so "6" arrives as
        // one digit.
        const auto day = Number(w[2], 1, 2);
        const auto time = TimeOfDay(w[3]);
        const auto year = Number(w[4], 4, 4);
        if (day && month && year && time) return At(*year, *month, *day, *time);
    }
    return std::nullopt;
}

std::optional<double> SendBackoff::Failed(uint64_t epoch, long status,
                                          std::optional<std::string_view> retryAfter) {
    // Two batches sent under epoch 4 both fail: the first moves the epoch to 5, the second no
    // longer matches and changes neither the count nor the wait.
    if (epoch != _epoch) return std::nullopt;
    ++_epoch;
    // Capped so that the count cannot overflow; the wait has long stopped growing by then.
    _failures = std::min(_failures + 1, 1000);
    std::optional<double> wait;
    if (retryAfter && (status == 429 || status == 503))
        wait = RetryAfterSeconds(*retryAfter, _sources.wallNow());
    // Also reached when a 429 or 503 carries an unreadable Retry-After. The failure just counted
    // is included, so the first one waits from BaseWait.
    if (!wait) wait = ExponentialWait(_failures, _sources.random());
    _retryAt = _sources.now() + *wait;
    return wait;
}

void SendBackoff::Succeeded() {
    // Moving the epoch here too makes late failures of batches sent before this success count for
    // nothing.
    ++_epoch;
    _failures = 0;
    _retryAt = 0.0;
}

}  // namespace Orn::GameEventProto
