// What the engine's files share.
#pragma once

#include "platform/loop.h"

namespace platform {
namespace scene_internal {

// The engine Engine::Current() answers with.
extern Engine* g_current;

}  // namespace scene_internal

// Only the engine's files include this header.
using namespace scene_internal;

}  // namespace platform
