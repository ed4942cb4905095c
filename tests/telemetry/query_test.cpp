// The query layer on a running engine: the five headers in order, UTF-8 bodies, results of
// success and failure, optional callbacks, and the request's lifetime with its routine.
#include "telemetry/query.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "platform/app_info.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "support/raw_http_server.h"
#include "support/run_until.h"

namespace Orn::GameEventProto {
namespace {

using testsupport::RawHttpServer;
using testsupport::RunUntil;

// Sends real requests to a local HTTP server and checks both what arrives there and the Result
// handed back. A test starts a query as a routine on a host component, then steps the engine until
// a condition holds, because answers come in later frames. The fixture's keep callback stores the
// Result in an optional, which also serves as the sign that the query has answered. Where no
// result is expected, tests watch the routine handles or the server's request count instead.
struct RoutineHost : platform::Component {};

// Compared as an ordered list, so a header in the wrong place fails just like a missing one.
const std::vector<std::string> kFiveHeaders = {"Content-Type", "X-Device-Type", "X-App-Version",
                                               "X-App-Key", "User-Agent"};

class QueryTest : public ::testing::Test {
  protected:
    QueryTest() {
        // These values have to be in place before a query is built: X-App-Version and User-Agent
        // are made from them.
        auto& app = engine.Service<platform::AppInfo>();
        app.identifier = "com.example.runner";
        app.version = "2.7.1";
    }
    // Goes through AddComponent on every call, so a test that asks about its routines later keeps
    // the returned reference instead of calling this again.
    RoutineHost& Host() { return hostObject.AddComponent<RoutineHost>(); }
    platform::HttpClient& Http() { return engine.Service<platform::HttpClient>(); }

    // Declared before the engine and therefore destroyed after it, so messages from the engine's
    // construction and shutdown are captured too.
    platform::LogCapture log;
    platform::Engine engine;
    platform::GameObject& hostObject = engine.CreateGameObject("QueryHost");
    std::optional<Result> result;
    // The Result arrives by reference, so it is copied into the fixture to be read after the
    // callback has returned.
    Query::Callback keep = [this](const Result& r) { result = r; };
};

TEST_F(QueryTest, PostSendsTheFiveHeadersInOrderAndTheTextAsUtf8) {
    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Reply{200, "OK", "{\"received\":1}"};
    });
    // The value holds characters of two, three and four UTF-8 bytes, the last one outside the
    // 16-bit range, so a wrong conversion of any length changes the body.
    const std::string text =
        "{\"events\":[{\"value\":\"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x97\xA1\"}]}";
    Host().StartRoutine(Query::POST(server.Url(), text, "KEY123", keep, nullptr));
    ASSERT_TRUE(RunUntil(engine, [&] { return result.has_value(); }));

