// The telemetry of the real executable, headless, against the development collector: an offline
// run stores its events, the next online run delivers them after its own, the data folder holds
// the three telemetry files in the reference serializer's form, and a run killed while its batch
// waits for an answer loses none of its events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/nrbf.h"
#include "support/collector_process.h"
#include "support/raw_http_server.h"
#include "support/run_game.h"
#include "telemetry/event_list_format.h"
#include "telemetry/statistics_map_format.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using testing_support::RunGame;
using testing_support::RunResult;

// Plays the real executable in child processes and compares what it leaves in its data folder with
// what a collector receives. The fixture gives each test its own folder, and successive runs share
// it, so their order matters: an offline run leaves events that a later online run must deliver.
// Run waits for a whole game, while StartGame returns at once so that a test can kill the game
// midway. Files with fixed content are compared byte for byte with golden ones; where values vary,
// RootForm compares only the type and member names.
std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // missing file is reported and then reads as empty.
    EXPECT_TRUE(in) << file;
    // Stream buffer iterators copy every byte, including those that formatted reading would skip
    // as white space.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint8_t> Golden(const std::string& name) {
    return Bytes(fs::path(TWINBLADE_GOLDEN_DIR) / "nrbf" / name);
}

// The root class of a stream with the library parts of its name left out, and its members.
std::pair<std::string, std::vector<std::string>> RootForm(const std::vector<uint8_t>& bytes) {
    const auto graph = platform::Nrbf::Read(bytes);
    const auto* root = graph.Root().AsClass();
    // A root that is not a class gives its description and no members, so a comparison fails with
    // something readable.
    if (!root) return {graph.Root().Describe(), {}};
    // Cuts from the first comma of a type argument up to its closing bracket: "Map[[A, lib,
    // Version=1.0, Culture=x]]" becomes "Map[[A]]". Library versions then do not affect the
    // comparison.
    const std::string name =
        std::regex_replace(root->Name(), std::regex(", [^\\]\\[]*Version=[^\\]]*"), "");
    return {name, root->info->memberNames};
}

class TelemetryRunTest : public ::testing::Test {
  protected:
    TelemetryRunTest() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(TWINBLADE_BINARY_DIR) / "test-tmp" /
              ("e2e-telemetry-" + std::string(test->name()));
        // A test process that died earlier never reached the destructor, and events left over from
        // it would upset the counts below.
        fs::remove_all(dir);
        // Only the game's folder is made here. The collector's output goes beside it, so it does
        // not mix with the game's files.
        fs::create_directories(dir / "data");
    }
    ~TelemetryRunTest() override { fs::remove_all(dir); }

    RunResult Run(const std::string& url, const std::string& more = "") {
        return RunGame("--headless --frames 600 --scene telemetry --data-dir " +
                       (dir / "data").string() + " --telemetry-endpoint " + url + " " + more);
    }
    std::vector<Json> Received() const {
        std::vector<Json> out;
        // The collector's file holds one JSON object per line, and the order of the lines is kept
        // for the checks on delivery order.
        for (const auto& line : testsupport::ReadLines(dir / "events.jsonl"))
            out.push_back(Json::parse(line));
        return out;
    }

    fs::path dir;
};

TEST_F(TelemetryRunTest, OfflineRunStoresItsEventsAndTheNextRunDeliversThem) {
    testsupport::CollectorProcess collector({"--out", (dir / "events.jsonl").string()});
    ASSERT_TRUE(collector.ok()) << collector.error();
    const fs::path data = dir / "data";

    auto offline = Run(collector.Url("http", "127.0.0.1", ""), "--offline");
    ASSERT_EQ(offline.code, 0) << offline.output;
    // The collector was already running during the offline run, so an empty result shows that the
    // game held its events back.
    EXPECT_TRUE(Received().empty());
    const auto stored =
        Orn::GameEventProto::EventListFormat::Deserialize(Bytes(data / "event-storage-path-3.dat"));
    ASSERT_EQ(stored.size(), 2u) << offline.output;
    // Read now, because the online run updates the same file and the first total is needed for the
    // comparison at the end.
    const auto firstStats = Orn::GameEventProto::StatisticsMapFormat::Deserialize(
        Bytes(data / "proto_info_storage.data"));

    auto online = Run(collector.Url());
    ASSERT_EQ(online.code, 0) << online.output;
    const auto events = Received();
    // Two identification events from each of the two runs. Stopping on another count also keeps
    // the indexing of the four expected entries in range.
    ASSERT_EQ(events.size(), 4u) << online.output;
    // This run's identification events first, then the stored ones of the offline run.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"app_ids", true}, {"advertising_id", true}, {"app_ids", false}, {"advertising_id", false}};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["event_type"], expected[i].first) << i;
        EXPECT_EQ(events[i]["online"], expected[i].second) << i;
        EXPECT_EQ(events[i]["installation_id"], events[0]["installation_id"]) << "one installation";
    }
    // The value field is a string that itself contains JSON, so it needs a second parse.
    const Json appIds = Json::parse(events[0]["value"].get<std::string>());
    EXPECT_EQ(appIds["event_sdk_version"], "0.02.05");
    EXPECT_FALSE(appIds["bundle"].get<std::string>().empty());

    // The three files, in the forms the reference runtime writes and reads.
    EXPECT_EQ(Bytes(data / "event-storage-path-3.dat"), Golden("events-empty.dat"))
        << "an empty list once the stored events left";

    const auto id = Bytes(data / "game_event_iid.dat");
    const auto goldenId = Golden("game_event_iid.dat");
    // The size follows from the parts: 23 bytes before the text, 36 characters of identifier and
    // one closing byte make 60.
    ASSERT_EQ(id.size(), 60u);
    // Only the bytes before the text can match the golden file, as the identifier itself belongs
    // to this installation.
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 23),
              std::vector<uint8_t>(goldenId.begin(), goldenId.begin() + 23));
    EXPECT_EQ(id.back(), 11);
    const std::string idText = platform::Nrbf::Read(id).Root().AsString()->text;
    EXPECT_EQ(idText, events[0]["installation_id"]);
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        idText, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    const auto statsBytes = Bytes(data / "proto_info_storage.data");
    // The recorded times differ from run to run, so the type and member names are compared instead
    // of the bytes.
    EXPECT_EQ(RootForm(statsBytes), RootForm(Golden("proto_info_storage.data")));
    const auto stats = Orn::GameEventProto::StatisticsMapFormat::Deserialize(statsBytes);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].first, "total_played_time");
    EXPECT_EQ(stats[1].first, "total_app_time");
    // The second run started from the first run's total and added its own play.
    const float before = std::get<float>(firstStats.at(1).second);
    // std::get throws if the entry holds another type, so this also checks that the total is
    // stored as a float.
    const float after = std::get<float>(stats[1].second);
    EXPECT_GT(before, 4.f);
    // With a first total of 5.0, the second must lie between 9.5 and 10.5. A run that began again
    // from zero would end near 5 and fail.
    EXPECT_NEAR(after, before + 5.f, 0.5f);
}

