// Pickups and breakable walls.
#include <gtest/gtest.h>

#include "runner/cutting_fixture.h"
#include "runner/star_triger.h"
#include "runner/wall_triger.h"

namespace twinblade::testing {
namespace {

using platform::Vector3;

TEST_F(CuttingTest, AWallCountsHitsAtLeastATenthOfASecondApart) {
    struct Case {
        int hits;
        std::vector<float> gaps;  // seconds before each hit
        int breaksOn;             // 1-based hit that breaks it
    };
    // In the first case the second hit comes 0.05 s plus one frame after the first, under a tenth
    // of a second, and is not counted; hits 1, 3 and 4 make the three. In the last case a wall
    // that asks for 0 hits still needs one to break.
    for (const Case& c : {Case{3, {0.2f, 0.05f, 0.2f, 0.2f}, 4}, Case{3, {0.2f, 0.2f, 0.2f}, 3},
                          Case{0, {0.2f}, 1}}) {
        Load(CuttingScene());
        auto& wall = platform::CreateGameObject("Wall");
        auto& fx = platform::CreateGameObject("Break FX");
        fx.AddComponent<platform::ParticleEffect>();
        fx.SetActive(false);
        auto& w = wall.AddComponent<WallTriger>();
        w.NumberHitsDestroy = c.hits;
        w._particleDestroy = &fx;
        int broke = 0;
        for (size_t i = 0; i < c.gaps.size(); ++i) {
            engine->RunSeconds(c.gaps[i]);
            // `w` is a reference into the wall, so the wall must still exist before it is hit; the
            // loop stops once it is gone for the same reason.
            ASSERT_NE(Find("Wall"), nullptr) << "hit " << i;
            w.Hit(Vector3(1.f, 2.f, 3.f));
            engine->Step();
            if (!Find("Wall")) {
                broke = static_cast<int>(i) + 1;
                break;
            }
        }
        EXPECT_EQ(broke, c.breaksOn) << c.hits;
        int effects = 0;
        // Inactive effects are searched too, and the position picks out the one placed at the hit
        // point.
        for (auto* o : engine->FindObjectsOfType<platform::ParticleEffect>(true))
            if (o->transform().position() == Vector3(1.f, 2.f, 3.f)) ++effects;
        EXPECT_EQ(effects, 1) << "the break effect where the last hit landed";
        engine.reset();
    }
}

TEST_F(CuttingTest, APickupBurstsOnceForTheRunnerOnly) {
    Load(CuttingScene());
    auto& star = platform::CreateGameObject("Star");
    auto& burst = platform::CreateGameObject("Burst", &star.transform());
    auto& particles = burst.AddComponent<platform::ParticleEffect>();
    // With this off, only the pickup can start the particles, so isPlaying tells whether it did.
    particles.playOnAwake = false;
    burst.SetActive(false);
    auto& pickup = star.AddComponent<StarTriger>();
    pickup.onCollectedParticle = &particles;
    auto& other = platform::CreateGameObject("Crate").AddComponent<platform::BoxCollider>();
    // The handler is called directly and no engine step runs between the checks, so only these
    // calls can change the state. The crate lacks the runner's Player tag.
    pickup.OnTriggerEnter(other);
    EXPECT_FALSE(pickup.hasCollision);
    EXPECT_FALSE(burst.activeSelf());
    auto* runner = Find("Runner")->GetComponent<platform::Collider>();
    pickup.OnTriggerEnter(*runner);
    EXPECT_TRUE(pickup.hasCollision);
    EXPECT_TRUE(particles.isPlaying());
    EXPECT_EQ(GameManager::Score(), 2);
    // Stopped by hand so that a second burst would show: isPlaying could only become true again if
    // the next contact restarted it.
    particles.Stop(true, true);
    pickup.OnTriggerEnter(*runner);
    EXPECT_FALSE(particles.isPlaying()) << "later contacts do nothing";
    EXPECT_EQ(GameManager::Score(), 2);
}

}  // namespace
}  // namespace twinblade::testing
