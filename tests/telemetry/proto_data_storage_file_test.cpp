// The statistics file: loading (missing, reference, damaged files), the one-second debounced
// write, and the whole store writing refreshed totals after six seconds of play.
#include "telemetry/proto_data_storage_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/log.h"
#include "telemetry/proto_data_manager_impl.h"
#include "telemetry/proto_time_manager_behavior.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;

// Runs the statistics storage on a real engine whose time moves only when a test steps it. The
// fixture builds the engine and a launcher component, and the storage is constructed with that
// launcher to run its delayed write. Tests put bytes at the storage path, construct a storage to
// load them, then save and step; the outcome is read back from disk through the map format,
// independently of the storage. The last test joins storage, data manager and time behaviour.
class ProtoDataStorageFileTest : public DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        engine = std::make_unique<platform::Engine>();
        launcher = &engine->CreateGameObject("Telemetry").AddComponent<LauncherComponent>();
    }
    void TearDown() override {
        // The engine goes first, the reverse of SetUp, so no component is still alive when the
        // base fixture tears down.
        engine.reset();
        DataFolderTest::TearDown();
    }
    std::filesystem::path File() const { return ProtoDataStorageFile::STORAGE_FILE_PATH(); }
    void Seconds(float s) {
        // Steps are a tenth of a second, and adding 0.5 rounds to the nearest count: 0.4f gives
        // 4.5, cut to 4 steps, and 1.1f gives 11. A plain cast could lose a step whenever the
        // product lands just under a whole number.
        for (int i = 0; i < static_cast<int>(s * 10 + 0.5f); ++i) engine->Step(0.1f);
    }
    StatisticsMap OnDisk() const { return StatisticsMapFormat::Deserialize(ReadBytes(File())); }

    std::unique_ptr<platform::Engine> engine;
    // Owned by the engine through its game object, so it dangles once the engine is reset.
    LauncherComponent* launcher = nullptr;
};

TEST_F(ProtoDataStorageFileTest, PathIsTheDataFolderFollowedByTheFileName) {
    EXPECT_EQ(ProtoDataStorageFile::STORAGE_FILE_PATH(),
              platform::Files::PersistentDataPath().string() + "/proto_info_storage.data");
}

TEST_F(ProtoDataStorageFileTest, TheLauncherMustBeGiven) {
    try {
        ProtoDataStorageFile storage(nullptr);
        // Reached only if the constructor accepts the null launcher, so a missing exception fails
        // the test instead of passing silently.
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Object is null");
    }
}

