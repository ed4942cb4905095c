// The sender's main-thread costs: intake of 1,000 events (enrich, interceptors, build, queue and
// the send-job restart); the frame in which a send job takes 500 stored events, writes the events
// file with the batch marked in flight, encodes the batch and hands it to the HTTP client; and a
// frame in which a burst of offline events is stored.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "telemetry/game_event_sender.h"
#include "telemetry/game_event_storage.h"
#include "telemetry/telemetry_overrides.h"

namespace {

namespace fs = std::filesystem;
using namespace Orn::GameEventProto;

// A data folder and a settings asset of the benchmark's own; `root` decides the disk the events
// file lives on.
struct Environment {
    explicit Environment(const fs::path& root)
        : dir(root / ("twinblade-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir / "assets" / "resources");
        nlohmann::ordered_json j;
        j["AppsFlyerConfig"] = {{"AppsFlyerDevKey", "BenchOnlyAttributionKe"}, {"AppleAppId", ""}};
        // Nothing listens there: the transfer fails later, outside the measured frame.
        j["EndPointUrlForProduction"] = "http://127.0.0.1:9/ev";
        j["EndPointUrlForDevelopment"] = "http://127.0.0.1:9/ev";
        j["PrototypeKey"] = "";
        j["AndroidXAppKey"] = std::string(64, 'k');
        j["iOSXAppKey"] = std::string(64, 'i');
        std::ofstream(dir / "assets" / "resources" / "OrnEventSettingsPrototype.json") << j.dump();
        platform::Resources::SetRoot(dir / "assets");
        platform::Files::SetPersistentDataPath(dir / "data");
        platform::Log::SetConsoleEnabled(false);
    }
    ~Environment() {
        platform::Resources::SetRoot({});
        platform::Files::SetPersistentDataPath({});
        fs::remove_all(dir);
    }
    fs::path dir;
};

// A running engine with an online sender.
struct World {
    World() {
        engine.Service<platform::Reachability>().SetMode(platform::Reachability::Mode::Online);
        sender = &engine.CreateGameObject("Telemetry").AddComponent<GameEventSender>();
        engine.Step();  // the advertising id arrives
    }
    platform::Engine engine;
    GameEventSender* sender;
};

const std::string kValue =
    R"({"levelId":3,"level_score":120,"level_obstacle":0,"level_bonus":0,"total_soft_currency":0,)"
    R"("fps":60,"total_app_time":95.5,"level_time":41.25})";

void BM_IntakeOf1000Events(benchmark::State& state) {
    Environment env(fs::temp_directory_path());
    auto world = std::make_unique<World>();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) world->sender->SendEvent("level_score_change", kValue);
        state.PauseTiming();
        // A fresh sender each round, so the pending list does not grow without end.
        world.reset();
        world = std::make_unique<World>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["us_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1000.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_IntakeOf1000Events)->Unit(benchmark::kMicrosecond);

// The frame of the send job with 500 stored events. Arg 0: data folder on the system disk (the
// events file is fsynced there); arg 1: on tmpfs, the job's CPU work alone.
void BM_SendJobWith500StoredEvents(benchmark::State& state) {
    Environment env(state.range(0) ? fs::path("/dev/shm") : fs::temp_directory_path());
    std::vector<Event> stored;
    for (int i = 0; i < 500; ++i)
        stored.push_back(Event::Builder("level_score_change", kValue)
                             .Put("installation_id", "0f8fad5b-d9cb-469f-a165-70867728950e")
                             .Put("vendor_id", "android-vendor-id")
                             .Put("apps_flyer_id", "1700000000000-1234567890123456789")
                             .Put("online", false)
                             .Put("local_ts_millis", int64_t{1700000000000} + i)
                             .Build());
    for (auto _ : state) {
        state.PauseTiming();
        GameEventStorage().SaveEvents(stored);
        auto world = std::make_unique<World>();
        // Up to the frame before the job runs: it was last scheduled by the advertising id, at
        // the frame the world's constructor stepped.
        const float due = world->engine.clock().time + GameEventSender::SendJobDebounceTime;
        while (world->engine.clock().time + 1.f / 60.f < due - 1e-4f) world->engine.Step();
        if (world->sender->PersistedEvents().size() != 500) state.SkipWithError("not 500 stored");
        state.ResumeTiming();
        while (world->sender->EventsInFlight() == 0) world->engine.Step();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SendJobWith500StoredEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One frame in which a burst of offline events arrives while 500 events are stored: each one
// pushes the oldest out. Args: events in the burst; data folder on the system disk (0, the file
// is fsynced there) or on tmpfs (1).
void BM_OfflineBurstInOneFrameWith500Stored(benchmark::State& state) {
    Environment env(state.range(1) ? fs::path("/dev/shm") : fs::temp_directory_path());
    std::vector<Event> stored;
    for (int i = 0; i < 500; ++i)
        stored.push_back(Event::Builder("level_score_change", kValue)
                             .Put("installation_id", "0f8fad5b-d9cb-469f-a165-70867728950e")
                             .Put("vendor_id", "android-vendor-id")
                             .Put("apps_flyer_id", "1700000000000-1234567890123456789")
                             .Put("online", false)
                             .Put("local_ts_millis", int64_t{1700000000000} + i)
                             .Build());
    GameEventStorage().SaveEvents(stored);
    platform::Engine engine;
    engine.Service<platform::Reachability>().SetMode(platform::Reachability::Mode::Offline);
    GameEventSender& sender = engine.CreateGameObject("Telemetry").AddComponent<GameEventSender>();
    engine.Step();
    if (sender.PersistedEvents().size() != 500) state.SkipWithError("not 500 stored");
    const int burst = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) sender.SendEvent("level_score_change", kValue);
        engine.Step();
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_OfflineBurstInOneFrameWith500Stored)
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({1, 1})
    ->Args({20, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
