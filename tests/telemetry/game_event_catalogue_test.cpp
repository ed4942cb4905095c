// The event catalogue: each operation's event type and value members in order, its update of the
// statistics store, and the level-order failures that send nothing.
#include <gtest/gtest.h>

#include <functional>

#include "telemetry/game_event_sender.h"
#include "telemetry/proto_data_manager_impl.h"
#include "telemetry/proto_time_manager_behavior.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;

// An offline sender (events land in its stored queue) over a store with known lifetime counters.
class CatalogueTest : public TelemetryTest {
  protected:
    // The order matters. The base set-up comes first because the engine is used right after it.
    // The time manager is given the storage before the data manager is initialised with it, and
    // the sender comes last because it needs the data manager.
    void SetUp() override {
        TelemetryTest::SetUp();
        auto& object = engine->CreateGameObject("Telemetry");
        launcher = &object.AddComponent<LauncherComponent>();
        time = &object.AddComponent<ProtoTimeManagerBehavior>();
        sender = &object.AddComponent<GameEventSender>();
        data = std::make_unique<ProtoDataManagerImpl>(&storage, &fps, launcher, LogLevel::Release);
        time->Init(storage, LogLevel::Release);
        data->Init(*time);
        sender->Init(data.get());
    }
    void TearDown() override {
        // The data manager was given pointers to the launcher and the fixture's members, so it
        // goes before the base class takes the scene down.
        data.reset();
        TelemetryTest::TearDown();
    }
    // The newest stored event. The queue must not be empty, so tests send something first or
    // assert the count.
    const Event& Last() const { return sender->PersistedEvents().back(); }
    size_t Sent() const { return sender->PersistedEvents().size(); }

    // The numbers differ from each other, so a member filled from the wrong counter shows up in
    // the expected text. The fractions 10.5 and 7.25 are exact in binary and print without
    // rounding.
    MemoryStorage storage{{{"played_games", 4},
                           {"total_app_time", 10.5f},
                           {"total_played_time", 7.25f},
                           {"total_nb_obstacle", 11},
                           {"total_nb_bonus", 5},
                           {"total_soft_currency", 20}}};
    FixedFps fps;
    LauncherComponent* launcher = nullptr;
    ProtoTimeManagerBehavior* time = nullptr;
    GameEventSender* sender = nullptr;
    std::unique_ptr<ProtoDataManagerImpl> data;
};

// One operation with what it must send. The name becomes the test's name.
struct Row {
    const char* name;
    std::function<void(ProtoDataManager&)> before;  // state the operation needs
    std::function<void(GameEventSender&)> operation;
    const char* eventType;
    // The exact text of the event's "value" field, so member order and number format count. It is
    // empty for the ad event.
    const char* value;
};

void Nothing(ProtoDataManager&) {}
// Opens a level directly in the store. No event is sent by this, so the operation under test is
// the only one that adds to the queue.
void Started(ProtoDataManager& d) {
    d.StartLevel();
}