TEST_F(ProtoDataStorageFileTest, MissingFileGivesAnEmptyMapAndCreatesNothing) {
    ProtoDataStorageFile storage(launcher);
    EXPECT_TRUE(storage.GetSavedDatas().empty());
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(ProtoDataStorageFileTest, ReadsTheFileTheReferenceRuntimeWrote) {
    WriteFile(File(), Golden("proto_info_storage.data"));
    ProtoDataStorageFile storage(launcher);
    EXPECT_EQ(storage.GetSavedDatas(), ExpectedMap("proto_info_storage.expected.txt"));
}

TEST_F(ProtoDataStorageFileTest, GetSavedDatasIsACopy) {
    ProtoDataStorageFile storage(launcher);
    StatisticsMap map{{"played_games", 1}};
    storage.SaveDatas(map);
    // Changing the caller's map after the save must not show up in the storage, just as clearing
    // the returned copy must not.
    map.emplace_back("total_nb_bonus", 2);
    StatisticsMap copy = storage.GetSavedDatas();
    copy.clear();
    EXPECT_EQ(storage.GetSavedDatas(), (StatisticsMap{{"played_games", 1}}));
}

TEST_F(ProtoDataStorageFileTest, WritesOneSecondAfterTheLastSaveRequest) {
    ProtoDataStorageFile storage(launcher);
    // Requests fall at 0, 0.5 and 1.0 s. If the wait ran from the first one, the file would
    // already be there at the check at 1.5 s.
    for (int32_t games = 1; games <= 3; ++games) {
        storage.SaveDatas({{"played_games", games}});
        Seconds(0.5f);
        EXPECT_FALSE(std::filesystem::exists(File())) << "a later request restarts the wait";
    }
    // The first request finds nothing waiting; the second and the third each stop the routine left
    // by the one before, which makes 2.
    EXPECT_EQ(launcher->stopped, 2);
    // The two checks stand 0.9 s and 1.1 s after the last request, one step either side of the
    // deadline, so rounding in the summed steps cannot decide the result.
    Seconds(0.4f);
    EXPECT_FALSE(std::filesystem::exists(File()));
    Seconds(0.2f);
    ASSERT_TRUE(std::filesystem::exists(File()));
    EXPECT_FALSE(storage.IsWritePending());
    EXPECT_EQ(OnDisk(), (StatisticsMap{{"played_games", 3}}));
    // The written file is what the next run loads.
    EXPECT_EQ(ProtoDataStorageFile(launcher).GetSavedDatas(), (StatisticsMap{{"played_games", 3}}));
}

TEST_F(ProtoDataStorageFileTest, AnUnusableFileStartsEmptyAndIsKeptAside) {
    // This stream is well formed; it is refused only because played_games holds a float where an
    // integer is expected.
    const std::vector<uint8_t> mistyped =
        StatisticsMapFormat::Serialize({{"played_games", 2.f}, {"total_nb_bonus", 4}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> golden = Golden("proto_info_storage.data");
    const std::vector<Case> cases = {
        {"truncated", std::vector<uint8_t>(golden.begin(), golden.begin() + 40)},
        {"not a stream", {'h', 'e', 'l', 'l', 'o'}},
        {"another root type", Golden("game_event_iid.dat")},
        {"a known key of the wrong type", mistyped},
        {"a flipped bit in a key", telemetry_test::FlipBitIn(golden, "played_games")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the copy kept by the previous case, so the comparison below can only match bytes
        // set aside in this one.
        std::filesystem::remove(File().string() + ".corrupt");
        WriteFile(File(), c.bytes);
        // Opened before the storage is built and anew for each case, so the count of one warning
        // covers this load alone.
        LogCapture log;
        ProtoDataStorageFile storage(launcher);
        EXPECT_TRUE(storage.GetSavedDatas().empty());
        EXPECT_EQ(log.Count(LogType::Warning), 1u);
        EXPECT_TRUE(log.Contains(LogType::Warning, File().string()));
        EXPECT_EQ(ReadBytes(File().string() + ".corrupt"), c.bytes);
        // The next write replaces the damaged file; the kept copy stays.
        storage.SaveDatas({{"played_games", 1}});
        Seconds(1.1f);
        EXPECT_EQ(OnDisk(), (StatisticsMap{{"played_games", 1}}));
        EXPECT_EQ(ReadBytes(File().string() + ".corrupt"), c.bytes);
    }
}

TEST_F(ProtoDataStorageFileTest, AfterSixSecondsOfPlayTheFileHoldsTheRefreshedTotals) {
    WriteFile(File(),
              StatisticsMapFormat::Serialize(
                  {{"played_games", 3}, {"total_app_time", 100.5f}, {"total_played_time", 40.f}}));
    auto& time = launcher->gameObject().AddComponent<ProtoTimeManagerBehavior>();
    FixedFps fps;
    ProtoDataStorageFile storage(launcher);
    ProtoDataManagerImpl data(&storage, &fps, launcher, LogLevel::Release);
    // Comes before the data manager gets the behaviour, because tracking calls throw until Init
    // has run.
    time.Init(storage, LogLevel::Release);
    data.Init(time);
    data.StartLevel();
    data.AddObstacle(2);
    // Quarter-second frames keep the sums exact.
    for (int i = 0; i < 23; ++i) engine->Step(0.25f);
    EXPECT_EQ(OnDisk(),
              (StatisticsMap{
                  {"played_games", 3}, {"total_app_time", 100.5f}, {"total_played_time", 40.f}}))
        << "the save at 5 s is written one second later";
    // The 24th frame reaches 6 s. The file then holds the totals as they stood at the save: 100.5
    // + 5 = 105.5 and 40 + 5 = 45, without the last second.
    engine->Step(0.25f);
    EXPECT_EQ(OnDisk(), (StatisticsMap{{"played_games", 4},
                                       {"total_app_time", 105.5f},
                                       {"total_played_time", 45.f},
                                       {"total_nb_obstacle", 2}}));
}

}  // namespace
