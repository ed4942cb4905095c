// MS-NRBF reading without trusting the stream (explicit stack, bounded allocation, every id
// checked), and lookups in the graph it reads.
#include "platform/nrbf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/utf8.h"

// Turns a byte stream into a Graph of numbered objects and answers lookups by id and by member
// name. Read hands the bytes to a GraphBuilder, which checks the header and then takes records one
// at a time through a Cursor. A record that defines an object adds it to the graph's table and, if
// it has members or elements, opens a frame; later steps fill the innermost frame until it is
// complete. Values point to other objects by id, and those ids are checked once the stream has
// ended. Numbers are copied from the stream as they stand, hence this condition.
static_assert(std::endian::native == std::endian::little,
              "the stream's integers are little-endian");

namespace platform::Nrbf {

// The offset is appended to the text, which is why some messages end in a comma: "..., which the
// stream does not hold, at offset 40".
Error::Error(std::string_view what, size_t offset)
    : std::runtime_error(std::string(what) + " at offset " + std::to_string(offset)),
      _offset(offset) {}

// Names and values are parallel lists. The loop stops at the shorter one, so a name whose value
// has not been read counts as absent; with duplicate names the first wins.
const Value* ClassObject::Member(std::string_view name) const {
    const auto& names = info->memberNames;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == name) return &values[i];
    return nullptr;
}

std::string Object::Describe() const {
    if (const auto* c = AsClass()) return "class " + c->Name();
    if (AsArray()) return "array";
    return "string";
}

// Ids of small magnitude are looked up in two arrays, one per sign, and the rest in a hash map. A
// slot holds the object's index plus 1, so 0 means empty: if the third object has id 7,
// _positive[7] is 3 and the result is _objects[2].
const Object* Graph::Find(int32_t id) const {
    // An empty slot settles the matter without a look in the map, because NewObject puts an id in
    // the map only when it lies beyond the largest size the arrays may reach.
    if (id > 0 && static_cast<size_t>(id) < _positive.size())
        return _positive[static_cast<size_t>(id)]
                   ? &_objects[_positive[static_cast<size_t>(id)] - 1]
                   : nullptr;
    // INT32_MIN has no positive counterpart in 32 bits, so it must not be negated here and goes to
    // the map.
    if (id < 0 && id != INT32_MIN && static_cast<size_t>(-id) < _negative.size())
        return _negative[static_cast<size_t>(-id)]
                   ? &_objects[_negative[static_cast<size_t>(-id)] - 1]
                   : nullptr;
    // Id 0 also ends up here and finds nothing, since NewObject refuses to register it.
    auto it = _index.find(id);
    return it == _index.end() ? nullptr : &_objects[it->second];
}

// Null, primitives and unknown ids all give nullptr, so a caller needs one check before using the
// target.
const Object* Graph::Target(const Value& value) const {
    if (const auto* ref = std::get_if<Reference>(&value)) return Find(ref->id);
    return nullptr;
}

// ---- reading -----------------------------------------------------------------------------------

namespace {

// Takes the raw byte because error messages also have to name bytes that are no record type; those
// match no case and come out as "type 99".
std::string RecordName(uint8_t type) {
    switch (static_cast<RecordType>(type)) {
        case RecordType::SerializedStreamHeader:
            return "SerializedStreamHeader";
        case RecordType::ClassWithId:
            return "ClassWithId";
        case RecordType::SystemClassWithMembers:
            return "SystemClassWithMembers";
        case RecordType::ClassWithMembers:
            return "ClassWithMembers";
        case RecordType::SystemClassWithMembersAndTypes:
            return "SystemClassWithMembersAndTypes";
        case RecordType::ClassWithMembersAndTypes:
            return "ClassWithMembersAndTypes";
        case RecordType::BinaryObjectString:
            return "BinaryObjectString";
        case RecordType::BinaryArray:
            return "BinaryArray";
        case RecordType::MemberPrimitiveTyped:
            return "MemberPrimitiveTyped";
        case RecordType::MemberReference:
            return "MemberReference";
        case RecordType::ObjectNull:
            return "ObjectNull";
        case RecordType::MessageEnd:
            return "MessageEnd";
        case RecordType::BinaryLibrary:
            return "BinaryLibrary";
        case RecordType::ObjectNullMultiple256:
            return "ObjectNullMultiple256";
        case RecordType::ObjectNullMultiple:
            return "ObjectNullMultiple";
        case RecordType::ArraySinglePrimitive:
            return "ArraySinglePrimitive";
        case RecordType::ArraySingleObject:
            return "ArraySingleObject";
        case RecordType::ArraySingleString:
            return "ArraySingleString";
        case RecordType::MethodCall:
            return "MethodCall";
        case RecordType::MethodReturn:
            return "MethodReturn";
    }
    return "type " + std::to_string(type);
}

// Refuses 0, 4 and anything above 16. ReadPrimitiveType calls this before casting, so a stray byte
// does not become an enum value.
bool ValidPrimitive(uint8_t t) {
    return t >= 1 && t <= 16 && t != 4;
}

// A bounds-checked position in a buffer it does not own. _pos must not exceed _n, or remaining()
// would wrap round to a huge value and the checks in Need would pass.
class Cursor {
  public:
    explicit Cursor(std::span<const uint8_t> bytes) : _p(bytes.data()), _n(bytes.size()) {}

