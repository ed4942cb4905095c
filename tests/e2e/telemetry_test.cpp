// The telemetry of the real executable, headless, against the development collector: an offline
// run stores its events, the next online run delivers them after its own, and the data folder
// holds the three telemetry files in the reference serializer's form.
#include <gtest/gtest.h>

#include "support/run_game.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/nrbf.h"
#include "support/collector_process.h"
#include "telemetry/event_list_format.h"
#include "telemetry/statistics_map_format.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using testing_support::RunGame;
using testing_support::RunResult;

std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint8_t> Golden(const std::string& name) {
    return Bytes(fs::path(TWINBLADE_GOLDEN_DIR) / "nrbf" / name);
}

// The root class of a stream with the library parts of its name left out, and its members.
std::pair<std::string, std::vector<std::string>> RootForm(const std::vector<uint8_t>& bytes) {
    const auto graph = platform::Nrbf::Read(bytes);
    const auto* root = graph.Root().AsClass();
    if (!root) return {graph.Root().Describe(), {}};
    const std::string name =
        std::regex_replace(root->Name(), std::regex(", [^\\]\\[]*Version=[^\\]]*"), "");
    return {name, root->info->memberNames};
}

class TelemetryRunTest : public ::testing::Test {
  protected:
    TelemetryRunTest() {
        dir = fs::path(TWINBLADE_BINARY_DIR) / "test-tmp" / "e2e-telemetry";
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
    }
    ~TelemetryRunTest() override { fs::remove_all(dir); }

    RunResult Run(const std::string& url, const std::string& more = "") {
        return RunGame("--headless --frames 600 --scene telemetry --data-dir " +
                       (dir / "data").string() + " --telemetry-endpoint " + url + " " + more);
    }
    std::vector<Json> Received() const {
        std::vector<Json> out;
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
    EXPECT_TRUE(Received().empty());
    const auto stored =
        Orn::GameEventProto::EventListFormat::Deserialize(Bytes(data / "event-storage-path-3.dat"));
    ASSERT_EQ(stored.size(), 2u) << offline.output;
    const auto firstStats = Orn::GameEventProto::StatisticsMapFormat::Deserialize(
        Bytes(data / "proto_info_storage.data"));

    auto online = Run(collector.Url());
    ASSERT_EQ(online.code, 0) << online.output;
    const auto events = Received();
    ASSERT_EQ(events.size(), 4u) << online.output;
    // This run's identification events first, then the stored ones of the offline run.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"app_ids", true}, {"advertising_id", true}, {"app_ids", false}, {"advertising_id", false}};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["event_type"], expected[i].first) << i;
        EXPECT_EQ(events[i]["online"], expected[i].second) << i;
        EXPECT_EQ(events[i]["installation_id"], events[0]["installation_id"]) << "one installation";
    }
    const Json appIds = Json::parse(events[0]["value"].get<std::string>());
    EXPECT_EQ(appIds["event_sdk_version"], "0.02.05");
    EXPECT_FALSE(appIds["bundle"].get<std::string>().empty());

    // The three files, in the forms the reference runtime writes and reads.
    EXPECT_EQ(Bytes(data / "event-storage-path-3.dat"), Golden("events-empty.dat"))
        << "an empty list once the stored events left";

    const auto id = Bytes(data / "game_event_iid.dat");
    const auto goldenId = Golden("game_event_iid.dat");
    ASSERT_EQ(id.size(), 60u);
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 23),
              std::vector<uint8_t>(goldenId.begin(), goldenId.begin() + 23));
    EXPECT_EQ(id.back(), 11);
    const std::string idText = platform::Nrbf::Read(id).Root().AsString()->text;
    EXPECT_EQ(idText, events[0]["installation_id"]);
    EXPECT_TRUE(std::regex_match(
        idText, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    const auto statsBytes = Bytes(data / "proto_info_storage.data");
    EXPECT_EQ(RootForm(statsBytes), RootForm(Golden("proto_info_storage.data")));
    const auto stats = Orn::GameEventProto::StatisticsMapFormat::Deserialize(statsBytes);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].first, "total_played_time");
    EXPECT_EQ(stats[1].first, "total_app_time");
    // The second run started from the first run's total and added its own play.
    const float before = std::get<float>(firstStats.at(1).second);
    const float after = std::get<float>(stats[1].second);
    EXPECT_GT(before, 4.f);
    EXPECT_NEAR(after, before + 5.f, 0.5f);
}

}  // namespace

namespace {

TEST(TelemetryFlags, ARefusedEndpointOrCaFileIsACommandLineError) {
    struct Case {
        const char* args;
        const char* says;
    };
    for (const Case& c :
         {Case{"--telemetry-endpoint http://example.com/ev", "--telemetry-endpoint: "},
          Case{"--telemetry-endpoint ftp://127.0.0.1/ev", "--telemetry-endpoint: "},
          Case{"--telemetry-ca /nonexistent/ca.pem", "--telemetry-ca: cannot read"}}) {
        auto r = RunGame(std::string("--headless --frames 1 --scene telemetry ") + c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("usage: twinblade"), std::string::npos) << r.output;
    }
}

}  // namespace
