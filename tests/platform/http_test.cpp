// The HTTP client against real servers on loopback: bytes and header order on the wire, status
// and network failures, the endpoint rule, cancellation, HTTPS trust, and reachability.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/log.h"
#include "support/collector_process.h"
#include "support/raw_http_server.h"

namespace platform {
namespace {

using testsupport::RawHttpServer;

// Comparing bodies as byte vectors makes a mismatch print numeric bytes, and Google Test shortens
// long containers in its message.
std::vector<uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

class HttpClientTest : public ::testing::Test {
  protected:
    // Declared before the client, so the capture is in place before the client is built and
    // outlasts its destruction.
    LogCapture log;
    HttpClient client;
};

TEST_F(HttpClientTest, SendsBodyBytesAndHeadersInTheirOrder) {
    RawHttpServer server;
    // Non-ASCII text, and a body past 1 MiB (where libcurl would otherwise add an Expect).
    std::string text = "{\"v\":\"h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\xAE\"}";
    // The padding alone is 1,100,000 bytes, above the 1,048,576 of 1 MiB.
    std::string body = text + std::string(1100000, ' ');
    HttpRequest r(server.Url(), "POST");
    r.SetUploadBody(body);
    r.SetRequestHeader("Content-Type", "application/json");
    r.SetRequestHeader("X-Device-Type", "android");
    r.SetRequestHeader("X-App-Version", "1.2.3");
    r.SetRequestHeader("X-App-Key", "k");
    r.SetRequestHeader("User-Agent", "com.x-android-1.2.3");
    client.Send(r);
    // Send only starts the transfer. The result fields are read after this wait, and a wait that
    // fails ends the test here.
    ASSERT_TRUE(client.WaitAll(10));

    ASSERT_TRUE(r.isDone());
    EXPECT_FALSE(r.isNetworkError()) << r.error();
    EXPECT_FALSE(r.isHttpError());
    EXPECT_EQ(r.responseCode(), 200);
    auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/ev");
    EXPECT_EQ(Bytes(got[0].body), Bytes(body));
    // Vector equality checks the order as well as the names, so a header that is moved, lost or
    // doubled fails the test.
    EXPECT_EQ(got[0].OwnHeaderNames(),
              (std::vector<std::string>{"Content-Type", "X-Device-Type", "X-App-Version",
                                        "X-App-Key", "User-Agent"}));
    EXPECT_EQ(*got[0].Header("User-Agent"), "com.x-android-1.2.3");
}

// Names match without regard to case. After A=1 and B=2, setting "a" to 3 changes the first entry:
// it keeps its place and its original spelling "A". Nothing is sent here.
TEST_F(HttpClientTest, SettingAHeaderAgainReplacesItWhereItStands) {
    HttpRequest r("http://127.0.0.1:1/", "GET");
    r.SetRequestHeader("A", "1");
    r.SetRequestHeader("B", "2");
    r.SetRequestHeader("a", "3");
    EXPECT_EQ(r.headers(), (HttpHeaders{{"A", "3"}, {"B", "2"}}));
}

TEST_F(HttpClientTest, GetSendsNoBodyAndKeepsTheAnswer) {
    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Reply{200, "OK", "answer \xC3\xA9"};
    });
    HttpRequest r(server.Url("/status?x=1"), "GET");
    client.Send(r);
    ASSERT_TRUE(client.WaitAll(10));
    EXPECT_EQ(r.responseText(), "answer \xC3\xA9");
    EXPECT_EQ(r.error(), "");
    auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].target, "/status?x=1");
    EXPECT_TRUE(got[0].body.empty());
    // A null pointer means the header is absent, so a GET must not even announce a length of zero.
    EXPECT_EQ(got[0].Header("Content-Length"), nullptr);
}

struct StatusCase {
    int status;
    const char* reason;
    bool httpError;
    // The exact text expected from error(): empty for an accepted status, the whole status line
    // for a failing one.
    const char* error;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.status; }
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second Test base class.
class HttpStatusTest : public HttpClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpStatusTest, StatusDecidesTheOutcome) {
    const StatusCase c = GetParam();
    RawHttpServer server([&](const RawHttpServer::Request&) {
        RawHttpServer::Reply reply{c.status, c.reason, "body"};
        // Location goes out with each status, so a client that followed redirects would fail the
        // 302 and 308 cases by ending up with something other than the status sent here.
        reply.headers = {{"Location", "https://elsewhere.example/ev"}};
        return reply;
    });
    HttpRequest r(server.Url(), "POST");
    r.SetUploadBody(std::string_view("{}"));
    client.Send(r);
    ASSERT_TRUE(client.WaitAll(10));
    EXPECT_FALSE(r.isNetworkError());
    EXPECT_EQ(r.isHttpError(), c.httpError);
    EXPECT_EQ(r.responseCode(), c.status);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.statusLine(), "HTTP/1.1 " + std::to_string(c.status) + " " + c.reason);
    // Looked up in lower case although the server sends "Location", so response header names must
    // match regardless of case.
    ASSERT_NE(r.responseHeader("location"), nullptr);
    EXPECT_EQ(*r.responseHeader("location"), "https://elsewhere.example/ev");
}

