// MS-NRBF writing with the .NET serializer's record forms and numbering.
#include "platform/nrbf.h"

#include <bit>
#include <cstring>

#include "platform/utf8.h"

// Serialises an object graph by appending records to one growing byte buffer. Small helpers for
// raw bytes, length-prefixed text and member types build up the larger records. Libraries, class
// layouts and strings are remembered once written, so a repeat costs only an id that points back.
// The caller supplies the order: header first, each class or array record followed directly by its
// values, end marker last.
static_assert(std::endian::native == std::endian::little,
              "the stream's integers are little-endian");

namespace platform::Nrbf {

// ---- writing -----------------------------------------------------------------------------------

Writer::Writer(size_t reserve) {
    _out.reserve(reserve);
}

void Writer::Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    _out.insert(_out.end(), b, b + n);
}

void Writer::Text(std::string_view text) {
    // A .NET string holds no ill-formed UTF-8 and its encoder writes U+FFFD for a lone
    // surrogate; so do we, so that every stream written reads back.
    if (!Utf8::IsValid(text)) {
        const std::string clean = Utf8::Sanitise(text);
        Text(clean);
        return;
    }
    uint32_t n = static_cast<uint32_t>(text.size());
    // Length in bytes, not characters, seven bits at a time with the low group first; a set high
    // bit announces another byte. 300 gives 0xAC then 0x02, and empty text is a single 0.
    while (n >= 0x80) {
        U8(static_cast<uint8_t>(n | 0x80));
        n >>= 7;
    }
    U8(static_cast<uint8_t>(n));
    Raw(text.data(), text.size());
}

void Writer::Header(int32_t rootId) {
    U8(static_cast<uint8_t>(RecordType::SerializedStreamHeader));
    Int32(rootId);
    Int32(-1);
    Int32(1);
    Int32(0);
}

// Writes the record on first use only. Call it before Class, which emits just the id and relies on
// the library being in the stream already.
int32_t Writer::Library(std::string_view name) {
    auto it = _libraries.find(std::string(name));
    if (it != _libraries.end()) return it->second;
    const int32_t id = NextId();
    U8(static_cast<uint8_t>(RecordType::BinaryLibrary));
    Int32(id);
    Text(name);
    _libraries.emplace(std::string(name), id);
    return id;
}

void Writer::Type(const TypeInfo& type) {
    U8(static_cast<uint8_t>(type.type));
}

void Writer::TypeExtra(const TypeInfo& type) {
    switch (type.type) {
        case BinaryType::Primitive:
        case BinaryType::PrimitiveArray:
            U8(static_cast<uint8_t>(type.primitive));
            break;
        case BinaryType::SystemClass:
            Text(type.className);
            break;
        case BinaryType::Class:
            Text(type.className);
            Int32(type.libraryId);
            break;
        default:
            break;
    }
}

namespace {
// Must cover everything the short class record leaves out: a reader reuses the earlier names and
// types, so an unnoticed difference would make it misread the values that follow.
bool SameLayout(const ClassLayout& a, const ClassLayout& b) {
    return a.libraryId == b.libraryId && a.name == b.name && a.memberNames == b.memberNames &&
           a.memberTypes == b.memberTypes;
}
}  // namespace

void Writer::Class(int32_t objectId, const ClassLayout& layout) {
    // The same layout object is usually passed again and again: compare its content with what was
    // written for it before hashing the (long) class name.
    const Written* earlier = nullptr;
    // The address is only a hint, since the object may have changed or its entry been overwritten
    // under the same name. Writing A, then a different B of that name, then A again yields three
    // full records.
    if (auto it = _byLayout.find(&layout);
        it != _byLayout.end() && SameLayout(it->second->layout, layout)) {
        earlier = it->second;
    } else if (auto named = _classes.find(layout.name);
               named != _classes.end() && SameLayout(named->second.layout, layout)) {
        earlier = &named->second;
        _byLayout[&layout] = earlier;
    }
    if (earlier) {
        U8(static_cast<uint8_t>(RecordType::ClassWithId));
        Int32(objectId);
        // Names the object whose full record carried the layout, not the latest instance.
        Int32(earlier->objectId);
        return;
    }
    const bool system = layout.libraryId == 0;
    U8(static_cast<uint8_t>(system ? RecordType::SystemClassWithMembersAndTypes
                                   : RecordType::ClassWithMembersAndTypes));
    Int32(objectId);
    Text(layout.name);
    Int32(static_cast<int32_t>(layout.memberNames.size()));
    for (const auto& name : layout.memberNames) Text(name);
    for (const auto& type : layout.memberTypes) Type(type);
    // Extras form a second run after all the type bytes; an Int32 and a string member give two
    // type bytes, then one primitive code.
    for (const auto& type : layout.memberTypes) TypeExtra(type);
    if (!system) Int32(layout.libraryId);
    // A later layout under the same name replaces the earlier one, as in the .NET serializer.
    auto& entry = _classes[layout.name];
    entry = Written{objectId, layout};
    // Points into _classes, so that container must keep its values in place as it grows.
    _byLayout[&layout] = &entry;
}

// Writes only the description of a one-dimensional array; the caller must follow it with exactly
// `length` elements, where a run of nulls counts as its full length.
void Writer::Array(int32_t objectId, int32_t length, const TypeInfo& elementType) {
    U8(static_cast<uint8_t>(RecordType::BinaryArray));
    Int32(objectId);
    U8(static_cast<uint8_t>(ArrayType::Single));
    Int32(1);
    Int32(length);
    Type(elementType);
    TypeExtra(elementType);
}

// Does not register the text, so a later String call with the same content writes a second record.
void Writer::StringRecord(int32_t objectId, std::string_view text) {
    U8(static_cast<uint8_t>(RecordType::BinaryObjectString));
    Int32(objectId);
    Text(text);
}

void Writer::String(std::string_view text) {
    auto [it, inserted] = _strings.try_emplace(std::string(text), 0);
    if (!inserted) {
        CountLookup();
        Reference(it->second);
        return;
    }
    // Replaces the placeholder 0 so later repeats refer to this record.
    it->second = NextId();
    StringRecord(it->second, text);
}

void Writer::Reference(int32_t id) {
    U8(static_cast<uint8_t>(RecordType::MemberReference));
    Int32(id);
}

void Writer::Null() {
    U8(static_cast<uint8_t>(RecordType::ObjectNull));
}

// Picks the shortest form: 255 nulls take two bytes, 256 take five.
void Writer::Nulls(int32_t count) {
    if (count <= 0) return;
    if (count == 1) {
        Null();
    } else if (count < 256) {
        U8(static_cast<uint8_t>(RecordType::ObjectNullMultiple256));
        U8(static_cast<uint8_t>(count));
    } else {
        U8(static_cast<uint8_t>(RecordType::ObjectNullMultiple));
        Int32(count);
    }
}

void Writer::BoxedInt32(int32_t v) {
    U8(static_cast<uint8_t>(RecordType::MemberPrimitiveTyped));
    U8(static_cast<uint8_t>(PrimitiveType::Int32));
    Int32(v);
}

void Writer::BoxedSingle(float v) {
    U8(static_cast<uint8_t>(RecordType::MemberPrimitiveTyped));
    U8(static_cast<uint8_t>(PrimitiveType::Single));
    Single(v);
}

void Writer::MessageEnd() {
    U8(static_cast<uint8_t>(RecordType::MessageEnd));
}

}  // namespace platform::Nrbf
