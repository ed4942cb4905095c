// Helpers over graphs and streams: .NET dictionary sizes and type names, list items and
// dictionary entries, a stream holding one string.
#include "platform/nrbf.h"

#include <algorithm>

namespace platform::Nrbf {

// ---- helpers -----------------------------------------------------------------------------------

namespace {
// The start of the .NET HashHelpers prime table; beyond it the next suitable prime is computed.
constexpr int32_t kPrimes[] = {
    3,       7,       11,      17,      23,      29,      37,      47,      59,
    71,      89,      107,     131,     163,     197,     239,     293,     353,
    431,     521,     631,     761,     919,     1103,    1327,    1597,    1931,
    2333,    2801,    3371,    4049,    4861,    5839,    7013,    8419,    10103,
    12143,   14591,   17519,   21023,   25229,   30293,   36353,   43627,   52361,
    62851,   75431,   90523,   108631,  130363,  156437,  187751,  225307,  270371,
    324449,  389357,  467237,  560689,  672827,  807403,  968897,  1162687, 1395263,
    1674319, 2009191, 2411033, 2893249, 3471899, 4166287, 4999559, 5999471, 7199369};

// Trial division by odd divisors up to the square root. The 64-bit types keep d * d from
// overflowing for the candidates DictionaryHashSize passes, which lie below INT32_MAX.
bool IsPrime(int64_t n) {
    if (n < 2) return false;
    if (n % 2 == 0) return n == 2;
    for (int64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}
}  // namespace

int32_t DictionaryHashSize(size_t count) {
    if (count == 0) return 0;
    // The table is ascending, so the first prime not below count is the smallest one that fits: 4
    // gives 7, and 12 gives 17.
    for (int32_t p : kPrimes)
        if (static_cast<size_t>(p) >= count) return p;
    // Setting the low bit starts the search at an odd number, so steps of 2 skip the even ones. A
    // prime one above a multiple of 101 is passed over, as HashHelpers does, so the size matches
    // what .NET would choose.
    for (int64_t i = static_cast<int64_t>(count) | 1; i < INT32_MAX; i += 2)
        if (IsPrime(i) && (i - 1) % 101 != 0) return static_cast<int32_t>(i);
    return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
}

// Copies the name while tracking bracket depth: "List`1[[System.Int32, mscorlib]]" becomes
// "List`1[[System.Int32]]". A comma outside brackets, between arguments or inside an array rank
// such as "[,]" is copied.
std::string TypeNameWithoutLibraries(std::string_view typeName) {
    // A '[' right after '[' or ',' opens one generic argument: "TypeName, Library". Its ',' at its
    // own depth starts the library part, skipped up to the argument's closing ']'.
    std::string out;
    out.reserve(typeName.size());
    std::vector<bool> argument;  // per open bracket
    // Skipping starts only inside a bracket, so a real depth is at least 1 and 0 is free to mean
    // copying.
    size_t skipUntilDepth = 0;   // 0: copying
    for (char c : typeName) {
        if (skipUntilDepth > 0) {
            if (c == '[') {
                // Brackets inside the library part still count towards the depth, or their ']'
                // would be taken for the end of the argument.
                argument.push_back(false);
            } else if (c == ']') {
                // Compared before the pop, while the argument's own bracket is still on the stack.
                if (argument.size() == skipUntilDepth) {
                    skipUntilDepth = 0;
                    out.push_back(']');
                }
                if (!argument.empty()) argument.pop_back();
            }
            continue;
        }
        if (c == '[') {
            argument.push_back(!out.empty() && (out.back() == '[' || out.back() == ','));
        } else if (c == ']') {
            if (!argument.empty()) argument.pop_back();
        } else if (c == ',' && !argument.empty() && argument.back()) {
            skipUntilDepth = argument.size();
            continue;
        }
        out.push_back(c);
    }
    return out;
}

namespace {
// The result refers to a value inside c and lives no longer than it does; object serves only the
// error's text and offset.
const Value& RequireMember(const Object& object, const ClassObject& c, std::string_view name) {
    const Value* v = c.Member(name);
    if (!v) throw Error(object.Describe() + " has no member " + std::string(name), object.offset);
    return *v;
}

int32_t RequireInt32(const Object& object, const ClassObject& c, std::string_view name) {
    // Matches the exact variant alternative, so an Int16 or Int64 member is refused and not
    // converted.
    const auto* v = std::get_if<int32_t>(&RequireMember(object, c, name));
    if (!v)
        throw Error("member " + std::string(name) + " of " + object.Describe() + " is not an Int32",
                    object.offset);
    return *v;
}
}  // namespace

// Returns a view into the graph's own array, so the graph must outlive it. The backing array may
// have spare capacity: with _size 3 and four elements, only the first three are returned.
std::span<const Value> ListItems(const Graph& graph, const Object& list) {
    const ClassObject* c = list.AsClass();
    if (!c) throw Error(list.Describe() + " is not a list", list.offset);
    const int32_t size = RequireInt32(list, *c, "_size");
    const Object* items = graph.Target(RequireMember(list, *c, "_items"));
    const ArrayObject* array = items ? items->AsArray() : nullptr;
    if (!array || array->lengths.size() != 1)
        throw Error("member _items of " + list.Describe() + " is not an array", list.offset);
    // The sign is tested first, because a negative size cast to size_t would become a huge number.
    if (size < 0 || static_cast<size_t>(size) > array->elements.size())
        throw Error("list size " + std::to_string(size) + " does not fit its array of " +
                        std::to_string(array->elements.size()),
                    list.offset);
    return std::span<const Value>(array->elements).first(static_cast<size_t>(size));
}

std::vector<DictionaryEntry> DictionaryEntries(const Graph& graph, const Object& dictionary) {
    std::vector<DictionaryEntry> entries;
    DictionaryEntries(graph, dictionary, entries);
    return entries;
}

void DictionaryEntries(const Graph& graph, const Object& dictionary,
                       std::vector<DictionaryEntry>& entries) {
    // Clearing first lets a caller reuse one vector for many dictionaries. If a later entry
    // throws, the vector keeps the pairs accepted before it.
    entries.clear();
    const ClassObject* c = dictionary.AsClass();
    if (!c) throw Error(dictionary.Describe() + " is not a dictionary", dictionary.offset);
    const int32_t hashSize = RequireInt32(dictionary, *c, "HashSize");
    if (hashSize < 0)
        throw Error("negative HashSize " + std::to_string(hashSize), dictionary.offset);
    // A dictionary with HashSize 0 counts as empty, so this returns before KeyValuePairs is
    // required.
    if (hashSize == 0) return;
    const Value* pairs = c->Member("KeyValuePairs");
    const Object* target = pairs ? graph.Target(*pairs) : nullptr;
    const ArrayObject* array = target ? target->AsArray() : nullptr;
    if (!array || array->lengths.size() != 1)
        throw Error(dictionary.Describe() + " has no KeyValuePairs array", dictionary.offset);
    entries.reserve(array->elements.size());
    for (const Value& element : array->elements) {
        const Object* pair = graph.Target(element);
        const ClassObject* kv = pair ? pair->AsClass() : nullptr;
        if (!kv)
            throw Error("an entry of " + dictionary.Describe() + " is not a key-value pair",
                        target->offset);
        const Value* key = kv->Member("key");
        const Value* value = kv->Member("value");
        if (!key || !value)
            throw Error(pair->Describe() + " lacks a key or a value member", pair->offset);
        if (std::holds_alternative<Null>(*key))
            throw Error("a null key in " + dictionary.Describe(), pair->offset);
        // The pointers lead into the graph, so they are valid only while its objects stay in
        // place.
        entries.push_back(DictionaryEntry{key, value, pair});
    }
}

std::vector<uint8_t> WriteStringRoot(std::string_view text) {
    Writer w(text.size() + 32);
    // One id goes into both the header and the string record, which makes the string the root that
    // a reader looks up.
    const int32_t id = w.NextId();
    w.Header(id);
    w.StringRecord(id, text);
    w.MessageEnd();
    return w.Take();
}

}  // namespace platform::Nrbf
