// Level simulation: the autoplay bot plays levels headless, as fast as the machine allows, for
// balancing. Every level is played on its own (a fresh engine, data folder and random state
// drawn from the seed and the level), so its result depends only on the seed and the level, and
// worker processes can share the levels out without changing any result.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/loop.h"

namespace twinblade {

// One played level of a simulation.
struct SimulatedLevel {
    int level = 0;
    int entry = -1;  // catalogue index
    bool won = false;
    int heartsLeft = 0;
    int cuts = 0;
    int scoreGain = 0;
    int fireModes = 0;
    float gameSeconds = 0.f;
    std::string Json() const;
    // Reads a line written by Json(); false when it is not one.
    static bool FromJson(const std::string& line, SimulatedLevel& out);
};

struct SimulationOptions {
    std::string scene = "game";
    int count = 1;
    uint64_t seed = 1;
    int fromLevel = 1;
    // Worker processes sharing the levels out (at most one per level); 1 plays them here.
    int jobs = 1;
    // Prepares each level's fresh engine (telemetry, screen size) before its scene loads.
    std::function<void(platform::Engine&)> setup;
};

// Plays one level with the bot in a fresh engine, in a fresh folder under the current data
// folder (removed afterwards).
SimulatedLevel SimulateLevel(const SimulationOptions& options, int level);

// Plays `options.count` levels from `options.fromLevel`, writing one JSON line per level in
// level order and a summary line (wins, win rate, levels per second of wall time) on `out`.
// Returns the levels played, in order.
std::vector<SimulatedLevel> SimulateLevels(const SimulationOptions& options, std::ostream& out);

// The processors this process may run on (its affinity), at least 1.
int AvailableCores();

}  // namespace twinblade
