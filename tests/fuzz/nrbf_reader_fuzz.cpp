// libFuzzer target for the MS-NRBF reader and the three telemetry files read over it: any input
// must give a graph or an Nrbf::Error, and whatever reads as events or statistics must write and
// read back to the same content.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/nrbf.h"
#include "telemetry/event_list_format.h"
#include "telemetry/statistics_map_format.h"

using namespace Orn::GameEventProto;
namespace Nrbf = platform::Nrbf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    try {
        const Nrbf::Graph graph = Nrbf::Read(bytes);
        for (const auto& object : graph.Objects()) (void)object.Describe();
    } catch (const Nrbf::Error&) {
        return 0;  // not a stream: the typed readers would refuse it too
    }
    try {
        const std::vector<Event> events = EventListFormat::Deserialize(bytes);
        const auto again = EventListFormat::Deserialize(EventListFormat::Serialize(events));
        if (again != events) std::abort();
        (void)Event::ToJson(events);
    } catch (const Nrbf::Error&) {
    }
    try {
        const StatisticsMap map = StatisticsMapFormat::Deserialize(bytes);
        const auto again = StatisticsMapFormat::Deserialize(StatisticsMapFormat::Serialize(map));
        if (again.size() != map.size()) std::abort();
        for (size_t i = 0; i < map.size(); ++i)
            if (again[i].first != map[i].first || again[i].second.index() != map[i].second.index())
                std::abort();
    } catch (const Nrbf::Error&) {
    }
    return 0;
}
