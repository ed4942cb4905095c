// The level designers' command: builds the level of one random-pool setting with the level
// scene's random-pool generator and summarises it as JSON (road length, vertex count, mesh
// sizes, every placed object with its group, template, position and, for vehicles, speed).
// The same seed gives the same summary; without one, each run picks a fresh seed and the
// summary names it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace twinblade {

class LevelSummary {
  public:
    // The summary of the level built from the RandomPoolSetting in `file` (a JSON object in the
    // catalogue's form). A malformed file or scene, or a build that fails, throws ContentError
    // naming file and field.
    static std::string Generate(const std::string& file, std::optional<uint64_t> seed,
                                const std::string& scene = "level");
    // Prints the summary to `out` and returns 0, or prints the error to `err` and returns 2.
    static int Run(const std::string& file, std::optional<uint64_t> seed, std::ostream& out,
                   std::ostream& err);
};

}  // namespace twinblade
