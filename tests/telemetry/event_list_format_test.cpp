// The events stream: every reference stream reads to what the .NET runtime reads from it, ours are
// byte for byte what that runtime writes, and damaged streams are clear errors.
#include "telemetry/event_list_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "golden_nrbf.h"
#include "platform/nrbf.h"
#include "telemetry/statistics_map_format.h"

namespace Orn::GameEventProto {
namespace {

using telemetry_test::ExpectedEvents;
using telemetry_test::Golden;

// Returns the message of a format error, or "no error" when reading succeeds. Exceptions of other
// types pass through and fail the calling test.
std::string ErrorOf(const std::vector<uint8_t>& bytes) {
    try {
        EventListFormat::Deserialize(bytes);
    } catch (const platform::Nrbf::Error& e) {
        return e.what();
    }
    return "no error";
}

// Events of every shape: empty maps, shared and repeated texts, the extremes of each kind.
std::vector<Event> Assorted(size_t count) {
    std::vector<Event> events;
    for (size_t i = 0; i < count; ++i) {
        // Seven type names repeat over the list, so larger lists contain equal texts in different
        // events.
        Event::Builder b("type" + std::to_string(i % 7),
                         i % 5 == 0 ? "" : "{\"i\":" + std::to_string(i) + "}");
        // The fields are skipped at different periods, so their combinations vary: event 1 has no
        // installation_id, event 2 no online and therefore an empty boolean map, event 3 no
        // local_ts_millis and an empty integer map.
        if (i % 3 != 1) b.Put("installation_id", "0f8fad5b-d9cb-469f-a165-70867728950e");
        if (i % 4 != 2) b.Put("online", i % 2 == 0);
        // The index is widened before the multiplication. Event 0 gets -500000 and event 1 gets
        // 500003, so both signs occur.
        if (i % 6 != 3) b.Put("local_ts_millis", static_cast<int64_t>(i) * 1000003 - 500000);
        if (i % 11 == 0) b.Put("extreme", INT64_MIN).Put("unicode", "é中😀\t\"\\");
        events.push_back(b.Build());
    }
    return events;
}

// The parameter is a base name: adding ".dat" gives the reference stream and ".expected.txt" the
// events it holds.
class GoldenEvents : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenEvents, ReadsWhatTheRuntimeReads) {
    const std::string name = GetParam();
    const auto events = EventListFormat::Deserialize(Golden(name + ".dat"));
    const auto expected = ExpectedEvents(name + ".expected.txt");
    ASSERT_EQ(events.size(), expected.size());
    // The three maps are compared separately, so a failure tells which kind of field differs and
    // in which event.
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].GetStringFields(), expected[i].GetStringFields()) << name << " " << i;
        EXPECT_EQ(events[i].GetBooleanFields(), expected[i].GetBooleanFields()) << name << " " << i;
        EXPECT_EQ(events[i].GetLongFields(), expected[i].GetLongFields()) << name << " " << i;
    }
}

TEST_P(GoldenEvents, WritesWhatTheRuntimeWrites) {
    const std::string name = GetParam();
    const auto ours = EventListFormat::Serialize(ExpectedEvents(name + ".expected.txt"));
    const auto theirs = Golden(name + ".dat");
    // The sizes must be equal before the next step, because std::mismatch walks the reference for
    // as many bytes as ours has and would run past a shorter one.
    ASSERT_EQ(ours.size(), theirs.size()) << name;
    const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    EXPECT_TRUE(diff.first == ours.end())
        << name << " differs at byte " << (diff.first - ours.begin());
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenEvents,
                         ::testing::Values("events-empty", "events-one", "events-three",
                                           "events-500"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "events-500" is registered as "events_500".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(EventListFormat, WriteThenReadKeepsEveryEvent) {
    // The counts cover the empty list and both sides of four, the array size a one-event list is
    // written with, as well as longer lists.
    for (size_t count : {0u, 1u, 2u, 4u, 5u, 33u, 500u}) {
        const auto events = Assorted(count);
        const auto bytes = EventListFormat::Serialize(events);
        EXPECT_EQ(EventListFormat::Deserialize(bytes), events) << count;
        // The graph is what the runtime expects: a list whose array has spare capacity.
        const auto graph = platform::Nrbf::Read(bytes);
        // Reads the graph without the event format. The unused slots of the array must not be
        // counted as items, so the size equals count even where the array is longer.
        EXPECT_EQ(platform::Nrbf::ListItems(graph, graph.Root()).size(), count);
    }
}

TEST(EventListFormat, OtherRootTypesAreErrors) {
    // The stream header takes 17 bytes, so offset 17 is where the first record after it begins.
    EXPECT_EQ(ErrorOf(Golden("game_event_iid.dat")),
              "the root is string, not a list of Orn.GameEventProto.Event, at offset 17");
    EXPECT_NE(ErrorOf(Golden("proto_info_storage.data"))
                  .find("the root is class System.Collections.Generic.Dictionary`2"),
              std::string::npos);
    EXPECT_NE(ErrorOf(StatisticsMapFormat::Serialize({{"k", 1}})).find("not a list of"),
              std::string::npos);
}

TEST(EventListFormat, LibraryNamesAreNotReliedUpon) {
    // The same stream written by a build whose library is named differently (same name length,
    // so no other byte moves).
    auto bytes = Golden("events-three.dat");
    const std::string from = "Orn.GameEventProto, Version=0.0.0.0";
    const std::string to = "Other.Library.Name, Version=9.9.9.9";
    // Texts in the stream carry their length in front. A replacement of another length would make
    // that prefix wrong and shift the rest.
    ASSERT_EQ(from.size(), to.size());
    size_t replaced = 0;
    // std::copy returns the position after the text it wrote, so each search resumes behind the
    // last replacement and the loop ends when no occurrence is left.
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), from.begin(), from.end())) != bytes.end(); ++replaced)
        it = std::copy(to.begin(), to.end(), it);
    EXPECT_EQ(replaced, 2u);  // the library record and the list's generic argument
    EXPECT_EQ(EventListFormat::Deserialize(bytes), ExpectedEvents("events-three.expected.txt"));
}

