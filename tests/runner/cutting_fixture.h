// A small cutting scene built inline: the game controller and the level manager (three cut
// colours, the scores, a score label), a runner with two free swords the test moves by hand,
// and one cuttable of each kind far enough apart that a blade meets one at a time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/mesh_slicer.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "runner/cuttable.h"
#include "runner/player.h"
#include "runner/sword.h"
#include "support/test_dir.h"

namespace twinblade::testing {

// A blade lying along world +x from its grip (its sweep reference child turned so the sweep
// starts at the grip); `x` is the grip's x.
inline std::string SwordObject(const std::string& name, float x) {
    // The sword's name is pasted into its own references: the tip is looked up as name/Tip, the
    // collider and trail on the sword itself, so two swords need different names. The 90 degree
    // turn about y lays local +z along world +x. The capsule (centre 1.5, height 3) then covers
    // local z 0 to 3, ending at Tip: a grip at x = -1.5 gives a blade from -1.5 to 1.5, across the
    // middle of the road.
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) +
           R"(, 1.2, -30], "rotation": [0, 90, 0], "components": [
      {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
      {"type": "CapsuleCollider", "isTrigger": true, "radius": 0.05, "height": 3,
       "direction": 2, "center": [0, 0, 1.5]},
      {"type": "TrailRenderer", "colorGradient": {"colorKeys": [
        {"color": "#FF2200", "time": 0}, {"color": "#FFD000", "time": 1}]}},
      {"type": "Sword", "player": "Runner", "swordEnd": ")" +
           name + R"(/Tip", "capsuleCollider": ")" + name + R"(", "trailRenderer": ")" + name +
           R"("}],
     "children": [{"name": "Sweep", "position": [0, 0, 2], "rotation": [90, 0, 0]},
                  {"name": "Tip", "position": [0, 0, 3]}]})";
}

// Both fragments are pasted in as raw JSON. `component` may hold several components separated by
// commas, while `extra` follows the Mesh child directly and so has to begin with its own comma.
// The box is 1 high around y = 1, so it spans 0.5 to 1.5 and a blade at Pass's default height of
// 1.2 goes through it. The child's name matters too, since Pieces() skips objects called Mesh.
inline std::string CuttableObject(const std::string& name, const std::string& component, float z,
                                  const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "tag": "Obstacle", "position": [0, 1, )" +
           std::to_string(z) + R"(], "components": [
      {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
      {"type": "BoxCollider", "size": [1, 1, 1]},
      )" + component +
           R"(],
     "children": [{"name": "Mesh", "components": [
        {"type": "MeshFilter", "mesh": {"primitive": "box", "size": [1, 1, 1]}},
        {"type": "MeshRenderer", "material": {"name": "paint", "color": "#3366FF"}}]})" +
           extra + "]}";
}

// `kind` becomes the obstacleType that decides how a cut is scored. It and `name` go in unescaped,
// so neither may contain a quote.
inline std::string ObstacleAt(float z, const std::string& kind = "obstacle",
                              const std::string& name = "Box") {
    return CuttableObject(
        name,
        R"({"type": "Obstacle", "enableCutMultiColors": true, "obstacleType": ")" + kind + R"("})",
        z);
}

// An enemy whose skin is one box on its own object.
inline std::string EnemyAt(float z) {
    // The object's origin is at the feet: collider and skin box are both 1.8 high around y = 0.9,
    // covering 0 to 1.8, so a blade at 1.2 meets both.
    return R"({"name": "Foe", "tag": "Obstacle", "position": [0, 0, )" + std::to_string(z) +
           R"(], "components": [
      {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
      {"type": "CapsuleCollider", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
      {"type": "Animator"},
      {"type": "Enemy", "animator": "Foe", "enableCutMultiColors": true},
      {"type": "SkinnedMeshRenderer", "material": {"name": "skin", "color": "#AA4422"},
       "parts": [{"mesh": {"primitive": "box", "size": [0.6, 1.8, 0.4]}, "position": [0, 0.9, 0]}]}]})";
}

inline std::string TreeAt(float z) {
    // The trunk is 2.4 high around y = 1.2, so the default pass cuts it at half height. The
    // crown's sphere reaches from 1.9 to 3.7, overlapping the trunk's top but staying clear of
    // that blade, so only the trunk is sliced.
    return R"({"name": "Tree", "position": [0, 0, )" + std::to_string(z) + R"(], "components": [
      {"type": "BoxCollider", "size": [0.5, 3, 0.5], "center": [0, 1.5, 0]},
      {"type": "TreeCut", "lowerTree": "Tree/Trunk", "upperTree": "Tree/Crown"}],
     "children": [
      {"name": "Trunk", "position": [0, 1.2, 0], "components": [
        {"type": "MeshFilter", "mesh": {"primitive": "box", "size": [0.4, 2.4, 0.4]}},
        {"type": "MeshRenderer", "material": {"name": "bark", "color": "#7A4A22"}}]},
      {"name": "Crown", "position": [0, 2.8, 0], "components": [
        {"type": "MeshFilter", "mesh": {"primitive": "sphere", "radius": 0.9}},
        {"type": "MeshRenderer", "material": {"name": "leaves", "color": "#2E9E44"}}]}]})";
}

// The runner's tuning, with the gauge's drain and size given.
inline std::string PlayerFields(float drainRate = 0.f, float fmCutsCount = 10.f) {
    // These become the last fields of the Player component in CuttingScene, so the text has
    // neither a leading nor a trailing comma.
    return R"("fmCutsCount": )" + std::to_string(fmCutsCount) + R"(, "drainRate": )" +
           std::to_string(drainRate);
}

// JSON text rather than a list of colours: it is pasted as the value of cutColors, and a test
// passes "[]" for no colours.
inline const char* kThreeColors = R"(["#FF0000", "#00FF00", "#0000FF"])";

