// MS-NRBF events file: writing and reading 500 events, the offline queue's capacity (target:
// each at most 2 ms).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "telemetry/event.h"
#include "telemetry/event_list_format.h"

using Orn::GameEventProto::Event;
using Orn::GameEventProto::EventListFormat;

namespace {

// Builds a fixed list of events and times EventListFormat on it in both directions. The list, and
// for reading also the serialized stream, is prepared before the timed loop, so only the
// conversion is measured. Both benchmarks report their throughput in bytes of the serialized form.
std::vector<Event> Queue() {
    std::vector<Event> events;
    for (int i = 0; i < 500; ++i) {
        // The index goes into both levelId and the timestamp, so no two events are equal and a
        // swapped pair would fail the round-trip comparison.
        events.push_back(
            Event::Builder("critical_framerate",
                           "{\"levelId\":" + std::to_string(i) + ",\"level_time\":12.5,\"fps\":24}")
                .Put("installation_id", "0f8fad5b-d9cb-469f-a165-70867728950e")
                .Put("vendor_id", "android-vendor-id")
                .Put("online", false)
                .Put("local_ts_millis", int64_t{1700000000000} + i)
                .Build());
    }
    return events;
}

void BM_NrbfWrite500Events(benchmark::State& state) {
    const auto events = Queue();
    size_t bytes = 0;
    for (auto _ : state) {
        auto stream = EventListFormat::Serialize(events);
        // Already a total over the iterations, so it is passed on below without multiplying.
        bytes += stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NrbfWrite500Events)->Unit(benchmark::kMicrosecond);

void BM_NrbfRead500Events(benchmark::State& state) {
    const auto events = Queue();
    const auto stream = EventListFormat::Serialize(events);
    // Checked once, outside the timing: a mismatch throws before any reading is measured.
    if (EventListFormat::Deserialize(stream) != events) throw std::logic_error("round trip");
    for (auto _ : state) {
        auto read = EventListFormat::Deserialize(stream);
        benchmark::DoNotOptimize(read.data());
    }
    // Every iteration reads the same stream, so size times iterations is the total: 1,000 bytes
    // read 200 times counts as 200,000.
    state.SetBytesProcessed(static_cast<int64_t>(stream.size() * state.iterations()));
}
BENCHMARK(BM_NrbfRead500Events)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
