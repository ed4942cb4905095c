// What the canvas files share.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/canvas.h"
#include "platform/utf8.h"

namespace platform {
namespace canvas_internal {

// Next code point of UTF-8 text; ill-formed bytes read as U+FFFD.
inline uint32_t NextCodepoint(std::string_view s, size_t& i) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + i;
    const int n = Utf8::Sequence(p, s.size() - i);
    if (n < 0) {
        i += static_cast<size_t>(-n);
        return 0xFFFD;
    }
    i += static_cast<size_t>(n);
    if (n == 1) return p[0];
    uint32_t cp = p[0] & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

}  // namespace canvas_internal

// Only the canvas files include this header.
using namespace canvas_internal;

}  // namespace platform
