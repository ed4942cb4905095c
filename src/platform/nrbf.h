// MS-NRBF, the .NET binary serialisation format of object graphs: a reader that turns any stream
// into a graph of records, and a writer that emits records numbered the way the .NET serializer
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform::Nrbf {

enum class RecordType : uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
    MethodCall = 21,
    MethodReturn = 22,
};

enum class BinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
    None = 0,
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

enum class ArrayType : uint8_t {
    Single = 0,
    Jagged = 1,
    Rectangular = 2,
    SingleOffset = 3,
    JaggedOffset = 4,
    RectangularOffset = 5,
};

// A damaged or foreign stream. The message names what is wrong and ends with " at offset N".
class Error : public std::runtime_error {
  public:
    Error(std::string_view what, size_t offset);
    size_t offset() const { return _offset; }

  private:
    size_t _offset;
};

// The type of a member or of array elements as a record states it. `className` is set for
// SystemClass and Class, `libraryId` for Class, `primitive` for Primitive and PrimitiveArray.
struct TypeInfo {
    BinaryType type = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::None;
    std::string className;
    int32_t libraryId = 0;

    static TypeInfo Of(BinaryType type) {
        TypeInfo t;
        t.type = type;
        return t;
    }
    static TypeInfo Primitive(PrimitiveType primitive) {
        TypeInfo t = Of(BinaryType::Primitive);
        t.primitive = primitive;
        return t;
    }
    static TypeInfo SystemClass(std::string name) {
        TypeInfo t = Of(BinaryType::SystemClass);
        t.className = std::move(name);
        return t;
    }
    static TypeInfo Class(std::string name, int32_t libraryId) {
        TypeInfo t = Of(BinaryType::Class);
        t.className = std::move(name);
        t.libraryId = libraryId;
        return t;
    }

    friend bool operator==(const TypeInfo&, const TypeInfo&) = default;
};

// ---- values
// --------------------------------------------------------------------------------------

struct Null {
    friend bool operator==(Null, Null) { return true; }
};
// A link to an object of the graph (a string, class instance or array), by its stream id.
struct Reference {
    int32_t id = 0;
    friend bool operator==(Reference, Reference) = default;
};
struct Char {
    char32_t code = 0;
    friend bool operator==(Char, Char) = default;
};
// A .NET decimal: a 96-bit integer, a power-of-ten scale (0 to 28) and a sign. The stream writes
// it as text, which the reader parses.
struct Decimal {
    uint32_t low = 0, middle = 0, high = 0;
    uint8_t scale = 0;
    bool negative = false;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};
struct TimeSpan {
    int64_t ticks = 0;
    friend bool operator==(TimeSpan, TimeSpan) = default;
};
struct DateTime {
    uint64_t raw = 0;  // ticks in the low 62 bits, kind in the top two
    friend bool operator==(DateTime, DateTime) = default;
};

// One member or element: a primitive held in place, null, or a reference to an object.
using Value =
    std::variant<Null, Reference, bool, uint8_t, int8_t, int16_t, uint16_t, int32_t, uint32_t,
                 int64_t, uint64_t, float, double, Char, Decimal, TimeSpan, DateTime>;

// ---- objects of a read graph -----------------------------------------------------------------

// A class's layout, shared by every instance that the stream writes with ClassWithId.
struct ClassInfo {
    std::string name;
    int32_t libraryId = 0;  // 0 for system classes
    std::string libraryName;
    std::vector<std::string> memberNames;
    std::vector<TypeInfo> memberTypes;  // empty when the record carries no types
};

struct ClassObject {
    std::shared_ptr<const ClassInfo> info;
    std::vector<Value> values;  // one per member, in member order

    const std::string& Name() const { return info->name; }
    // The value of the member with that name, or nullptr when the class has no such member.
    const Value* Member(std::string_view name) const;
};

struct ArrayObject {
    ArrayType arrayType = ArrayType::Single;
    std::vector<int32_t> lengths;                 // one per rank
    std::vector<int32_t> lowerBounds;             // only for the offset array types
    std::shared_ptr<const TypeInfo> elementType;  // shared by arrays of the same element type
    std::vector<Value> elements;                  // row-major, null runs expanded
};

struct StringObject {
    std::string text;  // well-formed UTF-8: a stream holding ill-formed UTF-8 is refused
};

struct Object {
    int32_t id = 0;
    size_t offset = 0;  // where its record starts, for error messages
    std::variant<ClassObject, ArrayObject, StringObject> body;

    const ClassObject* AsClass() const { return std::get_if<ClassObject>(&body); }
    const ArrayObject* AsArray() const { return std::get_if<ArrayObject>(&body); }
    const StringObject* AsString() const { return std::get_if<StringObject>(&body); }
    // "class NAME", "array", "string": for messages about an unexpected object.
    std::string Describe() const;
};

// Everything a stream holds. Every reference in it resolves to an object of the graph.
class Graph {
  public:
    int32_t RootId() const { return _rootId; }
    const Object& Root() const { return *Find(_rootId); }
    const Object* Find(int32_t id) const;
    // The object a value refers to; nullptr for null and for primitives.
    const Object* Target(const Value& value) const;
    const std::vector<Object>& Objects() const { return _objects; }
    // Library names by id, as the stream's BinaryLibrary records give them.
    const std::unordered_map<int32_t, std::string>& Libraries() const { return _libraries; }

