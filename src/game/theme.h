// A level theme (a data asset, assets/themes/NAME.json): the road's palette, the sky, the fog,
// the scenery set beyond the verges and the opponents' colourings. The catalogue names one
// theme per group of six levels; the level manager applies it whenever it builds a level.
//
//   {"road": "#5C6169", "underside": "#393C42", "curb": "#E8E2D2", "verge": "#5EC44A",
//    "ground": "#4FA83E", "skyTop": "#3E8EF0", "skyHorizon": "#CDEBFF", "fogColor": "#CDEBFF",
//    "fogStart": 70, "fogEnd": 230,
//    "scenery": [{"kind": "Tree", "density": 30, "near": 7, "far": 60, "minScale": 0.8,
//                 "maxScale": 1.4, "colors": ["#3FA34D"], "trunk": "#7A4E2D"}],
//    "opponents": [{"body": "#8C4DFF", "legs": "#3A2F5B", "band": "#FF4D9A"}]}
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

namespace twinblade {

// The shapes scenery is made of; each is low-poly and drawn with its vertex colours.
enum class SceneryKind {
    Tree = 0,      // a round crown on a trunk
    Pine = 1,      // stacked cones on a trunk (`accent`: the snow on their tips)
    Building = 2,  // a block with window bands and a roof
    Hill = 3,      // a wide flattened dome sunk into the ground
    Rock = 4,      // a rough boulder
    Cactus = 5,    // a column with two arms
    Mountain = 6,  // a far peak (`accent`: its snow cap)
};

// One kind of scenery: how many per 100 units of road on each side, how far beyond the verge
// (near..far), its size range and the colours drawn from.
struct SceneryItem {
    SceneryKind kind = SceneryKind::Tree;
    float density = 10.f;
    float near = 6.f;
    float far = 60.f;
    float minScale = 1.f;
    float maxScale = 1.f;
    std::vector<platform::Color> colors;
    platform::Color trunk{0.45f, 0.3f, 0.18f, 1.f};   // trunks, roofs
    platform::Color accent{1.f, 1.f, 1.f, 0.f};  // snow caps, windows (transparent: none)
};

// One opponent colouring: the shirt and arms, the legs, the headband.
struct OpponentColors {
    platform::Color body{0.55f, 0.3f, 1.f, 1.f};
    platform::Color legs{0.23f, 0.18f, 0.36f, 1.f};
    platform::Color band{1.f, 0.3f, 0.6f, 1.f};
};

struct Theme {
    std::string name;  // the file's name ("meadow"): what music and pictures are keyed by
    platform::Color road{0.36f, 0.38f, 0.41f, 1.f};
    platform::Color underside{0.22f, 0.24f, 0.26f, 1.f};
    platform::Color curb{0.91f, 0.89f, 0.82f, 1.f};
    platform::Color verge{0.37f, 0.77f, 0.29f, 1.f};
    platform::Color ground{0.31f, 0.66f, 0.24f, 1.f};
    platform::Color skyTop{0.35f, 0.6f, 0.95f, 1.f};
    platform::Color skyHorizon{0.8f, 0.9f, 1.f, 1.f};
    platform::Color fogColor{0.75f, 0.85f, 0.95f, 1.f};
    float fogStart = 60.f;
    float fogEnd = 220.f;
    std::vector<SceneryItem> scenery;
    std::vector<OpponentColors> opponents;
};

using ThemePtr = std::shared_ptr<const Theme>;

// Limits a theme file is held to (a content error past them).
inline constexpr float kMaxSceneryDensity = 200.f;   // per 100 units of road and side
inline constexpr float kMaxSceneryDistance = 600.f;  // beyond the verge
inline constexpr float kMaxSceneryScale = 100.f;

}  // namespace twinblade

namespace twinblade {
// The theme of level `level` (from 1) among `groupThemes`, one per group of six levels,
// repeating past the last group; null when there are none.
ThemePtr ThemeForLevel(const std::vector<std::shared_ptr<Theme>>& groupThemes, int level);
}  // namespace twinblade