// `objects`: the cuttables, as JSON objects separated by commas.
inline std::string CuttingScene(const std::string& objects = ObstacleAt(0.f),
                                const std::string& cutColors = kThreeColors,
                                const std::string& playerFields = PlayerFields()) {
    // `objects` comes last, after a comma, so it needs at least one object for the JSON to stay
    // valid. Equal minimum and maximum enemy speeds and a zero randomTorque leave no spread in
    // those values. The runner at z = -60 and the swords at z = -30 start well away from cuttables
    // placed near 0, so nothing is cut before a test moves a blade.
    return R"({"objects": [
  {"name": "Game", "components": [{"type": "GameManager", "levelManager": "Level"}]},
  {"name": "Level", "components": [
    {"type": "LevelManager", "cutColors": )" +
           cutColors + R"(, "obstacleScore": 10, "enemyScore": 20, "carScore": 30,
     "scoreText": "Label", "enemyRandomSpeedMin": 4, "enemyRandomSpeedMax": 4,
     "_distanceEnemyToStartMove": 0}]},
  {"name": "Label", "active": false, "components": [{"type": "Text"}]},
  {"name": "Camera", "position": [0, 3, -40], "components": [{"type": "Camera"},
    {"type": "VirtualCamera"}]},
  {"name": "Runner", "tag": "Player", "position": [0, 0, -60], "components": [
    {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
    {"type": "CapsuleCollider", "isTrigger": true, "radius": 0.4, "height": 1.7,
     "center": [0, 0.85, 0]},
    {"type": "Player", "rightSword": "RightSword", "leftSword": "LeftSword",
     "rightGauge": "Runner/Body/RightGauge", "leftGauge": "Runner/Body/LeftGauge",
     "vcam": "Camera", "fmDuration": 2, "fmSpeed": 20,
     "forwardCutForce": 150, "upCutForce": 400, "sideCutForce": 250, "randomTorque": 0, )" +
           playerFields + R"(}],
   "children": [{"name": "Body", "children": [
     {"name": "LeftGauge", "scale": [1, 1, 0]}, {"name": "RightGauge", "scale": [1, 1, 0]}]}]},
  )" + SwordObject("RightSword", -1.5f) +
           ",\n" + SwordObject("LeftSword", -1.5f) + ",\n" + objects + "\n]}";
}

// Holds one engine at a time. Everything reached through gm, player, Find and the lists belongs to
// that engine and is gone once it is reset, so a test that loads several scenes must fetch its
// objects again after each Load.
class CuttingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-cut");
        platform::Files::SetPersistentDataPath(dir);
        // A fixed seed gives each test the same random sequence, whichever tests ran before it.
        platform::Random::InitState(3);
    }
    void TearDown() override {
        // The engine goes first, so whatever its components do while being destroyed happens
        // before the globals are put back and the directory is deleted.
        engine.reset();
        // Time scale and fixed step are global and outlive the engine; a test that ends in slow
        // motion would otherwise slow the next one.
        platform::Time::SetTimeScale(1.f);
        platform::Time::SetFixedDeltaTime(0.02f);
        LevelManager::ResetStatics();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    void Load(const std::string& scene) {
        // The new engine is built before the assignment destroys an old one, so a test loading a
        // second scene calls engine.reset() first to avoid having two alive at once.
        engine = std::make_unique<platform::Engine>();
        platform::LoadSceneDocument(*engine, platform::ParseJson(scene, "cut.json"), "cut.json");
        gm = GameManager::instant.get();
        engine->RunFrames(3);  // the runner's start-up
        player = engine->Find("Runner")->GetComponent<Player>();
    }
    platform::GameObject* Find(const std::string& name) const { return engine->Find(name); }
    Sword& sword(bool right) const {
        // Dereferenced without a check, so the loaded scene must contain both swords.
        return *Find(right ? "RightSword" : "LeftSword")->GetComponent<Sword>();
    }
    // Sweeps a sword's blade through the point (0, y, z) along +z, one step per frame, and then
    // parks it far away.
    void Pass(bool right, float z, float y = 1.2f) {
        platform::Transform& t = sword(right).transform();
        // Covers z - 2 to z + 2 in 17 positions, each held for two engine steps. The step of 0.25
        // is exact in binary, so the end point 2 is reached without rounding.
        for (float d = -2.f; d <= 2.f; d += 0.25f) {
            t.SetPosition(platform::Vector3(-1.5f, y, z + d));
            engine->Step();
            engine->Step();
        }
        // Back to the height and depth where the swords start. Two more steps run with the blade
        // away, so the test's checks see the scene after the contact has ended.
        t.SetPosition(platform::Vector3(-1.5f, y, -30.f));
        engine->Step();
        engine->Step();
    }
    // The objects the slicer made from `name`, in scene order.
    std::vector<platform::GameObject*> Pieces() const {
        std::vector<platform::GameObject*> out;
        // A piece is told by having a mesh and no parent. Uncut props keep their meshes on
        // children such as Mesh, Trunk or Lid, so they give an empty list, and a crown attached to
        // a piece is not counted separately.
        for (auto* f : engine->FindObjectsOfType<platform::MeshFilter>())
            if (!f->transform().parent() && f->gameObject().name != "Mesh")
                out.push_back(&f->gameObject());
        return out;
    }
    std::vector<platform::Text*> Labels() const {
        std::vector<platform::Text*> out;
        for (auto* t : engine->FindObjectsOfType<platform::Text>()) out.push_back(t);
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<platform::Engine> engine;
    // Not owned: set by Load and stale as soon as the engine is reset.
    GameManager* gm = nullptr;
    Player* player = nullptr;
    platform::LogCapture log;
};

}  // namespace twinblade::testing
