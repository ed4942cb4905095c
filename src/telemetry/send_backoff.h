// How long the event sender leaves a failing collector alone. After a batch that did not get
// through (a 3xx, 429 or 5xx answer, a network failure, a time-out) the next attempt waits an
// exponentially growing time, lengthened by a random share so that devices do not come back in
// step; a 429 or 503 answer's own Retry-After (seconds or an HTTP date) replaces that wait, within
// bounds. A 2xx answer ends the backoff. The clocks and the random source are replaceable, so a
// test decides what time it is and what the dice say.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace Orn::GameEventProto {

class SendBackoff {
  public:
    using WallClock = std::chrono::system_clock;

    struct Sources {
        // Seconds of unscaled real time, never going back; the waits are measured on it.
        std::function<double()> now;
        // The calendar date an HTTP-date Retry-After is measured from.
        std::function<WallClock::time_point()> wallNow;
        // Uniform in [0, 1); one draw per exponential wait.
        std::function<double()> random;
    };

    static constexpr double BaseWait = 5.0;             // seconds after the first failure
    static constexpr double MaximumWait = 300.0;        // where the doubling stops
    static constexpr double Jitter = 0.5;               // a wait is lengthened by up to this share
    static constexpr double MinimumRetryAfter = 1.0;    // a Retry-After below is taken as this
    static constexpr double MaximumRetryAfter = 900.0;  // and one above as this

    // The engine's unscaled time, the system calendar and a generator seeded differently on
    // every launch (never the game's seeded one, which would keep devices in step).
    static Sources DefaultSources();

    SendBackoff();
    explicit SendBackoff(Sources sources);
    void SetSources(Sources sources) { _sources = std::move(sources); }

    // Changes with every recorded answer; a batch keeps the value it was sent under, so that
    // the failures of several batches sent together count once.
    uint64_t Epoch() const { return _epoch; }
    // Records a failed batch sent under `epoch`: `status` 0 for a network failure or a
    // time-out, `retryAfter` the answer's header if any. Returns the wait before the next
    // attempt, or none when the batch was sent before a later answer already decided it.
    std::optional<double> Failed(uint64_t epoch, long status,
                                 std::optional<std::string_view> retryAfter);
    // A 2xx answer: the collector takes batches again.
    void Succeeded();

    bool IsBackingOff() const { return _failures > 0; }
    int Failures() const { return _failures; }
    // Seconds on the `now` clock from which the next attempt may go.
    double RetryAt() const { return _retryAt; }
    bool IsWaitOver() const { return !IsBackingOff() || _sources.now() >= _retryAt; }

    // The wait after `failures` failures in a row (1 or more) for a draw `random` in [0, 1).
    static double ExponentialWait(int failures, double random);
    // Seconds a Retry-After value asks for (delta-seconds or an HTTP date, read against
    // `wallNow`), bounded to [MinimumRetryAfter, MaximumRetryAfter]; none when unreadable.
    static std::optional<double> RetryAfterSeconds(std::string_view value,
                                                   WallClock::time_point wallNow);
    // An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime), or none.
    static std::optional<WallClock::time_point> ParseHttpDate(std::string_view text);

  private:
    Sources _sources;
    uint64_t _epoch = 0;
    int _failures = 0;
    double _retryAt = 0.0;
};

}  // namespace Orn::GameEventProto
