// The statistics stream and its file helpers: the reference streams read and written byte for
// byte, round trips, and unreadable files.
#include "telemetry/statistics_map_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "golden_nrbf.h"
#include "platform/log.h"
#include "platform/nrbf.h"
#include "telemetry/event_list_format.h"

namespace Orn::GameEventProto {
namespace {

using telemetry_test::ExpectedMap;
using telemetry_test::Golden;

// Equality that tells -0.0 from 0.0 and NaN from NaN by their bits.
bool SameBits(const StatisticsMap& a, const StatisticsMap& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Entries are matched by position, so the same pairs in another order are unequal. The
        // variant index is compared as well, which keeps the integer 1 apart from the float 1.0.
        if (a[i].first != b[i].first || a[i].second.index() != b[i].second.index()) return false;
        // Index 0 is the int32_t alternative; the other branch can then read a float from both
        // sides, because the indices were found equal above.
        if (a[i].second.index() == 0) {
            if (std::get<int32_t>(a[i].second) != std::get<int32_t>(b[i].second)) return false;
        } else {
            const float x = std::get<float>(a[i].second), y = std::get<float>(b[i].second);
            if (std::memcmp(&x, &y, sizeof x) != 0) return false;
        }
    }
    return true;
}

TEST(StatisticsMapFormat, ReferenceStreamsReadAndWriteExactly) {
    // The second stream covers a map without entries. Checking both directions means a pair of
    // matching mistakes in reader and writer would still show up against the reference bytes.
    for (const char* name : {"proto_info_storage", "stats-empty"}) {
        const auto expected = ExpectedMap(std::string(name) + ".expected.txt");
        const auto bytes = Golden(std::string(name) + ".data");
        EXPECT_TRUE(SameBits(StatisticsMapFormat::Deserialize(bytes), expected)) << name;
        EXPECT_EQ(StatisticsMapFormat::Serialize(expected), bytes) << name;
    }
}

TEST(StatisticsMapFormat, WriteThenReadKeepsEveryValue) {
    // Besides ordinary totals these hold the integer limits, negative zero, NaN, infinity and the
    // smallest denormal, values that a detour through text or a wider type could alter, plus a key
    // with non-ASCII characters and quotes.
    const StatisticsMap maps[] = {
        {},
        {{"played_games", 1}},
        {{"played_games", 12},
         {"total_app_time", 95.5f},
         {"total_played_time", 0.0f},
         {"total_nb_obstacle", INT32_MIN},
         {"total_nb_bonus", INT32_MAX},
         {"total_soft_currency", -20}},
        {{"neg zero", -0.0f},
         {"nan", std::numeric_limits<float>::quiet_NaN()},
         {"inf", -std::numeric_limits<float>::infinity()},
         {"tiny", std::numeric_limits<float>::denorm_min()},
         {"é中😀 \"key\"", 3}},
    };
    for (const auto& map : maps) {
        const auto bytes = StatisticsMapFormat::Serialize(map);
        EXPECT_TRUE(SameBits(StatisticsMapFormat::Deserialize(bytes), map)) << map.size();
    }
    StatisticsMap many;
    // Odd entries are integers and even ones floats: key3 holds 3 and key4 holds 2.0. With 300
    // entries the count no longer fits in one byte.
    for (int i = 0; i < 300; ++i)
        many.emplace_back("key" + std::to_string(i),
                          i % 2 ? StatisticsValue{i} : StatisticsValue{i * 0.5f});
    EXPECT_TRUE(
        SameBits(StatisticsMapFormat::Deserialize(StatisticsMapFormat::Serialize(many)), many));
}

TEST(StatisticsMapFormat, RefusesWhatTheRuntimeWouldRefuse) {
    // A repeated key is refused when writing, whatever the types of the two values.
    EXPECT_THROW(StatisticsMapFormat::Serialize({{"a", 1}, {"a", 2.0f}}), std::invalid_argument);
    EXPECT_THROW(StatisticsMapFormat::Deserialize(Golden("events-one.dat")), platform::Nrbf::Error);
    EXPECT_THROW(StatisticsMapFormat::Deserialize(Golden("game_event_iid.dat")),
                 platform::Nrbf::Error);
    // A boxed value of another type: the Int32 of "played_games" turned into an Int16 record.
    auto bytes = Golden("proto_info_storage.data");
    // The length covers the twelve letters of the key and the two bytes after it, the record type
    // and then the primitive type code, in which 8 stands for Int32. Index 13 is therefore the
    // type code alone.
    const std::string from("played_games\x08\x08", 14);
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // Has to stop the test if the pattern is absent, because the next statement writes through the
    // iterator.
    ASSERT_NE(it, bytes.end());
    it[13] = 7;  // Int16: two bytes, so the rest no longer lines up or is a different value
    EXPECT_THROW(StatisticsMapFormat::Deserialize(bytes), platform::Nrbf::Error);
    // Every truncation.
    const auto golden = Golden("proto_info_storage.data");
    // Runs from the empty input to the stream lacking just its last byte. The full length is left
    // out since that one must load.
    for (size_t n = 0; n < golden.size(); ++n)
        EXPECT_THROW(StatisticsMapFormat::Deserialize(std::vector<uint8_t>(
                         golden.begin(), golden.begin() + static_cast<long>(n))),
                     platform::Nrbf::Error);
}

// Adds nothing to the base; it only gives the file tests a suite name of their own on top of the
// data folder fixture.
class StatisticsMapFile : public telemetry_test::DataFolderTest {};

TEST_F(StatisticsMapFile, MissingFileIsAnEmptyMapAndCreatesNothing) {
    const auto file = folder() / "proto_info_storage.data";
    EXPECT_TRUE(StatisticsMapFormat::Load(file).empty());
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StatisticsMapFile, SavedMapLoadsBack) {
    const auto file = folder() / "proto_info_storage.data";
    const StatisticsMap map = {{"played_games", 3}, {"total_app_time", 12.25f}};
    ASSERT_TRUE(StatisticsMapFormat::Save(file, map));
    EXPECT_TRUE(SameBits(StatisticsMapFormat::Load(file), map));
    // A successful save leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(StatisticsMapFile, UnreadableFileIsEmptyWithAWarningAndKeptAside) {
    const auto file = folder() / "proto_info_storage.data";
    auto damaged = Golden("proto_info_storage.data");
    // Cut in half, the stream makes Deserialize throw; Load has to turn that into an empty map and
    // a warning instead of passing the exception on.
    damaged.resize(damaged.size() / 2);
    WriteFile(file, damaged);
    platform::LogCapture log;
    EXPECT_TRUE(StatisticsMapFormat::Load(file).empty());
    EXPECT_TRUE(log.Contains(platform::LogType::Warning, "is unreadable"));
    // The copy set aside matches the damaged file byte for byte, so its contents are not lost when
    // a later save writes a new file.
    EXPECT_EQ(telemetry_test::ReadBytes(file.string() + ".corrupt"), damaged);
}

}  // namespace
}  // namespace Orn::GameEventProto
