// Command-line overrides: which flags are taken, refused values, and what applying them changes.
#include "telemetry/telemetry_overrides.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/http.h"

namespace Orn::GameEventProto {
namespace {

// Passes argument lists to the override parser and checks how many entries it takes, which fields
// it fills and what it throws, then applies overrides to an engine and reads its services back.
// This helper puts a program name in front, as in a real argv, so index 1 is the first flag. The
// parser returns 2 for a flag with its value, 1 for a flag alone and 0 for one it leaves to
// others.
int Parse(std::vector<const char*> args, TelemetryOverrides& o, int index = 1) {
    args.insert(args.begin(), "twinblade");
    return ParseTelemetryArgument(static_cast<int>(args.size()), args.data(), index, o);
}

TEST(TelemetryOverridesTest, TakesItsThreeFlagsAndLeavesOthers) {
    auto ca = std::filesystem::path(TWINBLADE_BINARY_DIR) / "test-tmp" / "override-ca.pem";
    std::filesystem::create_directories(ca.parent_path());
    // The file must exist because the parser refuses a path it cannot read, but its text need not
    // be a certificate. The temporary stream closes at the end of this statement, so the file is
    // complete before parsing.
    std::ofstream(ca) << "not checked here\n";

    TelemetryOverrides o;
    EXPECT_EQ(Parse({"--offline"}, o), 1);
    EXPECT_EQ(Parse({"--telemetry-endpoint", "https://collect.example.com/ev"}, o), 2);
    EXPECT_EQ(Parse({"--telemetry-ca", ca.c_str()}, o), 2);
    EXPECT_EQ(Parse({"--data-dir", "/tmp"}, o), 0);
    // Index 5 lies past the two entries given; the answer is 0 rather than a read beyond the
    // array.
    EXPECT_EQ(Parse({"--offline"}, o, 5), 0);
    EXPECT_TRUE(o.offline);
    EXPECT_EQ(o.endpoint, "https://collect.example.com/ev");
    EXPECT_EQ(o.caFile, ca.string());
}

TEST(TelemetryOverridesTest, ACollectorBaseUrlGetsTheEventPath) {
    EXPECT_EQ(TelemetryEndpointFromUrl("http://127.0.0.1:8765"), "http://127.0.0.1:8765/ev");
    // A closing slash is not doubled, and an address that already ends in the event path, as in
    // the next two checks, stays as it is.
    EXPECT_EQ(TelemetryEndpointFromUrl("http://127.0.0.1:8765/"), "http://127.0.0.1:8765/ev");
    EXPECT_EQ(TelemetryEndpointFromUrl("https://c.example.com/ev"), "https://c.example.com/ev");
    EXPECT_EQ(TelemetryEndpointFromUrl("https://c.example.com/v2/ev"),
              "https://c.example.com/v2/ev");
    TelemetryOverrides o;
    Parse({"--telemetry-endpoint", "http://localhost:9000"}, o);
    EXPECT_EQ(o.endpoint, "http://localhost:9000/ev");
}

struct Refused {
    std::vector<const char*> args;
    // Only a fragment of the expected text; it is searched for inside the exception's message.
    const char* message;
};

TEST(TelemetryOverridesTest, RefusesMissingAndUnsafeValues) {
    const std::vector<Refused> cases = {
        {{"--telemetry-endpoint"}, "--telemetry-endpoint: a value is required"},
        {{"--telemetry-ca"}, "--telemetry-ca: a value is required"},
        {{"--telemetry-endpoint", "http://collect.example.com/ev"}, "loopback"},
        {{"--telemetry-endpoint", "collect"}, "not a valid URL"},
        {{"--telemetry-ca", "/nonexistent/ca.pem"}, "cannot read \"/nonexistent/ca.pem\""},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so the empty fields checked at the end show that a refused value
        // was not stored.
        TelemetryOverrides o;
        try {
            Parse(c.args, o);
            ADD_FAILURE() << "accepted " << c.args[0];
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(o.endpoint, "");
        EXPECT_EQ(o.caFile, "");
    }
}

TEST(TelemetryOverridesTest, ApplyingSetsTheTrustedCaAndReachability) {
    {
        platform::Engine engine;
        TelemetryOverrides o;
        // Set directly, without the parser's check that the file can be read; applying just passes
        // the path on to the client's options.
        o.caFile = "/etc/twinblade-test-ca.pem";
        o.offline = true;
        ApplyTelemetryOverrides(engine, o);
        EXPECT_EQ(engine.Service<platform::HttpClient>().options().caFile,
                  "/etc/twinblade-test-ca.pem");
        EXPECT_FALSE(engine.Service<platform::Reachability>().IsReachable());
        EXPECT_TRUE(engine.Service<TelemetryOverrides>().offline);
    }
    // The first engine is gone by now, so this one shows that empty overrides leave no CA file set
    // and reachability in Probe mode.
    platform::Engine plain;
    ApplyTelemetryOverrides(plain, TelemetryOverrides{});
    EXPECT_EQ(plain.Service<platform::HttpClient>().options().caFile, "");
    EXPECT_EQ(plain.Service<platform::Reachability>().mode(), platform::Reachability::Mode::Probe);
}

}  // namespace
}  // namespace Orn::GameEventProto
