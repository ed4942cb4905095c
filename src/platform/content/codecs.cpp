// Reading values from JSON: numbers, vectors, colours, object references.
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/content/internal.h"

namespace platform {

// --- codecs ---------------------------------------------------------------------------------

namespace content_internal {

// Ends in the [[noreturn]] Fail, so callers such as Integer and ResolveObjectRef can finish on
// this call without returning a value.
[[noreturn]] void Expected(const char* what, const Json& j, LoadContext& ctx) {
    ctx.Fail(std::string("expected ") + what + ", got " + JsonKindName(j));
}

// Integers as written, or as a whole number written with a fraction part ("3.0"); a value that
// does not fit int64 is an error rather than a wrapped or undefined cast.
int64_t Integer(const Json& j, LoadContext& ctx) {
    // Unsigned values must be tested first: the library also counts them as integers, and reading
    // one above INT64_MAX as int64_t would wrap to a negative number.
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            ctx.Fail("integer out of range: " + j.dump());
        return static_cast<int64_t>(j.get<uint64_t>());
    }
    if (j.is_number_integer()) return j.get<int64_t>();
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // 2^63 is about 9.223e18, so the 9.2e18 bound keeps the cast defined. 3.0 gives 3, while
        // 2.5 and 1e19 fall through to the error below.
        if (std::trunc(d) == d && std::abs(d) < 9.2e18) return static_cast<int64_t>(d);
    }
    Expected("an integer", j, ctx);
}

}  // namespace content_internal

namespace {

// Reads as double and checks the range before narrowing, since casting a double beyond float's
// range is undefined: 1e39 fails here.
float Number(const Json& j, LoadContext& ctx) {
    if (!j.is_number()) Expected("a number", j, ctx);
    const double d = j.get<double>();
    if (std::abs(d) > std::numeric_limits<float>::max()) ctx.Fail("number out of range: " + j.dump());
    return static_cast<float>(d);
}

}  // namespace

// Accepts 3.0 as 3. A caller that wants integer notation only has to check the kind first, as the
// enum codec does.
int64_t ReadInteger(const Json& j, LoadContext& ctx) {
    return Integer(j, ctx);
}

// %g keeps six significant digits, so 1234567 becomes "1.23457e+06"; that suits messages, not
// values to be read back.
std::string FormatNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

float ReadNumberWithin(const Json& j, LoadContext& ctx, float min, float max,
                       const std::string& what) {
    const float v = Number(j, ctx);
    // Both ends are allowed. The negated test also rejects NaN, which compares false with
    // everything.
    if (!(v >= min && v <= max))
        ctx.Fail(what + " must be between " + FormatNumber(min) + " and " + FormatNumber(max) +
                 ", got " + FormatNumber(v));
    return v;
}

// Works on a vector already read, so an error carries the context's current path and not the index
// of the bad coordinate.
void CheckCoordinates(const Vector3& v, LoadContext& ctx) {
    const float limit = ContentLimits::kCoordinate;
    for (float c : {v.x, v.y, v.z})
        if (!(std::abs(c) <= limit))
            ctx.Fail("coordinates must be between " + FormatNumber(-limit) + " and " +
                     FormatNumber(limit) + ", got " + FormatNumber(c));
}

namespace {
// Takes minCount to N numbers; entries left out stay 0 through the value-initialised array, and
// callers that need another default must look at j.size().
template <size_t N>
std::array<float, N> Numbers(const Json& j, LoadContext& ctx, size_t minCount, const char* what) {
    if (!j.is_array() || j.size() < minCount || j.size() > N) Expected(what, j, ctx);
    std::array<float, N> out{};
    for (size_t i = 0; i < j.size(); ++i) {
        auto s = ctx.Push(i);
        out[i] = Number(j[i], ctx);
    }
    return out;
}
}  // namespace

