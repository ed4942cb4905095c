// The attribution SDK stand-in: what it was asked, in order, and its own device id.
#include "platform/sdks.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/log.h"

namespace platform {
namespace {

TEST(AttributionSdkTest, RecordsItsCallsInOrderAndKeepsTheKeyOutOfTheLog) {
    LogCapture log;
    AttributionSdk sdk;
    sdk.SetIsDebug(false);
    sdk.InitSDK("SecretDevKey0123456789", "");
    sdk.SetCustomerUserId("0b0f6f9e-6d8a-4c55-9a8e-2f0c1d3e4b5a");
    EXPECT_FALSE(sdk.started());
    sdk.StartSDK();
    EXPECT_TRUE(sdk.started());
    const std::vector<AttributionSdk::Call> expected = {
        {"SetIsDebug", {"false"}},
        {"InitSDK", {"SecretDevKey0123456789", ""}},
        {"SetCustomerUserId", {"0b0f6f9e-6d8a-4c55-9a8e-2f0c1d3e4b5a"}},
        {"StartSDK", {}},
    };
    EXPECT_EQ(sdk.calls(), expected);
    EXPECT_EQ(log.Count(LogType::Info), 4u);
    // The call record holds the key in full, but each of the four calls also logs one line, and
    // none may contain it.
    for (const auto& e : log.entries())
        EXPECT_EQ(e.message.find("SecretDevKey"), std::string::npos);
}

TEST(AttributionSdkTest, ReportsItsOwnStableDeviceId) {
    // Two instances are needed to show that the id belongs to the instance: repeated reads of one
    // agree, while the two differ.
    AttributionSdk a, b;
    ASSERT_TRUE(a.GetAppsFlyerId().has_value());
    EXPECT_TRUE(std::regex_match(*a.GetAppsFlyerId(), std::regex(R"(\d{13}-\d{19})")))
        << *a.GetAppsFlyerId();
    EXPECT_EQ(a.GetAppsFlyerId(), a.GetAppsFlyerId());
    EXPECT_NE(a.GetAppsFlyerId(), b.GetAppsFlyerId());
    a.SetDeviceId(std::nullopt);
    EXPECT_EQ(a.GetAppsFlyerId(), std::nullopt);
}

}  // namespace
}  // namespace platform
