// The events file's stream: a List<Orn.GameEventProto.Event> in the .NET serializer's form, each
// event with its three dictionaries in the keyed form (Version, Comparer, HashSize, KeyValuePairs).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "telemetry/event.h"

namespace Orn::GameEventProto {

class EventListFormat {
  public:
    // The bytes a .NET BinaryFormatter writes for such a list built by adding `events` in order.
    static std::vector<uint8_t> Serialize(std::span<const Event> events);
    // The events of a stream whose root is such a list, whatever library names it records.
    // Throws platform::Nrbf::Error for a damaged stream or another root type.
    static std::vector<Event> Deserialize(std::span<const uint8_t> bytes);
};

}  // namespace Orn::GameEventProto