  private:
    friend class GraphBuilder;
    int32_t _rootId = 0;
    std::vector<Object> _objects;
    // Ids of .NET streams are small and dense: positions by id (plus one; 0 for none) for ids up
    // to a bound that the stream's size gives, a hash map for the others.
    std::vector<uint32_t> _positive, _negative;
    std::unordered_map<int32_t, size_t> _index;
    std::unordered_map<int32_t, std::string> _libraries;
};

// What a reader accepts, so that a small damaged stream cannot ask for a huge allocation.
struct Limits {
    size_t maxElements = size_t{1} << 20;  // array elements in the whole stream, nulls included
    size_t maxDepth = 256;                 // records nested inside member values
};

// Reads one whole stream: header, records, message end, nothing after. Throws Error.
Graph Read(std::span<const uint8_t> bytes, const Limits& limits = {});

// ---- writing ---------------------------------------------------------------------------------

// A class as the writer states it in its first record.
struct ClassLayout {
    std::string name;
    int32_t libraryId = 0;  // 0 writes a system class record
    std::vector<std::string> memberNames;
    std::vector<TypeInfo> memberTypes;
};

// Emits records in the order the caller gives them. Object ids follow the .NET serializer's
// numbering (one counter for objects, libraries and every lookup of an already numbered object;
// value types take the negated count), so that a caller who walks its graph breadth first as that
// serializer does produces the same bytes.
class Writer {
  public:
    explicit Writer(size_t reserve = 256);

    // The id of a newly met reference object.
    int32_t NextId() { return _nextId++; }
    // Meeting an object again: the .NET serializer still advances its counter.
    void CountLookup() { ++_nextId; }
    // The id of a value-type instance, written inline where it is met.
    int32_t NextValueTypeId() { return -(_nextId++); }

    void Header(int32_t rootId);
    // Writes a BinaryLibrary record the first time a name is met; returns the library's id.
    int32_t Library(std::string_view name);
    // The full record (with member types) the first time a layout is written under its name,
    // ClassWithId referring to that first record afterwards. Member values follow.
    void Class(int32_t objectId, const ClassLayout& layout);
    // A single-dimension BinaryArray record; `length` elements follow.
    void Array(int32_t objectId, int32_t length, const TypeInfo& elementType);
    // A BinaryObjectString record with a given id (a string root).
    void StringRecord(int32_t objectId, std::string_view text);
    // A string member or element: BinaryObjectString the first time a text is met, a reference to
    // it afterwards (strings are immutable, so equal texts may share one object).
    void String(std::string_view text);
    void Reference(int32_t id);
    void Null();
    // `count` null elements: ObjectNull, ObjectNullMultiple256 or ObjectNullMultiple.
    void Nulls(int32_t count);

    // Raw values of members typed Primitive.
    void Bool(bool v) { U8(v ? 1 : 0); }
    void Int32(int32_t v) { Raw(&v, 4); }
    void Int64(int64_t v) { Raw(&v, 8); }
    void Single(float v) { Raw(&v, 4); }
    void Double(double v) { Raw(&v, 8); }
    // A boxed primitive in a member typed Object (MemberPrimitiveTyped).
    void BoxedInt32(int32_t v);
    void BoxedSingle(float v);

    void MessageEnd();

    const std::vector<uint8_t>& Bytes() const { return _out; }
    std::vector<uint8_t> Take() { return std::move(_out); }

  private:
    struct Written {
        int32_t objectId;
        ClassLayout layout;
    };
    void U8(uint8_t v) { _out.push_back(v); }
    void Raw(const void* p, size_t n);
    void Text(std::string_view text);  // length-prefixed; ill-formed UTF-8 written as U+FFFD
    void Type(const TypeInfo& type);
    void TypeExtra(const TypeInfo& type);

    std::vector<uint8_t> _out;
    int32_t _nextId = 1;
    std::unordered_map<std::string, int32_t> _libraries;
    std::unordered_map<std::string, Written> _classes;  // by class name
    std::unordered_map<const ClassLayout*, const Written*> _byLayout;
    std::unordered_map<std::string, int32_t> _strings;
};

// ---- the .NET collections' serialised forms ---------------------------------------------------

// The type name with every library qualification removed, so that checks do not depend on which
// library wrote a stream: "List`1[[A.B, Lib, Version=1.0.0.0]]" gives "List`1[[A.B]]".
std::string TypeNameWithoutLibraries(std::string_view typeName);

// The first `_size` items of a serialised System.Collections.Generic.List`1 (its `_items` array
// holds spare capacity after them). Throws Error when the members are missing or inconsistent.
std::span<const Value> ListItems(const Graph& graph, const Object& list);

struct DictionaryEntry {
    const Value* key;
    const Value* value;
    const Object* pair;  // the KeyValuePair record, for messages
};
// The entries of a serialised System.Collections.Generic.Dictionary`2 in stored order (members
// HashSize and KeyValuePairs); none when HashSize is 0, as .NET reads it. Throws Error.
std::vector<DictionaryEntry> DictionaryEntries(const Graph& graph, const Object& dictionary);
// The same into `entries` (cleared first), for callers that read many dictionaries.
void DictionaryEntries(const Graph& graph, const Object& dictionary,
                       std::vector<DictionaryEntry>& entries);

// The prime bucket count that a .NET Dictionary copied from `count` entries has (0 when empty):
// the HashSize member of its serialised form.
int32_t DictionaryHashSize(size_t count);

// A stream whose root object is one string.
std::vector<uint8_t> WriteStringRoot(std::string_view text);

}  // namespace platform::Nrbf
