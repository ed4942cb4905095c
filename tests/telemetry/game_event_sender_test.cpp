// The sender without a network: singleton, set-up with its identification events and the
// attribution start, enrichment, interceptors, the bounded stored queue, and pending events kept
// on disk when the application goes to the background or quits.
#include "telemetry/game_event_sender.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/app_info.h"
#include "platform/device.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/sdks.h"
#include "telemetry_scene.h"

namespace {

using namespace telemetry_test;
using platform::LogCapture;
using platform::LogType;

// Runs f and gives back the text of the std::exception it threw, or empty text when it returned
// normally. A comparison with a message therefore also fails when nothing was thrown. Anything not
// derived from std::exception passes through to the test framework.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Order and duplicates are kept, so one comparison with a literal list checks which events exist,
// how many there are and in what sequence.
std::vector<std::string> Types(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(Field(e, "event_type"));
    return out;
}

std::vector<std::string> Values(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(Field(e, "value"));
    return out;
}

// Adds nothing to the shared fixture; it gives these tests their suite name.
class GameEventSenderTest : public TelemetryTest {};

TEST_F(GameEventSenderTest, InstanceBeforeAnySenderFails) {
    EXPECT_EQ(Message([] { GameEventSender::Instance(); }),
              "No GameEventSender has been attached to a scene.");
}

TEST_F(GameEventSenderTest, SetUpStartsAttributionAndSendsTheIdentificationEvents) {
    // The answer has to be in place before the sender is added, because set-up is what asks for
    // the id.
    engine->Service<platform::AdvertisingIdService>().SetAnswer("ad-id-1");
    GameEventSender& sender = AddSender();
    EXPECT_EQ(&GameEventSender::Instance(), &sender);
    EXPECT_EQ(sender.InstallationId().size(), 36u);

    using Call = platform::AttributionSdk::Call;
    // The whole call list is compared, so an extra, missing or reordered call fails. The customer
    // id must be given before StartSDK.
    EXPECT_EQ(engine->Service<platform::AttributionSdk>().calls(),
              (std::vector<Call>{{"SetIsDebug", {"false"}},
                                 {"InitSDK", {"TestOnlyAttributionKey", ""}},
                                 {"SetCustomerUserId", {sender.InstallationId()}},
                                 {"StartSDK", {}}}));
    // "app_ids" at once; the advertising id when the platform answers, a frame later.
    ASSERT_EQ(Types(sender.PersistedEvents()), (std::vector<std::string>{"app_ids"}));
    // The value is itself JSON text held in a string field, so key order and spacing count in this
    // comparison.
    EXPECT_EQ(Field(sender.PersistedEvents()[0], "value"),
              "{\"app_key\":\"proto-key\",\"bundle\":\"" +
                  engine->Service<platform::AppInfo>().identifier +
                  "\",\"event_sdk_version\":\"0.02.05\"}");
    // One frame delivers the advertising id, and its event is appended behind "app_ids".
    engine->Step();
    EXPECT_EQ(Types(sender.PersistedEvents()),
              (std::vector<std::string>{"app_ids", "advertising_id"}));
    EXPECT_EQ(Field(sender.PersistedEvents()[1], "value"), "ad-id-1");
    // The sender survives scene loads.
    engine->UnloadSceneObjects();
    engine->Step();
    // Comparing addresses shows that the same object is still there, not a new sender in its
    // place.
    EXPECT_EQ(&GameEventSender::Instance(), &sender);
}

TEST_F(GameEventSenderTest, NullPrototypeKeyIsWrittenAsNull) {
    // Settings are written before AddSender because set-up reads them.
    WriteSettings(SettingsJson("http://127.0.0.1:9/ev", "TestOnlyAttributionKey", std::nullopt));
    GameEventSender& sender = AddSender();
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // null stands without quotes, and the bundle's value is left open.
    EXPECT_EQ(Field(sender.PersistedEvents()[0], "value").rfind("{\"app_key\":null,\"bundle\":", 0),
              0u);
}

TEST_F(GameEventSenderTest, NullDeveloperKeyStopsTheSetUpWithItsMessage) {
    WriteSettings(SettingsJson("http://127.0.0.1:9/ev", std::nullopt));
    // Capture starts before the sender exists, so that an error logged during set-up itself is
    // caught.
    LogCapture log;
    GameEventSender& sender = AddSender();
    // A frame passes before the checks, so an advertising id that was merely late would show up in
    // them.
    engine->Step();
    EXPECT_TRUE(log.Contains(LogType::Error,
                             "AppsFlyer Dev Key is missing, check value into AppsFlyerSettings "
                             "(ScripatableObject)"));
    EXPECT_EQ(engine->Service<platform::AttributionSdk>().calls().size(), 1u) << "only SetIsDebug";
    EXPECT_TRUE(sender.PersistedEvents().empty()) << "no advertising_id, no app_ids";
    // Later events are still accepted.
    sender.SendEvent("late", "v");
    // The stopped set-up does not block storing: the late event is the first and sole entry.
    EXPECT_EQ(Types(sender.PersistedEvents()), (std::vector<std::string>{"late"}));
    // It was not marked to survive scene loads.
    engine->UnloadSceneObjects();
    engine->Step();
    // The same unload leaves a completely set-up sender alive; here the singleton is empty again.
    // The local reference must not be used from here on.
    EXPECT_EQ(Message([] { GameEventSender::Instance(); }),
              "No GameEventSender has been attached to a scene.");
}

TEST_F(GameEventSenderTest, ASecondSenderRemovesItself) {
    GameEventSender& first = AddSender("First");
    // The object is made by hand because the test needs it afterwards to look up its component.
    auto& secondObject = engine->CreateGameObject("Second");
    secondObject.AddComponent<GameEventSender>();
    // The duplicate's removal is checked after a full frame, not straight after AddComponent.
    engine->Step();
    // The component is gone while its game object can still be queried.
    EXPECT_EQ(secondObject.GetComponent<GameEventSender>(), nullptr);
    EXPECT_EQ(&GameEventSender::Instance(), &first);
    // Four is the count of one complete set-up: SetIsDebug, InitSDK, SetCustomerUserId, StartSDK.
    // A second set-up would raise it.
    EXPECT_EQ(engine->Service<platform::AttributionSdk>().calls().size(), 4u)
        << "the second one did no set-up";
}

TEST_F(GameEventSenderTest, EnrichmentPutsTheIdentificationFieldsInOrder) {
    engine->Service<platform::AttributionSdk>().SetDeviceId("1700000000000-1234567890123456789");
    GameEventSender& sender = AddSender();
    // Taken before the event is sent, so it is a true lower bound for the event's stamp. The upper
    // bound leaves 5000 ms for a slow machine.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    sender.SendEvent("custom", "v");
    // This refers to an element of the sender's stored list, so it is read only before the next
    // SendEvent changes that list.
    const Event& e = sender.PersistedEvents().back();
    using Strings = Event::StringFields;
    // Fields keep the order in which they were put: the builder's own type and value first, then
    // the enrichment.
    EXPECT_EQ(e.GetStringFields(),
              (Strings{{"event_type", "custom"},
                       {"value", "v"},
                       {"installation_id", sender.InstallationId()},
                       {"vendor_id", "android-vendor-id"},
                       {"apps_flyer_id", "1700000000000-1234567890123456789"}}));
    EXPECT_EQ(e.GetBooleanFields(), (Event::BooleanFields{{"online", false}}));
    ASSERT_EQ(e.GetLongFields().size(), 1u);
    EXPECT_EQ(e.GetLongFields()[0].first, "local_ts_millis");
    EXPECT_GE(e.GetLongFields()[0].second, before);
    EXPECT_LE(e.GetLongFields()[0].second, before + 5000);

    // An SDK without its own id gives the empty text.
    engine->Service<platform::AttributionSdk>().SetDeviceId(std::nullopt);
    sender.SendEvent("custom", "v");
    // Index 4 is still apps_flyer_id: the field stays in its place with empty text and is not left
    // out.
    EXPECT_EQ(sender.PersistedEvents().back().GetStringFields()[4],
              (std::pair<std::string, std::string>{"apps_flyer_id", ""}));
}

TEST_F(GameEventSenderTest, ABuilderHoldingAnEnrichmentFieldFailsAndIsDropped) {
    GameEventSender& sender = AddSender();
    // Set-up has already stored an event, so the later check compares with this count and not with
    // zero.
    const size_t stored = sender.PersistedEvents().size();
    // Enrichment puts its own fields into the caller's builder, and a key may be put once. The
    // clash is thrown out of SendEvent to the caller, whose value does not win.
    EXPECT_EQ(Message([&] { sender.SendEvent(Event::Builder("t", "v").Put("online", true)); }),
              "Key already put: online");
    EXPECT_EQ(
        Message([&] { sender.SendEvent(Event::Builder("t", "v").Put("installation_id", "mine")); }),
        "Key already put: installation_id");
    // The exception comes before anything is stored, so neither failed event leaves a trace.
    EXPECT_EQ(sender.PersistedEvents().size(), stored);
    // A builder with fields of its own goes through with them.
    sender.SendEvent(Event::Builder("t", "v").Put("level", int64_t{4}));
    // The caller's fields precede the enrichment, so "level" stands before local_ts_millis among
    // the long fields.
    EXPECT_EQ(sender.PersistedEvents().back().GetLongFields().front(),
              (std::pair<std::string, int64_t>{"level", 4}));
}

TEST_F(GameEventSenderTest, NullAdvertisingIdSendsNothingAndIsLogged) {
    // No value stands for a platform that answers without an id.
    engine->Service<platform::AdvertisingIdService>().SetAnswer(std::nullopt);
    GameEventSender& sender = AddSender();
    // Capturing after AddSender is early enough, because the answer arrives in the next frame.
    LogCapture log;
    engine->Step();
    EXPECT_EQ(Types(sender.PersistedEvents()), (std::vector<std::string>{"app_ids"}));
    EXPECT_TRUE(log.Has(LogType::Error, "[GameEventSender] advertising_id: Should not be null"));
}

// Adds one string field and counts its runs. The count goes up after Put, so a run whose Put
// throws is not counted.
struct StampInterceptor : EventInterceptor {
    void Intercept(Event::Builder& builder) override {
        builder.Put("ab_group", group);
        ++calls;
    }
    std::string group = "B";
    int calls = 0;
};

// Always collides: interceptors run after enrichment, which has already put "online".
struct OnlineInterceptor : EventInterceptor {
    void Intercept(Event::Builder& builder) override { builder.Put("online", true); }
};

TEST_F(GameEventSenderTest, InterceptorsRunOnceEachInRegistrationOrder) {
    GameEventSender& sender = AddSender();
    auto stamp = std::make_shared<StampInterceptor>();
    sender.AddInterceptor(stamp);
    // Registering the same object again has no effect. If it ran twice, its second Put of
    // "ab_group" would fail as a duplicate key.
    sender.AddInterceptor(stamp);
    sender.SendEvent("t", "v");
    EXPECT_EQ(stamp->calls, 1);
    // "ab_group" is the last string field, behind apps_flyer_id, which shows that interceptors see
    // the enriched builder.
    EXPECT_EQ(sender.PersistedEvents().back().GetStringFields().back(),
              (std::pair<std::string, std::string>{"ab_group", "B"}));

    // A null hook is refused at once, not met by the next event.
    EXPECT_EQ(Message([&] { sender.AddInterceptor(nullptr); }), "Object is null");
    // The refused null left the interceptor list usable. This is the stamp's second run.
    sender.SendEvent("t", "after a null");
    EXPECT_EQ(Field(sender.PersistedEvents().back(), "value"), "after a null");

    // Registered after the stamp, so the stamp has already run when this one throws.
    sender.AddInterceptor(std::make_shared<OnlineInterceptor>());
    const size_t stored = sender.PersistedEvents().size();
    EXPECT_EQ(Message([&] { sender.SendEvent("t", "v"); }), "Key already put: online");
    EXPECT_EQ(sender.PersistedEvents().size(), stored);
    // Three runs: "v", "after a null" and the event that failed. What an interceptor did before a
    // later one fails is not undone.
    EXPECT_EQ(stamp->calls, 3) << "interceptors before the failing one ran";
}

TEST_F(GameEventSenderTest, OfflineEventsAreStoredUpToFiveHundredTheOldestGoingFirst) {
    std::vector<Event> full;
    for (int i = 0; i < 500; ++i)
        full.push_back(Event::Builder("offline", "e" + std::to_string(i)).Build());
    // Saved before AddSender, because the stored file is read during set-up. Events e0 to e499
    // fill the queue exactly.
    GameEventStorage().SaveEvents(full);
    GameEventSender& sender = AddSender();  // its app_ids pushes e0 out
    sender.SendEvent("offline", "e500");
    // Bound by reference, so the comparison after the frame below reads the sender's list as it
    // stands then.
    const auto& stored = sender.PersistedEvents();
    ASSERT_EQ(stored.size(), 500u);
    // "app_ids" displaced e0 and e500 displaced e1. Then e2 to e499 take indexes 0 to 497,
    // "app_ids" has 498 and e500 has 499.
    EXPECT_EQ(Field(stored.front(), "value"), "e2");
    EXPECT_EQ(Field(stored[498], "event_type"), "app_ids");
    EXPECT_EQ(Field(stored.back(), "value"), "e500");
    EXPECT_FALSE(sender.IsSendJobWaiting()) << "offline events schedule no job";
    engine->Step();
    EXPECT_EQ(GameEventStorage().GetSavedEvents(), stored) << "on disk at the end of the frame";
}

TEST_F(GameEventSenderTest, AnOversizedStoredFileKeepsTheNewestFiveHundred) {
    std::vector<Event> many;
    for (int i = 0; i < 520; ++i) many.push_back(Event::Builder("old", std::to_string(i)).Build());
    GameEventStorage().SaveEvents(many);
    GameEventSender& sender = AddSender();
    ASSERT_EQ(sender.PersistedEvents().size(), 500u);
    // Of 0 to 519 the newest 500 are 20 to 519; "app_ids" then pushes 20 out, which leaves 21 in
    // front.
    EXPECT_EQ(Field(sender.PersistedEvents().front(), "value"), "21");
}

TEST_F(GameEventSenderTest, StoredEventsAreLoadedAtSetUp) {
    std::vector<Event> earlier;
    for (int i = 0; i < 3; ++i)
        earlier.push_back(
            Event::Builder("old", std::to_string(i)).Put("local_ts_millis", int64_t{i}).Build());
    GameEventStorage().SaveEvents(earlier);
    GameEventSender& sender = AddSender();
    // The three loaded events plus this run's "app_ids".
    EXPECT_EQ(Values(sender.PersistedEvents()).size(), 4u);
    // Loaded events come first, in file order and equal in content, so the old stamps 0, 1 and 2
    // are not replaced by new ones.
    EXPECT_EQ(
        std::vector<Event>(sender.PersistedEvents().begin(), sender.PersistedEvents().begin() + 3),
        earlier);
}

TEST_F(GameEventSenderTest, PendingEventsGoToDiskOnPauseAndOnQuit) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "pause");
        // Each pass needs a fresh engine, as the previous one still holds a sender and would make
        // the new one a duplicate.
        engine = std::make_unique<platform::Engine>();
        std::filesystem::remove(GameEventStorage::EventStorageFilePath());
        // With the id still cached, "advertising_id" would be produced ahead of "app_ids", as
        // happens for the next run below.
        AdvertisingIdUtils::ClearCache();
        // Online events wait in the pending list; offline ones would go straight to the stored
        // list and leave nothing to test.
        SetOnline(true);
        GameEventSender& sender = AddSender();
        engine->Step();
        sender.SendEvent("pending", "one");
        sender.SendEvent("pending", "two");
        ASSERT_EQ(sender.PendingEvents().size(), 4u) << "app_ids, advertising_id, one, two";
        if (quit)
            engine->SendApplicationQuit();
        else
            engine->SendApplicationPause(true);
        // The pending events are moved, not copied; left in both places they could be stored
        // twice.
        EXPECT_TRUE(sender.PendingEvents().empty());
        const auto saved = GameEventStorage().GetSavedEvents();
        ASSERT_EQ(saved.size(), 4u);
        EXPECT_EQ(Values(saved).back(), "two");
        // A process that dies now loses nothing: the next run starts with them stored.
        engine = std::make_unique<platform::Engine>();
        // Offline, so the next run's own events join the loaded ones in the stored list and one
        // comparison covers both.
        SetOnline(false);
        GameEventSender& next = AddSender();
        // Its own identification events follow (the advertising id is known by now).
        EXPECT_EQ(Types(next.PersistedEvents()),
                  (std::vector<std::string>{"app_ids", "advertising_id", "pending", "pending",
                                            "advertising_id", "app_ids"}));
    }
    // Coming back from the background writes nothing.
    SetOnline(true);
    // The instance is the sender of the last pass, now online again.
    GameEventSender::Instance().SendEvent("pending", "three");
    engine->SendApplicationPause(false);
    // Just "three": that sender's identification events were made offline and are in the stored
    // list.
    EXPECT_EQ(GameEventSender::Instance().PendingEvents().size(), 1u);
}