// Redirects count as neither kind of error and are handed to the caller as they are. From 400 on,
// the answer is an HTTP error, yet still not a network error, because the server did reply.
INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpStatusTest,
    ::testing::Values(StatusCase{200, "OK", false, ""}, StatusCase{204, "No Content", false, ""},
                      StatusCase{302, "Found", false, ""},
                      StatusCase{308, "Permanent Redirect", false, ""},
                      StatusCase{400, "Bad Request", true, "HTTP/1.1 400 Bad Request"},
                      StatusCase{404, "Not Found", true, "HTTP/1.1 404 Not Found"},
                      StatusCase{429, "Too Many Requests", true, "HTTP/1.1 429 Too Many Requests"},
                      StatusCase{503, "Service Unavailable", true,
                                 "HTTP/1.1 503 Service Unavailable"}));

TEST_F(HttpClientTest, NetworkFailuresAreReportedWithTheirCause) {
    // A port nobody listens on.
    int closedPort;
    {
        // The server is destroyed at the end of this scope, which leaves a port number that was
        // valid a moment ago and now refuses connections.
        RawHttpServer gone;
        closedPort = gone.port();
    }
    RawHttpServer dropping([](const RawHttpServer::Request&) {
        RawHttpServer::Reply reply;
        reply.drop = true;
        return reply;
    });
    RawHttpServer slow([](const RawHttpServer::Request&) {
        RawHttpServer::Reply reply;
        reply.delayMs = 10000;
        return reply;
    });
    HttpOptions quick;
    // The server waits 10,000 ms before answering, so a limit of 300 ms runs out long before any
    // reply.
    quick.totalTimeoutMs = 300;
    // Options belong to a client, so the short limit gets a client of its own and cannot cut off
    // the refused and dropped requests.
    HttpClient impatient(quick);

    HttpRequest refused("http://127.0.0.1:" + std::to_string(closedPort) + "/ev", "POST");
    HttpRequest dropped(dropping.Url(), "POST");
    HttpRequest timedOut(slow.Url(), "POST");
    client.Send(refused);
    client.Send(dropped);
    impatient.Send(timedOut);
    ASSERT_TRUE(client.WaitAll(10));
    ASSERT_TRUE(impatient.WaitAll(10));

    // Whatever the cause, a network failure looks the same to the caller: done, not an HTTP error,
    // a non-empty message and no response text.
    for (HttpRequest* r : {&refused, &dropped, &timedOut}) {
        EXPECT_TRUE(r->isDone());
        EXPECT_TRUE(r->isNetworkError()) << r->url();
        EXPECT_FALSE(r->isHttpError());
        EXPECT_FALSE(r->error().empty());
        EXPECT_EQ(r->responseText(), "");
    }
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
    EXPECT_NE(timedOut.error().find("timed out"), std::string::npos) << timedOut.error();
}

TEST_F(HttpClientTest, TimeOutsDefaultToTenAndSixtySeconds) {
    EXPECT_EQ(HttpOptions{}.connectTimeoutMs, 10000);
    EXPECT_EQ(HttpOptions{}.totalTimeoutMs, 60000);
}

// The answer is 5,000 bytes against a limit of 1,000. Although the server said 200, the request
// ends as a network error, and the part already received is not handed out as response text.
TEST_F(HttpClientTest, AnOversizedAnswerEndsTheTransfer) {
    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Reply{200, "OK", std::string(5000, 'x')};
    });
    HttpOptions small;
    small.maxResponseBytes = 1000;
    HttpClient c(small);
    HttpRequest r(server.Url(), "GET");
    c.Send(r);
    ASSERT_TRUE(c.WaitAll(10));
    EXPECT_TRUE(r.isNetworkError());
    EXPECT_EQ(r.responseText(), "");
    EXPECT_NE(r.error().find("larger than 1000"), std::string::npos) << r.error();
}

struct UrlCase {
    const char* url;
    bool allowed;
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }
};

class EndpointRuleTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(EndpointRuleTest, HttpsAnywhereHttpOnlyToLoopback) {
    const UrlCase c = GetParam();
    // An empty result means the URL is allowed; otherwise it is the reason for the refusal.
    std::string why = CheckEndpointUrl(c.url);
    EXPECT_EQ(why.empty(), c.allowed) << c.url << ": " << why;
    // The reason must quote the refused URL. The empty URL is skipped because searching for an
    // empty string succeeds in any text.
    if (!c.allowed && *c.url) {
        EXPECT_NE(why.find(c.url), std::string::npos) << why;
    }
}

