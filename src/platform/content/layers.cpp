// Layer names.
#include "platform/content.h"

namespace platform {

// --- layers ---------------------------------------------------------------------------------

namespace Layers {
namespace {
std::array<std::string, 32>& Names() {
    static std::array<std::string, 32> names = [] {
        std::array<std::string, 32> n{};
        n[0] = "Default";
        n[1] = "TransparentFX";
        n[2] = "Ignore Raycast";
        n[4] = "Water";
        n[5] = "UI";
        // The game's own layers, kept in one place for content and physics.
        n[8] = "Player";
        n[9] = "Obstacle";
        n[10] = "Cuttable";
        n[11] = "Road";
        n[12] = "Blade";
        n[13] = "Ragdoll";
        n[14] = "Pickup";
        n[15] = "Scenery";  // solid scenery only cameras keep out of: it meets nothing
        return n;
    }();
    return names;
}
}  // namespace
int NameToLayer(const std::string& name) {
    auto& n = Names();
    for (int i = 0; i < 32; ++i)
        if (!n[i].empty() && n[i] == name) return i;
    return -1;
}
std::string LayerToName(int layer) { return layer >= 0 && layer < 32 ? Names()[layer] : ""; }
void Define(int layer, const std::string& name) {
    if (layer >= 0 && layer < 32) Names()[layer] = name;
}
}  // namespace Layers

}  // namespace platform
