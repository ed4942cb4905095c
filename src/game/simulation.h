// Level simulation: the autoplay bot plays levels headless, as fast as the machine allows, for
// balancing. Every level is played on its own (a fresh engine, data folder and random state
// drawn from the seed and the level), so its result depends only on the seed and the level, and
// worker processes can share the levels out without changing any result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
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

// The levels of a simulation, handed out in order and each once to this process and to the
// worker processes forked after it was made: the count lives in memory they share, so a worker
// that drew short levels takes more of them, and any number of levels fits.
class LevelQueue {
  public:
    LevelQueue(int from, int count);
    // The next level, or nothing once every level was taken.
    std::optional<int> Take();
    // How many levels were taken so far (the levels from `from` on).
    int taken() const;

  private:
    struct Shared;
    struct Unmap {
        void operator()(Shared* shared) const;
    };
    std::unique_ptr<Shared, Unmap> _shared;
    int _from = 1, _count = 0;
};

// A simulation stopped by SIGTERM or SIGINT, once its workers are gone and the folders of the
// levels being played are removed. The caller removes its own and ends by that signal.
class SimulationInterrupted : public std::runtime_error {
  public:
    explicit SimulationInterrupted(int signal);
    int signal() const { return _signal; }

  private:
    int _signal;
};

// Plays one level with the bot in a fresh engine, in a fresh folder under the current data
// folder (removed afterwards).
SimulatedLevel SimulateLevel(const SimulationOptions& options, int level);

// Plays `options.count` levels from `options.fromLevel`, writing one JSON line per level in
// level order and a summary line (wins, win rate, levels per second of wall time) on `out`.
// Returns the levels played, in order. While it runs, SIGTERM and SIGINT stop it: the workers
// are killed (and die by themselves should this process die), and SimulationInterrupted is
// thrown.
std::vector<SimulatedLevel> SimulateLevels(const SimulationOptions& options, std::ostream& out);

// The processors this process may run on (its affinity), at least 1.
int AvailableCores();

}  // namespace twinblade
