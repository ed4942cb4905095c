// Test support for the telemetry's components: an engine with a private data folder and a
// settings asset of the test's choosing, plus small stand-ins for the store's collaborators.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "golden_nrbf.h"
#include "platform/http.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "telemetry/advertising_id_utils.h"
#include "telemetry/coroutine_launcher.h"
#include "telemetry/fps_manager.h"
#include "telemetry/game_event_sender.h"
#include "telemetry/proto_data_storage.h"
#include "telemetry/telemetry_overrides.h"

namespace telemetry_test {

using namespace Orn::GameEventProto;

// The settings asset's text; a null developer key is written as null.
inline std::string SettingsJson(const std::string& endpoint = "http://127.0.0.1:9/ev",
                                std::optional<std::string> devKey = "TestOnlyAttributionKey",
                                std::optional<std::string> prototypeKey = "proto-key") {
    nlohmann::ordered_json j;
    j["AppsFlyerConfig"]["AppsFlyerDevKey"] =
        devKey ? nlohmann::ordered_json(*devKey) : nlohmann::ordered_json(nullptr);
    j["AppsFlyerConfig"]["AppleAppId"] = "";
    j["EndPointUrlForDevelopment"] = endpoint;
    j["EndPointUrlForProduction"] = endpoint;
    j["PrototypeKey"] =
        prototypeKey ? nlohmann::ordered_json(*prototypeKey) : nlohmann::ordered_json(nullptr);
    j["AndroidXAppKey"] = std::string(64, 'k');
    j["iOSXAppKey"] = std::string(64, 'i');
    return j.dump();
}

// A fresh engine, data folder and packaged resources (holding only the settings asset) per test.
class TelemetryTest : public DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        _assets = folder() / "assets";
        WriteSettings(SettingsJson());
        platform::Resources::SetRoot(_assets);
        AdvertisingIdUtils::ClearCache();
        engine = std::make_unique<platform::Engine>();
        SetOnline(false);
    }
    void TearDown() override {
        engine.reset();
        AdvertisingIdUtils::ClearCache();
        platform::Resources::SetRoot({});
        DataFolderTest::TearDown();
    }

    void WriteSettings(const std::string& json) {
        std::filesystem::create_directories(_assets / "resources");
        std::ofstream(_assets / "resources" / "OrnEventSettingsPrototype.json") << json;
    }
    void SetOnline(bool online) {
        engine->Service<platform::Reachability>().SetMode(
            online ? platform::Reachability::Mode::Online : platform::Reachability::Mode::Offline);
    }
    void SetEndpoint(const std::string& url) {
        TelemetryOverrides o;
        o.endpoint = url;
        ApplyTelemetryOverrides(*engine, o);
    }

    // A sender on its own object; its set-up runs at once.
    GameEventSender& AddSender(const std::string& name = "Telemetry") {
        return engine->CreateGameObject(name).AddComponent<GameEventSender>();
    }

    std::unique_ptr<platform::Engine> engine;

  private:
    std::filesystem::path _assets;
};

// A frame time whose instantaneous rate is exactly `fps` in floats (not every rate has one: no
// float frame time gives exactly 30 or 60).
inline float FrameTimeFor(float fps) {
    float dt = 1.f / fps;
    for (int i = 0; i < 64; ++i) dt = std::nextafter(dt, 0.f);
    for (int i = 0; i < 128; ++i, dt = std::nextafter(dt, 1.f))
        if (1.f / dt == fps) return dt;
    ADD_FAILURE() << "no frame time gives exactly " << fps;
    return 1.f / fps;
}

// The value text of an event.
inline std::string Field(const Event& e, const std::string& name) {
    for (const auto& [k, v] : e.GetStringFields())
        if (k == name) return v;
    ADD_FAILURE() << "no text field " << name;
    return {};
}

// Runs the store's routines on a plain component.
class LauncherComponent : public platform::Component, public CoroutineLauncher {
  public:
    platform::RoutineHandle StartCoroutineTask(platform::Routine routine) override {
        ++started;
        return StartRoutine(std::move(routine));
    }
    void StopCoroutineTask(platform::RoutineHandle handle) override {
        ++stopped;
        StopRoutine(handle);
    }
    int started = 0;
    int stopped = 0;
};

// A frame-rate source with a settable rate.
class FixedFps : public FpsManager {
  public:
    Subscription SubscribeFpsEvent(FpsListener) override { return 1; }
    void UnsubscribeFpsEvent(Subscription) override {}
    int32_t GetFps() const override { return fps; }
    int32_t fps = 60;
};

// Statistics kept in memory; counts the saves.
class MemoryStorage : public ProtoDataStorage {
  public:
    explicit MemoryStorage(StatisticsMap initial = {}) : map(std::move(initial)) {}
    StatisticsMap GetSavedDatas() const override { return map; }
    void SaveDatas(const StatisticsMap& m) override {
        map = m;
        ++saves;
    }
    StatisticsMap map;
    int saves = 0;
};

}  // namespace telemetry_test