TEST_F(GameEventSenderTest, AtTheCapTheOldestInProductionOrderGoWhateverTheClockSaid) {
    // An earlier run stored 499 events stamped a day ahead: the clock was set back since.
    const int64_t ahead = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() +
                          86'400'000;
    std::vector<Event> earlier;
    for (int i = 0; i < 499; ++i)
        earlier.push_back(
            Event::Builder("earlier", std::to_string(i)).Put("local_ts_millis", ahead + i).Build());
    GameEventStorage().SaveEvents(earlier);
    // Online, so the two identification events stay pending and meet the 499 stored ones only when
    // the pause merges both lists.
    SetOnline(true);
    GameEventSender& sender = AddSender();
    engine->Step();
    ASSERT_EQ(sender.PendingEvents().size(), 2u);
    // 499 stored plus 2 pending make 501. Ordering by stamp would put the two new events first and
    // drop "app_ids", since the earlier ones are dated a day ahead.
    engine->SendApplicationPause(true);  // 501 to store: one goes
    const auto saved = GameEventStorage().GetSavedEvents();
    ASSERT_EQ(saved.size(), 500u);
    EXPECT_EQ(Field(saved.front(), "value"), "1") << "the first event stored went";
    // The newest events close the list although their stamps are the smallest. The size assertion
    // above keeps end() - 3 in range.
    EXPECT_EQ(Types(std::vector<Event>(saved.end() - 3, saved.end())),
              (std::vector<std::string>{"earlier", "app_ids", "advertising_id"}));
}

