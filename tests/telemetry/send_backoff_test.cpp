// The backoff after failed batches, on a clock and dice the test holds: the waits that follow a
// run of answers, the cap, the reset by a 2xx, batches sent together counting once, and the
// Retry-After forms with their bounds.
#include "telemetry/send_backoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace {

using Orn::GameEventProto::SendBackoff;
using WallClock = SendBackoff::WallClock;

// 1994-11-06 08:49:37 UTC, the date the HTTP documents use.
const WallClock::time_point kWall = WallClock::time_point(std::chrono::seconds(784111777));

struct FakeSources {
    double now = 1000.0;
    WallClock::time_point wall = kWall;
    double random = 0.0;
    SendBackoff::Sources Get() {
        return {[this] { return now; }, [this] { return wall; }, [this] { return random; }};
    }
};

constexpr double kBase = SendBackoff::BaseWait;
constexpr double kCap = SendBackoff::MaximumWait;
constexpr double kJitter = SendBackoff::Jitter;

struct Row {
    const char* answer;
    long status;  // 0: no answer (network failure, time-out)
    std::optional<std::string> retryAfter;
    double random;
    double wait;  // expected; 0 for a 2xx
};

TEST(SendBackoffTest, EachAnswerSetsTheWaitBeforeTheNextAttempt) {
    FakeSources clock;
    SendBackoff backoff(clock.Get());
    EXPECT_FALSE(backoff.IsBackingOff());
    EXPECT_TRUE(backoff.IsWaitOver());

    const Row rows[] = {
        {"500", 500, std::nullopt, 0.0, kBase},
        {"500 again: doubled", 500, std::nullopt, 0.0, 2 * kBase},
        {"429 Retry-After: 30", 429, "30", 0.9, 30.0},
        {"503 with an HTTP date two minutes on", 503, "Sun, 06 Nov 1994 08:51:37 GMT", 0.9, 120.0},
        {"network error, jittered", 0, std::nullopt, 0.5, 16 * kBase * (1 + kJitter * 0.5)},
        {"time-out", 0, std::nullopt, 0.0, 32 * kBase},
        {"302: capped", 302, std::nullopt, 0.0, kCap},
        {"500 with a Retry-After, which only 429 and 503 carry", 500, "2", 0.0, kCap},
        {"429 with an unreadable Retry-After", 429, "soon", 0.0, kCap},
        {"200: reset", 200, std::nullopt, 0.0, 0.0},
        {"500 after the reset: the first wait, at most jittered", 500, std::nullopt, 0.999,
         kBase * (1 + kJitter * 0.999)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        clock.random = row.random;
        if (row.status >= 200 && row.status < 300) {
            backoff.Succeeded();
            EXPECT_FALSE(backoff.IsBackingOff());
            EXPECT_TRUE(backoff.IsWaitOver());
            continue;
        }
        const auto wait = backoff.Failed(backoff.Epoch(), row.status, row.retryAfter);
        ASSERT_TRUE(wait.has_value());
        EXPECT_DOUBLE_EQ(*wait, row.wait);
        EXPECT_DOUBLE_EQ(backoff.RetryAt(), clock.now + row.wait);
        if (row.retryAfter == std::nullopt || (row.status != 429 && row.status != 503)) {
            const double nominal = std::min(kBase * (1 << (backoff.Failures() - 1)), kCap);
            EXPECT_GE(*wait, nominal);
            EXPECT_LT(*wait, nominal * (1 + kJitter));
        }
        // Nothing may go until the wait is over, on the clock it was set on.
        clock.now += row.wait - 0.01;
        EXPECT_FALSE(backoff.IsWaitOver());
        clock.now += 0.01;
        EXPECT_TRUE(backoff.IsWaitOver());
        EXPECT_TRUE(backoff.IsBackingOff()) << "until a 2xx";
    }
}

TEST(SendBackoffTest, AfterManyFailuresTheWaitStaysAtTheCap) {
    FakeSources clock;
    SendBackoff backoff(clock.Get());
    double previous = 0.0;
    for (int i = 1; i <= 60; ++i) {
        clock.random = (i % 10) / 10.0;
        const double wait = *backoff.Failed(backoff.Epoch(), 503, std::nullopt);
        if (i <= 6) {
            EXPECT_DOUBLE_EQ(wait, kBase * (1 << (i - 1)) * (1 + kJitter * clock.random)) << i;
            EXPECT_GT(wait, previous) << i;
        } else {
            EXPECT_DOUBLE_EQ(wait, kCap * (1 + kJitter * clock.random)) << i;
        }
        previous = wait;
        clock.now = backoff.RetryAt();
    }
    EXPECT_EQ(backoff.Failures(), 60);
}

TEST(SendBackoffTest, BatchesSentTogetherCountAsOneFailure) {
    FakeSources clock;
    SendBackoff backoff(clock.Get());
    const uint64_t together = backoff.Epoch();
    EXPECT_DOUBLE_EQ(*backoff.Failed(together, 500, std::nullopt), kBase);
    clock.now += 1.0;
    EXPECT_EQ(backoff.Failed(together, 500, std::nullopt), std::nullopt)
        << "the second batch of the same moment adds nothing";
    EXPECT_EQ(backoff.Failures(), 1);
    EXPECT_DOUBLE_EQ(backoff.RetryAt(), 1000.0 + kBase);
    // A batch sent after the first answer does count.
    EXPECT_DOUBLE_EQ(*backoff.Failed(backoff.Epoch(), 500, std::nullopt), 2 * kBase);
    // And an answer to a batch sent before a 2xx changes nothing.
    const uint64_t beforeTheSuccess = backoff.Epoch();
    backoff.Succeeded();
    EXPECT_EQ(backoff.Failed(beforeTheSuccess, 500, std::nullopt), std::nullopt);
    EXPECT_FALSE(backoff.IsBackingOff());
}

TEST(SendBackoffTest, RetryAfterIsReadInBothFormsAndBounded) {
    const double lo = SendBackoff::MinimumRetryAfter, hi = SendBackoff::MaximumRetryAfter;
    struct Case {
        const char* value;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"30", 30.0},
        {"  45 ", 45.0},
        {"0", lo},
        {"86400", hi},
        {"99999999999999999999999999", hi},
        {"Sun, 06 Nov 1994 08:49:57 GMT", 20.0},   // IMF-fixdate
        {"Sunday, 06-Nov-94 08:50:37 GMT", 60.0},  // RFC 850
        {"Sun Nov  6 08:52:37 1994", 180.0},       // asctime
        {"Sun, 06 Nov 1994 08:00:00 GMT", lo},     // already past
        {"Sun, 07 Nov 1994 08:49:37 GMT", hi},     // a day on
        {"Mon, 01 Jan 2024 00:00:00 GMT", hi},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto got = SendBackoff::RetryAfterSeconds(c.value, kWall);
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds);
        }
    }
    // A two-digit year below 70 belongs to this century.
    EXPECT_EQ(SendBackoff::ParseHttpDate("Tuesday, 01-Jan-30 00:00:00 GMT"),
              WallClock::time_point(std::chrono::seconds(1893456000)));
}

TEST(SendBackoffTest, DefaultDiceDifferFromOneBackoffToTheNext) {
    // Two devices failing together must not come back together: the default source is seeded
    // afresh, never from the game's seed.
    auto a = SendBackoff::DefaultSources(), b = SendBackoff::DefaultSources();
    bool differ = false;
    for (int i = 0; i < 4 && !differ; ++i) {
        const double x = a.random(), y = b.random();
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
        differ = x != y;
    }
    EXPECT_TRUE(differ);
}

}  // namespace