// The whole 127.x.x.x range counts as loopback, as do localhost and [::1], whatever the port or
// letter case. The host must match as a whole: "127.0.0.1.example.com" merely starts like a
// loopback address and is refused. HTTPS may go to any host, but schemes other than these two are
// refused even for loopback.
INSTANTIATE_TEST_SUITE_P(
    Urls, EndpointRuleTest,
    ::testing::Values(
        UrlCase{"https://collect.example.com/ev", true}, UrlCase{"https://10.1.2.3:8443/ev", true},
        UrlCase{"http://127.0.0.1:8765/ev", true}, UrlCase{"http://127.200.0.9/ev", true},
        UrlCase{"http://localhost:8765/ev", true}, UrlCase{"HTTP://LocalHost/ev", true},
        UrlCase{"http://[::1]:8765/ev", true}, UrlCase{"http://collect.example.com/ev", false},
        UrlCase{"http://10.0.0.1/ev", false}, UrlCase{"http://127.0.0.1.example.com/ev", false},
        UrlCase{"http://localhost.example.com/ev", false}, UrlCase{"http://[::2]/ev", false},
        UrlCase{"ftp://127.0.0.1/ev", false}, UrlCase{"file:///etc/passwd", false},
        UrlCase{"not a url", false}, UrlCase{"", false}));

// There is no Poll or WaitAll here: the refusal must be complete when Send returns, with no
// transfer left active and a warning that names the URL.
TEST_F(HttpClientTest, ARefusedRequestFailsAtOnceWithoutConnecting) {
    HttpRequest plain("http://collect.example.com/ev", "POST");
    client.Send(plain);
    EXPECT_TRUE(plain.isDone());
    EXPECT_TRUE(plain.isNetworkError());
    EXPECT_NE(plain.error().find("loopback"), std::string::npos) << plain.error();
    EXPECT_EQ(client.ActiveCount(), 0u);
    EXPECT_TRUE(log.Contains(LogType::Warning, "http://collect.example.com/ev"));
}

TEST_F(HttpClientTest, HeadersThatCouldSplitTheRequestAreRefused) {
    RawHttpServer server;
    HttpRequest value(server.Url(), "POST");
    // The line break would end this header and turn the rest of the value into a second one.
    value.SetRequestHeader("X-App-Key", "k\r\nX-Injected: 1");
    HttpRequest name(server.Url(), "POST");
    // A space is not allowed inside a header name.
    name.SetRequestHeader("X-App Key", "k");
    // The method is written at the start of the request line, so extra text in it would supply a
    // target and a line break of its own.
    HttpRequest method(server.Url(), "POST /other HTTP/1.1\r\n");
    for (HttpRequest* r : {&value, &name, &method}) {
        client.Send(*r);
        EXPECT_TRUE(r->isDone());
        EXPECT_TRUE(r->isNetworkError());
    }
    // Gives a transfer that was started by mistake the chance to reach the server; without this
    // wait, the count of zero would prove little.
    client.WaitAll(1);
    EXPECT_EQ(server.Count(), 0u);
}

TEST_F(HttpClientTest, DroppingARequestOrTheClientCancelsTheTransfer) {
    RawHttpServer slow([](const RawHttpServer::Request&) {
        RawHttpServer::Reply reply;
        // Holds the answer back long enough for the transfers to be still running when the request
        // or the client goes away.
        reply.delayMs = 10000;
        return reply;
    });
    {
        HttpRequest r(slow.Url(), "POST");
        client.Send(r);
        // Gives the transfer a turn before the count is checked, so what gets cancelled is one
        // already under way.
        client.Poll();
        EXPECT_EQ(client.ActiveCount(), 1u);
    }
    // The request went out of scope above, and its destruction alone must take the transfer out of
    // the client.
    EXPECT_EQ(client.ActiveCount(), 0u);
    // One more turn shows that the client no longer works with the destroyed request.
    client.Poll();

    // Declared outside the inner scope so that the client goes first. The request must then be
    // finished with a "cancelled" network error instead of staying pending.
    HttpRequest outlives(slow.Url(), "POST");
    {
        HttpClient shortLived;
        shortLived.Send(outlives);
        shortLived.Poll();
    }
    EXPECT_TRUE(outlives.isDone());
    EXPECT_TRUE(outlives.isNetworkError());
    EXPECT_NE(outlives.error().find("cancelled"), std::string::npos);
}

TEST_F(HttpClientTest, ARequestIsSentOnce) {
    RawHttpServer server;
    HttpRequest r(server.Url(), "POST");
    client.Send(r);
    // The second Send comes while the first is still pending. It must neither start another
    // transfer nor disturb the first, so the server sees a single request.
    client.Send(r);
    ASSERT_TRUE(client.WaitAll(10));
    EXPECT_EQ(server.Count(), 1u);
}