    size_t pos() const { return _pos; }
    // Unchecked: pass only a position obtained earlier from pos().
    void Rewind(size_t pos) { _pos = pos; }
    size_t remaining() const { return _n - _pos; }

    void Need(size_t count, std::string_view what) const {
        // Compares with the bytes left instead of adding count to _pos, a sum that could overflow
        // for a large count.
        if (count > remaining()) throw Error("the stream ends inside " + std::string(what), _pos);
    }
    uint8_t U8(std::string_view what) {
        Need(1, what);
        return _p[_pos++];
    }
    template <class T>
    T Get(std::string_view what) {
        Need(sizeof(T), what);
        T v;
        // The stream does not align its numbers, so the bytes are copied and not read through a
        // cast pointer.
        std::memcpy(&v, _p + _pos, sizeof(T));
        _pos += sizeof(T);
        return v;
    }
    int32_t I32(std::string_view what) { return Get<int32_t>(what); }
    // Returns a pointer into the stream's buffer, not a copy, and moves past the bytes.
    const uint8_t* Take(size_t count, std::string_view what) {
        Need(count, what);
        const uint8_t* at = _p + _pos;
        _pos += count;
        return at;
    }

    // LengthPrefixedString: a 7-bit variable-length byte count (at most 2^31 - 1), then UTF-8.
    // Ill-formed UTF-8 marks a damaged stream (a flipped bit, most likely): the reference reader
    // refuses it too, and reading it as U+FFFD would change the text silently.
    std::string Text(std::string_view what) {
        // Remembered before reading, so an error points to the length prefix where the string
        // begins.
        const size_t start = _pos;
        const std::string_view raw = RawText(what);
        if (!Utf8::IsValid(raw)) throw Error("invalid UTF-8 in " + std::string(what), start);
        return std::string(raw);
    }

    // The bytes of a LengthPrefixedString, unchecked.
    std::string_view RawText(std::string_view what) {
        const size_t start = _pos;
        uint32_t length = 0;
        // Each byte adds seven bits, lowest first, and its top bit says that another follows. The
        // bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
        for (int i = 0;; ++i) {
            const uint8_t b = U8(what);
            // Four bytes supply 28 bits, so the fifth may add only three more. The limit also
            // rules out its continuation bit, which ends the loop here at the latest.
            if (i == 4 && b > 0x07)
                throw Error("the length of " + std::string(what) + " is out of range", start);
            length |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) break;
        }
        if (length > remaining())
            throw Error("the length " + std::to_string(length) + " of " + std::string(what) +
                            " runs past the end of the stream",
                        start);
        const auto* bytes = reinterpret_cast<const char*>(Take(length, what));
        return std::string_view(bytes, length);
    }

  private:
    const uint8_t* _p;
    size_t _n;
    size_t _pos = 0;
};

}  // namespace

// Builds a Graph from the records of a stream. Nested records are handled with an explicit stack
// of open objects, so a deep stream cannot exhaust the call stack.
class GraphBuilder {
  public:
    // The dense limit grows with the input: a stream of 4000 bytes allows slots for ids up to
    // 1063, and larger ids go to the hash map.
    GraphBuilder(std::span<const uint8_t> bytes, const Limits& limits)
        : _in(bytes), _limits(limits), _denseLimit(bytes.size() / 4 + 64) {
        // Only a first guess at the object count, capped at 65536 entries so that a large input
        // does not reserve a large table up front.
        _g._objects.reserve(std::min<size_t>(bytes.size() / 24 + 1, size_t{1} << 16));
    }

