// The development collector as the tests and the game meet it: batches stored as JSON lines,
// requests checked like the real endpoint, and failures on demand.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/app_info.h"
#include "platform/http.h"
#include "platform/log.h"
#include "support/collector_process.h"
#include "support/run_until.h"
#include "telemetry/query.h"

namespace Orn::GameEventProto {
namespace {

namespace fs = std::filesystem;
using testsupport::CollectorProcess;
using testsupport::ReadLines;

// Runs the real collector as a child process and sends it batches over loopback HTTP, then
// compares the answers with the files it writes. The fixture gives each test a folder for those
// files, and Files() builds the arguments that point the collector there. One test goes through
// the query layer on a stepped engine, which needs a component to host the routine; the others
// that send use Post, which waits for the request to finish. By the time an answer is in, the
// events file can be read.
struct RoutineHost : platform::Component {};

class CollectorTest : public ::testing::Test {
  protected:
    CollectorTest() {
        // Parameterised tests have a slash in their name, so this path can be several folders deep
        // and needs create_directories.
        dir = fs::path(TWINBLADE_BINARY_DIR) / "test-tmp" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // The collector is a local of the test body, so it has been stopped and waited for before its
    // folder goes.
    ~CollectorTest() override { fs::remove_all(dir); }

    // Extra options go after the two file options, so a test only names what it changes.
    std::vector<std::string> Files(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--out", (dir / "events.jsonl").string(), "--requests",
                                         (dir / "requests.jsonl").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // A request as the game sends it; `edit` changes it before it leaves.
    std::unique_ptr<platform::HttpRequest> Post(
        const std::string& url, const std::string& body,
        const std::function<void(platform::HttpRequest&)>& edit = {}, const char* method = "POST") {
        auto r = std::make_unique<platform::HttpRequest>(url, method);
        r->SetRequestHeader("Content-Type", "application/json");
        r->SetRequestHeader("X-Device-Type", "android");
        r->SetRequestHeader("X-App-Version", "0.1.0");
        r->SetRequestHeader("X-App-Key", "key");
        r->SetRequestHeader("User-Agent", "com.twinblade.runner-android-0.1.0");
        r->SetUploadBody(body);
        // Runs after the normal headers and body are set, so that its values are the ones sent.
        if (edit) edit(*r);
        http.Send(*r);
        // Send takes the request by reference, so it is waited for here, before the caller owns it
        // and may destroy it.
        EXPECT_TRUE(http.WaitAll(20));
        return r;
    }

    fs::path dir;
    platform::LogCapture log;
    platform::HttpClient http;
};

const char* kBatch =
    R"({"events":[{"event_type":"start_level","value":"{\"levelId\":3}","online":true,"local_ts_millis":1700000000123},)"
    R"({"event_type":"app_ids","value":"caf\u00e9 \u2713"}]})";

TEST_F(CollectorTest, StoresEveryEventOfABatchAsOneLineInOrder) {
    CollectorProcess collector(Files());
    ASSERT_TRUE(collector.ok()) << collector.error();

    // Sent the game's way: the query layer on a running engine.
    platform::Engine engine;
    std::optional<Result> result;
    engine.CreateGameObject("Host").AddComponent<RoutineHost>().StartRoutine(Query::POST(
        collector.Url(), kBatch, "key", [&](const Result& r) { result = r; }, nullptr));
    // The routine moves on only when the engine steps, so the wait has to step it; a plain sleep
    // would never see the result.
    ASSERT_TRUE(testsupport::RunUntil(
        engine, [&] { return result.has_value(); }, 20));
    EXPECT_TRUE(result->IsSuccess()) << result->ErrorString().value_or("");
    EXPECT_EQ(result->ResponseString(), R"({"received":2})");

    auto lines = ReadLines(dir / "events.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    // Compared as text, so the field order and the inner escaping must come through unchanged.
    EXPECT_EQ(
        lines[0],
        R"({"event_type":"start_level","value":"{\"levelId\":3}","online":true,"local_ts_millis":1700000000123})");
    // The second line is parsed first, so the test does not depend on whether the collector writes
    // escapes or UTF-8 bytes.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["value"], "caf\xC3\xA9 \xE2\x9C\x93");

    auto requests = ReadLines(dir / "requests.jsonl");
    ASSERT_EQ(requests.size(), 1u);
    auto r = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["events"], 2);
    // The query layer builds this header itself from the application's version; Post writes its
    // own by hand.
    EXPECT_EQ(r["headers"]["User-Agent"],
              "com.twinblade.runner-android-" + engine.Service<platform::AppInfo>().version);
}

// One departure from an acceptable request, with the status it must get. An empty `edit` leaves
// the headers as Post sets them.
struct RejectCase {
    const char* name;
    std::function<void(platform::HttpRequest&)> edit;
    std::string body;
    const char* path;
    const char* method;
    int status;
};

TEST_F(CollectorTest, RejectsRequestsTheEndpointWouldRefuse) {
    // The key option is what makes "other" an unknown key in the cases below.
    CollectorProcess collector(Files({"--app-key", "key"}));
    ASSERT_TRUE(collector.ok()) << collector.error();
    auto set = [](const char* name, const char* value) {
        // Captures the two pointers by value. They point at string literals, so they stay valid
        // after `set` returns.
        return [=](platform::HttpRequest& r) { r.SetRequestHeader(name, value); };
    };
    const std::vector<RejectCase> cases = {
        {"wrong content type", set("Content-Type", "text/plain"), kBatch, "/ev", "POST", 400},
        {"wrong device type", set("X-Device-Type", "ios"), kBatch, "/ev", "POST", 400},
        {"empty app key", set("X-App-Key", ""), kBatch, "/ev", "POST", 400},
        {"unknown app key", set("X-App-Key", "other"), kBatch, "/ev", "POST", 400},
        {"no version", set("X-App-Version", ""), kBatch, "/ev", "POST", 400},
        {"agent of another version", set("User-Agent", "com.twinblade.runner-android-9"), kBatch,
         "/ev", "POST", 400},
        {"not JSON", {}, "{\"events\":[", "/ev", "POST", 400},
        {"not a batch", {}, "[{\"event_type\":\"a\",\"value\":\"b\"}]", "/ev", "POST", 400},
        {"event without value", {}, "{\"events\":[{\"event_type\":\"a\"}]}", "/ev", "POST", 400},
        {"nested field",
         {},
         "{\"events\":[{\"event_type\":\"a\",\"value\":\"b\",\"x\":{}}]}",
         "/ev",
         "POST",
         400},
        {"float field",
         {},
         "{\"events\":[{\"event_type\":\"a\",\"value\":\"b\",\"x\":1.5}]}",
         "/ev",
         "POST",
         400},
        {"other path", {}, kBatch, "/events", "POST", 404},
        {"other method", {}, kBatch, "/ev", "PUT", 405},
    };
    for (const auto& c : cases) {
        auto r = Post(collector.Url("http", "127.0.0.1", c.path), c.body, c.edit, c.method);
        // A refusal has to arrive as an HTTP answer; a broken connection would not do.
        EXPECT_FALSE(r->isNetworkError()) << c.name << ": " << r->error();
        EXPECT_EQ(r->responseCode(), c.status) << c.name << ": " << r->responseText();
    }
    EXPECT_TRUE(ReadLines(dir / "events.jsonl").empty());
    // ReadLines also gives an empty list for a file that does not exist, so a good batch is stored
    // afterwards to show that the path is right and the collector still accepts.
    auto ok = Post(collector.Url(), kBatch);
    EXPECT_EQ(ok->responseCode(), 200) << ok->responseText();
    EXPECT_EQ(ReadLines(dir / "events.jsonl").size(), 2u);
}

struct FailCase {
    const char* mode;
    int status;  // 0: the connection is dropped
    // Lets a failing test print the mode's name instead of the raw bytes of the struct.
    friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.mode; }
};

class CollectorFailureTest : public CollectorTest,
                             public ::testing::WithParamInterface<FailCase> {};

TEST_P(CollectorFailureTest, FailsTheRequestedShareOfRequests) {
    const FailCase c = GetParam();
    // The failures follow a fixed pattern and not chance: at 0.5 requests 0 and 2 pass, 1 and 3
    // fail.
    CollectorProcess collector(Files({"--fail-rate", "0.5", "--fail-mode", c.mode}));
    ASSERT_TRUE(collector.ok()) << collector.error();
    std::vector<bool> failed;
    for (int i = 0; i < 4; ++i) {
        auto r = Post(collector.Url(), kBatch);
        // A dropped connection brings no status code, so only the network error can be checked.
        if (c.status == 0) {
            EXPECT_EQ(r->isNetworkError(), i % 2 == 1) << i << ": " << r->error();
        } else {
            EXPECT_FALSE(r->isNetworkError()) << r->error();
            EXPECT_EQ(r->responseCode(), i % 2 == 1 ? c.status : 200) << i;
        }
    }
    EXPECT_EQ(ReadLines(dir / "events.jsonl").size(), 4u);  // two accepted batches of two
}

INSTANTIATE_TEST_SUITE_P(Modes, CollectorFailureTest,
                         ::testing::Values(FailCase{"refuse", 0}, FailCase{"500", 500},
                                           FailCase{"503", 503}, FailCase{"429", 429}),
                         [](const auto& info) { return std::string("mode_") + info.param.mode; });

TEST_F(CollectorTest, AForcedStatusAnswersEveryRequest) {
    CollectorProcess collector(Files({"--status", "400"}));
    ASSERT_TRUE(collector.ok()) << collector.error();
    // The batch itself is valid, so the 400 can come only from the forced status.
    auto r = Post(collector.Url(), kBatch);
    EXPECT_TRUE(r->isHttpError());
    EXPECT_EQ(r->error(), "HTTP/1.1 400 Bad Request");
    EXPECT_TRUE(ReadLines(dir / "events.jsonl").empty());
}

TEST_F(CollectorTest, ListensOnLoopbackOnly) {
    CollectorProcess outside({"--host", "0.0.0.0"});
    // The child gives no port for this address, so the port stays 0 and ok() is false.
    EXPECT_FALSE(outside.ok());
}

}  // namespace
}  // namespace Orn::GameEventProto
