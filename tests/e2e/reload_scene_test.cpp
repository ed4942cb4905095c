// Reloading the game scene while a level runs (the scene's reload control): the new scene builds
// its level on the telemetry and the sound manager that survived the load.
#include <gtest/gtest.h>

#include "e2e/road_fixture.h"
#include "telemetry/application_graph.h"
#include "telemetry/game_event_sender.h"
#include "util/audio_manager.h"

namespace twinblade::testing {
namespace {

using Orn::GameEventProto::ApplicationGraph;
using Orn::GameEventProto::Event;
using Orn::GameEventProto::GameEventSender;

// The values of the events of `type` the sender holds (stored while offline, or waiting for
// their batch), oldest first.
std::vector<std::string> Held(const GameEventSender& sender, const std::string& type) {
    std::vector<std::string> out;
    // The stored list is read before the pending one, and this order is what makes the last
    // element of the result the newest event.
    for (const auto* list : {&sender.PersistedEvents(), &sender.PendingEvents()})
        for (const Event& e : *list) {
            const auto& f = e.GetStringFields();
            // Searches the fields by name. An event without the field yields an empty string, so
            // it does not match the type asked for.
            auto field = [&](const char* n) {
                for (const auto& [name, value] : f)
                    if (name == n) return value;
                return std::string();
            };
            if (field("event_type") == type) out.push_back(field("value"));
        }
    return out;
}

class ReloadSceneTest : public RoadTest {};

TEST_F(ReloadSceneTest, TheReloadedSceneBuildsItsLevelOnTheSurvivingTelemetryAndSound) {
    enum When { Running, Hurting, Paused };
    // Each state changes something different before the reload, and the same checks after it must
    // hold for all three.
    for (const When when : {Running, Hurting, Paused}) {
        SCOPED_TRACE(when == Running   ? "while running"
                     : when == Hurting ? "during a hurt"
                                       : "paused");
        Ready();
        // The saw must stand on the road before the runner is released, so that the runner meets
        // it within the two seconds allowed below.
        if (when == Hurting) Place("Saw", 6.f);
        Go();
        if (when == Hurting) {
            ASSERT_TRUE(StepUntil([&] { return player()->hurting(); }, 2.f));
            engine->RunFrames(5);
            // Proves that the hurt has slowed time, so the later check for a time scale of 1 shows
            // a real reset.
            ASSERT_LT(platform::Time::timeScale(), 1.f);
        } else {
            Seconds(1.f);
        }
        if (when == Paused) gm->Pause();
        GameEventSender& sender = GameEventSender::Instance();
        ApplicationGraph* graph = gm->protoObjectsHolder.get();
        auto* statistics = graph->GetProtoDataManager();
        AudioManager* audio = AudioManager::instance.get();
        // The sender may already hold events from the first load, so counts are taken now and only
        // the increase is checked.
        const size_t appStarts = Held(sender, "application_start").size();
        const size_t levelStarts = Held(sender, "start_level").size();
        const size_t levelEnds = Held(sender, "end_level").size();
        // Two Refs with opposite expectations: the old game manager must be gone after the reload,
        // while the telemetry graph must still exist.
        platform::Ref<GameManager> before = gm;
        platform::Ref<ApplicationGraph> first = graph;
        // Cleared here so that the errors collected at the end come from the reload and what
        // follows it.
        log.Clear();

        gm->ReloadScene();
        // The reload is given a few frames to replace the old scene and build the level before
        // anything is read.
        engine->RunFrames(4);

        ASSERT_FALSE(before.get());
        // The fixture's gm and lm still refer to the old scene, so both are fetched again before
        // the checks go on.
        gm = GameManager::instant.get();
        ASSERT_NE(gm, nullptr);
        lm = gm->levelManager.get();
        ASSERT_TRUE(player() && player()->pathFinded()) << "the new scene built its level";
        EXPECT_TRUE(GameManager::GameStart());
        EXPECT_TRUE(GameManager::LevelEvenStart());

        // One sender, one statistics store, one sound manager: those of the first load.
        EXPECT_EQ(&GameEventSender::Instance(), &sender);
        EXPECT_EQ(gm->protoObjectsHolder->GetGameEventSender(), &sender);
        EXPECT_EQ(gm->protoObjectsHolder->GetProtoDataManager(), statistics);
        EXPECT_EQ(sender.DataManager(), statistics);
        EXPECT_TRUE(first.get()) << "the graph beside the sender survived with it";
        // However many graphs exist after the reload, each must hand out the one surviving
        // statistics store.
        for (auto* g : engine->FindObjectsOfType<ApplicationGraph>(true))
            EXPECT_EQ(g->GetProtoDataManager(), statistics);
        EXPECT_EQ(AudioManager::instance.get(), audio);
        EXPECT_EQ(Held(sender, "application_start").size(), appStarts + 1);
        EXPECT_EQ(Held(sender, "start_level").size(), levelStarts + 1);
        const auto ends = Held(sender, "end_level");
        // Must stop on a mismatch, because the next line reads the last element and an empty list
        // has none.
        ASSERT_EQ(ends.size(), levelEnds + 1) << "the abandoned level's";
        // The last entry is the newest, as Held returns the oldest first. The value is JSON text,
        // so the search includes the quotes around the key.
        EXPECT_NE(ends.back().find("\"win\":false"), std::string::npos) << ends.back();
        EXPECT_FALSE(GameManager::GamePause());

        EXPECT_EQ(platform::Time::timeScale(), 1.f);
        EXPECT_EQ(platform::Time::fixedDeltaTime(), 0.02f);
        EXPECT_EQ(player()->vcam->lens.fieldOfView, 60.f);
        EXPECT_EQ(player()->_heartsLeft, 3);

        // The new runner runs on a touch, as on the first load.
        ClearRoad();
        player()->_hurtTimer = -1.f;
        // Taken before the press, so the distance gained covers the start as well as the second of
        // running.
        const float at = follower().distanceTravelled;
        Go();
        Seconds(1.f);
        EXPECT_GT(follower().distanceTravelled, at + 1.f);
        for (const auto& m : log.Messages(platform::LogType::Error)) ADD_FAILURE() << m;
    }
}

}  // namespace
}  // namespace twinblade::testing