    auto got = server.Requests();
    // Must stop the test on failure, since the lines below index the first request.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].body, text);
    EXPECT_EQ(got[0].OwnHeaderNames(), kFiveHeaders);
    EXPECT_EQ(*got[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(*got[0].Header("X-Device-Type"), "android");
    EXPECT_EQ(*got[0].Header("X-App-Version"), "2.7.1");
    EXPECT_EQ(*got[0].Header("X-App-Key"), "KEY123");
    EXPECT_EQ(*got[0].Header("User-Agent"), "com.example.runner-android-2.7.1");

    EXPECT_TRUE(result->IsSuccess());
    EXPECT_EQ(result->ResponseString(), "{\"received\":1}");
    EXPECT_EQ(result->ErrorString(), std::nullopt);
}

TEST_F(QueryTest, AnHttpErrorGivesAFailedResultWithTheErrorOnly) {
    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Reply{404, "Not Found", "no such endpoint"};
    });
    Host().StartRoutine(Query::POST(server.Url(), "{}", "k", keep, nullptr));
    ASSERT_TRUE(RunUntil(engine, [&] { return result.has_value(); }));
    EXPECT_FALSE(result->IsSuccess());
    // The error is the status line. The reply's body is dropped, which is why no response string
    // is present.
    EXPECT_EQ(result->ErrorString(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(result->ResponseString(), std::nullopt);
}

TEST_F(QueryTest, OnlyA2xxAnswerIsASuccessAndARedirectIsNotFollowed) {
    struct Case {
        int status;
        const char* reason;
        std::optional<std::string> error;  // none: a success
    };
    const Case cases[] = {
        {204, "No Content", std::nullopt},
        {301, "Moved Permanently",
         "HTTP/1.1 301 Moved Permanently (Location: https://elsewhere.example/ev)"},
        {307, "Temporary Redirect",
         "HTTP/1.1 307 Temporary Redirect (Location: https://elsewhere.example/ev)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RawHttpServer server([&](const RawHttpServer::Request&) {
            RawHttpServer::Reply reply{c.status, c.reason, ""};
            // The 204 reply carries this header too and must still give no error. For the
            // redirects the address is only quoted in the error text.
            reply.headers = {{"Location", "https://elsewhere.example/ev"}};
            return reply;
        });
        // Without this the next wait would end at once on the previous case's result.
        result.reset();
        Host().StartRoutine(Query::POST(server.Url(), "{}", "k", keep, nullptr));
        ASSERT_TRUE(RunUntil(engine, [&] { return result.has_value(); }));
        EXPECT_EQ(result->IsSuccess(), !c.error);
        EXPECT_EQ(result->ErrorString(), c.error);
        // The request reached the server once and was not repeated after the redirect answer.
        EXPECT_EQ(server.Count(), 1u);
    }
}

TEST_F(QueryTest, ANetworkErrorAndARefusedEndpointGiveFailedResults) {
    int closedPort;
    {
        // The server lives only for this block; it is closed at the brace, leaving a port number
        // that nothing listens on.
        RawHttpServer gone;
        closedPort = gone.port();
    }
    std::optional<Result> refused;
    Host().StartRoutine(Query::POST("http://127.0.0.1:" + std::to_string(closedPort) + "/ev", "{}",
                                    "k", keep, nullptr));
    // Plain http to a host that is not loopback is turned down, and the error says so. It gets its
    // own optional because both queries run at once and would overwrite a shared one.
    Host().StartRoutine(Query::POST(
        "http://collect.example.com/ev", "{}", "k", [&](const Result& r) { refused = r; },
        nullptr));
    ASSERT_TRUE(RunUntil(engine, [&] { return result && refused; }));
    EXPECT_FALSE(result->IsSuccess());
    EXPECT_TRUE(result->ErrorString().has_value());
    EXPECT_FALSE(refused->IsSuccess());
    EXPECT_NE(refused->ErrorString()->find("loopback"), std::string::npos);
}

TEST_F(QueryTest, ThePostWaitsAcrossFramesAndMayHaveNoCallback) {
    RawHttpServer server;
    auto& host = Host();
    // With no callback there is no result to wait for, so the handle is the only way to see this
    // query end.
    platform::RoutineHandle silent =
        host.StartRoutine(Query::POST(server.Url(), "{}", "k", nullptr, nullptr));
    platform::RoutineHandle kept =
        host.StartRoutine(Query::POST(server.Url(), "{}", "k", keep, nullptr));
    EXPECT_TRUE(host.IsRoutineRunning(silent));
    EXPECT_FALSE(result.has_value());  // never answered inside StartRoutine
    ASSERT_TRUE(RunUntil(
        engine, [&] { return !host.IsRoutineRunning(silent) && !host.IsRoutineRunning(kept); }));
    EXPECT_EQ(server.Count(), 2u);
    EXPECT_TRUE(result && result->IsSuccess());
    // A POST without a callback is allowed, so its routine must finish without logging an error.
    EXPECT_EQ(log.Count(platform::LogType::Error), 0u);
    // Both requests have been released by the time their routines are over.
    EXPECT_EQ(Http().ActiveCount(), 0u);
}

TEST_F(QueryTest, PostLetsTheCallerAddOrReplaceHeaders) {
    RawHttpServer server;
    int calls = 0;
    Host().StartRoutine(Query::POST(server.Url(), "{}", "k", keep, [&](platform::HttpRequest& r) {
        ++calls;
        // The callback runs once the five headers are set. Replacing one keeps its place in the
        // order, while a new name such as X-Trace goes to the end.
        r.SetRequestHeader("X-App-Key", "replaced");
        r.SetRequestHeader("X-Trace", "7");
    }));
    ASSERT_TRUE(RunUntil(engine, [&] { return result.has_value(); }));
    EXPECT_EQ(calls, 1);
    auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    auto expected = kFiveHeaders;
    expected.push_back("X-Trace");
    EXPECT_EQ(got[0].OwnHeaderNames(), expected);
    EXPECT_EQ(*got[0].Header("X-App-Key"), "replaced");
}

TEST_F(QueryTest, GetSendsTheHeadersAndNeverCallsTheHeadersCallback) {
    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Reply{200, "OK", "config"};
    });
    bool headersCalled = false;
    // GET accepts a headers callback like POST, but the flag proves it is never called; the five
    // headers are sent regardless.
    Host().StartRoutine(Query::GET(server.Url("/config"), "k", keep,
                                   [&](platform::HttpRequest&) { headersCalled = true; }));
    ASSERT_TRUE(RunUntil(engine, [&] { return result.has_value(); }));
    EXPECT_FALSE(headersCalled);
    EXPECT_EQ(result->ResponseString(), "config");
    auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_TRUE(got[0].body.empty());
    EXPECT_EQ(got[0].OwnHeaderNames(), kFiveHeaders);
}

