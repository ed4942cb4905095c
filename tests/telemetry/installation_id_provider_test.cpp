// The installation id: made once, kept in a 60-byte MS-NRBF file, and read back unchanged.
#include "telemetry/installation_id_provider.h"

#include <gtest/gtest.h>

#include <set>

#include "golden_nrbf.h"
#include "platform/files.h"
#include "platform/log.h"

namespace Orn::GameEventProto {
namespace {

using telemetry_test::Golden;
using telemetry_test::ReadBytes;

// Runs each test in a fresh data folder, so no id file exists until the test writes one or asks a
// provider for the id.
class InstallationIdTest : public telemetry_test::DataFolderTest {
  protected:
    std::filesystem::path File() const { return InstallationIdProvider::InstallationIdFilePath(); }
};

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, RFC 4122 variant.
bool IsUuid4(const std::string& id) {
    // Checking the length first keeps the fixed positions 14 and 19 below within the string.
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        // One comparison catches both mistakes: a missing dash at a group boundary and a dash
        // where a digit belongs.
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Position 14 opens the third group and holds the version digit. Position 19 opens the fourth
    // group, whose top two bits must be 10, which leaves 8, 9, a or b.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST_F(InstallationIdTest, FirstRunWritesTheSixtyByteLayout) {
    const std::string id = InstallationIdProvider().GetInstallationId();
    EXPECT_TRUE(IsUuid4(id)) << id;
    EXPECT_EQ(InstallationIdProvider::InstallationIdFilePath(),
              platform::Files::PersistentDataPath().string() + "/game_event_iid.dat");
    const auto bytes = ReadBytes(File());
    // 23 leading bytes, 36 of id text and one closing byte make 60. It is an ASSERT because the
    // checks below read at fixed offsets up to 59.
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes.back(), 11);
    const std::vector<uint8_t> head = {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0,
                                       0, 0, 0, 0, 0, 6,    1,    0,    0,    0, 36};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    EXPECT_EQ(std::string(bytes.begin() + 23, bytes.begin() + 59), id);
}

TEST_F(InstallationIdTest, LaterRunsReturnTheSameIdByteForByte) {
    const std::string first = InstallationIdProvider().GetInstallationId();
    const auto file = ReadBytes(File());
    // A new provider stands in for a later run, so the id can only match if it was read from the
    // file.
    EXPECT_EQ(InstallationIdProvider().GetInstallationId(), first);
    EXPECT_EQ(ReadBytes(File()), file);  // not rewritten
}

TEST_F(InstallationIdTest, ReadsTheReferenceRuntimesFile) {
    WriteFile(File(), Golden("game_event_iid.dat"));
    EXPECT_EQ(InstallationIdProvider().GetInstallationId(),
              telemetry_test::ExpectedString("game_event_iid.expected.txt"));
}

TEST_F(InstallationIdTest, UnreadableFileCountsAsAbsent) {
    auto truncated = Golden("game_event_iid.dat");
    truncated.pop_back();
    // A flipped bit inside the id text: no UUID any more, so it is not kept.
    const std::string goldenId = telemetry_test::ExpectedString("game_event_iid.expected.txt");
    // FlipBitIn changes the first byte of the text it finds, so searching from the fourth
    // character on puts the damage inside the id. A '0' there would turn from 0x30 into 0xb0.
    const auto flipped =
        telemetry_test::FlipBitIn(Golden("game_event_iid.dat"), goldenId.substr(3));
    // The events file is a valid stream with the wrong content. The zero-length file does exist,
    // so unlike a missing one it must be copied aside with a warning.
    for (const auto& damaged :
         {truncated, Golden("events-one.dat"), std::vector<uint8_t>{}, flipped}) {
        WriteFile(File(), damaged);
        platform::LogCapture log;
        const std::string id = InstallationIdProvider().GetInstallationId();
        EXPECT_TRUE(IsUuid4(id));
        EXPECT_TRUE(log.Contains(platform::LogType::Warning, "game_event_iid.dat is unreadable"));
        EXPECT_EQ(ReadBytes(File().string() + ".corrupt"), damaged);
        // A second provider returning the same id shows that the replacement was saved, not merely
        // handed back.
        EXPECT_EQ(InstallationIdProvider().GetInstallationId(), id);  // the new file is good
    }
}

TEST(InstallationIdUuid, IsRandomVersionFour) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = InstallationIdProvider::NewUuid();
        ASSERT_TRUE(IsUuid4(id)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 1000 means that no id came up twice.
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace Orn::GameEventProto
