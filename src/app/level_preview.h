// The level designers' picture: a top-down view of the level a random-pool setting builds (the
// road, its sidewalks and verges in their materials' colours) with every placed object marked in
// its group's colour, north (+z, the running direction) up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace twinblade::app {

// Builds the level of `settingFile` with `seed` in the level scene and writes the picture to
// `png`. Throws ContentError for a bad setting or scene; false when the file cannot be written.
bool WriteLevelPreview(const std::string& settingFile, uint64_t seed, const std::string& png);
// The level designers' command with --preview: prints the summary (as without it), then writes
// the picture of the same level. 0, or 2 for a content error, 1 when the PNG cannot be written.
int RunLevelPreview(const std::string& settingFile, std::optional<uint64_t> seed,
                    const std::string& png);

}  // namespace twinblade::app
