// The advertising identifier: asked of the platform, answered on a later frame, then kept.
#include "telemetry/advertising_id_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/device.h"
#include "platform/loop.h"

namespace Orn::GameEventProto {
namespace {

// Checks when the callback runs and how often the platform is asked. Tests ask with `record`,
// which appends to `answers`, and step the engine so that the platform side can answer. The cache
// is reached through static calls and not through the engine, so it is cleared before and after
// each test.
class AdvertisingIdUtilsTest : public ::testing::Test {
  protected:
    AdvertisingIdUtilsTest() { AdvertisingIdUtils::ClearCache(); }
    ~AdvertisingIdUtilsTest() override { AdvertisingIdUtils::ClearCache(); }

    platform::Engine engine;
    platform::AdvertisingIdService& platformSide = engine.Service<platform::AdvertisingIdService>();
    std::vector<std::optional<std::string>> answers;
    AdvertisingIdUtils::Callback record = [this](const std::optional<std::string>& id) {
        answers.push_back(id);
    };
};

TEST_F(AdvertisingIdUtilsTest, TheFirstAnswerComesOnALaterFrameThenAtOnce) {
    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(platformSide.requestCount(), 1u);
    engine.Step();
    ASSERT_EQ(answers.size(), 1u);
    // An empty string is a real answer and is cached; a null one is not, as the last test shows.
    EXPECT_EQ(answers[0], std::string());  // the desktop has no advertising identifier

    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    ASSERT_EQ(answers.size(), 2u);  // synchronous, the platform not asked again
    EXPECT_EQ(answers[1], std::string());
    EXPECT_EQ(platformSide.requestCount(), 1u);
}

TEST_F(AdvertisingIdUtilsTest, RequestsBeforeTheAnswerEachAskThePlatform) {
    platformSide.SetAnswer(std::string("38400000-8cf0-11bd-b23e-10b96e40000d"), true);
    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    // Nothing is cached until an answer arrives, so the second call cannot be served from the
    // first; one frame then answers both.
    EXPECT_EQ(platformSide.requestCount(), 2u);
    engine.Step();
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>(
                           2, std::string("38400000-8cf0-11bd-b23e-10b96e40000d"))));
}

TEST_F(AdvertisingIdUtilsTest, APlatformThatNeverAnswersNeverCalls) {
    platformSide.SetAnswering(false);
    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    engine.RunFrames(10);
    EXPECT_TRUE(answers.empty());
}

TEST_F(AdvertisingIdUtilsTest, ANullAnswerIsPassedOnAndNotKept) {
    platformSide.SetAnswer(std::nullopt);
    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    engine.Step();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    AdvertisingIdUtils::GetAsyncAdvertisingId(record);
    // No frame has run since this call, so a second entry could only have come from the cache.
    EXPECT_EQ(answers.size(), 1u);  // asked again, not answered from a cache
    EXPECT_EQ(platformSide.requestCount(), 2u);
}

}  // namespace
}  // namespace Orn::GameEventProto
