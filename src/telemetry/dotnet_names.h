// The .NET type and library names that the telemetry files record and the class layouts of the
// collections in them, as the reference runtime writes them (readers compare names with their
// library parts removed).
#pragma once

#include <string>
#include <string_view>

#include "platform/nrbf.h"

namespace Orn::GameEventProto::DotNetNames {

inline constexpr std::string_view Mscorlib =
    "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
inline constexpr std::string_view EventLibrary =
    "Orn.GameEventProto, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
inline constexpr std::string_view EventClass = "Orn.GameEventProto.Event";

// "[Name, Library]": one argument of a generic type name.
inline std::string Argument(std::string_view name, std::string_view library = Mscorlib) {
    std::string out = "[";
    out.append(name).append(", ").append(library).append("]");
    return out;
}

inline std::string Dictionary(std::string_view valueType) {
    return "System.Collections.Generic.Dictionary`2[" + Argument("System.String") + "," +
           Argument(valueType) + "]";
}

inline std::string KeyValuePair(std::string_view valueType) {
    return "System.Collections.Generic.KeyValuePair`2[" + Argument("System.String") + "," +
           Argument(valueType) + "]";
}

inline std::string StringComparer() {
    return "System.Collections.Generic.GenericEqualityComparer`1[" + Argument("System.String") +
           "]";
}

inline std::string EventList() {
    return "System.Collections.Generic.List`1[" + Argument(EventClass, EventLibrary) + "]";
}

using platform::Nrbf::ClassLayout;
using platform::Nrbf::PrimitiveType;
using platform::Nrbf::TypeInfo;

// Dictionary<String, V> as its ISerializable form writes it; an empty one (no buckets) has no
// KeyValuePairs member.
inline ClassLayout DictionaryLayout(std::string_view valueType, bool withPairs) {
    ClassLayout layout{
        Dictionary(valueType),
        0,
        {"Version", "Comparer", "HashSize"},
        {TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::SystemClass(StringComparer()),
         TypeInfo::Primitive(PrimitiveType::Int32)}};
    if (withPairs) {
        layout.memberNames.push_back("KeyValuePairs");
        layout.memberTypes.push_back(TypeInfo::SystemClass(KeyValuePair(valueType) + "[]"));
    }
    return layout;
}

inline ClassLayout ComparerLayout() {
    return ClassLayout{StringComparer(), 0, {}, {}};
}

inline ClassLayout KeyValuePairLayout(std::string_view valueType, TypeInfo valueMember) {
    return ClassLayout{KeyValuePair(valueType),
                       0,
                       {"key", "value"},
                       {TypeInfo::Of(platform::Nrbf::BinaryType::String), std::move(valueMember)}};
}

}  // namespace Orn::GameEventProto::DotNetNames
