// What the content files share.
#pragma once

#include <cstdint>

#include "platform/content.h"

namespace platform {
namespace content_internal {

[[noreturn]] void Expected(const char* what, const Json& j, LoadContext& ctx);
// Integers as written, or as a whole number written with a fraction part ("3.0").
int64_t Integer(const Json& j, LoadContext& ctx);

}  // namespace content_internal

// Only the content files include this header.
using namespace content_internal;

}  // namespace platform
