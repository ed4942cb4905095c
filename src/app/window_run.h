// The windowed and the offscreen runs of the game: an SDL window with the GLES3 renderer, real
// frame times paced to the target frame rate, pause and quit from the window's events; and a
// screenshot after N frames rendered without any display.
#pragma once

#include <functional>

#include "app/command_line.h"
#include "platform/loop.h"

namespace twinblade::app {

// Builds the game into a fresh engine (telemetry, seed, the scene).
using GameSetup = std::function<void(platform::Engine&)>;

// Plays in a window until it is closed (or after `o.frames` frames), then sends the quit
// notification and returns 0. Without a display: one line naming --headless on stderr, 2.
int RunWindow(const Options& o, const GameSetup& setup);
// Renders `o.frames` frames (default 60) of `o.windowWidth` x `o.windowHeight` offscreen and
// writes the last one to `o.screenshot` as PNG; 0 on success.
int RunScreenshot(const Options& o, const GameSetup& setup);

}  // namespace twinblade::app