TEST_F(QueryTest, ErrorsFromCallbacksReachTheLogAfterTheRequestIsReleased) {
    RawHttpServer server;
    auto& host = Host();
    auto throwing = host.StartRoutine(Query::POST(
        server.Url(), "{}", "k", [](const Result&) { throw std::runtime_error("callback failed"); },
        nullptr));
    auto noCallback = host.StartRoutine(Query::GET(server.Url(), "k", nullptr, nullptr));
    // Neither routine fills the shared result, so the wait is on both having stopped running.
    ASSERT_TRUE(RunUntil(engine, [&] {
        return !host.IsRoutineRunning(throwing) && !host.IsRoutineRunning(noCallback);
    }));
    EXPECT_EQ(server.Count(), 2u);  // GET requires a callback, but only fails once answered
    EXPECT_TRUE(log.Contains(platform::LogType::Error, "callback failed"));
    EXPECT_TRUE(log.Contains(platform::LogType::Error, "Query.GET: no callback given"));
    // An exception that ends a routine must not leave its request active in the client.
    EXPECT_EQ(Http().ActiveCount(), 0u);
}

TEST_F(QueryTest, DestroyingTheOwnerCancelsTheTransfer) {
    RawHttpServer slow([](const RawHttpServer::Request&) {
        RawHttpServer::Reply reply;
        reply.delayMs = 10000;  // far longer than the test takes to cancel it
        return reply;
    });
    // A separate object, so that it can be destroyed while the fixture's own host stays alive.
    auto& owner = engine.CreateGameObject("Owner");
    owner.AddComponent<RoutineHost>().StartRoutine(
        Query::POST(slow.Url(), "{}", "k", keep, nullptr));
    // Waits until the server has the request, so the destruction hits a transfer under way and not
    // one still to be sent.
    ASSERT_TRUE(RunUntil(engine, [&] { return slow.Count() == 1; }));
    EXPECT_EQ(Http().ActiveCount(), 1u);
    engine.Destroy(&owner);
    // A few frames let the destruction take effect, long before the delayed reply is due. The
    // empty result below shows that the callback was never called.
    engine.RunFrames(3);
    EXPECT_EQ(Http().ActiveCount(), 0u);
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace Orn::GameEventProto
