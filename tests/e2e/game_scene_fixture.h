// The real game scene in-process, headless: a fresh engine and data folder per test, telemetry
// offline unless a collector's address is given, and short ways to the controllers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "interface/game_ui.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/input_script.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "runner/player.h"
#include "runner/touch_pad.h"
#include "telemetry/telemetry_overrides.h"
#include "track/vertex_path.h"
#include "support/test_dir.h"

namespace twinblade::testing {

class GameSceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-game");
        std::filesystem::create_directories(dir);
        platform::Files::SetPersistentDataPath(dir);
    }
    void TearDown() override {
        engine.reset();
        platform::Time::SetTimeScale(1.f);
        LevelManager::ResetStatics();
        VertexPath::endOfVertexPathDirection = platform::Vector3(0.f, 0.f, 1.f);
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    // Starts the game scene in a new engine (the previous one, if any, quits first).
    void Start(const std::string& endpoint = "", uint64_t seed = 11) {
        if (engine) {
            engine->SendApplicationQuit();
            engine.reset();
            LevelManager::ResetStatics();
        }
        engine = std::make_unique<platform::Engine>();
        Orn::GameEventProto::TelemetryOverrides o;
        o.offline = endpoint.empty();
        if (!endpoint.empty()) o.endpoint = endpoint;
        Orn::GameEventProto::ApplyTelemetryOverrides(*engine, o);
        platform::Random::InitState(seed);
        platform::Resources::LoadScene(*engine, "game");
        engine->Service<platform::SceneManager>().Adopt("game");  // as the game does
        gm = GameManager::instant.get();
        lm = gm->levelManager.get();
        ui = gm->gameUi.get();
    }
    Player* player() const { return lm->player(); }
    // The canvas centre of an interface object.
    platform::Vector2 At(platform::GameObject& g) const {
        return g.GetComponent<platform::RectTransform>()->canvasRect().center();
    }
    platform::InputScript& script() { return engine->Service<platform::InputScript>(); }
    // A finger down and up on `g` over the next two frames.
    void Tap(platform::GameObject& g) {
        const int64_t f = platform::Time::frameCount() + 1;
        script().Press(f, At(g));
        script().Release(f + 1, At(g));
        engine->RunFrames(2);
    }
    void Seconds(float s) { engine->RunSeconds(s); }
    // The cut bursts alive in the scene (each cut spawns one as a root object).
    std::vector<platform::GameObject*> CutBursts() const {
        std::vector<platform::GameObject*> out;
        for (const auto& r : engine->roots())
            if (r->name == "CutFX" && !engine->IsDestroyPending(*r)) out.push_back(r.get());
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<platform::Engine> engine;
    GameManager* gm = nullptr;
    LevelManager* lm = nullptr;
    GameUi* ui = nullptr;
    platform::LogCapture log;
};

}  // namespace twinblade::testing