    // Usable once per builder, because the finished graph is moved out. With no open frame the
    // next record is a top-level one; otherwise Step advances the innermost object.
    Graph Build() {
        ReadHeader();
        for (;;) {
            if (_stack.empty()) {
                const size_t at = _in.pos();
                const uint8_t type = _in.U8("a record type");
                // MessageEnd ends the loop only when no object is open. Inside an object Step
                // rejects it, so a stream cannot finish with members missing.
                if (type == static_cast<uint8_t>(RecordType::MessageEnd)) break;
                if (type == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
                    ReadLibrary(at);
                    continue;
                }
                if (!ReadObjectRecord(type, at))
                    throw Error("record " + RecordName(type) + " cannot stand at the top level",
                                at);
                continue;
            }
            Step();
        }
        if (_in.remaining() > 0)
            throw Error("unexpected data after the end of the stream", _in.pos());
        // References may point forwards to objects defined later, so they can be resolved only
        // now, when the table is complete. The stored offset leads the error back to the record
        // that held the reference.
        for (const auto& [id, at] : _references)
            if (!_g.Find(id))
                throw Error("reference to object id " + std::to_string(id) +
                                ", which the stream does not hold,",
                            at);
        // The root id follows the header's one-byte record type, hence offset 1 in the error.
        if (!_g.Find(_g._rootId))
            throw Error(
                "the root object id " + std::to_string(_g._rootId) + " is not in the stream;", 1);
        return std::move(_g);
    }

  private:
    // State of one partly read object. object is an index into the graph's table and not a
    // pointer, because the table may move as it grows; next counts the slots already filled out of
    // count.
    struct Frame {
        size_t object;
        size_t next;
        size_t count;
        bool isArray;
    };

    // Consumes 17 bytes in fixed order: the record type, then four 32-bit numbers. A wrong first
    // byte is reported before anything else is read.
    void ReadHeader() {
        const uint8_t type = _in.U8("the serialisation header");
        if (type != static_cast<uint8_t>(RecordType::SerializedStreamHeader))
            throw Error("not an MS-NRBF stream: no serialisation header", 0);
        _g._rootId = _in.I32("the serialisation header");
        _in.I32("the serialisation header");  // header id, unused outside remoting
        const size_t versionAt = _in.pos();
        const int32_t major = _in.I32("the serialisation header");
        const int32_t minor = _in.I32("the serialisation header");
        if (major != 1 || minor != 0)
            throw Error(
                "unsupported format version " + std::to_string(major) + "." + std::to_string(minor),
                versionAt);
    }

    // Libraries must be registered before a class or type names them, since those lookups happen
    // while reading and not at the end.
    void ReadLibrary(size_t at) {
        const int32_t id = _in.I32("a library id");
        std::string name = _in.Text("a library name");
        if (id == 0) throw Error("library id 0", at);
        // emplace leaves an existing entry alone and reports false, so a second definition is an
        // error and does not replace the first.
        if (!_g._libraries.emplace(id, std::move(name)).second)
            throw Error("library id " + std::to_string(id) + " defined twice", at);
    }

    PrimitiveType ReadPrimitiveType(std::string_view what) {
        const size_t at = _in.pos();
        const uint8_t t = _in.U8(what);
        if (!ValidPrimitive(t)) throw Error("invalid primitive type " + std::to_string(t), at);
        return static_cast<PrimitiveType>(t);
    }

    BinaryType ReadBinaryType() {
        const size_t at = _in.pos();
        const uint8_t t = _in.U8("a member type");
        // The byte is unsigned and the accepted values run from 0 to PrimitiveArray, so an upper
        // bound is enough.
        if (t > static_cast<uint8_t>(BinaryType::PrimitiveArray))
            throw Error("invalid member type " + std::to_string(t), at);
        return static_cast<BinaryType>(t);
    }

