// JSON text of a 500-event batch: the hand-written encoder against nlohmann-json building and
// dumping the same batch (target: ours at least 5 times faster).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "telemetry/event.h"

using Orn::GameEventProto::Event;

namespace {

// Events shaped like the sender's: the event's own JSON value, identification, flags and time.
std::vector<Event> Batch() {
    // Of the 500 events, the 167 whose index divides by 3 (0, 3, ... 498) are end_level and the
    // other 333 critical_framerate.
    std::vector<Event> events;
    for (int i = 0; i < 500; ++i) {
        events.push_back(
            Event::Builder(i % 3 ? "critical_framerate" : "end_level",
                           "{\"levelId\":" + std::to_string(i) + ",\"level_time\":12.5,\"fps\":24}")
                .Put("installation_id", "0f8fad5b-d9cb-469f-a165-70867728950e")
                .Put("vendor_id", "android-vendor-id")
                .Put("apps_flyer_id", "1700000000123-4567890")
                .Put("online", i % 2 == 0)
                .Put("local_ts_millis", int64_t{1700000000000} + i)
                .Put("played_games", i)
                .Build());
    }
    return events;
}

// Fields go in as strings, then booleans, then longs. An ordered_json keeps insertion order, so
// this order decides the text that BM_EventToJson500 compares with Event::ToJson.
nlohmann::ordered_json::string_t NlohmannText(const std::vector<Event>& events) {
    nlohmann::ordered_json batch;
    // The chained assignment yields the element inside batch, not a copy. The reference holds only
    // while no other key is added to batch, as an ordered_json may move its elements when it
    // grows.
    auto& list = batch["events"] = nlohmann::ordered_json::array();
    for (const Event& e : events) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& [name, value] : e.GetStringFields()) object[name] = value;
        for (const auto& [name, value] : e.GetBooleanFields()) object[name] = value;
        for (const auto& [name, value] : e.GetLongFields()) object[name] = value;
        list.push_back(std::move(object));
    }
    return batch.dump();
}

void BM_EventToJson500(benchmark::State& state) {
    const auto events = Batch();
    // Compared once, before the timed loop: a speed ratio means something only if both sides write
    // the same bytes.
    if (Event::ToJson(events) != NlohmannText(events)) throw std::logic_error("texts differ");
    size_t bytes = 0;
    for (auto _ : state) {
        // The string is made anew in each round, so its allocation and release are part of the
        // measured time.
        std::string text = Event::ToJson(events);
        bytes += text.size();
        // Without this the compiler could drop an encoding whose result nobody reads.
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EventToJson500)->Unit(benchmark::kMicrosecond);

void BM_NlohmannBuildAndDump500(benchmark::State& state) {
    const auto events = Batch();
    size_t bytes = 0;
    for (auto _ : state) {
        // Building the tree is timed together with the dump, since Event::ToJson starts from the
        // same plain events.
        auto text = NlohmannText(events);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NlohmannBuildAndDump500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
