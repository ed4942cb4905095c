// Writes the event list breadth first, in the order and numbering of the .NET serializer, so that
// the reference runtime reads our files; reads any stream of that shape.
#include "telemetry/event_list_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

#include "platform/nrbf.h"
#include "telemetry/dotnet_names.h"

namespace Orn::GameEventProto {

namespace Nrbf = platform::Nrbf;
namespace Names = DotNetNames;

namespace {

// The three maps of an event, in member order, by their value types.
enum MapKind { Strings = 0, Booleans = 1, Longs = 2 };
// Indexed by MapKind, like kMemberNames, the arrays in Layouts and the name checks in Deserialize.
// A new order must be made in all of them at once, or a map is written under another map's type.
constexpr std::array<std::string_view, 3> kValueTypes = {"System.String", "System.Boolean",
                                                         "System.Int64"};
// The member names as they stand in the stream. Serialize writes them in this order and
// Deserialize looks each one up by name.
constexpr std::array<std::string_view, 3> kMemberNames = {"_stringFields", "_booleanFields",
                                                          "_longFields"};

// The number of entries in one map of the event. The default branch serves Longs, so a kind
// outside the enum would be counted as longs too.
size_t MapSize(const Event& event, int kind) {
    switch (kind) {
        case Strings:
            return event.GetStringFields().size();
        case Booleans:
            return event.GetBooleanFields().size();
        default:
            return event.GetLongFields().size();
    }
}

// The class shapes one Serialize call needs, built after the writer has handed out the library id
// that the event class and the array element type carry. The initializer list leaves
// event.memberTypes empty, because those types are named after the dictionaries, which only the
// constructor body builds.
struct Layouts {
    explicit Layouts(int32_t library)
        : list{Names::EventList(),
               0,
               {"_items", "_size", "_version"},
               {Nrbf::TypeInfo::Class(std::string(Names::EventClass) + "[]", library),
                Nrbf::TypeInfo::Primitive(Nrbf::PrimitiveType::Int32),
                Nrbf::TypeInfo::Primitive(Nrbf::PrimitiveType::Int32)}},
          event{std::string(Names::EventClass),
                library,
                {std::string(kMemberNames[0]), std::string(kMemberNames[1]),
                 std::string(kMemberNames[2])},
                {}},
          eventElement(Nrbf::TypeInfo::Class(std::string(Names::EventClass), library)),
          comparer(Names::ComparerLayout()) {
        // In MapKind order, the type of the value half of a pair. Booleans and longs are
        // primitives stored in the pair itself.
        const std::array<Nrbf::TypeInfo, 3> valueMembers = {
            Nrbf::TypeInfo::Of(Nrbf::BinaryType::String),
            Nrbf::TypeInfo::Primitive(Nrbf::PrimitiveType::Boolean),
            Nrbf::TypeInfo::Primitive(Nrbf::PrimitiveType::Int64)};
        for (int k = 0; k < 3; ++k) {
            // Two shapes for each dictionary: the full one ends with the reference to the pair
            // array, the other leaves that member out and is used for a map with no entries.
            dictionary[k] = Names::DictionaryLayout(kValueTypes[k], true);
            emptyDictionary[k] = Names::DictionaryLayout(kValueTypes[k], false);
            // Needs dictionary[k] from the lines above. The push order must match the member names
            // given to the event layout.
            event.memberTypes.push_back(Nrbf::TypeInfo::SystemClass(dictionary[k].name));
            pair[k] = Names::KeyValuePairLayout(kValueTypes[k], valueMembers[k]);
            pairElement[k] = Nrbf::TypeInfo::SystemClass(pair[k].name);
        }
    }
    Nrbf::ClassLayout list, event;
    Nrbf::TypeInfo eventElement;
    Nrbf::ClassLayout comparer;
    std::array<Nrbf::ClassLayout, 3> dictionary, emptyDictionary, pair;
    std::array<Nrbf::TypeInfo, 3> pairElement;
};

// List<T>.Add grows the array from 4 by doubling.
int32_t ListCapacity(size_t count) {
    // No array growth has happened for an empty list, so its capacity is 0. Otherwise 3 events
    // give 4, 5 give 8 and 20 give 32.
    if (count == 0) return 0;
    // Above 2^30 the next power of two is 2^31, which an int32_t can't hold, so the count itself
    // is used, capped at INT32_MAX.
    if (count > (size_t{1} << 30)) return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
    return static_cast<int32_t>(std::max<size_t>(4, std::bit_ceil(count)));
}

// A rough size for the writer's constructor; no number in the stream comes from it. One event with
// a 4-byte name, a 6-byte text and one long field gives 4096 + 80 + 34 + 32 = 4242.
size_t EstimatedBytes(std::span<const Event> events) {
    size_t bytes = 4096;
    for (const Event& e : events) {
        bytes += 80;
        for (const auto& [k, v] : e.GetStringFields()) bytes += k.size() + v.size() + 24;
        bytes += e.GetBooleanFields().size() * 24 + e.GetLongFields().size() * 32;
    }
    return bytes;
}

// ---- reading helpers ---------------------------------------------------------------------------

// Whether a class's name is `expected` once library names are removed. Instances written with
// ClassWithId share their layout, so each layout is checked once.
class NameCheck {
  public:
    // `expected` must already be free of library names, since it is compared with a stripped name.
    explicit NameCheck(std::string expected) : _expected(std::move(expected)) {}
    bool operator()(const Nrbf::ClassObject& c) {
        // Compares layout addresses, which skips the string work for instances sharing a layout.
        // It holds only while the graph that owns the layouts lives, so a check must not be reused
        // for another graph. Only the last accepted layout is remembered.
        if (c.info.get() == _accepted) return true;
        if (Nrbf::TypeNameWithoutLibraries(c.Name()) != _expected) return false;
        _accepted = c.info.get();
        return true;
    }

