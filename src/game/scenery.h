// The world beyond the road: ground that reaches the horizon, embankments from the verges down
// to it, and the theme's scenery (hills, trees, buildings...) placed along the road from a
// level's own random numbers. Visual only: nothing here has a collider. Everything is merged
// into a handful of vertex-coloured meshes (the ground, then one per stretch of road), so the
// whole world costs a few draw calls.
#pragma once

#include "game/theme.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "track/vertex_path.h"

namespace twinblade {

struct SceneryStats {
    int chunks = 0;   // meshes of scenery (the ground not counted)
    int objects = 0;  // pieces of scenery placed
};

// Builds the ground and `theme`'s scenery along `path` as children of `root`. `vergeEdge` is
// how far the verge's outer edge lies from the road's centre line; nothing is placed closer to
// any part of the road than that plus the scenery kind's `near`. The same path, theme and
// random state give the same world.
SceneryStats BuildScenery(platform::GameObject& root, const VertexPath& path, float vergeEdge,
                          const Theme& theme, platform::Rng& rng);

}  // namespace twinblade