void Codec<bool>::Read(bool& out, const Json& j, LoadContext& ctx) {
    if (!j.is_boolean()) Expected("a bool", j, ctx);
    out = j.get<bool>();
}
void Codec<int>::Read(int& out, const Json& j, LoadContext& ctx) {
    const int64_t v = Integer(j, ctx);
    if (v < INT32_MIN || v > INT32_MAX) ctx.Fail("integer out of range: " + std::to_string(v));
    out = static_cast<int>(v);
}
void Codec<int64_t>::Read(int64_t& out, const Json& j, LoadContext& ctx) {
    // Stricter than Codec<int>: 3.0 is stored as a float and is refused here, though Integer would
    // take it.
    if (!j.is_number_integer()) Expected("an integer", j, ctx);
    out = Integer(j, ctx);
}
void Codec<float>::Read(float& out, const Json& j, LoadContext& ctx) { out = Number(j, ctx); }
void Codec<double>::Read(double& out, const Json& j, LoadContext& ctx) {
    if (!j.is_number()) Expected("a number", j, ctx);
    out = j.get<double>();
}
void Codec<std::string>::Read(std::string& out, const Json& j, LoadContext& ctx) {
    if (!j.is_string()) Expected("a string", j, ctx);
    out = j.get<std::string>();
}
void Codec<Vector2>::Read(Vector2& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<2>(j, ctx, 2, "[x, y]");
    out = {v[0], v[1]};
}
void Codec<Vector3>::Read(Vector3& out, const Json& j, LoadContext& ctx) {
    // Two numbers are enough: [4, 5] reads as (4, 5, 0).
    auto v = Numbers<3>(j, ctx, 2, "[x, y, z]");
    out = {v[0], v[1], v[2]};
}
void Codec<Vector4>::Read(Vector4& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<4>(j, ctx, 4, "[x, y, z, w]");
    out = {v[0], v[1], v[2], v[3]};
}
void Codec<Quaternion>::Read(Quaternion& out, const Json& j, LoadContext& ctx) {
    auto v = Numbers<3>(j, ctx, 3, "Euler angles [x, y, z]");
    out = Euler(v[0], v[1], v[2]);
}
void Codec<Color>::Read(Color& out, const Json& j, LoadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // Reads the two digits at i and i + 1, so "80" is 8 * 16 + 0 = 128, or about 0.502. It
        // indexes without a bounds check and relies on the length test below running first.
        auto hex = [&](size_t i) -> float {
            unsigned v = 0;
            for (size_t k = i; k < i + 2; ++k) {
                char ch = s[k];
                v *= 16;
                if (ch >= '0' && ch <= '9') v += ch - '0';
                else if (ch >= 'a' && ch <= 'f') v += ch - 'a' + 10;
                else if (ch >= 'A' && ch <= 'F') v += ch - 'A' + 10;
                else ctx.Fail("bad colour '" + s + "' (expected #RRGGBB or #RRGGBBAA)");
            }
            return static_cast<float>(v) / 255.f;
        };
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
            ctx.Fail("bad colour '" + s + "' (expected #RRGGBB or #RRGGBBAA)");
        // "#FF8000" gives about (1, 0.502, 0) with alpha 1.
        out = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.f};
        return;
    }
    auto v = Numbers<4>(j, ctx, 3, "a colour [r, g, b(, a)]");
    // With three numbers v[3] is the zero fill, so alpha is chosen by the array's size; otherwise
    // [1, 0, 0] would be fully transparent. Array channels are not clamped to 0..1.
    out = {v[0], v[1], v[2], j.size() == 4 ? v[3] : 1.f};
}

std::string JsonLibraryMessage(const std::exception& e) {
    std::string what = e.what();
    // "[json.exception.type_error.302] type must be string" becomes "type must be string"; text
    // without the prefix is returned unchanged.
    if (what.rfind("[json.exception.", 0) == 0)
        if (auto close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
    return what;
}

// A null result means only JSON null, which Codec<Ref<T>> turns into an empty reference; a path
// that finds nothing fails instead.
GameObject* ResolveObjectRef(const Json& j, LoadContext& ctx) {
    if (j.is_null()) return nullptr;
    if (j.is_string()) {
        const std::string p = j.get<std::string>();
        GameObject* g = ctx.FindObject(p);
        if (!g) ctx.Fail("no object '" + p + "' in this file");
        return g;
    }
    // Exactly one key is allowed, so an extra member beside "template" is an error. contains must
    // come before the const operator[], which may not be used on a missing key.
    if (j.is_object() && j.size() == 1 && j.contains("template")) {
        auto s = ctx.Push("template");
        if (!j["template"].is_string()) Expected("a template name", j["template"], ctx);
        return &ctx.Template(j["template"].get<std::string>());
    }
    Expected("an object path or {\"template\": name}", j, ctx);
}

}  // namespace platform
