// Statistics map streams in the reference runtime's exact form, and their files.
#include "telemetry/statistics_map_format.h"

#include <stdexcept>
#include <unordered_set>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/nrbf.h"
#include "telemetry/dotnet_names.h"

namespace Orn::GameEventProto {

namespace Nrbf = platform::Nrbf;
namespace Names = DotNetNames;

// Turns a statistics map into a .NET binary stream and back, and keeps that stream in a file. Save
// serialises the whole map before anything is written, and Load passes the file's bytes to
// Deserialize and falls back to an empty map when that throws. Both directions refuse a repeated
// key and keep the entries in their order.
std::vector<uint8_t> StatisticsMapFormat::Serialize(const StatisticsMap& map) {
    // The views point into the map's own strings, which outlive this set.
    std::unordered_set<std::string_view> keys;
    for (const auto& [key, value] : map)
        if (!keys.insert(key).second)
            throw std::invalid_argument("statistics key given twice: " + key);

    static const Nrbf::ClassLayout kDictionary = Names::DictionaryLayout("System.Object", true);
    static const Nrbf::ClassLayout kEmptyDictionary =
        Names::DictionaryLayout("System.Object", false);
    static const Nrbf::ClassLayout kComparer = Names::ComparerLayout();
    static const Nrbf::ClassLayout kPair =
        Names::KeyValuePairLayout("System.Object", Nrbf::TypeInfo::Of(Nrbf::BinaryType::Object));
    // Built from kPair's name, so it has to follow kPair.
    static const Nrbf::TypeInfo kPairElement = Nrbf::TypeInfo::SystemClass(kPair.name);

    Nrbf::Writer w(1024 + map.size() * 64);
    // An id is taken when an object is first referred to, and its record follows later under the
    // same id; the root's fields therefore point forward to the comparer and the array.
    const int32_t rootId = w.NextId();
    w.Header(rootId);
    const size_t count = map.size();
    w.Class(rootId, count > 0 ? kDictionary : kEmptyDictionary);
    w.Int32(static_cast<int32_t>(count));  // Version: one step per entry of the copy
    const int32_t comparerId = w.NextId();
    w.Reference(comparerId);
    w.Int32(Nrbf::DictionaryHashSize(count));
    // Stays 0 for an empty map, which has neither an array reference nor an array record and so
    // uses the other class layout.
    int32_t arrayId = 0;
    if (count > 0) {
        arrayId = w.NextId();
        w.Reference(arrayId);
    }
    w.Class(comparerId, kComparer);
    if (count > 0) {
        w.Array(arrayId, static_cast<int32_t>(count), kPairElement);
        for (const auto& [key, value] : map) {
            w.Class(w.NextValueTypeId(), kPair);
            w.String(key);
            if (const auto* i = std::get_if<int32_t>(&value)) {
                w.BoxedInt32(*i);
            } else {
                w.BoxedSingle(std::get<float>(value));
            }
        }
    }
    w.MessageEnd();
    return w.Take();
}

StatisticsMap StatisticsMapFormat::Deserialize(std::span<const uint8_t> bytes) {
    const Nrbf::Graph graph = Nrbf::Read(bytes);
    const Nrbf::Object& root = graph.Root();
    // Library names are stripped on both sides, so the root matches whichever libraries its type
    // name mentions.
    static const std::string kDictionary =
        Nrbf::TypeNameWithoutLibraries(Names::Dictionary("System.Object"));
    if (!root.AsClass() || Nrbf::TypeNameWithoutLibraries(root.AsClass()->Name()) != kDictionary)
        throw Nrbf::Error(
            "the root is " + root.Describe() + ", not a dictionary from String to Object,",
            root.offset);
    StatisticsMap map;
    std::unordered_set<std::string> keys;
    for (const auto& entry : Nrbf::DictionaryEntries(graph, root)) {
        // The key is looked up through the graph; a key that resolves to nothing is refused like
        // one that is not text.
        const Nrbf::Object* keyObject = graph.Target(*entry.key);
        if (!keyObject || !keyObject->AsString())
            throw Nrbf::Error("a statistics key is not a string", entry.pair->offset);
        const std::string& key = keyObject->AsString()->text;
        if (!keys.insert(key).second)
            throw Nrbf::Error("statistics key \"" + key + "\" appears twice", entry.pair->offset);
        if (const auto* i = std::get_if<int32_t>(entry.value)) {
            map.emplace_back(key, *i);
        } else if (const auto* f = std::get_if<float>(entry.value)) {
            map.emplace_back(key, *f);
        } else {
            throw Nrbf::Error(
                "the value of statistics key \"" + key + "\" is not a boxed Int32 or Single",
                entry.pair->offset);
        }
    }
    return map;
}

StatisticsMap StatisticsMapFormat::Load(const std::filesystem::path& file) {
    std::error_code ec;
    // With an error code this check does not throw; a failed check counts as no file and gives an
    // empty map without a warning.
    if (!std::filesystem::exists(file, ec)) return {};
    const auto bytes = platform::Files::ReadAll(file);
    try {
        // Thrown inside the try so that an unreadable file takes the same path as a malformed one.
        if (!bytes) throw std::runtime_error("the file cannot be read");
        return Deserialize(*bytes);
    } catch (const std::exception& e) {
        platform::Log::Warning("statistics file " + file.string() + " is unreadable (" + e.what() +
                               "); starting from empty statistics");
        // Moved away before returning, so the next Save does not overwrite the unreadable data.
        platform::Files::KeepAsideCorrupt(file);
        return {};
    }
}

bool StatisticsMapFormat::Save(const std::filesystem::path& file, const StatisticsMap& map) {
    // A repeated key throws std::invalid_argument here, before the file is touched, instead of
    // returning false.
    return platform::Files::WriteAtomic(file, Serialize(map));
}

}  // namespace Orn::GameEventProto