const Row kRows[] = {
    {"ApplicationStart", Nothing, [](GameEventSender& s) { s.SendApplicationStartEvent(12); },
     "application_start",
     R"({"max_level_app":12,"played_games":4,"total_app_time":10.5,"total_played_time":7.25})"},
    {"StartLevel", Nothing, [](GameEventSender& s) { s.SendStartLevelEvent(3, 7, 2); },
     "start_level",
     R"({"levelId":3,"level_max_obstacle":7,"level_max_bonus":2,"total_soft_currency":20,"fps":60,)"
     R"("played_games":5,"total_app_time":10.5,"total_played_time":7.25,"total_nb_obstacle":11,)"
     R"("total_nb_bonus":5})"},
    {"EndLevel",
     [](ProtoDataManager& d) {
         // The level's own counts and the lifetime counts both move: level_obstacle is 2 and
         // total_nb_obstacle 11 + 2 = 13, level_bonus is 1 and total_nb_bonus 5 + 1 = 6.
         d.StartLevel();
         d.AddObstacle(2);
         d.AddBonus(1);
         d.SetLevelScore(300);
         d.SetLevelProgress(0.5f);
     },
     [](GameEventSender& s) { s.SendEndLevelEvent(3, true); }, "end_level",
     R"({"levelId":3,"win":true,"level_progress":0.5,"level_score":300,"level_obstacle":2,)"
     R"("level_bonus":1,"total_soft_currency":20,"fps":60,"played_games":5,"total_app_time":10.5,)"
     R"("total_played_time":7.25,"level_time":0.0,"total_nb_obstacle":13,"total_nb_bonus":6})"},
    {"FinishAllLevels", Nothing, [](GameEventSender& s) { s.SendFinishAllLevelsEvent(); },
     "finish_game", R"({"played_games":4,"total_app_time":10.5,"total_played_time":7.25})"},
    {"LevelProgressChange", Started,
     [](GameEventSender& s) { s.SendLevelProgressChangeEvent(3, 0.75f); }, "level_progress_change",
     R"({"levelId":3,"level_progress":0.75,"level_obstacle":0,"level_bonus":0,)"
     R"("total_soft_currency":20,"fps":60,"total_app_time":10.5,"level_time":0.0})"},
    {"LevelScoreChange", Started, [](GameEventSender& s) { s.SendLevelScoreChangeEvent(3, 120); },
     "level_score_change",
     R"({"levelId":3,"level_score":120,"level_obstacle":0,"level_bonus":0,)"
     R"("total_soft_currency":20,"fps":60,"total_app_time":10.5,"level_time":0.0})"},
    {"CriticalFramerateBeforeAnyLevel", Nothing,
     [](GameEventSender& s) { s.SendCriticalFramerateEvent(); }, "critical_framerate",
     R"({"levelId":0,"level_time":0.0,"fps":60})"},
    {"PerfectAction", Nothing, [](GameEventSender& s) { s.SendPerfectActionEvent(3, "combo"); },
     "perfect_action",
     R"({"levelId":3,"level_progress":0.0,"level_score":0,"total_soft_currency":20,)"
     R"("action":"combo","fps":60,"level_time":0.0})"},
    {"PerfectActionWithoutAction", Nothing,
     [](GameEventSender& s) { s.SendPerfectActionEvent(3, nullptr); }, "perfect_action",
     R"({"levelId":3,"level_progress":0.0,"level_score":0,"total_soft_currency":20,)"
     R"("action":null,"fps":60,"level_time":0.0})"},
    {"EnterMenu", Nothing, [](GameEventSender& s) { s.SendEnterMenuEvent("shop \"deals\""); },
     "enter_menu", R"({"menu_name":"shop \"deals\""})"},
    {"ExitMenuWithoutName", Nothing, [](GameEventSender& s) { s.SendExitMenuEvent(nullptr); },
     "exit_menu", R"({"menu_name":null})"},
    {"SoftCurrencyChange", Nothing,
     [](GameEventSender& s) { s.SendSoftCurrencyChangeEvent(50, "reward"); },
     "soft_currency_change", R"({"old_value":20,"new_value":50,"reason":"reward"})"},
    {"HardCurrencyChange", Nothing,
     [](GameEventSender& s) { s.SendHardCurrencyChangeEvent(7, nullptr); }, "hard_currency_change",
     R"({"old_value":0,"new_value":7,"reason":null})"},
    {"GenericActionWithoutValue", Nothing,
     [](GameEventSender& s) { s.SendGenericActionEvent(3, "tap"); }, "generic_action",
     R"({"levelId":3,"action":"tap","level_time":0.0})"},
    {"GenericActionWithValue", Nothing,
     [](GameEventSender& s) {
         // Covers each kind of member a caller's map can hold. A float keeps a decimal part, so
         // 12.f is written 12.0 while the integer 1 stays 1. 0.1f is written 0.1, not the longer
         // digits it has when widened to a double. The tab is escaped, and nested maps keep their
         // order.
         s.SendGenericActionEvent(
             3, "tap",
             JsonValue::Map{{"count", 2},
                            {"label", "a\tb"},
                            {"nested", JsonValue::Map{{"on", true}, {"ratio", 12.f}}},
                            {"none", nullptr},
                            {"list", JsonValue::List{1, 0.1f}}});
     },
     "generic_action",
     R"({"levelId":3,"action":"tap","level_time":0.0,"value":{"count":2,"label":"a\tb",)"
     R"("nested":{"on":true,"ratio":12.0},"none":null,"list":[1,0.1]}})"},
    {"AdDisplayed", Nothing, [](GameEventSender& s) { s.SendAdDisplayed(); }, "simulate_ad_display",
     ""},
};

