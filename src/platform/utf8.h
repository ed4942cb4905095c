// UTF-8 well-formedness: the length of each sequence and the replacement of ill-formed bytes by
// U+FFFD (one per maximal ill-formed subpart, as the Unicode standard recommends and .NET does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::Utf8 {

inline constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// For the bytes at `p` (`available` > 0 of them): the length of the well-formed sequence that
// starts there (1 to 4), or minus the length of the ill-formed subpart to replace.
inline int Sequence(const uint8_t* p, size_t available) {
    const uint8_t c = p[0];
    if (c < 0x80) return 1;
    int length;
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= available) return -i;
        const uint8_t b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -i;
    }
    return length;
}

inline bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

inline bool IsValid(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0, n = text.size();
    while (i < n) {
        // Mostly ASCII: eight bytes at a time while no high bit is set.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = Sequence(p + i, n - i);
        if (len < 0) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// `text` with every ill-formed subpart replaced by U+FFFD.
inline std::string Sanitise(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0, n = text.size();
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        const int len = Sequence(p + i, n - i);
        if (len > 0) {
            out.append(text.data() + i, static_cast<size_t>(len));
            i += static_cast<size_t>(len);
        } else {
            out.append(Replacement);
            i += static_cast<size_t>(-len);
        }
    }
    return out;
}

}  // namespace platform::Utf8
