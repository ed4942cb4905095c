// The head-up display over a real game: the gold reward flying to the gold counter on a win, and
// the off-screen pointers of the enemies ahead.
#include <gtest/gtest.h>

#include "e2e/game_scene_fixture.h"
#include "interface/quest_pointer_target.h"
#include "interface/ui_particle_parent.h"
#include "interface/window_quest_pointer.h"
#include "platform/camera.h"
#include "platform/haptics.h"
#include "runner/cuttable.h"
#include "track/path_follower.h"

namespace twinblade::testing {
namespace {

using platform::Vector2;

// Starts the run with a press and lets the countdown pass.
void StartRun(GameSceneTest& t, platform::Engine& engine, platform::InputScript& script) {
    const Vector2 middle{540.f, 700.f};
    const int64_t f = platform::Time::frameCount() + 1;
    script.Press(f, middle);
    script.Release(f + 1, middle);
    engine.RunSeconds(3.5f);
    (void)t;
}

TEST_F(GameSceneTest, OnAWinAGoldIconFliesFromTheRunnerToTheGoldCounterInItsFlightTime) {
    Start();
    engine->RunFrames(3);
    StartRun(*this, *engine, script());
    ASSERT_TRUE(player()->startMove());
    UiParticleParent& icons = *ui->particleParent;
    platform::RectTransform& gold = *icons.goldTarget;
    // The coin beside the head bar's gold count.
    ASSERT_EQ(gold.transform().parent(), ui->uiHead->txt_gold->transform().parent());
    const size_t pulsesBefore = platform::CurrentHaptics()->pulses().size();

    // Play to the end of the road; the icon appears under the spawner at the win.
    player()->pathFollower->distanceTravelled = lm->levelLenght() - 10.f;
    platform::GameObject* icon = nullptr;
    for (int i = 0; i < 240 && !icon; ++i) {
        engine->Step();
        if (icons.transform().childCount() > 0) icon = &icons.transform().GetChild(0)->gameObject();
    }
    ASSERT_NE(icon, nullptr) << "no gold icon at the win";
    EXPECT_FALSE(GameManager::GameStart());
    const auto* amount = icon->GetComponentInChildren<platform::Text>(true);
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text, "125");
    auto& rect = *icon->GetComponent<platform::RectTransform>();
    const float started = platform::Time::time();
    const Vector2 from = rect.canvasPosition();
    const Vector2 to = gold.canvasPosition();
    EXPECT_GT(glm::distance(from, to), 300.f) << "starts over the runner, far from the head bar";

    // Straight toward the counter, each frame nearer, until it lands and goes.
    platform::Ref<platform::GameObject> alive = icon;
    float last = glm::distance(from, to), landedAt = 0.f;
    Vector2 lastPosition = from;
    for (int i = 0; i < 240 && alive; ++i) {
        engine->Step();
        if (!alive) {
            landedAt = platform::Time::time();
            break;
        }
        lastPosition = rect.canvasPosition();
        const float d = glm::distance(lastPosition, to);
        EXPECT_LE(d, last + 1e-3f) << "frame " << i;
        last = d;
    }
    ASSERT_FALSE(alive) << "the icon never landed";
    EXPECT_NEAR(landedAt - started, icons.diamondFxDuration, 2.f / 60.f);
    EXPECT_LT(glm::distance(lastPosition, to), 60.f) << "lands on the gold counter";
    const auto pulses = platform::CurrentHaptics()->pulses();
    ASSERT_GE(pulses.size(), pulsesBefore + 2);
    EXPECT_EQ(pulses[pulses.size() - 2], UiParticleParent::StartPulseMs);
    EXPECT_EQ(pulses.back(), UiParticleParent::LandingPulseMs);
}

TEST_F(GameSceneTest, EveryNearEnemyAheadOfTheCameraHasAPointerThatLeavesWithIt) {
    Start();
    engine->RunFrames(3);
    auto* window = platform::FindObjectOfType<Window_QuestPointer>();
    ASSERT_NE(window, nullptr);
    // A level with an enemy in pointer range ahead of the camera (not every level has one).
    std::vector<Enemy*> enemies;
    auto nearAhead = [&] {
        const platform::Transform& cam = platform::Camera::main()->transform();
        for (Enemy* e : enemies) {
            const platform::Vector3 to = e->transform().position() - cam.position();
            if (platform::Dot(to, cam.forward()) > 0.f &&
                platform::Magnitude(to) <= e->GetComponent<QuestPointerTarget>()->pointerDistance)
                return true;
        }
        return false;
    };
    for (int level = 1; level <= 24 && !nearAhead(); ++level) {
        GameManager::Level(level);
        gm->ReplayLevel();
        engine->RunFrames(3);
        enemies = platform::FindObjectsOfType<Enemy>();
    }
    ASSERT_TRUE(nearAhead());
    window = platform::FindObjectOfType<Window_QuestPointer>();
    ASSERT_NE(window, nullptr);
    // Once every pointer has been aimed, each shows its arrow (off screen) or its named label.
    engine->RunFrames(static_cast<int>(enemies.size()) + 2);
    const platform::Transform& camera = platform::Camera::main()->transform();
    int ahead = 0;
    for (Enemy* e : enemies) {
        const platform::Vector3 to = e->transform().position() - camera.position();
        const float range = e->GetComponent<QuestPointerTarget>()->pointerDistance;
        auto it = std::find_if(window->targetPointers.begin(), window->targetPointers.end(),
                               [&](const auto& p) { return p.target.get() == &e->transform(); });
        const bool wanted =
            platform::Dot(to, camera.forward()) > 0.f && platform::Magnitude(to) <= range;
        ASSERT_EQ(it != window->targetPointers.end(), wanted) << e->gameObject().name;
        if (!wanted) continue;
        ++ahead;
        const bool arrow = it->pointerRectTransformArrow->gameObject().activeInHierarchy();
        const bool label = it->pointerRectTransformText->gameObject().activeInHierarchy();
        // Never both; neither while its tag makes way for a nearer one or it is far away.
        EXPECT_FALSE(arrow && label) << e->gameObject().name;
        const auto* name = it->pointerRectTransformText->GetComponentInChildren<platform::Text>(true);
        ASSERT_NE(name, nullptr);
        EXPECT_FALSE(name->text.empty());
    }
    EXPECT_GT(ahead, 0);
    EXPECT_EQ(window->targetPointers.size(), static_cast<size_t>(ahead)) << "no stale pointers";
    // An enemy that goes takes its arrow and label with it.
    platform::Ref<platform::GameObject> arrow =
        &window->targetPointers.front().pointerRectTransformArrow->gameObject();
    platform::Transform* first = window->targetPointers.front().target.get();
    const size_t count = window->targetPointers.size();
    platform::Destroy(&first->gameObject());
    engine->Step();
    EXPECT_EQ(window->targetPointers.size(), count - 1);
    EXPECT_FALSE(arrow);
    EXPECT_TRUE(log.Messages(platform::LogType::Error).empty())
        << log.Messages(platform::LogType::Error).front();
}

}  // namespace
}  // namespace twinblade::testing
