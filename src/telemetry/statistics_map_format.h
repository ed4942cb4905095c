// The statistics file's stream ("/proto_info_storage.data"): a Dictionary<String, Object> of
// boxed Int32 or Single values in the .NET serializer's keyed form, with file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Orn::GameEventProto {

using StatisticsValue = std::variant<int32_t, float>;
// Entries in insertion order, each key once.
using StatisticsMap = std::vector<std::pair<std::string, StatisticsValue>>;

class StatisticsMapFormat {
  public:
    // The bytes a .NET BinaryFormatter writes for a copy of such a map. A key given twice is an
    // std::invalid_argument (the reference runtime would refuse the file).
    static std::vector<uint8_t> Serialize(const StatisticsMap& map);
    // The map of a stream whose root is such a dictionary. Throws platform::Nrbf::Error.
    static StatisticsMap Deserialize(std::span<const uint8_t> bytes);

    // The map stored in `file`: empty when there is none; empty, with a warning and the file kept
    // aside as NAME.corrupt, when it cannot be read.
    static StatisticsMap Load(const std::filesystem::path& file);
    // Replaces `file` atomically. False (with a warning) when it could not be written.
    static bool Save(const std::filesystem::path& file, const StatisticsMap& map);
};

}  // namespace Orn::GameEventProto