// Overwrites the occurrence numbered nth, counting from 0, with a text that callers keep at the
// same length so no other byte moves. A missing pattern is a fatal failure that leaves only this
// helper; the calling test goes on with the bytes as they were.
void Patch(std::vector<uint8_t>& bytes, std::string_view from, std::string_view to, int nth = 0) {
    auto it = bytes.begin();
    for (int i = 0; i <= nth; ++i) {
        // Steps off the previous match, which the search would otherwise find again.
        if (i > 0) ++it;
        it = std::search(it, bytes.end(), from.begin(), from.end());
        ASSERT_NE(it, bytes.end()) << from;
    }
    std::copy(to.begin(), to.end(), it);
}

TEST(EventListFormat, InconsistentContentIsAnError) {
    const Event event = Event::Builder("t", "v").Put("aa", true).Put("bb", 5).Build();
    const auto good = EventListFormat::Serialize(std::vector<Event>{event});

    auto sameKey = good;  // the boolean's name made equal to the integer's
    // The \x02 is the length in front of the two-letter name. The literals are split because "a"
    // and "b" are hex digits and would be taken into the escape.
    Patch(sameKey,
          "\x02"
          "aa",
          "\x02"
          "bb");
    EXPECT_NE(ErrorOf(sameKey).find("event 0: Two times the same key: bb"), std::string::npos)
        << ErrorOf(sameKey);

    auto hugeSize = good;  // _size far beyond the array
    // The integers are little-endian: ff ff ff 7f reads as 2147483647, while the array of a
    // one-event list has 4 slots. The explicit length 8 is needed because the pattern contains
    // zero bytes, which would end a plain C string.
    Patch(hugeSize, std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8),
          std::string("\xff\xff\xff\x7f\x01\x00\x00\x00", 8));
    EXPECT_NE(ErrorOf(hugeSize).find("list size 2147483647 does not fit its array of 4"),
              std::string::npos)
        << ErrorOf(hugeSize);

    auto negativeHash = good;  // HashSize of the first dictionary
    // fd ff ff ff is -3 as a signed 32-bit integer. The trailing 09 stays the same and only
    // narrows the search to the right place.
    Patch(negativeHash, std::string("\x03\x00\x00\x00\x09", 5),
          std::string("\xfd\xff\xff\xff\x09", 5));
    EXPECT_NE(ErrorOf(negativeHash).find("negative HashSize -3"), std::string::npos)
        << ErrorOf(negativeHash);

    auto wrongClass = good;  // the event's class under another name
    // The class name also occurs inside the list's generic argument. Including the byte that
    // follows it makes the patch hit the class record, so the list type still matches and the
    // failure comes from the item.
    Patch(wrongClass, "Orn.GameEventProto.Event\x03", "Orn.GameEventProto.Evenx\x03");
    EXPECT_NE(ErrorOf(wrongClass).find("list item 0 is not an Orn.GameEventProto.Event"),
              std::string::npos)
        << ErrorOf(wrongClass);
}

TEST(EventListFormat, DamagedStreamsAreErrorsNeverCrashes) {
    for (const char* name : {"events-empty.dat", "events-one.dat", "events-three.dat"}) {
        const auto golden = Golden(name);
        // Every proper prefix is tried, from no bytes at all up to one byte short of the whole
        // stream, and each must be refused.
        for (size_t n = 0; n < golden.size(); ++n) {
            const std::vector<uint8_t> prefix(golden.begin(),
                                              golden.begin() + static_cast<long>(n));
            EXPECT_THROW(EventListFormat::Deserialize(prefix), platform::Nrbf::Error)
                << name << " " << n;
        }
        size_t accepted = 0;
        for (size_t i = 0; i < golden.size(); ++i) {
            auto damaged = golden;
            // Flips one bit per byte. Because 5 and 8 have no common factor, the bit position runs
            // through all eight values: 0, 5, 2, 7, 4, 1, 6, 3.
            damaged[i] ^= static_cast<uint8_t>(1u << (i * 5 % 8));
            try {
                EventListFormat::Deserialize(damaged);
                ++accepted;  // a changed letter in a text, say
            } catch (const platform::Nrbf::Error&) {
            }
        }
        // Some flips give a different but valid stream, so the count only has to stay below the
        // total. The stricter demand is in the loop: each read either returns or throws the
        // format's own error, as another exception would escape and fail the test.
        EXPECT_LT(accepted, golden.size()) << name;
    }
}

}  // namespace
}  // namespace Orn::GameEventProto
