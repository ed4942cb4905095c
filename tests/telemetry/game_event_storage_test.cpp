// The events file: missing, empty, full and damaged files, written whole and atomically.
#include "telemetry/game_event_storage.h"

#include <gtest/gtest.h>

#include "golden_nrbf.h"
#include "platform/files.h"
#include "platform/log.h"
#include "telemetry/event_list_format.h"

namespace Orn::GameEventProto {
namespace {

using telemetry_test::ExpectedEvents;
using telemetry_test::Golden;
using telemetry_test::ReadBytes;

// The base class gives each test its own empty data folder. File() asks for the path on every
// call, so it follows the folder that SetUp has just installed.
class GameEventStorageTest : public telemetry_test::DataFolderTest {
  protected:
    std::filesystem::path File() const { return GameEventStorage::EventStorageFilePath(); }
};

// Events that differ only in their number, so comparing lists shows a lost, repeated or reordered
// event. For i = 2 the value is {"levelId":2} and local_ts_millis is 1700000000002.
std::vector<Event> Numbered(size_t count) {
    std::vector<Event> events;
    for (size_t i = 0; i < count; ++i)
        events.push_back(
            Event::Builder("critical_framerate", "{\"levelId\":" + std::to_string(i) + "}")
                .Put("online", false)
                .Put("local_ts_millis", static_cast<int64_t>(1700000000000 + i))
                .Build());
    return events;
}

TEST_F(GameEventStorageTest, PathIsTheDataFolderFollowedByTheFileName) {
    EXPECT_EQ(GameEventStorage::EventStorageFilePath(),
              platform::Files::PersistentDataPath().string() + "/event-storage-path-3.dat");
}

TEST_F(GameEventStorageTest, NoFileReadsAsEmptyAndCreatesNothing) {
    EXPECT_TRUE(GameEventStorage().GetSavedEvents().empty());
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(GameEventStorageTest, SavedListsReadBackWhole) {
    GameEventStorage storage;
    // The counts shrink so that each save replaces a longer file, where leftover bytes would show.
    // Zero must stay last, because the checks after the loop expect the file of an empty list.
    for (size_t count : {500u, 1u, 0u}) {
        const auto events = Numbered(count);
        ASSERT_TRUE(storage.SaveEvents(events));
        // A second storage object does the reading, so the events must come from the disk and not
        // from anything the writer remembers.
        EXPECT_EQ(GameEventStorage().GetSavedEvents(), events) << count;
    }
    // An empty list still leaves a valid file.
    EXPECT_TRUE(std::filesystem::exists(File()));
    EXPECT_EQ(ReadBytes(File()), Golden("events-empty.dat"));
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
}

TEST_F(GameEventStorageTest, ReadsFilesTheReferenceRuntimeWrote) {
    WriteFile(File(), Golden("events-500.dat"));
    EXPECT_EQ(GameEventStorage().GetSavedEvents(), ExpectedEvents("events-500.expected.txt"));
}

TEST_F(GameEventStorageTest, UnreadableFilesReadAsEmptyAndAreKeptAside) {
    auto truncated = Golden("events-three.dat");
    truncated.resize(1000);
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'n', 'r', 'b', 'f'};
    const auto flipped = telemetry_test::FlipBitIn(Golden("events-three.dat"), "start_level");
    // The third file is a well-formed stream that holds a string instead of an event list. In the
    // fourth the first letter of start_level changes from 0x73 to 0xf3, which damages the text but
    // not its length.
    for (const auto& damaged : {truncated, garbage, Golden("game_event_iid.dat"), flipped}) {
        WriteFile(File(), damaged);
        // A new capture each round keeps the count of one warning per damaged file.
        platform::LogCapture log;
        GameEventStorage storage;
        EXPECT_TRUE(storage.GetSavedEvents().empty());
        EXPECT_EQ(log.Count(platform::LogType::Warning), 1u);
        EXPECT_TRUE(
            log.Contains(platform::LogType::Warning, "event-storage-path-3.dat is unreadable"));
        // From the second round on, a .corrupt file is already there from the round before, so
        // this also shows that a newer copy replaces an older one.
        EXPECT_EQ(ReadBytes(File().string() + ".corrupt"), damaged);
        // The next save replaces the damaged file; the copy aside stays.
        ASSERT_TRUE(storage.SaveEvents(Numbered(2)));
        EXPECT_EQ(storage.GetSavedEvents(), Numbered(2));
        EXPECT_EQ(ReadBytes(File().string() + ".corrupt"), damaged);
    }
}

TEST_F(GameEventStorageTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
    GameEventStorage storage;
    ASSERT_TRUE(storage.SaveEvents(Numbered(3)));
    // A folder where the temporary file would go makes the write fail.
    std::filesystem::create_directory(File().string() + ".tmp");
    platform::LogCapture log;
    EXPECT_FALSE(storage.SaveEvents(Numbered(4)));
    EXPECT_GE(log.Count(platform::LogType::Warning), 1u);
    // The failure comes before the real file is replaced, so the three earlier events are still
    // there.
    EXPECT_EQ(storage.GetSavedEvents(), Numbered(3));
}

}  // namespace
}  // namespace Orn::GameEventProto
