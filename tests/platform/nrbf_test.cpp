// MS-NRBF reader and writer: the record forms, the .NET numbering, and damaged streams that must
// give a clear error (never a crash, a hang or a huge allocation).
#include "platform/nrbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::Nrbf {
namespace {

// Hand-made streams, for records our writer never emits and for damage.
struct Bytes {
    // The stream so far. The appending methods return the object itself, so a whole stream can be
    // written as one chain, and DamagedStreams moves this vector out when the chain is done.
    std::vector<uint8_t> b;
    Bytes& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Copies the four bytes as they lie in memory. The format stores integers little-endian, so
    // these hand-made streams are right only on a little-endian host.
    Bytes& i32(int32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + 4);
        return *this;
    }
    // The width comes from T, so callers name the type: raw<int16_t>(-3) appends two bytes, while
    // a plain raw(-3) would deduce int and append four.
    template <class T>
    Bytes& raw(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof(T));
        return *this;
    }
    // Writes the length prefix in groups of seven bits, lowest first, with the top bit set on each
    // byte but the last. A length of 300 becomes 0xAC 0x02, and an empty string is a single zero
    // byte. The text is appended unchecked, which lets the damage cases put ill-formed UTF-8 into
    // a stream.
    Bytes& str(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        while (n >= 0x80) {
            u8(static_cast<int>((n & 0x7F) | 0x80));
            n >>= 7;
        }
        u8(static_cast<int>(n));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Takes 17 bytes (one record byte and four int32 values), so the record after it starts at
    // offset 17. The offsets expected in the damage cases are counted from there. The root must be
    // the id of an object in the stream unless the case is about a missing root.
    Bytes& header(int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    Bytes& end() { return u8(11); }
};

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened is reported by name and gives an empty vector, since the ASSERT macros cannot be used
// in a function that returns a value.
std::vector<uint8_t> ReadGolden(const std::string& name) {
    std::ifstream in(std::filesystem::path(TWINBLADE_GOLDEN_DIR) / "nrbf" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Follows a member or element value to its class object. The result refers to an object reached
// through the graph, so the graph must outlive it.
const ClassObject& ClassAt(const Graph& g, const Value& v) {
    const Object* o = g.Target(v);
    EXPECT_NE(o, nullptr);
    EXPECT_NE(o->AsClass(), nullptr);
    return *o->AsClass();
}

// Turns the outcome of a read into text that tests can search. Only Error is caught: any other
// exception, such as a failed allocation, escapes and fails the test.
std::string ErrorOf(const std::vector<uint8_t>& bytes, const Limits& limits = {}) {
    try {
        Read(bytes, limits);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// ---- the golden streams at the record level -------------------------------------------------

TEST(NrbfGolden, IdFileIsOneStringRecord) {
    // The byte vector is a temporary that is gone after this statement, so the checks below also
    // depend on the graph holding its own copy of the text.
    const Graph g = Read(ReadGolden("game_event_iid.dat"));
    ASSERT_NE(g.Root().AsString(), nullptr);
    EXPECT_EQ(g.Root().AsString()->text, "0f8fad5b-d9cb-469f-a165-70867728950e");
    // The header and the end record are not counted as objects, which leaves the string alone.
    EXPECT_EQ(g.Objects().size(), 1u);
}

TEST(NrbfGolden, StatisticsMapIsAKeyedDictionaryOfBoxedValues) {
    const Graph g = Read(ReadGolden("proto_info_storage.data"));
    const ClassObject* root = g.Root().AsClass();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TypeNameWithoutLibraries(root->Name()),
              "System.Collections.Generic.Dictionary`2[[System.String],[System.Object]]");
    EXPECT_EQ(std::get<int32_t>(*root->Member("Version")), 5);
    // Five entries need the first table prime that is at least 5, which is 7; DictionaryHashSize
    // is tested below for the same rule.
    EXPECT_EQ(std::get<int32_t>(*root->Member("HashSize")), 7);
    const auto entries = DictionaryEntries(g, g.Root());
    ASSERT_EQ(entries.size(), 5u);
    // The key is a string object and has to be looked up through the graph, while the boxed
    // numbers below sit directly in the value.
    EXPECT_EQ(g.Target(*entries[0].key)->AsString()->text, "played_games");
    EXPECT_EQ(std::get<int32_t>(*entries[0].value), 3);
    EXPECT_EQ(std::get<int32_t>(*entries[2].value), -20);
    EXPECT_EQ(std::get<float>(*entries[4].value), 95.5f);
    // Every pair after the first shares the first one's layout (ClassWithId).
    EXPECT_EQ(g.Find(entries[1].pair->id)->AsClass()->info, entries[0].pair->AsClass()->info);
}

TEST(NrbfGolden, EventListHasSpareCapacityWrittenAsNulls) {
    const Graph g = Read(ReadGolden("events-500.dat"));
    const Object& root = g.Root();
    ASSERT_NE(root.AsClass(), nullptr);
    // ListItems yields just the 500 items in use, although the backing array checked below has 512
    // slots.
    const auto items = ListItems(g, root);
    EXPECT_EQ(items.size(), 500u);
    const ArrayObject* array = g.Target(*root.AsClass()->Member("_items"))->AsArray();
    ASSERT_NE(array, nullptr);
    // A .NET list grows by doubling from 4, so 500 items end up in an array of 512.
    EXPECT_EQ(array->lengths, std::vector<int32_t>{512});
    // The reader expands a run of nulls into separate elements, so each spare slot can be indexed
    // like a used one.
    for (size_t i = 500; i < 512; ++i)
        EXPECT_TRUE(std::holds_alternative<Null>(array->elements[i]));
    const ClassObject& event = ClassAt(g, items[499]);
    EXPECT_EQ(event.Name(), "Orn.GameEventProto.Event");
    EXPECT_EQ(event.info->libraryName,
              "Orn.GameEventProto, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
}

// ---- writer and reader together ----------------------------------------------------------------

TEST(NrbfWriter, NumbersAndRecordFormsFollowTheDotNetSerializer) {
    Writer w;
    // The id is taken before the header is written because the header has to name the root object.
    const int32_t root = w.NextId();
    w.Header(root);
    const int32_t lib = w.Library("Lib, Version=1.0.0.0");
    EXPECT_EQ(w.Library("Lib, Version=1.0.0.0"), lib);  // one record per library
    // The third member has the class's own type, which lets the second object hang from the first
    // and reuse its layout.
    const ClassLayout layout{
        "A.Thing",
        lib,
        {"name", "count", "other"},
        {TypeInfo::Of(BinaryType::String), TypeInfo::Primitive(PrimitiveType::Int32),
         TypeInfo::Class("A.Thing", lib)}};
    // The calls that follow supply the member values in layout order; the stream does not repeat
    // the member names beside them.
    w.Class(root, layout);
    w.String("same");
    w.Int32(7);
    // The id is reserved first so that the reference can point forward to an object that is
    // written only after the root's last member.
    const int32_t second = w.NextId();
    w.Reference(second);
    w.Class(second, layout);  // ClassWithId
    w.String("same");         // a reference to the first string, still counted
    w.Int32(-1);
    w.Null();
    w.MessageEnd();
    const auto& bytes = w.Bytes();
    // The header fills bytes 0 to 16, so byte 17 is the first record. It must be the library,
    // because a class may name only a library that an earlier record defined.
    EXPECT_EQ(bytes[17], static_cast<uint8_t>(RecordType::BinaryLibrary));

    const Graph g = Read(bytes);
    const ClassObject* first = g.Root().AsClass();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->info->libraryName, "Lib, Version=1.0.0.0");
    EXPECT_EQ(g.Target(*first->Member("name"))->AsString()->text, "same");
    EXPECT_EQ(std::get<int32_t>(*first->Member("count")), 7);
    const ClassObject& other = ClassAt(g, *first->Member("other"));
    // Pointer equality shows that the second object was written as a ClassWithId and took over the
    // first one's layout.
    EXPECT_EQ(other.info, first->info);
    // Both members hold the same reference, so the text was stored once.
    EXPECT_EQ(std::get<Reference>(*other.Member("name")),
              std::get<Reference>(*first->Member("name")));
    EXPECT_TRUE(std::holds_alternative<Null>(*other.Member("other")));
    // root 1, library 2, string 3, second object 4, the repeated string lookup 5.
    EXPECT_EQ(g.Target(*first->Member("name"))->id, 3);
    EXPECT_EQ(g.Target(*first->Member("other"))->id, 4);
    // Value type ids come from the same counter with the sign turned: five numbers are used up, so
    // the next is -6.
    EXPECT_EQ(w.NextValueTypeId(), -6);
}

TEST(NrbfWriter, NullRunsUseTheShortestRecord) {
    struct Case {
        int32_t count;
        size_t bytes;
        RecordType record;
    };
    // The edges of the one-byte count: 255 still fits it, giving a record byte and a count byte,
    // while 256 needs an int32 count and so 1 + 4 = 5 bytes.
    for (const Case& c :
         {Case{1, 1, RecordType::ObjectNull}, Case{2, 2, RecordType::ObjectNullMultiple256},
          Case{255, 2, RecordType::ObjectNullMultiple256},
          Case{256, 5, RecordType::ObjectNullMultiple},
          Case{70000, 5, RecordType::ObjectNullMultiple}}) {
        Writer w;
        const int32_t root = w.NextId();
        w.Header(root);
        // One slot more than the run, so that a real element follows the nulls. If the run were
        // expanded to the wrong length, the string would not land in the last slot.
        w.Array(root, c.count + 1, TypeInfo::Of(BinaryType::Object));
        const size_t before = w.Bytes().size();
        w.Nulls(c.count);
        EXPECT_EQ(w.Bytes().size() - before, c.bytes) << c.count;
        // The size taken before the call is also the index of the first byte the call wrote, which
        // is the record type.
        EXPECT_EQ(w.Bytes()[before], static_cast<uint8_t>(c.record)) << c.count;
        w.String("last");
        w.MessageEnd();
        const Graph g = Read(w.Bytes());
        const ArrayObject* array = g.Root().AsArray();
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(array->elements.size(), static_cast<size_t>(c.count + 1));
        EXPECT_TRUE(std::holds_alternative<Null>(array->elements[0]));
        EXPECT_EQ(g.Target(array->elements.back())->AsString()->text, "last");
    }
}

TEST(NrbfWriter, PrimitivesAndLongStringsRoundTrip) {
    // Two prefix bytes reach 16383 and three reach 2097151, so 300000 needs the third.
    const std::string longText(300000, 'x');  // a three-byte length prefix
    Writer w;
    const int32_t root = w.NextId();
    w.Header(root);
    // The values written below must match these eight members in number, order and type.
    w.Class(
        root,
        ClassLayout{
            "P",
            0,
            {"b", "i", "l", "f", "d", "s", "o1", "o2"},
            {TypeInfo::Primitive(PrimitiveType::Boolean), TypeInfo::Primitive(PrimitiveType::Int32),
             TypeInfo::Primitive(PrimitiveType::Int64), TypeInfo::Primitive(PrimitiveType::Single),
             TypeInfo::Primitive(PrimitiveType::Double), TypeInfo::Of(BinaryType::String),
             TypeInfo::Of(BinaryType::Object), TypeInfo::Of(BinaryType::Object)}});
    w.Bool(true);
    w.Int32(INT32_MIN);
    w.Int64(INT64_MIN);
    w.Single(-0.0f);
    w.Double(1e300);
    w.String(longText);
    // The last two members are declared as Object, so each value must carry its own primitive type
    // for the reader to know its width.
    w.BoxedInt32(42);
    w.BoxedSingle(std::nanf(""));
    w.MessageEnd();
    const Graph g = Read(w.Bytes());
    const ClassObject& c = *g.Root().AsClass();
    EXPECT_EQ(std::get<bool>(*c.Member("b")), true);
    EXPECT_EQ(std::get<int32_t>(*c.Member("i")), INT32_MIN);
    EXPECT_EQ(std::get<int64_t>(*c.Member("l")), INT64_MIN);
    // Negative zero compares equal to zero, so only the sign bit shows that it survived; likewise
    // NaN below is unequal to itself and needs isnan.
    EXPECT_TRUE(std::signbit(std::get<float>(*c.Member("f"))));
    EXPECT_EQ(std::get<double>(*c.Member("d")), 1e300);
    EXPECT_EQ(g.Target(*c.Member("s"))->AsString()->text, longText);
    EXPECT_EQ(std::get<int32_t>(*c.Member("o1")), 42);
    EXPECT_TRUE(std::isnan(std::get<float>(*c.Member("o2"))));
}

TEST(NrbfWriter, StringRootIsTheIdFileLayout) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Compares whole streams byte for byte, so the header, the ids and the end record must match
    // too, not just the text.
    EXPECT_EQ(WriteStringRoot(id), ReadGolden("game_event_iid.dat"));
}

TEST(NrbfHelpers, DictionaryHashSizeIsTheDotNetPrimeForTheCount) {
    // The result is the smallest table prime not below the count: 4 gives 7 and 7 stays 7. Zero
    // stays zero, and 7199369 is the last entry of the table.
    const std::pair<size_t, int32_t> cases[] = {
        {0, 0}, {1, 3}, {3, 3}, {4, 7}, {7, 7}, {8, 11}, {12, 17}, {500, 521}, {7199369, 7199369}};
    for (const auto& [count, size] : cases) EXPECT_EQ(DictionaryHashSize(count), size) << count;
    // Beyond the table: the next prime that is not 1 more than a multiple of 101.
    const int32_t beyond = DictionaryHashSize(7199370);
    EXPECT_GT(beyond, 7199370);
    EXPECT_NE((beyond - 1) % 101, 0);
    // Trial division up to the square root proves the result prime. The product is formed in 64
    // bits so that it cannot overflow for a large candidate.
    for (int32_t d = 2; static_cast<int64_t>(d) * d <= beyond; ++d) ASSERT_NE(beyond % d, 0);
}

TEST(NrbfHelpers, TypeNamesLoseTheirLibraries) {
    // Libraries are dropped at every nesting depth, while the comma between two type arguments and
    // a trailing [] stay. A name whose brackets never close loses everything from the comma on and
    // raises no error.
    const std::pair<std::string, std::string> cases[] = {
        {"System.String", "System.String"},
        {"Orn.GameEventProto.Event[]", "Orn.GameEventProto.Event[]"},
        {"System.Collections.Generic.List`1[[Orn.GameEventProto.Event, Orn.GameEventProto, "
         "Version=0.0.0.0, Culture=neutral, PublicKeyToken=null]]",
         "System.Collections.Generic.List`1[[Orn.GameEventProto.Event]]"},
        {"System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0],"
         "[System.Object, System.Private.CoreLib]][]",
         "System.Collections.Generic.KeyValuePair`2[[System.String],[System.Object]][]"},
        {"A`1[[B`1[[C, L1]], L2]]", "A`1[[B`1[[C]]]]"},
        {"Broken[[X, lib", "Broken[[X"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TypeNameWithoutLibraries(in), out) << in;
}

// ---- records only other writers emit
// -------------------------------------------------------------

TEST(NrbfReader, ReadsSingleArrayRecordsUntypedClassesAndRareprimitives) {
    Bytes s;
    s.header(1);
    // object[] holding a boxed Char, a DateTime, a Decimal, an inline string and a string[] ref.
    s.u8(16).i32(1).i32(5);
    // A Char has no length prefix: its lead byte tells the reader how many UTF-8 bytes to take,
    // here two.
    s.u8(8).u8(3).u8(0xC3).u8(0xA9);                   // 'é'
    s.u8(8).u8(13).raw<uint64_t>(0x4000000000000001);  // DateTime
    // A Decimal travels as text. The trailing zero counts: -12.50 is read as 1250 with scale 2 and
    // the negative flag, not as 125 with scale 1.
    s.u8(8).u8(5).str("-12.50");                       // Decimal
    s.u8(6).i32(2).str("inline");
    // Refers forward to the string array that comes next, so references can be resolved only once
    // the later records are known.
    s.u8(9).i32(3);
    // string[] with a null run
    s.u8(17).i32(3).i32(3).u8(6).i32(4).str("a").u8(13).u8(2);
    s.end();
    const Graph g = Read(s.b);
    const ArrayObject& objects = *g.Root().AsArray();
    ASSERT_EQ(objects.elements.size(), 5u);
    EXPECT_EQ(std::get<Char>(objects.elements[0]).code, U'é');
    EXPECT_EQ(std::get<DateTime>(objects.elements[1]).raw, 0x4000000000000001u);
    EXPECT_EQ(std::get<Decimal>(objects.elements[2]), (Decimal{1250, 0, 0, 2, true}));
    EXPECT_EQ(g.Target(objects.elements[3])->AsString()->text, "inline");
    const ArrayObject& strings = *g.Target(objects.elements[4])->AsArray();
    ASSERT_EQ(strings.elements.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Null>(strings.elements[2]));

    // A primitive array, an untyped system class and a library met just before an inline class.
    Bytes t;
    t.header(1);
    // This class record gives member names without types, so each value has to begin with a record
    // byte of its own.
    t.u8(2).i32(1).str("Untyped").i32(2).str("a").str("b");
    t.u8(9).i32(2);
    // A library record may stand where the value of b is expected. It must not be taken as that
    // value; the class after it fills the member and names library 5.
    t.u8(12).i32(5).str("Other, Version=2");
    t.u8(3).i32(-6).str("Other.Struct").i32(1).str("x").i32(5);
    t.u8(8).u8(7).raw<int16_t>(-3);
    // The Byte array with id 2 that member a refers to. Its elements follow without record bytes,
    // because the array states their type once.
    t.u8(15).i32(2).i32(3).u8(2).u8(1).u8(2).u8(255);
    t.end();
    const Graph h = Read(t.b);
    const ClassObject& untyped = *h.Root().AsClass();
    EXPECT_TRUE(untyped.info->memberTypes.empty());
    EXPECT_EQ(std::get<uint8_t>(h.Target(*untyped.Member("a"))->AsArray()->elements[2]), 255);
    const ClassObject& inner = ClassAt(h, *untyped.Member("b"));
    EXPECT_EQ(inner.info->libraryName, "Other, Version=2");
    EXPECT_EQ(std::get<int16_t>(*inner.Member("x")), -3);
}

TEST(NrbfReader, DecimalsReadToTheirNinetySixBitForm) {
    // The first three numbers are the 96-bit magnitude in 32-bit parts, lowest first, then come
    // the scale and the sign. 4294967296 is 2^32, so it is 0 in the low part and 1 in the middle
    // one; the last text is 2^96 - 1, the largest magnitude.
    const std::pair<std::string, Decimal> cases[] = {
        {"0", Decimal{}},
        {"+7", Decimal{7, 0, 0, 0, false}},
        {"4294967296", Decimal{0, 1, 0, 0, false}},
        {"-0.0000000000000000000000000001", Decimal{1, 0, 0, 28, true}},
        {"79228162514264337593543950335", Decimal{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, false}},
    };
    for (const auto& [text, value] : cases) {
        Bytes s;
        s.header().u8(16).i32(1).i32(1).u8(8).u8(5).str(text).end();
        EXPECT_EQ(std::get<Decimal>(Read(s.b).Root().AsArray()->elements[0]), value) << text;
    }
}

TEST(NrbfReader, ReadsRectangularArraysRowMajor) {
    Bytes s;
    s.header(1);
    // A rectangular array of rank 2 with lengths 2 and 3, whose elements are primitive Int32
    // values.
    s.u8(7).i32(1).u8(2).i32(2).i32(2).i32(3).u8(0).u8(8);
    for (int i = 0; i < 6; ++i) s.i32(i * 10);
    s.end();
    const Graph g = Read(s.b);
    const ArrayObject& a = *g.Root().AsArray();
    EXPECT_EQ(a.lengths, (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(a.elements.size(), 6u);
    // Elements are one flat list in stream order. Row 1, column 2 is at 1 * 3 + 2 = 5 and holds
    // 50.
    EXPECT_EQ(std::get<int32_t>(a.elements[5]), 50);
}

TEST(NrbfWriter, IllFormedUtf8IsWrittenAsReplacementCharactersSoTheStreamReadsBack) {
    // The literal is split because b is a hex digit and would otherwise join the escape before it.
    // The cut sequence E2 82 becomes a single replacement character, not one for each byte.
    EXPECT_EQ(Read(WriteStringRoot(std::string("a\xFF"
                                               "b\xE2\x82",
                                               5)))
                  .Root()
                  .AsString()
                  ->text,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

// ---- damaged streams ---------------------------------------------------------------------------

struct Damaged {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // part of the expected error
};

// Builds each stream as a sound one with a single kind of damage, so that the expected message can
// come only from the check in question. An offset in a message names the record or field at fault:
// after the 17-byte header, the first record's id is at 18 and the field behind it at 22.
std::vector<Damaged> DamagedStreams() {
    std::vector<Damaged> cases;
    // Takes the builder by value because a chain ends in a reference to a temporary; the bytes are
    // then moved from that copy into the case.
    auto add = [&](const char* name, Bytes b, const char* message) {
        cases.push_back({name, std::move(b.b), message});
    };
    add("empty", Bytes{}, "the stream ends inside the serialisation header at offset 0");
    add("not nrbf", Bytes{}.u8('P').u8('K').u8(3).u8(4), "not an MS-NRBF stream");
    add("version 2.0", Bytes{}.u8(0).i32(1).i32(-1).i32(2).i32(0).end(),
        "unsupported format version 2.0 at offset 9");
    add("no message end", Bytes{}.header().u8(6).i32(1).str("x"),
        "the stream ends inside a record type at offset 24");
    add("trailing data", Bytes{}.header().u8(6).i32(1).str("x").end().u8(0),
        "unexpected data after the end of the stream at offset 25");
    add("missing root", Bytes{}.header(7).u8(6).i32(1).str("x").end(),
        "the root object id 7 is not in the stream");
    add("huge array", Bytes{}.header().u8(16).i32(1).i32(0x7FFFFFFF).end(),
        "an array of 2147483647 elements is more than this reader accepts at offset 17");
    // The product of the lengths is 2^32, which wraps to 0 in 32 bits, so the reader must multiply
    // in a wider type to see that it is too large.
    add("huge rectangular array",
        Bytes{}.header().u8(7).i32(1).u8(2).i32(2).i32(65536).i32(65536).u8(2).end(),
        "is more than this reader accepts");
    add("negative length", Bytes{}.header().u8(16).i32(1).i32(-1).end(),
        "negative array length -1");
    add("huge rank", Bytes{}.header().u8(7).i32(1).u8(2).i32(1000000).end(),
        "invalid array rank 1000000");
    // Each member name takes at least its length byte, so a count above the bytes left is
    // impossible and can be refused before memory is set aside.
    add("huge member count", Bytes{}.header().u8(4).i32(1).str("C").i32(0x7FFFFFFF).end(),
        "member count 2147483647 exceeds the stream");
    // Four bytes of 0xFF and a 0x07 give 28 + 3 set bits, the largest int32. That is a valid
    // length, but there is no text behind it; the next case sets bits beyond those 31.
    add("huge string", Bytes{}.header().u8(6).i32(1).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x07),
        "the length 2147483647 of a string runs past the end of the stream at offset 22");
    add("overlong length prefix",
        Bytes{}.header().u8(6).i32(1).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x7F),
        "the length of a string is out of range at offset 22");
    add("null run overflows the array", Bytes{}.header().u8(16).i32(1).i32(3).u8(13).u8(4).end(),
        "a run of 4 nulls does not fit the array at offset 26");
    add("huge null run", Bytes{}.header().u8(16).i32(1).i32(3).u8(14).i32(0x7FFFFFFF).end(),
        "a run of 2147483647 nulls does not fit the array");
    // Even a run of one is refused here, since a member takes exactly one value and runs belong to
    // arrays.
    add("null run in a class",
        Bytes{}.header().u8(4).i32(1).str("C").i32(1).str("m").u8(2).u8(13).u8(1).end(),
        "a run of nulls in a class member");
    add("dangling reference", Bytes{}.header().u8(16).i32(1).i32(1).u8(9).i32(99).end(),
        "reference to object id 99, which the stream does not hold, at offset 26");
    // The root is already complete at this point, but later records are still checked up to the
    // end record.
    add("duplicate id", Bytes{}.header().u8(6).i32(1).str("a").u8(6).i32(1).str("b").end(),
        "object id 1 defined twice at offset 24");
    add("unknown metadata", Bytes{}.header().u8(1).i32(1).i32(5).end(),
        "ClassWithId refers to metadata id 5, which no earlier class record defines, at offset 22");
    add("unknown library", Bytes{}.header().u8(5).i32(1).str("C").i32(0).i32(9).end(),
        "class C names library id 9, which no earlier record defines, at offset 28");
    add("unknown record", Bytes{}.header().u8(99).end(),
        "record type 99 cannot stand at the top level at offset 17");
    add("method call", Bytes{}.header().u8(21).end(), "record MethodCall cannot stand");
    add("member value record",
        Bytes{}.header().u8(4).i32(1).str("C").i32(1).str("m").u8(2).u8(0).end(),
        "record SerializedStreamHeader cannot be a member value");
    add("bad binary type", Bytes{}.header().u8(4).i32(1).str("C").i32(1).str("m").u8(9).end(),
        "invalid member type 9");
    add("bad primitive type",
        Bytes{}.header().u8(4).i32(1).str("C").i32(1).str("m").u8(0).u8(18).end(),
        "invalid primitive type 18");
    // A flipped bit in a text leaves ill-formed UTF-8: the stream is damaged, not read as U+FFFD.
    add("flipped bit in a string", Bytes{}.header().u8(6).i32(1).str("ab\xB3").end(),
        "invalid UTF-8 in a string at offset 22");
    add("cut sequence in a string", Bytes{}.header().u8(6).i32(1).str("b\xE2\x82").end(),
        "invalid UTF-8 in a string");
    // C0 AF spells a slash in two bytes where one is enough, and the case after it encodes the
    // surrogate U+D800; strict UTF-8 forbids both although their bit patterns look regular.
    add("overlong form", Bytes{}.header().u8(6).i32(1).str("\xC0\xAF").end(),
        "invalid UTF-8 in a string");
    add("surrogate", Bytes{}.header().u8(6).i32(1).str("\xED\xA0\x80").end(),
        "invalid UTF-8 in a string");
    add("ill-formed member name",
        Bytes{}
            .header()
            .u8(4)
            .i32(1)
            .str("C")
            .i32(1)
            .str("m\xFF")
            .u8(2)
            .u8(6)
            .i32(2)
            .str("x")
            .end(),
        "invalid UTF-8 in a member name");
    add("bad char", Bytes{}.header().u8(16).i32(1).i32(1).u8(8).u8(3).u8(0xFF).end(),
        "invalid Char");
    add("bad decimal", Bytes{}.header().u8(16).i32(1).i32(1).u8(8).u8(5).str("1e5").end(),
        "invalid Decimal at offset 28");
    // One more than the largest value accepted in the decimal test above.
    add("decimal beyond 96 bits",
        Bytes{}
            .header()
            .u8(16)
            .i32(1)
            .i32(1)
            .u8(8)
            .u8(5)
            .str("79228162514264337593543950336")
            .end(),
        "invalid Decimal");
    add("object id 0", Bytes{}.header(0).u8(6).i32(0).str("x").end(), "object id 0");
    add("library twice", Bytes{}.header().u8(12).i32(2).str("L").u8(12).i32(2).str("M").end(),
        "library id 2 defined twice");
    // Inline value types nested far deeper than any real graph: refused by depth, not by the
    // call stack.
    Bytes deep;
    deep.header(1).u8(4).i32(1).str("S").i32(1).str("m").u8(2);
    // Each record reuses the layout of class 1 and is the value of the one before it. The ids
    // differ, so the duplicate id check cannot answer before the depth check.
    for (int i = 2; i < 200000; ++i) deep.u8(1).i32(-i).i32(1);
    deep.u8(10).end();
    add("deep nesting", deep, "records nested deeper than 256");
    return cases;
}

TEST(NrbfReader, DamagedStreamsGiveClearErrors) {
    for (const Damaged& c : DamagedStreams()) {
        const std::string error = ErrorOf(c.bytes);
        EXPECT_NE(error.find(c.message), std::string::npos)
            << c.name << ": got \"" << error << "\"";
        // Also covers the cases whose expected text leaves the offset out: each error must say
        // where it happened.
        EXPECT_NE(error.find(" at offset "), std::string::npos) << c.name;
    }
}

TEST(NrbfReader, LimitsAreTheReadersChoice) {
    Bytes s;
    // A five-byte run record fills all 100 elements, so the length of the stream does not bound
    // the memory an array needs; that is what maxElements is for.
    s.header().u8(16).i32(1).i32(100).u8(14).i32(100).end();
    EXPECT_EQ(ErrorOf(s.b), "no error");
    Limits small;
    // One below the array's length, so the same stream that was just accepted is now refused.
    small.maxElements = 99;
    EXPECT_NE(ErrorOf(s.b, small).find("more than this reader accepts"), std::string::npos);
}

TEST(NrbfReader, EveryTruncationOfAGoldenStreamIsAnError) {
    for (const char* name : {"game_event_iid.dat", "events-one.dat", "events-three.dat",
                             "proto_info_storage.data", "stats-empty.data", "events-500.dat"}) {
        const auto golden = ReadGolden(name);
        // The whole stream must read first, or the errors from its prefixes would prove nothing.
        ASSERT_NO_THROW(Read(golden)) << name;
        // Every prefix of the small streams; of the larger ones (whose every prefix the event
        // list tests also read), a spread including their last bytes.
        const size_t step = golden.size() > 20000 ? 4999 : golden.size() > 6000 ? 7 : 1;
        for (size_t n = 0; n < golden.size(); n += (golden.size() - n <= 64 ? 1 : step)) {
            const std::vector<uint8_t> prefix(golden.begin(),
                                              golden.begin() + static_cast<long>(n));
            try {
                Read(prefix);
                ADD_FAILURE() << name << " cut at " << n << " was accepted";
            } catch (const Error& e) {
                // The offset may equal the length of the prefix, when the reader stops right at
                // the cut, but must not point past it.
                EXPECT_LE(e.offset(), n) << name << " cut at " << n;
            }
        }
    }
}

TEST(NrbfReader, BitFlipsInGoldenStreamsNeverCrash) {
    // A flipped bit may leave a valid stream (a changed letter); otherwise it must be an Error.
    size_t errors = 0, accepted = 0;
    for (const char* name : {"events-one.dat", "proto_info_storage.data"}) {
        const auto golden = ReadGolden(name);
        for (size_t i = 0; i < golden.size(); ++i) {
            // A fresh copy for each position, so that exactly one bit is wrong at a time.
            auto damaged = golden;
            // The flipped bit moves with the position: byte 10 is changed by 1 << 2 = 4. One read
            // per byte thus still reaches all eight bit places.
            damaged[i] ^= static_cast<uint8_t>(1u << (i % 8));
            try {
                Read(damaged);
                ++accepted;
            } catch (const Error&) {
                ++errors;
            }
        }
    }
    // Both outcomes must occur; otherwise the loop would have exercised only the failing or only
    // the succeeding path.
    EXPECT_GT(errors, 0u);
    EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace platform::Nrbf
