// The social and analytics SDK stand-ins: what they record, and the social SDK completing its
// initialisation on a later frame.
#include "platform/social_sdk.h"

#include <gtest/gtest.h>

#include "platform/analytics_sdk.h"
#include "platform/loop.h"

namespace {

using namespace platform;

TEST(SocialSdk, InitCompletesOnTheNextFrameAndRecordsEachCall) {
    Engine engine;
    auto& sdk = engine.Service<SocialSdk>();
    int completed = 0;
    EXPECT_FALSE(sdk.IsInitialized());
    sdk.Init([&] { ++completed; });
    EXPECT_EQ(completed, 0) << "never from inside Init";
    engine.Step();
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(sdk.IsInitialized());
    engine.Step();
    EXPECT_EQ(completed, 1);
    sdk.ActivateApp();
    EXPECT_EQ(sdk.activations(), 1);
    EXPECT_EQ(sdk.calls(),
              (std::vector<std::string>{"IsInitialized", "Init", "IsInitialized", "ActivateApp"}));
}

TEST(SocialSdk, ACallbackMayCallTheSdkAgain) {
    Engine engine;
    auto& sdk = engine.Service<SocialSdk>();
    sdk.Init([&] {
        sdk.ActivateApp();
        sdk.Init(nullptr);  // a second request waits for the next frame
    });
    engine.Step();
    EXPECT_EQ(sdk.activations(), 1);
    engine.Step();
    EXPECT_EQ(sdk.calls(), (std::vector<std::string>{"Init", "ActivateApp", "Init"}));
}

TEST(AnalyticsSdk, CountsItsInitialisations) {
    Engine engine;
    auto& sdk = engine.Service<AnalyticsSdk>();
    EXPECT_FALSE(sdk.initialized());
    sdk.Initialize();
    EXPECT_EQ(sdk.initializeCount(), 1);
    EXPECT_TRUE(sdk.initialized());
}

}  // namespace
