// The executable's command line: flags, their values, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace twinblade::app {

struct Options {
    bool headless = false;
    bool help = false;
    int frames = -1;  // -1: run until the window closes (headless: 600)
    std::string scene = "game";
    int windowWidth = 720;  // --window WxH: window (or screenshot) size, portrait by default
    int windowHeight = 1280;
    std::string screenshot;  // --screenshot FILE.png: render offscreen, write the last frame
    std::string preview;     // with --generate-level: a top-down picture of the level
    std::string script;      // --script FILE: pointer steps to replay (see platform/input_script.h)
    std::string dataDir;
    std::string assetsDir;
    std::optional<uint64_t> seed;
    std::string generateLevel;  // a RandomPoolSetting file to build and summarise
    std::string telemetryEndpoint;
    std::string telemetryCa;
    bool offline = false;
    bool autoplay = false;   // the bot plays
    int simulateLevels = 0;  // > 0: the bot plays this many levels and reports them
    int fromLevel = 1;
    int jobs = 0;              // worker processes of a simulation; 0: one per core
    bool perfOverlay = false;  // the frame-time overlay (always on in development windows)
    bool noInterface = false;  // screenshots of the 3D view alone
};

struct ParseResult {
    Options options;
    std::string error;  // non-empty: print it with the usage and exit 2
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

}  // namespace twinblade::app