// --- HTTPS trust --------------------------------------------------------------------------

class HttpsTest : public ::testing::Test {
  protected:
    // Runs once before the suite's tests. Leftovers of an earlier run are removed first, so the
    // certificates are made in a clean folder.
    static void SetUpTestSuite() {
        auto dir = std::filesystem::path(TWINBLADE_BINARY_DIR) / "test-tmp" / "http-certs";
        std::filesystem::remove_all(dir);
        certs = new testsupport::TestCertificates(dir);
    }
    static void TearDownTestSuite() {
        // The folder path is read from the object, so the files have to go before the object is
        // deleted.
        std::filesystem::remove_all(certs->dir);
        delete certs;
        certs = nullptr;
    }
    // Static because Google Test creates a new fixture object for each test, while the
    // certificates are shared by the suite.
    static inline testsupport::TestCertificates* certs = nullptr;
    LogCapture log;
};

TEST_F(HttpsTest, TrustsTheConfiguredCaAndNothingElse) {
    // Checked first, so that a failure to create the certificates shows up as such and not as a
    // puzzling TLS error further down.
    ASSERT_EQ(certs->error, "");
    testsupport::CollectorProcess collector(
        {"--cert", certs->certFile.string(), "--key", certs->keyFile.string()});
    ASSERT_TRUE(collector.ok()) << collector.error();

    // Sends one complete request and waits for its end. The request lives on the heap so that the
    // caller gets the very object the client filled in.
    auto post = [&](HttpClient& c, const std::string& url) {
        auto r = std::make_unique<HttpRequest>(url, "POST");
        r->SetRequestHeader("Content-Type", "application/json");
        r->SetRequestHeader("X-Device-Type", "android");
        r->SetRequestHeader("X-App-Version", "1.0");
        r->SetRequestHeader("X-App-Key", "key");
        r->SetRequestHeader("User-Agent", "com.test-android-1.0");
        r->SetUploadBody(std::string_view(R"({"events":[]})"));
        c.Send(*r);
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a lambda
        // that returns one.
        EXPECT_TRUE(c.WaitAll(20));
        return r;
    };

    HttpClient trusting(HttpOptions{certs->caFile.string()});
    auto ok = post(trusting, collector.Url("https"));
    EXPECT_FALSE(ok->isNetworkError()) << ok->error();
    EXPECT_EQ(ok->responseCode(), 200);
    // Same server under another host name: the certificate has to be valid for "localhost" too,
    // since the host is checked as well as the signer.
    auto byName = post(trusting, collector.Url("https", "localhost"));
    EXPECT_EQ(byName->responseCode(), 200) << byName->error();

    // Without a configured CA file the test CA is unknown, so the same server that was accepted
    // above must now be rejected, with a message that mentions the certificate.
    HttpClient systemStore;
    auto unknownCa = post(systemStore, collector.Url("https"));
    EXPECT_TRUE(unknownCa->isNetworkError());
    EXPECT_NE(unknownCa->error().find("certificate"), std::string::npos) << unknownCa->error();

    // This CA file exists but did not sign the server's certificate, so having some CA configured
    // is not enough.
    HttpClient wrongCa(HttpOptions{certs->otherCaFile.string()});
    auto wrong = post(wrongCa, collector.Url("https"));
    EXPECT_TRUE(wrong->isNetworkError());

    // A CA path that does not exist must make the request fail; it must not switch verification
    // off.
    HttpClient missingCa(HttpOptions{(certs->dir / "missing.pem").string()});
    auto missing = post(missingCa, collector.Url("https"));
    EXPECT_TRUE(missing->isNetworkError());
}

// --- reachability --------------------------------------------------------------------------

TEST(ReachabilityTest, ForcedModesWinOverTheProbe) {
    Reachability r;
    EXPECT_EQ(r.mode(), Reachability::Mode::Probe);
    // Compared with the probe itself rather than with true, so the test passes on machines with
    // and without a network.
    EXPECT_EQ(r.IsReachable(), Reachability::HasNetworkInterface());
    // From here on the results no longer depend on the machine. Each SetMode replaces the one
    // before, and both queries must agree with it.
    r.SetMode(Reachability::Mode::Offline);
    EXPECT_FALSE(r.IsReachable());
    EXPECT_EQ(r.internetReachability(), NetworkReachability::NotReachable);
    r.SetMode(Reachability::Mode::Online);
    EXPECT_TRUE(r.IsReachable());
    // Forced online has to pick a kind of connection, and it reports the local area network.
    EXPECT_EQ(r.internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
}

}  // namespace
}  // namespace platform