    // The element type of an array record. Streams repeat a few element types many times
    // (every dictionary's pair array), so each distinct one is kept once.
    std::shared_ptr<const TypeInfo> ReadElementType() {
        const BinaryType binary = ReadBinaryType();
        const size_t at = _in.pos();
        TypeInfo type = TypeInfo::Of(binary);
        std::string_view name;
        if (binary == BinaryType::SystemClass || binary == BinaryType::Class) {
            // The unchecked view lets a known name be compared without building a string. A match
            // needs no further checks, because the cached entry passed the UTF-8 and library
            // checks when it was first read.
            name = _in.RawText("a class name");
            if (binary == BinaryType::Class) type.libraryId = _in.I32("a library id");
            for (const auto& known : _elementTypes)
                if (known->type == binary && known->libraryId == type.libraryId &&
                    known->className == name)
                    return known;
            // Not met before: read it again the checked way.
            _in.Rewind(at);
        }
        ReadTypeExtra(type);
        auto shared = std::make_shared<const TypeInfo>(std::move(type));
        // The cap keeps the linear search short. Types beyond the sixteenth still work but get an
        // object of their own each time.
        if (_elementTypes.size() < 16) _elementTypes.push_back(shared);
        return shared;
    }

    // Reads what follows a type byte: a primitive code, a class name, or a class name and library
    // id. Other types carry nothing more, and reading a byte for them would shift the rest of the
    // stream.
    void ReadTypeExtra(TypeInfo& type) {
        switch (type.type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                type.primitive = ReadPrimitiveType("a primitive type");
                break;
            case BinaryType::SystemClass:
                type.className = _in.Text("a class name");
                break;
            case BinaryType::Class: {
                type.className = _in.Text("a class name");
                const size_t at = _in.pos();
                type.libraryId = _in.I32("a library id");
                if (!_g._libraries.contains(type.libraryId))
                    throw Error("type " + type.className + " names library id " +
                                    std::to_string(type.libraryId) +
                                    ", which no earlier record defines,",
                                at);
                break;
            }
            default:
                break;
        }
    }