TEST_F(GameEventSenderTest, AnEndpointThatMayNotBeUsedKeepsEveryEventOnThisDevice) {
    WriteSettings(SettingsJson("http://collect.example.com/ev"));
    SetOnline(true);
    LogCapture log;
    GameEventSender& sender = AddSender();
    // Longer than the 1.5 s wait, so a send job would have had time to run.
    engine->RunSeconds(2.f);
    // A refused endpoint does not stop set-up; it turns off sending alone.
    EXPECT_TRUE(sender.IsSetUp());
    EXPECT_TRUE(sender.IsSendingRefused());
    // The refusal is logged once, not again for each event.
    EXPECT_EQ(log.Count(LogType::Error), 1u);
    EXPECT_TRUE(log.Contains(LogType::Error, "/EndPointUrlForProduction"));
    EXPECT_TRUE(log.Contains(LogType::Error, "plain HTTP is allowed only to a loopback host"));
    EXPECT_TRUE(std::filesystem::exists(InstallationIdProvider::InstallationIdFilePath()));
    sender.SendEvent("later", "v");
    engine->Step();
    // Though online, these events go to the stored list and to disk, since no job would ever empty
    // the pending list.
    EXPECT_EQ(Types(GameEventStorage().GetSavedEvents()),
              (std::vector<std::string>{"app_ids", "advertising_id", "later"}));
    // The device is online: the events say so, though none of them leaves.
    for (const Event& e : sender.PersistedEvents())
        EXPECT_TRUE(e.GetBooleanFields().at(0).second) << "online: " << Field(e, "event_type");
    EXPECT_FALSE(sender.IsSendJobWaiting());
    EXPECT_EQ(engine->Service<platform::HttpClient>().ActiveCount(), 0u) << "nothing is sent";
}

