// The real game scene with level 1 built and its runner waiting, the road cleared of what the
// level scattered on it, so that a test places real templates where the runner's blades or
// body will meet them, releases the runner with a press and steps frames until they did.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e/game_scene_fixture.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/settings.h"
#include "runner/cuttable.h"
#include "runner/score_label.h"
#include "runner/sword.h"
#include "track/path_follower.h"
#include "track/path_follower_obstacle.h"

namespace twinblade::testing {

class RoadTest : public GameSceneTest {
  protected:
    // Level 1 of the game scene, its runner waiting at the start of an empty road. `setUp` runs
    // once the scene is built, before its first frame (where a level designer's values go).
    // Each call starts over in a new engine on an empty data folder.
    void Ready(const std::function<void()>& setUp = nullptr) {
        if (engine) {
            engine->SendApplicationQuit();
            engine.reset();
            LevelManager::ResetStatics();
        }
        platform::Settings::DeleteAll();
        platform::Time::SetTimeScale(1.f);
        platform::Time::SetFixedDeltaTime(0.02f);
        Start();
        if (setUp) setUp();
        engine->RunFrames(3);
        ASSERT_NE(player(), nullptr);
        ASSERT_TRUE(player()->pathFinded());
        ClearRoad();
        engine->Step();
        // A hit counts only a second after the last hurt, and the first "last hurt" is at time 0:
        // as on any level after the first second of play, the first hit counts at once.
        player()->_hurtTimer = -1.f;
    }
    // Removes every cuttable and every obstacle the level put on or beside the road.
    void ClearRoad() {
        const platform::Transform& runner = player()->transform();
        for (auto* c : engine->FindObjectsOfType<platform::Collider>(true)) {
            if (c->transform().IsChildOf(runner)) continue;
            for (platform::Transform* a = &c->transform(); a; a = a->parent()) {
                platform::GameObject& o = a->gameObject();
                if (o.CompareTag("Obstacle") || o.GetComponent<Cuttable>()) {
                    platform::Destroy(&o);
                    break;
                }
            }
        }
    }
    PathFollower& follower() const { return *player()->pathFollower; }
    // A copy of the template `name` standing on the road `ahead` units (along the road) in front
    // of the runner and `side` units to its right, facing along the road. A vehicle is parked
    // there by its own road follower.
    platform::GameObject& Place(const std::string& name, float ahead, float side = 0.f) {
        platform::GameObject& copy =
            platform::Instantiate(platform::Resources::LoadTemplate(*engine, name));
        PlaceObject(copy, ahead, side);
        if (auto* vehicle = copy.GetComponent<PathFollowerObstacle>()) {
            vehicle->pathV = follower().pathV;
            engine->Step();  // its start-up step picks a random place on a generated road
            vehicle->distanceTravelled = follower().distanceTravelled + ahead;
            vehicle->xSet = side;
            vehicle->Follow();
        }
        return copy;
    }
    // Moves `object` onto the road as Place does.
    void PlaceObject(platform::GameObject& object, float ahead, float side) {
        platform::Vector3 point;
        platform::Quaternion rotation;
        float t = 0.f;
        follower().pathV->path()->GetPointAndRotationAtDistance(
            follower().distanceTravelled + ahead, EndOfPathInstruction::Stop, point, rotation, t);
        platform::Transform& tr = object.transform();
        tr.SetRotation(RiderRotation(rotation));
        tr.SetPosition(point + tr.right() * side);
    }
    // Releases the runner with a press, as a first touch does, without waiting for the
    // countdown: what the runner meets stays where it was placed.
    void Go() {
        if (auto* starter = engine->FindObjectOfType<StartGameOnDrag>()) starter->afterCountdown = false;
        script().Press(platform::Time::frameCount() + 1, platform::Vector2(540.f, 700.f));
        ASSERT_TRUE(StepUntil([&] { return player()->startMove(); }, 2.f));
    }
    // Steps frames until `done` holds or `seconds` of game time pass.
    bool StepUntil(const std::function<bool()>& done, float seconds) {
        const float end = platform::Time::time() + seconds;
        while (!done()) {
            if (platform::Time::time() > end) return false;
            engine->Step();
        }
        return true;
    }
    // The pieces blades cut, in scene order.
    std::vector<platform::GameObject*> Pieces() const {
        std::vector<platform::GameObject*> out;
        for (auto* f : engine->FindObjectsOfType<platform::MeshFilter>()) {
            const std::string& n = f->gameObject().name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, "hull)") == 0)
                out.push_back(&f->gameObject());
        }
        return out;
    }
    // The floating score labels on the canvas.
    std::vector<platform::Text*> Labels() const {
        std::vector<platform::Text*> out;
        for (auto* t : engine->FindObjectsOfType<platform::Text>())
            if (t->GetComponent<ScoreLabel>()) out.push_back(t);
        return out;
    }
};

}  // namespace twinblade::testing