    // Reads the description at the front of a class record; the flags say which optional parts the
    // record type has. Without types memberTypes stays empty, which tells Step to rely on the
    // record before each value.
    std::shared_ptr<ClassInfo> ReadClassInfo(bool withTypes, bool withLibrary, int32_t& id) {
        auto info = std::make_shared<ClassInfo>();
        id = _in.I32("an object id");
        info->name = _in.Text("a class name");
        const size_t countAt = _in.pos();
        const int32_t count = _in.I32("a member count");
        if (count < 0) throw Error("negative member count " + std::to_string(count), countAt);
        // Each member takes at least one byte (its name's length), so a count beyond the bytes
        // left is damage, found before anything is allocated for it.
        if (static_cast<size_t>(count) > _in.remaining())
            throw Error("member count " + std::to_string(count) + " exceeds the stream", countAt);
        info->memberNames.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) info->memberNames.push_back(_in.Text("a member name"));
        if (withTypes) {
            info->memberTypes.resize(static_cast<size_t>(count));
            // Two passes, because the stream holds the type bytes of all members first and their
            // details afterwards. For an Int32 and a String member that is Primitive, String, then
            // the code for Int32.
            for (auto& t : info->memberTypes) t.type = ReadBinaryType();
            for (auto& t : info->memberTypes) ReadTypeExtra(t);
        }
        if (withLibrary) {
            const size_t at = _in.pos();
            info->libraryId = _in.I32("a library id");
            auto it = _g._libraries.find(info->libraryId);
            if (it == _g._libraries.end())
                throw Error("class " + info->name + " names library id " +
                                std::to_string(info->libraryId) +
                                ", which no earlier record defines,",
                            at);
            info->libraryName = it->second;
        }
        return info;
    }

    // Registers an id and appends the object, returning its index. Appending may move the table,
    // so references to earlier objects must not be used across this call.
    size_t NewObject(int32_t id, size_t at, decltype(Object::body) body) {
        if (id == 0) throw Error("object id 0", at);
        const size_t index = _g._objects.size();
        // Dense slots for ids no larger than a bound proportional to the stream, so a damaged id
        // cannot make the table large; the hash map takes the rest.
        const size_t magnitude =
            id > 0 ? static_cast<size_t>(id) : static_cast<size_t>(-static_cast<int64_t>(id));
        auto& dense = id > 0 ? _g._positive : _g._negative;
        bool fresh;
        if (magnitude < _denseLimit) {
            // Grows at least to the id and otherwise doubles, within the limit: a table of 8 slots
            // meeting id 9 grows to 16.
            if (magnitude >= dense.size())
                dense.resize(std::min(_denseLimit, std::max(magnitude + 1, dense.size() * 2)), 0);
            fresh = dense[magnitude] == 0;
            // The index is stored before the object is appended; it is the position push_back is
            // about to fill.
            if (fresh) dense[magnitude] = static_cast<uint32_t>(index + 1);
        } else {
            fresh = _g._index.emplace(id, index).second;
        }
        // Checked before the append, so a duplicate id does not add an object or replace the first
        // one.
        if (!fresh) throw Error("object id " + std::to_string(id) + " defined twice", at);
        _g._objects.push_back(Object{id, at, std::move(body)});
        return index;
    }

    // Pushes a frame whose slots Step will fill. An object without members or elements is complete
    // already and gets no frame, so it does not count towards the depth limit.
    void Open(size_t object, size_t count, bool isArray, size_t at) {
        if (count == 0) return;
        if (_stack.size() >= _limits.maxDepth)
            throw Error("records nested deeper than " + std::to_string(_limits.maxDepth), at);
        _stack.push_back(Frame{object, 0, count, isArray});
    }

    // Applies the element limit across the whole stream, not per array: with a limit of 1000 and
    // 900 used, an array of 200 is refused because only 100 are left.
    size_t NewArray(int32_t id, size_t at, ArrayObject array, size_t total) {
        // The subtraction cannot wrap, since this same check keeps _elements at or below the
        // limit.
        if (total > _limits.maxElements - _elements)
            throw Error("an array of " + std::to_string(total) +
                            " elements is more than this reader accepts",
                        at);
        _elements += total;
        // A run of nulls can fill many elements from a few bytes, so a total above the bytes left
        // is legal. Only the reservation is capped; the vector grows later if the elements do
        // arrive.
        array.elements.reserve(std::min(total, _in.remaining()));
        const size_t index = NewObject(id, at, std::move(array));
        Open(index, total, true, at);
        return index;
    }

    // Field order matters: id, array type, rank, lengths, lower bounds if the type has them, then
    // element type. The elements follow and are left to Step.
    size_t ReadBinaryArray(size_t at) {
        ArrayObject array;
        const int32_t id = _in.I32("an object id");
        const size_t typeAt = _in.pos();
        const uint8_t arrayType = _in.U8("an array type");
        if (arrayType > static_cast<uint8_t>(ArrayType::RectangularOffset))
            throw Error("invalid array type " + std::to_string(arrayType), typeAt);
        array.arrayType = static_cast<ArrayType>(arrayType);
        const size_t rankAt = _in.pos();
        const int32_t rank = _in.I32("an array rank");
        const bool single =
            array.arrayType == ArrayType::Single || array.arrayType == ArrayType::SingleOffset;
        // The two single kinds have exactly one dimension; the other kinds may have up to 32.
        if (rank < 1 || rank > 32 || (single && rank != 1))
            throw Error("invalid array rank " + std::to_string(rank), rankAt);
        // Elements are kept in one flat list, so the total is the product of the lengths: 3 by 4
        // gives 12.
        size_t total = 1;
        for (int32_t i = 0; i < rank; ++i) {
            const size_t lengthAt = _in.pos();
            const int32_t length = _in.I32("an array length");
            if (length < 0)
                throw Error("negative array length " + std::to_string(length), lengthAt);
            array.lengths.push_back(length);
            // Saturate: the limit check below refuses anything this large.
            total = total > _limits.maxElements ? total : total * static_cast<size_t>(length);
        }
        // Only the offset kinds store lower bounds, one per dimension, after the lengths. Reading
        // them for another kind would swallow the element type.
        if (array.arrayType == ArrayType::SingleOffset ||
            array.arrayType == ArrayType::JaggedOffset ||
            array.arrayType == ArrayType::RectangularOffset)
            for (int32_t i = 0; i < rank; ++i)
                array.lowerBounds.push_back(_in.I32("a lower bound"));
        array.elementType = ReadElementType();
        return NewArray(id, at, std::move(array), total);
    }

    // Handles the three short array records, whose rank is fixed at 1. Only the primitive one
    // stores an element type, after the length; for the others the caller's type is complete.
    size_t ReadSingleArray(size_t at, TypeInfo elementType) {
        ArrayObject array;
        const int32_t id = _in.I32("an object id");
        const size_t lengthAt = _in.pos();
        const int32_t length = _in.I32("an array length");
        if (length < 0) throw Error("negative array length " + std::to_string(length), lengthAt);
        array.lengths.push_back(length);
        if (elementType.type == BinaryType::Primitive)
            elementType.primitive = ReadPrimitiveType("a primitive type");
        array.elementType = std::make_shared<const TypeInfo>(std::move(elementType));
        return NewArray(id, at, std::move(array), static_cast<size_t>(length));
    }

    // Records that define an object; returns its id, or nullopt for any other record type.
    std::optional<int32_t> ReadObjectRecord(uint8_t type, size_t at) {
        int32_t id = 0;
        std::shared_ptr<const ClassInfo> info;
        bool full = true;
        switch (static_cast<RecordType>(type)) {
            case RecordType::ClassWithId: {
                id = _in.I32("an object id");
                const size_t metaAt = _in.pos();
                const int32_t metadataId = _in.I32("a metadata id");
                // The metadata id is the object id of an earlier class record, whose description
                // is shared and not copied.
                auto it = _metadata.find(metadataId);
                if (it == _metadata.end())
                    throw Error("ClassWithId refers to metadata id " + std::to_string(metadataId) +
                                    ", which no earlier class record defines,",
                                metaAt);
                info = it->second;
                // Keeps this object's id out of _metadata, so a later ClassWithId must name the
                // record that held the full description.
                full = false;
                break;
            }
            case RecordType::SystemClassWithMembers:
                info = ReadClassInfo(false, false, id);
                break;
            case RecordType::ClassWithMembers:
                info = ReadClassInfo(false, true, id);
                break;
            case RecordType::SystemClassWithMembersAndTypes:
                info = ReadClassInfo(true, false, id);
                break;
            case RecordType::ClassWithMembersAndTypes:
                info = ReadClassInfo(true, true, id);
                break;
            case RecordType::BinaryObjectString: {
                id = _in.I32("an object id");
                // The text is an argument, so it is read before NewObject runs; a damaged string
                // throws before its id is registered.
                NewObject(id, at, StringObject{_in.Text("a string")});
                return id;
            }
            case RecordType::BinaryArray: {
                const size_t index = ReadBinaryArray(at);
                return _g._objects[index].id;
            }
            case RecordType::ArraySinglePrimitive: {
                const size_t index = ReadSingleArray(at, TypeInfo::Of(BinaryType::Primitive));
                return _g._objects[index].id;
            }
            case RecordType::ArraySingleObject: {
                const size_t index = ReadSingleArray(at, TypeInfo::Of(BinaryType::Object));
                return _g._objects[index].id;
            }
            case RecordType::ArraySingleString: {
                const size_t index = ReadSingleArray(at, TypeInfo::Of(BinaryType::String));
                return _g._objects[index].id;
            }
            default:
                return std::nullopt;
        }
        const size_t count = info->memberNames.size();
        ClassObject object{info, {}};
        object.values.reserve(count);
        const size_t index = NewObject(id, at, std::move(object));
        // Registered after NewObject has accepted the id, so a duplicate throws before it could
        // replace an earlier description.
        if (full) _metadata[id] = info;
        // Comes last because the frame needs the object's index. From here on the new object is
        // the innermost one.
        Open(index, count, false, at);
        return id;
    }

    // The exact C++ type returned selects the alternative in Value, and lookups such as
    // RequireInt32 match on it, so widening a result here would break them.
    Value ReadPrimitive(PrimitiveType type) {
        switch (type) {
            case PrimitiveType::Boolean:
                // Any non-zero byte counts as true.
                return _in.U8("a Boolean") != 0;
            case PrimitiveType::Byte:
                return _in.U8("a Byte");
            case PrimitiveType::SByte:
                return _in.Get<int8_t>("an SByte");
            case PrimitiveType::Int16:
                return _in.Get<int16_t>("an Int16");
            case PrimitiveType::UInt16:
                return _in.Get<uint16_t>("a UInt16");
            case PrimitiveType::Int32:
                return _in.Get<int32_t>("an Int32");
            case PrimitiveType::UInt32:
                return _in.Get<uint32_t>("a UInt32");
            case PrimitiveType::Int64:
                return _in.Get<int64_t>("an Int64");
            case PrimitiveType::UInt64:
                return _in.Get<uint64_t>("a UInt64");
            case PrimitiveType::Single:
                return _in.Get<float>("a Single");
            case PrimitiveType::Double:
                return _in.Get<double>("a Double");
            case PrimitiveType::TimeSpan:
                return TimeSpan{_in.Get<int64_t>("a TimeSpan")};
            case PrimitiveType::DateTime:
                // The 64 bits are kept as read; nothing here separates or interprets their parts.
                return DateTime{_in.Get<uint64_t>("a DateTime")};
            case PrimitiveType::Char:
                return ReadChar();
            case PrimitiveType::Decimal:
                return ReadDecimal();
            default:
                break;
        }
        throw Error("invalid primitive type " + std::to_string(static_cast<int>(type)), _in.pos());
    }

    // A .NET char is one UTF-16 unit, written as its UTF-8 bytes.
    Char ReadChar() {
        const size_t at = _in.pos();
        const uint8_t first = _in.U8("a Char");
        // Bytes below 0x80 are the character itself, and nothing follows them.
        if (first < 0x80) return Char{first};
        // The first byte gives the length. Continuation bytes, C0, C1 and four-byte leads give 0:
        // a code point that needs four bytes takes two UTF-16 units and cannot be one Char.
        const size_t want = first >= 0xC2 && first <= 0xDF   ? 2
                            : first >= 0xE0 && first <= 0xEF ? 3
                                                             : 0;
        if (want == 0) throw Error("invalid Char", at);
        // The first byte has already been consumed, so Take covers the rest, and stepping back by
        // one makes p span the whole sequence.
        const uint8_t* p = _in.Take(want - 1, "a Char") - 1;
        if (Utf8::Sequence(p, want) != static_cast<int>(want)) throw Error("invalid Char", at);
        char32_t code = want == 2 ? (p[0] & 0x1F) : (p[0] & 0x0F);
        // Each further byte adds six bits. E2 82 AC starts as 2, becomes 130, then 8364, which is
        // U+20AC.
        for (size_t i = 1; i < want; ++i) code = (code << 6) | (p[i] & 0x3F);
        return Char{code};
    }

    // Invariant-culture text such as "-12.50": an optional sign, digits, at most one point.
    Decimal ReadDecimal() {
        const size_t at = _in.pos();
        const std::string_view text = _in.RawText("a Decimal");
        Decimal d;
        size_t i = 0, digits = 0;
        bool point = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            const char c = text[i];
            // A second point fails this test and falls through to the digit check, which throws.
            if (c == '.' && !point) {
                point = true;
                continue;
            }
            if (c < '0' || c > '9') throw Error("invalid Decimal", at);
            ++digits;
            // Only digits after the point raise the scale, and the twenty-ninth is refused.
            if (point && ++d.scale > 28) throw Error("invalid Decimal", at);
            // value = value * 10 + digit over three 32-bit limbs; a carry out of the top is
            // beyond a decimal's range.
            uint64_t carry = static_cast<uint64_t>(c - '0');
            // The order from low to high matters, as each limb passes its overflow upwards. With
            // low at 4294967295 and digit 5, v is 42949672955, so low becomes 4294967291 and 9 is
            // carried into middle.
            for (uint32_t* limb : {&d.low, &d.middle, &d.high}) {
                const uint64_t v = static_cast<uint64_t>(*limb) * 10 + carry;
                *limb = static_cast<uint32_t>(v);
                carry = v >> 32;
            }
            if (carry) throw Error("invalid Decimal", at);
        }
        // Refuses empty text, a lone sign and a lone point, while "5." and ".5" pass.
        if (digits == 0) throw Error("invalid Decimal", at);
        return d;
    }

    // Appends a value and advances next together, so next equals the number of stored values. Step
    // uses it to pick the next member's type, so storing without counting would misread what
    // follows.
    void Store(size_t frameIndex, Value value) {
        Frame& frame = _stack[frameIndex];
        Object& object = _g._objects[frame.object];
        if (frame.isArray) {
            std::get<ArrayObject>(object.body).elements.push_back(std::move(value));
        } else {
            std::get<ClassObject>(object.body).values.push_back(std::move(value));
        }
        ++frame.next;
    }

    // Reads the next member or element of the innermost open object.
    void Step() {
        const size_t frameIndex = _stack.size() - 1;
        {
            Frame& frame = _stack.back();
            // A full frame is removed on the next call and not when its last value is stored. That
            // last value may have opened a frame above it, which has to finish first.
            if (frame.next >= frame.count) {
                _stack.pop_back();
                return;
            }
        }
        // A copy, because reading a nested object may push a frame and move the stack's storage.
        const Frame frame = _stack.back();
        const Object& object = _g._objects[frame.object];
        const TypeInfo* slot = nullptr;
        if (frame.isArray) {
            slot = std::get<ArrayObject>(object.body).elementType.get();
        } else {
            const auto& types = std::get<ClassObject>(object.body).info->memberTypes;
            // Valid because next is below count and memberTypes, when present, has one entry per
            // member. Otherwise slot stays null and the value must carry its own record type.
            if (!types.empty()) slot = &types[frame.next];
        }
        // Values of a declared primitive type stand in the stream without a record type. Reading
        // one here would take part of the number for it.
        if (slot && slot->type == BinaryType::Primitive) {
            Store(frameIndex, ReadPrimitive(slot->primitive));
            return;
        }

        size_t at = _in.pos();
        uint8_t type = _in.U8("a record type");
        // Library records may stand before a value, for instance to introduce the library of the
        // class that follows. They fill no slot, so reading goes on until another record appears.
        while (type == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
            ReadLibrary(at);
            at = _in.pos();
            type = _in.U8("a record type");
        }
        switch (static_cast<RecordType>(type)) {
            // This record names its own primitive type, so it serves where the slot's type does
            // not say which one to expect.
            case RecordType::MemberPrimitiveTyped: {
                const PrimitiveType primitive = ReadPrimitiveType("a primitive type");
                Store(frameIndex, ReadPrimitive(primitive));
                return;
            }
            case RecordType::MemberReference: {
                const int32_t id = _in.I32("a reference id");
                // The target may not have been read yet, so the id is only noted here and checked
                // at the end of Build.
                _references.emplace_back(id, at);
                Store(frameIndex, Reference{id});
                return;
            }
            case RecordType::ObjectNull:
                Store(frameIndex, Null{});
                return;
            case RecordType::ObjectNullMultiple256:
            case RecordType::ObjectNullMultiple: {
                const bool small = type == static_cast<uint8_t>(RecordType::ObjectNullMultiple256);
                // The short form is one unsigned byte, the long form a signed 32-bit number. The
                // wider type holds both and lets a negative count be refused below.
                const int64_t count = small ? _in.U8("a null count") : _in.I32("a null count");
                if (!frame.isArray) throw Error("a run of nulls in a class member", at);
                // The run must fit the slots still open: with 10 elements and 7 filled, 3 nulls
                // are accepted and 4 are not.
                if (count < 1 || static_cast<uint64_t>(count) > frame.count - frame.next)
                    throw Error(
                        "a run of " + std::to_string(count) + " nulls does not fit the array", at);
                auto& elements = std::get<ArrayObject>(_g._objects[frame.object].body).elements;
                elements.insert(elements.end(), static_cast<size_t>(count), Value{Null{}});
                // The run was inserted directly and not through Store, so next has to be advanced
                // here by its full length.
                _stack[frameIndex].next += static_cast<size_t>(count);
                return;
            }
            default:
                break;
        }
        // An object written in place. Opening it may push a frame above ours and grow the object
        // table, so our frame is addressed by index.
        const std::optional<int32_t> id = ReadObjectRecord(type, at);
        if (!id) throw Error("record " + RecordName(type) + " cannot be a member value", at);
        // The parent keeps an id, just as for a MemberReference, though the new object may still
        // be empty. Its frame is now on top, so the following steps fill it before the parent
        // continues. The id needs no entry in _references, as it is already registered.
        Store(frameIndex, Reference{*id});
    }

    Cursor _in;
    Limits _limits;
    Graph _g;
    // Class descriptions by the object id of the record that defined them, for later ClassWithId
    // records.
    std::unordered_map<int32_t, std::shared_ptr<const ClassInfo>> _metadata;
    // Pairs of a referenced id and the offset of the record that named it, checked in Build.
    std::vector<std::pair<int32_t, size_t>> _references;
    std::vector<Frame> _stack;
    std::vector<std::shared_ptr<const TypeInfo>> _elementTypes;
    // Elements declared by the arrays so far, including those not yet read.
    size_t _elements = 0;
    size_t _denseLimit;
};

// Returns a graph whose root and references all resolve, or throws; a partly read graph does not
// reach the caller.
Graph Read(std::span<const uint8_t> bytes, const Limits& limits) {
    return GraphBuilder(bytes, limits).Build();
}

}  // namespace platform::Nrbf