  private:
    std::string _expected;
    const Nrbf::ClassInfo* _accepted = nullptr;
};

// Follows the value to its string object and fails on a null or on any other kind of object. The
// result refers to text inside the graph, so it must be copied if it is to outlive the graph.
// `where` gives the error its stream offset.
const std::string& RequireString(const Nrbf::Graph& graph, const Nrbf::Value& value,
                                 const Nrbf::Object& where, std::string_view what) {
    const Nrbf::Object* target = graph.Target(value);
    const Nrbf::StringObject* text = target ? target->AsString() : nullptr;
    if (!text) throw Nrbf::Error(std::string(what) + " is not a string", where.offset);
    return text->text;
}

}  // namespace

// Works level by level: list, item array, events, dictionaries, comparer, pair arrays. Each level
// takes the ids of the next one while writing references to them, so the order of the NextId calls
// decides the numbering and can't be changed without changing the bytes.
std::vector<uint8_t> EventListFormat::Serialize(std::span<const Event> events) {
    Nrbf::Writer w(EstimatedBytes(events));
    // Taken before anything else, because the header has to name the root object's id.
    const int32_t listId = w.NextId();
    w.Header(listId);
    const Layouts layouts(w.Library(Names::EventLibrary));

    // The list, then its array: the serializer numbers each object when it first meets it and
    // writes it when it leaves its queue.
    const size_t n = events.size();
    // The values that follow a class record must come in the order of its layout, here _items,
    // _size and _version.
    w.Class(listId, layouts.list);
    const int32_t itemsId = w.NextId();
    w.Reference(itemsId);
    w.Int32(static_cast<int32_t>(n));  // _size
    w.Int32(static_cast<int32_t>(n));  // _version: one per Add
    const int32_t capacity = ListCapacity(n);
    // The array is as long as the capacity, not the count: 5 events give a length of 8, with 5
    // references and then 3 nulls.
    w.Array(itemsId, capacity, layouts.eventElement);
    std::vector<int32_t> eventIds(n);
    for (auto& id : eventIds) {
        id = w.NextId();
        w.Reference(id);
    }
    w.Nulls(capacity - static_cast<int32_t>(n));

    // One flat index for all maps, i * 3 + k, taken apart below with / 3 and % 3. Index 8 is event
    // 2, kind 2 (Longs).
    std::vector<int32_t> mapIds(n * 3);
    for (size_t i = 0; i < n; ++i) {
        w.Class(eventIds[i], layouts.event);
        for (int k = 0; k < 3; ++k) {
            mapIds[i * 3 + k] = w.NextId();
            w.Reference(mapIds[i * 3 + k]);
        }
    }

    // Every dictionary shares the default string comparer, met first by the first dictionary.
    int32_t comparerId = 0;
    // Only maps with entries are listed. The map index leads back to the event and the kind once
    // the array's turn comes.
    std::vector<std::pair<int32_t, size_t>> pairArrays;  // array id, map index
    pairArrays.reserve(n * 3);
    for (size_t m = 0; m < n * 3; ++m) {
        const int kind = static_cast<int>(m % 3);
        const size_t count = MapSize(events[m / 3], kind);
        // The event's maps are copies of the builder's: one version step per entry, buckets sized
        // for the entries.
        w.Class(mapIds[m], count > 0 ? layouts.dictionary[kind] : layouts.emptyDictionary[kind]);
        w.Int32(static_cast<int32_t>(count));
        // 0 stands for "no id yet". The first dictionary takes the comparer's id between its own
        // version and hash size, and later ones refer to the same id.
        if (comparerId == 0) {
            comparerId = w.NextId();
        } else {
            w.CountLookup();
        }
        w.Reference(comparerId);
        w.Int32(Nrbf::DictionaryHashSize(count));
        // The layout for an empty map has no pair array member, so a reference written here for it
        // would not fit its class record.
        if (count > 0) {
            const int32_t arrayId = w.NextId();
            w.Reference(arrayId);
            pairArrays.emplace_back(arrayId, m);
        }
    }
    // Comes before the pair arrays because its id was taken before theirs. An empty event list has
    // no dictionaries and so writes no comparer.
    if (comparerId != 0) w.Class(comparerId, layouts.comparer);

    for (const auto& [arrayId, m] : pairArrays) {
        const Event& event = events[m / 3];
        const int kind = static_cast<int>(m % 3);
        const auto& pairLayout = layouts.pair[kind];
        // The length comes from the same container that the loop below walks, so it matches the
        // number of pairs written.
        w.Array(arrayId, static_cast<int32_t>(MapSize(event, kind)), layouts.pairElement[kind]);
        switch (kind) {
            case Strings:
                for (const auto& [name, value] : event.GetStringFields()) {
                    // A pair is a value type: its record stands directly in the array and takes
                    // its id from the separate NextValueTypeId sequence, leaving the NextId
                    // numbering alone.
                    w.Class(w.NextValueTypeId(), pairLayout);
                    w.String(name);
                    w.String(value);
                }
                break;
            case Booleans:
                for (const auto& [name, value] : event.GetBooleanFields()) {
                    w.Class(w.NextValueTypeId(), pairLayout);
                    w.String(name);
                    w.Bool(value);
                }
                break;
            default:
                for (const auto& [name, value] : event.GetLongFields()) {
                    w.Class(w.NextValueTypeId(), pairLayout);
                    w.String(name);
                    w.Int64(value);
                }
                break;
        }
    }
    w.MessageEnd();
    return w.Take();
}

// Parses the whole graph first, then turns it into events. The first mismatch throws, so a caller
// gets the full list or nothing.
std::vector<Event> EventListFormat::Deserialize(std::span<const uint8_t> bytes) {
    const Nrbf::Graph graph = Nrbf::Read(bytes);
    const Nrbf::Object& root = graph.Root();
    static const std::string kList = Nrbf::TypeNameWithoutLibraries(Names::EventList());
    if (!root.AsClass() || Nrbf::TypeNameWithoutLibraries(root.AsClass()->Name()) != kList)
        throw Nrbf::Error("the root is " + root.Describe() + ", not a list of " +
                              std::string(Names::EventClass) + ",",
                          root.offset);

    // Kept outside the loop so that a layout accepted for one event is recognised by address in
    // the next ones.
    std::array<NameCheck, 3> isDictionary = {
        NameCheck(Nrbf::TypeNameWithoutLibraries(Names::Dictionary(kValueTypes[0]))),
        NameCheck(Nrbf::TypeNameWithoutLibraries(Names::Dictionary(kValueTypes[1]))),
        NameCheck(Nrbf::TypeNameWithoutLibraries(Names::Dictionary(kValueTypes[2])))};

    // A view, not a copy, so `graph` has to stay alive through the loop.
    const std::span<const Nrbf::Value> items = Nrbf::ListItems(graph, root);
    std::vector<Nrbf::DictionaryEntry> entries;
    std::vector<Event> events;
    events.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // A null item has no target and is refused like an object of the wrong class. Its error
        // then carries the root's offset, as there is no object to point at.
        const Nrbf::Object* object = graph.Target(items[i]);
        const Nrbf::ClassObject* c = object ? object->AsClass() : nullptr;
        if (!c || c->Name() != Names::EventClass)
            throw Nrbf::Error("list item " + std::to_string(i) + " is not an " +
                                  std::string(Names::EventClass) + ",",
                              object ? object->offset : root.offset);
        Event::StringFields strings;
        Event::BooleanFields booleans;
        Event::LongFields longs;
        for (int kind = 0; kind < 3; ++kind) {
            // A missing member, a null reference and an object of another class all end in the
            // same error below.
            const Nrbf::Value* member = c->Member(kMemberNames[kind]);
            const Nrbf::Object* map = member ? graph.Target(*member) : nullptr;
            if (!map || !map->AsClass() || !isDictionary[kind](*map->AsClass()))
                throw Nrbf::Error("member " + std::string(kMemberNames[kind]) + " of event " +
                                      std::to_string(i) + " is not a dictionary of " +
                                      std::string(kValueTypes[kind]) + ",",
                                  object->offset);
            Nrbf::DictionaryEntries(graph, *map, entries);
            if (kind == Strings) strings.reserve(entries.size());
            if (kind == Booleans) booleans.reserve(entries.size());
            if (kind == Longs) longs.reserve(entries.size());
            for (const auto& entry : entries) {
                // A copy of the graph's text, so that it can be moved into the event.
                std::string name = RequireString(graph, *entry.key, *entry.pair, "a key");
                switch (kind) {
                    case Strings:
                        strings.emplace_back(
                            std::move(name),
                            RequireString(graph, *entry.value, *entry.pair, "a text value"));
                        break;
                    case Booleans: {
                        // The stored type must match exactly; a number is not converted to a
                        // boolean.
                        const bool* v = std::get_if<bool>(entry.value);
                        if (!v)
                            throw Nrbf::Error("a boolean value is not a Boolean",
                                              entry.pair->offset);
                        booleans.emplace_back(std::move(name), *v);
                        break;
                    }
                    default: {
                        // Here too nothing is converted: a 32-bit integer in the stream is refused
                        // rather than widened.
                        const int64_t* v = std::get_if<int64_t>(entry.value);
                        if (!v)
                            throw Nrbf::Error("an integer value is not an Int64",
                                              entry.pair->offset);
                        longs.emplace_back(std::move(name), *v);
                        break;
                    }
                }
            }
        }
        // Event's constructor reports bad fields as invalid_argument. It is turned into
        // Nrbf::Error with the event's index and offset, so that callers can treat it like other
        // damage to the stream.
        try {
            events.push_back(Event(std::move(strings), std::move(booleans), std::move(longs)));
        } catch (const std::invalid_argument& e) {
            throw Nrbf::Error("event " + std::to_string(i) + ": " + e.what() + ",", object->offset);
        }
    }
    return events;
}

}  // namespace Orn::GameEventProto
