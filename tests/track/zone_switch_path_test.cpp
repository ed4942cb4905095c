// The path-switch zone: the runner's first entry moves its follower onto the zone's path with
// the zone's offsets and speed and a "Jump"; later entries, other layers and a zone without a
// path change nothing.
#include "track/zone_switch_path.h"

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/content.h"
#include "platform/physics.h"
#include "track/path_follower.h"
#include "track_fixture.h"
#include "util/audio_manager.h"

namespace twinblade::testing {
namespace {

constexpr float kStep = 0.02f;  // one physics step per frame

class ZoneSwitchPathTest : public TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        const auto doc = platform::ParseJson(R"({"objects": [{"name": "Audio", "components": [
            {"type": "AudioManager", "sounds": [{"name": "Jump", "clip": "sounds/Jump"}]}]}]})",
                                             "audio.json");
        platform::LoadSceneDocument(*engine, doc, "audio.json");
        first = &MakeRoad({{0, 0, 0}, {0, 0, 100}});
        second = &MakeRoad({{10, 0, 0}, {10, 0, 100}});
    }

    // A runner riding the first road: the follower on its root, its trigger volume on the body.
    PathFollower& MakeRunner(const char* name, const char* layer = "Player") {
        auto& root = engine->CreateGameObject(name);
        engine->BeginBatch();
        auto& follower = root.AddComponent<PathFollower>();
        follower.pathV = first;
        follower.speed = 30.f;
        follower.move = true;
        auto& body = engine->CreateGameObject("Body", &root.transform());
        body.layer = platform::Layers::NameToLayer(layer);
        body.transform().localPosition = {0, 0.5f, 0};
        auto& volume = body.AddComponent<platform::SphereCollider>();
        volume.radius = 0.5f;
        volume.isTrigger = true;
        root.AddComponent<platform::Rigidbody>().SetIsKinematic(true);
        engine->EndBatch();
        return follower;
    }

    ZoneSwitchPath& MakeZone(Path* target, const char* name = "Ramp") {
        auto& zone = engine->CreateGameObject(name);
        zone.transform().SetPosition({0, 1, 10});
        engine->BeginBatch();
        auto& box = zone.AddComponent<platform::BoxCollider>();
        box.size = {6, 4, 2};
        box.isTrigger = true;
        auto& z = zone.AddComponent<ZoneSwitchPath>();
        z.path = target;
        z.xSet = 0.5f;
        z.ySet = 0.25f;
        z.speed = 12.f;
        engine->EndBatch();
        return z;
    }

    int Jumps() {
        int n = 0;
        for (const auto& p : engine->Service<platform::AudioEngine>().plays()) n += p.clip == "Jump";
        return n;
    }
    void Run(float seconds) {
        for (float t = 0; t < seconds; t += kStep) engine->Step(kStep);
    }

    TestRoad* first = nullptr;
    TestRoad* second = nullptr;
};

TEST_F(ZoneSwitchPathTest, TheRunnerEntersOnceAndContinuesOnTheNewPath) {
    ZoneSwitchPath& zone = MakeZone(second);
    PathFollower& runner = MakeRunner("Runner");
    EXPECT_EQ(zone.layerMask(), platform::Layers::NameToLayer("Player"));
    Run(0.5f);  // 15 units along: through the zone at z = 10
    ASSERT_TRUE(zone.isJumping());
    EXPECT_EQ(runner.pathV.get(), second);
    EXPECT_EQ(runner.xSet, 0.5f);
    EXPECT_EQ(runner.ySet, 0.25f);
    EXPECT_EQ(runner.speed, 12.f);
    EXPECT_EQ(Jumps(), 1);
    // It carried on from the new road's closest point, with the zone's offsets.
    const Vector3 p = runner.transform().position();
    EXPECT_NEAR(p.x, 10.5f, 1e-3f);
    EXPECT_NEAR(p.y, 0.25f, 1e-3f);
    EXPECT_GT(p.z, 9.f);
    EXPECT_LT(p.z, 15.f);

    // A second runner through the same zone keeps its road.
    PathFollower& later = MakeRunner("Later");
    Run(0.5f);
    EXPECT_EQ(later.pathV.get(), first);
    EXPECT_EQ(later.speed, 30.f);
    EXPECT_EQ(Jumps(), 1);
}

TEST_F(ZoneSwitchPathTest, ObjectsOnOtherLayersPassThrough) {
    ZoneSwitchPath& zone = MakeZone(second);
    PathFollower& car = MakeRunner("Car", "Obstacle");
    Run(0.5f);
    EXPECT_FALSE(zone.isJumping());
    EXPECT_EQ(car.pathV.get(), first);
    EXPECT_EQ(Jumps(), 0);
}

TEST_F(ZoneSwitchPathTest, AZoneWithoutAPathLogsItsNameAndChangesNothing) {
    platform::LogCapture log;
    ZoneSwitchPath& zone = MakeZone(nullptr, "Ramp 2");
    PathFollower& runner = MakeRunner("Runner");
    Run(0.5f);
    EXPECT_TRUE(log.Has(platform::LogType::Error, "no PathRamp 2"));
    EXPECT_FALSE(zone.isJumping());
    EXPECT_EQ(runner.pathV.get(), first);
    EXPECT_EQ(runner.speed, 30.f);
    EXPECT_EQ(Jumps(), 0);
}

}  // namespace
}  // namespace twinblade::testing