// CatalogueTest already derives from the test base class, so only the parameter interface is
// added. TestWithParam would bring in that base a second time.
class CatalogueRowTest : public CatalogueTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CatalogueRowTest, SendsItsTypeWithTheValueMembersInOrder) {
    const Row& row = GetParam();
    row.before(*data);
    // Counted after the preparation, so only what the operation itself sends is measured.
    const size_t before = Sent();
    row.operation(*sender);
    // Fatal, because with nothing sent Last() would read an older event or an empty queue.
    ASSERT_EQ(Sent(), before + 1);
    EXPECT_EQ(Field(Last(), "event_type"), row.eventType);
    EXPECT_EQ(Field(Last(), "value"), row.value);
    // The value is JSON that a standard parser reads back (except the ad event's empty text).
    if (*row.value) {
        // Parsing the expected text is enough, since the sent value was just compared with it.
        EXPECT_NO_THROW(nlohmann::json::parse(std::string(row.value)));
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueRowTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, ScoreChangeExampleByteForByte) {
    // A second store that holds one counter; the counters it lacks are reported as 0, such as the
    // soft currency below.
    MemoryStorage fresh({{"total_app_time", 54.25f}});
    // The shared time manager is moved to the new store before the second data manager is
    // initialised with it, the same order as in SetUp.
    time->Init(fresh, LogLevel::Release);
    ProtoDataManagerImpl example(&fresh, &fps, launcher, LogLevel::Release);
    example.Init(*time);
    sender->Init(&example);
    sender->SendStartLevelEvent(3, 0, 0);
    // 165 * 0.25 = 41.25 is the level time, and 54.25 + 41.25 = 95.5 the total. A step of 0.25 is
    // exact in binary, so the sum gathers no rounding error and the text can be compared byte for
    // byte.
    for (int i = 0; i < 165; ++i) engine->Step(0.25f);  // 41.25 s
    sender->SendLevelScoreChangeEvent(3, 120);
    EXPECT_EQ(Field(Last(), "value"),
              "{\"levelId\":3,\"level_score\":120,\"level_obstacle\":0,\"level_bonus\":0,"
              "\"total_soft_currency\":0,\"fps\":60,\"total_app_time\":95.5,\"level_time\":41.25}");
}

TEST_F(CatalogueTest, LevelOrderViolationsRaiseTheStoreMessageAndSendNothing) {
    struct Case {
        const char* what;
        // The setup brings the store into the wrong state and must succeed; the operation must
        // then fail with the message.
        std::function<void()> setup, operation;
        const char* message;
    };
    const Case cases[] = {
        {"start while started", [&] { sender->SendStartLevelEvent(1, 0, 0); },
         [&] { sender->SendStartLevelEvent(2, 0, 0); },
         "[ProtoData] Stop level before calling StartLevel()"},
        {"end while stopped", [] {}, [&] { sender->SendEndLevelEvent(1, true); },
         "[ProtoData] Level tracking is already stopped, call StartLevel() first"},
        {"progress while stopped", [] {}, [&] { sender->SendLevelProgressChangeEvent(1, 0.5f); },
         "[ProtoData] Level tracking is not started, call StartLevel() first"},
        {"score while paused",
         [&] {
             sender->SendStartLevelEvent(1, 0, 0);
             // Pausing goes through the store because the level must be open but not running. The
             // message is the same as for a level that was never started.
             data->PauseLevel();
         },
         [&] { sender->SendLevelScoreChangeEvent(1, 10); },
         "[ProtoData] Level tracking is not started, call StartLevel() first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves its level running. Without this stop, "end while stopped" would
        // find an open level and succeed. The check is needed because ending an already stopped
        // level is itself an error.
        if (data->Status() != TrackingLevelStatus::Stopped) data->StopLevel();
        c.setup();
        // Both counts are taken after the setup, which may itself send a start event and count a
        // game.
        const size_t sent = Sent();
        const int32_t games = data->GetNbPlayedGames();
        try {
            c.operation();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(Sent(), sent);
        // A refused start must not count as a played game either.
        EXPECT_EQ(data->GetNbPlayedGames(), games);
    }
    // The failed start did not replace the level id either.
    EXPECT_EQ(sender->LevelId(), 1);
}

TEST_F(CatalogueTest, LostLevelReportsWinFalseAndTheLastScoreSet) {
    sender->SendStartLevelEvent(1, 0, 0);
    // The only score set in this test. Neither ending level 1 nor starting level 2 clears it, so
    // the end event of level 2 reports 500 again.
    sender->SendLevelScoreChangeEvent(1, 500);
    sender->SendEndLevelEvent(1, true);
    sender->SendStartLevelEvent(2, 0, 0);
    sender->SendEndLevelEvent(2, false);
    const auto value = nlohmann::ordered_json::parse(Field(Last(), "value"));
    EXPECT_EQ(value["levelId"], 2);
    EXPECT_EQ(value["win"], false);
    EXPECT_EQ(value["level_score"], 500);
    // The critical frame rate names the last started level.
    sender->SendCriticalFramerateEvent();
    // The level id is still 2 although that level has ended, and the time is 0.0 because no frame
    // ran.
    EXPECT_EQ(Field(Last(), "value"), R"({"levelId":2,"level_time":0.0,"fps":60})");
}

TEST_F(CatalogueTest, SoftCurrencyChangeLeavesTheNewBalance) {
    // The amount is the new balance, not a difference. The stored 20 becomes 50, and the next
    // event reports that 50 as its old value.
    sender->SendSoftCurrencyChangeEvent(50, "reward");
    EXPECT_EQ(data->GetSoftCurrencyBalance(), 50);
    // A negative balance is sent and stored as it is, without being raised to zero.
    sender->SendSoftCurrencyChangeEvent(-5, "spent");
    EXPECT_EQ(Field(Last(), "value"), R"({"old_value":50,"new_value":-5,"reason":"spent"})");
    EXPECT_EQ(data->GetSoftCurrencyBalance(), -5);
}

TEST_F(CatalogueTest, OperationsThatReadTheStoreNeedInit) {
    // Init accepts null. The failure comes with the first operation that reads the store, as
    // std::invalid_argument.
    sender->Init(nullptr);
    EXPECT_THROW(sender->SendApplicationStartEvent(1), std::invalid_argument);
    const size_t sent = Sent();
    // These four read nothing.
    sender->SendEnterMenuEvent("m");
    sender->SendExitMenuEvent("m");
    sender->SendHardCurrencyChangeEvent(1, "r");
    sender->SendAdDisplayed();
    EXPECT_EQ(Sent(), sent + 4);
}

}  // namespace
