// A small game scene built inline: the game controller, the level manager with a two-entry
// catalogue of authored sections, the section generator, the runner template, the touch pad and
// a screen controller with the play hint and the countdown. Each test gets a fresh engine and an
// empty data folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/game_ui.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "runner/player.h"
#include "runner/touch_pad.h"
#include "track/vertex_path.h"
#include "support/test_dir.h"

namespace twinblade::testing {

inline const char* kFlowScene = R"({"objects": [
  {"name": "Game", "components": [
    {"type": "GameManager", "gameUi": "Canvas", "levelManager": "Level"}]},
  {"name": "Level", "components": [
    {"type": "LevelManager", "gLevelSections": "Section Generator", "_cameraPlayer": "Camera",
     "_generatorPlayer": {"template": "Runner"}, "_fxFinLevel": "Finish FX",
     "_distanceVehicleToStartMove": 60, "_distanceEnemyToStartMove": 50,
     "levelsData": {"levels": [{"sections": {"template": "Section"}},
                               {"sections": {"template": "Section"}}]}}]},
  {"name": "Section Generator", "components": [{"type": "LevelGeneratorBySection"}]},
  {"name": "Finish FX", "active": false},
  {"name": "Camera", "components": [{"type": "VirtualCamera"}]},
  {"name": "Touch", "components": [{"type": "TouchPad"}, {"type": "StartGameOnDrag"}]},
  {"name": "Canvas", "components": [
    {"type": "GameUi", "uiPlay": "Canvas/Play", "animation123Go": "Canvas/Countdown"}],
   "children": [
    {"name": "Play", "components": [{"type": "UiPlay", "slideToPlay": "Canvas/Play/Hint"}],
     "children": [{"name": "Hint"}]},
    {"name": "Countdown", "components": [{"type": "ClipPlayer"}]}]}
]})";

class GameFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-flow");
        platform::Files::SetPersistentDataPath(dir);
        platform::Random::InitState(7);
    }
    void TearDown() override {
        engine.reset();
        platform::Time::SetTimeScale(1.f);
        LevelManager::ResetStatics();
        VertexPath::endOfVertexPathDirection = platform::Vector3(0.f, 0.f, 1.f);
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    // Builds the scene in a new engine (after the settings in `stored`, if any, are written).
    void Load() {
        engine = std::make_unique<platform::Engine>();
        platform::LoadSceneDocument(*engine, platform::ParseJson(kFlowScene, "flow.json"),
                                    "flow.json");
        gm = GameManager::instant.get();
        lm = gm->levelManager.get();
    }
    Player* player() const { return lm->player(); }
    platform::GameObject* Find(const std::string& name) const { return engine->Find(name); }
    void Seconds(float s) { engine->RunSeconds(s); }

    std::filesystem::path dir;
    std::unique_ptr<platform::Engine> engine;
    GameManager* gm = nullptr;
    LevelManager* lm = nullptr;
    platform::LogCapture log;
};

}  // namespace twinblade::testing
