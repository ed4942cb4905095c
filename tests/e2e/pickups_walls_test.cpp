// Pickups and breakable walls in the real game scene, headless: catalogue levels that ask for
// them get them, the running runner collects a pickup once and smashes a wall.
#include <gtest/gtest.h>

#include "e2e/game_scene_fixture.h"
#include "game/autoplay.h"
#include "platform/animation.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/settings.h"
#include "runner/star_triger.h"
#include "runner/wall_triger.h"

namespace twinblade::testing {
namespace {

using platform::Vector3;

// Runs the real game scene and checks pickups and walls twice: that levels contain them as listed,
// and that a moving runner triggers them. StartLevel builds the scene for one level, Run uses the
// bot to get the runner moving and then lets go, and PlaceAhead puts a fresh copy of a template in
// its path, so a test need not know where the level put its own. PlaceAhead reads the player's
// body, so it needs a built level first. The tests then step single frames and compare state with
// values taken before.
class PickupsWallsTest : public GameSceneTest {
  protected:
    // Level `level` of the catalogue, its objects made.
    void StartLevel(int level) {
        // Stored before Start, so that the scene being built finds this level's number and not one
        // left by an earlier case.
        platform::Settings::SetInt(GameManager::kLevelKey, level);
        Start();
        engine->RunFrames(5);
    }
    // The bot's finger starts the run, then lets go: the runner runs straight on.
    void Run() {
        // The limit is in game time, which advances with the steps below; a runner that has not
        // started by then fails the assertion after the loop.
        const float end = platform::Time::time() + 10.f;
        while (platform::Time::time() < end && !(player() && player()->startMove())) {
            bot.BeforeFrame(*engine);
            engine->Step();
        }
        ASSERT_TRUE(player() && player()->startMove());
        bot.Release(*engine);
        engine->Step();
    }
    // A copy of a template standing on the road `ahead` units in front of the runner's body.
    platform::GameObject& PlaceAhead(const std::string& name, float ahead) {
        // The distance is measured from the body, while direction and rotation come from the root
        // transform.
        const platform::Transform& root = player()->transform();
        const Vector3 at = player()->body()->position() + root.forward() * ahead;
        return platform::Instantiate(platform::Resources::LoadTemplate(*engine, name), at,
                                     root.rotation());
    }
    AutoplayBot bot;
};

TEST_F(PickupsWallsTest, CatalogueLevelsThatListPickupsOrWallsSpawnThem) {
    struct Case {
        int level;
        bool pickups, walls;
    };
    // 1, 8 and 12 are authored sections; 3 and 5 random-pool levels; 15 asks for neither.
    for (const Case& c : {Case{1, true, false}, Case{3, true, false}, Case{5, true, true},
                          Case{8, true, true}, Case{12, true, true}, Case{15, false, false}}) {
        StartLevel(c.level);
        const auto stars = engine->FindObjectsOfType<StarTriger>();
        const auto walls = engine->FindObjectsOfType<WallTriger>();
        // Only presence is compared, and the count just helps to read a failure. For level 15 both
        // lists must be empty, so the loops below have nothing to visit.
        EXPECT_EQ(!stars.empty(), c.pickups) << "level " << c.level << ": " << stars.size();
        EXPECT_EQ(!walls.empty(), c.walls) << "level " << c.level << ": " << walls.size();
        for (StarTriger* s : stars) {
            ASSERT_NE(s->onCollectedParticle.get(), nullptr);
            EXPECT_FALSE(s->onCollectedParticle->gameObject().activeSelf()) << "burst hidden";
        }
        // The counter runs down with the hits a wall accepts, so it has to start above zero.
        for (WallTriger* w : walls) EXPECT_GT(w->NumberHitsDestroy, 0);
    }
}

TEST_F(PickupsWallsTest, TheRunnerRunningThroughAPickupCollectsItOnce) {
    StartLevel(1);
    Run();
    platform::GameObject& star = PlaceAhead("Star", 5.f);
    // A Ref turns false once its object is destroyed, which lets the last checks tell a hidden
    // star from a removed one.
    const platform::Ref<platform::GameObject> kept(&star);
    auto* pickup = star.GetComponent<StarTriger>();
    platform::ParticleEffect* burst = pickup->onCollectedParticle.get();
    platform::Transform* look = star.transform().Find("Look");
    ASSERT_NE(look, nullptr);
    const int score = GameManager::Score();
    int bursts = 0;
    bool wasPlaying = false;
    for (int frame = 0; frame < 90; ++frame) {  // 1.5 s: through it and well past
        engine->Step();
        // Counts starts, not frames: playing states of no, yes, yes, no, yes give two bursts, so a
        // long burst still counts once.
        if (burst->isPlaying() && !wasPlaying) ++bursts;
        wasPlaying = burst->isPlaying();
    }
    EXPECT_TRUE(pickup->hasCollision);
    EXPECT_EQ(bursts, 1);
    // An exact sum, so a star that paid out twice would fail here.
    EXPECT_EQ(GameManager::Score(), score + pickup->scoreToAdd);
    EXPECT_FALSE(look->gameObject().activeSelf()) << "the collected star no longer shows";
    EXPECT_TRUE(kept) << "the pickup stays in the level";
    EXPECT_EQ(player()->_heartsLeft, 3);
}

TEST_F(PickupsWallsTest, TheRunnerSmashesAWallWithItsHitsAndLeavesTheBreakEffect) {
    StartLevel(1);
    Run();
    platform::GameObject& wallObject = PlaceAhead("Wall", 8.f);
    // Held as a Ref because the wall disappears during the loop, which has to notice that before
    // reading the counter again.
    platform::Ref<WallTriger> wall(wallObject.GetComponent<WallTriger>());
    const int hits = wall->NumberHitsDestroy;
    // One drop is recorded for each hit before the last. Two hits give one time and no gap to
    // compare; three give two times and one gap.
    ASSERT_GE(hits, 2);
    std::vector<float> hitTimes;
    int left = hits;
    for (int frame = 0; frame < 120 && wall; ++frame) {
        engine->Step();
        // The wall is tested again because the step may just have destroyed it. The final hit is
        // therefore never recorded: a counter going 3, 2, 1, gone leaves two times, which is hits
        // - 1.
        if (wall && wall->NumberHitsDestroy < left) {
            left = wall->NumberHitsDestroy;
            hitTimes.push_back(platform::Time::time());
        }
    }
    EXPECT_FALSE(wall) << "broken";
    ASSERT_EQ(static_cast<int>(hitTimes.size()), hits - 1) << "accepted hits before the last";
    // The bound lies a little under a tenth of a second, leaving room for rounding in the frame
    // times.
    for (size_t i = 1; i < hitTimes.size(); ++i)
        EXPECT_GT(hitTimes[i] - hitTimes[i - 1], 0.09f) << "hits count a tenth of a second apart";
    int effects = 0;
    for (auto* clip : engine->FindObjectsOfType<platform::ClipPlayer>())
        if (clip->clip && clip->clip->name == "wall_break" && clip->isPlaying()) ++effects;
    EXPECT_EQ(effects, 1) << "the break effect";
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(player()->_heartsLeft, 3) << "a wall is for smashing, it costs no heart";
}

}  // namespace
}  // namespace twinblade::testing