TEST_F(GameEventSenderTest, AJobThatFindsNoNetworkLeavesThePendingEventsForTheNextOne) {
    SetOnline(true);
    GameEventSender& sender = AddSender();
    engine->Step();  // the advertising id
    ASSERT_EQ(sender.PendingEvents().size(), 2u);
    EXPECT_TRUE(sender.IsSendJobWaiting());
    // The network goes away after the job was scheduled, so the job itself has to check when it
    // fires.
    SetOnline(false);
    // Just past the 1.5 s wait, so the job has fired and ended.
    engine->RunSeconds(1.6f);
    EXPECT_FALSE(sender.IsSendJobWaiting());
    // The events stay where they were, and with no job waiting it takes a later event to schedule
    // the next attempt.
    EXPECT_EQ(sender.PendingEvents().size(), 2u) << "neither sent nor stored";
    EXPECT_TRUE(sender.PersistedEvents().empty());
}

TEST_F(GameEventSenderTest, EachOnlineEventRestartsTheWait) {
    SetOnline(true);
    GameEventSender& sender = AddSender();
    // Events are sent at about 1, 2 and 3 s. Without the restart the job would fire at about 1.5
    // s, and the check in the second pass would fail.
    for (int i = 0; i < 3; ++i) {
        engine->RunSeconds(1.f);
        EXPECT_TRUE(sender.IsSendJobWaiting()) << i;
        sender.SendEvent("burst", std::to_string(i));
    }
    // 1.4 s after the last event is still inside the 1.5 s wait, so the burst must be untouched.
    engine->RunSeconds(1.4f);
    EXPECT_FALSE(sender.PendingEvents().empty());
    // Frame by frame: the batch's answer (a refused connection here, which starts a backoff and
    // its own job) comes a frame later at the earliest.
    for (int frame = 0; frame < 12 && !sender.PendingEvents().empty(); ++frame) engine->Step();
    EXPECT_TRUE(sender.PendingEvents().empty()) << "the job took them 1.5 s after the last event";
    EXPECT_FALSE(sender.IsSendJobWaiting());
}

}  // namespace