// Starts the game with `args` in the background, its output discarded.
pid_t StartGame(const std::vector<std::string>& args) {
    const std::string exe = std::string(TWINBLADE_BINARY_DIR) + "/twinblade";
    const pid_t pid = ::fork();
    // The child first asks for SIGKILL when its parent dies, so an aborted test leaves no game
    // running.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The array only points into exe and args, which stay alive until execv replaces the
        // process. The casts are needed because execv takes non-const pointers.
        std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    // Only the parent gets here, since the child either becomes the game or leaves through _exit,
    // which skips the test program's own cleanup. A failed fork returns -1, which the caller has
    // to check.
    return pid;
}

TEST_F(TelemetryRunTest, AKilledRunWhoseBatchWasNeverAnsweredLosesNoEvent) {
    const fs::path data = dir / "data";
    const fs::path events = data / "event-storage-path-3.dat";
    // This run only has to leave its two events in the file; being offline, it needs nobody
    // listening at the endpoint.
    auto offline = Run("http://127.0.0.1:9/ev", "--offline");
    ASSERT_EQ(offline.code, 0) << offline.output;

    // A collector that takes the batch and never answers; the game is killed while it waits.
    std::atomic<bool> stop{false};
    // Holds the request open until the test sets stop, which is atomic because the handler runs
    // while the test thread carries on. The time limit ends the wait even if stop is never set.
    testsupport::RawHttpServer silent([&](const testsupport::RawHttpServer::Request&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        testsupport::RawHttpServer::Reply reply;
        reply.drop = true;
        return reply;
    });
    const pid_t game =
        StartGame({"--headless", "--frames", "600", "--scene", "telemetry", "--data-dir",
                   data.string(), "--telemetry-endpoint", silent.Url()});
    ASSERT_GT(game, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The game is killed only after the server has counted its request, so the batch is known to
    // be sent and still unanswered.
    while (silent.Count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(game, SIGKILL);
    ::waitpid(game, nullptr, 0);
    // Set after the game has been killed and reaped, so that no reply could reach it while it was
    // alive.
    stop = true;
    // Exactly one request, which also makes reading the first one below valid.
    ASSERT_EQ(silent.Count(), 1u);
    const Json held = Json::parse(silent.Requests()[0].body)["events"];
    ASSERT_EQ(held.size(), 4u) << "its own two events, then the two stored by the offline run";
    // The file is read before any other run touches it, so it shows what the killed process itself
    // left on disk.
    EXPECT_EQ(Orn::GameEventProto::EventListFormat::Deserialize(Bytes(events)).size(), 4u)
        << "the batch is still in the events file";

    testsupport::CollectorProcess collector({"--out", (dir / "events.jsonl").string()});
    ASSERT_TRUE(collector.ok()) << collector.error();
    auto normal = Run(collector.Url());
    ASSERT_EQ(normal.code, 0) << normal.output;
    const auto received = Received();
    // Two new events plus the four held ones. More than six would mean that a stored event was
    // delivered twice.
    EXPECT_EQ(received.size(), 6u) << "its own two and the four the killed run posted";
    // Whole events are compared, not just their types. An ordered_json object also compares the
    // order of its keys, so each event must arrive as it was first posted.
    for (const Json& e : held)
        EXPECT_NE(std::find(received.begin(), received.end(), e), received.end()) << e.dump();
    EXPECT_EQ(Bytes(events), Golden("events-empty.dat")) << "delivered, so no longer stored";
}

}  // namespace

namespace {

TEST(TelemetryFlags, ARefusedEndpointOrCaFileIsACommandLineError) {
    struct Case {
        const char* args;
        const char* says;
    };
    // The first case has plain http to a host that is not the local machine, which the runs above
    // may use; the second has a local host but another scheme; the third names a file that does
    // not exist.
    for (const Case& c :
         {Case{"--telemetry-endpoint http://example.com/ev", "--telemetry-endpoint: "},
          Case{"--telemetry-endpoint ftp://127.0.0.1/ev", "--telemetry-endpoint: "},
          Case{"--telemetry-ca /nonexistent/ca.pem", "--telemetry-ca: cannot read"}}) {
        auto r = RunGame(std::string("--headless --frames 1 --scene telemetry ") + c.args);
        // Exit code 2 marks a command line error. The output must name the option at fault and
        // also show the usage text.
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("usage: twinblade"), std::string::npos) << r.output;
    }
}

}  // namespace
