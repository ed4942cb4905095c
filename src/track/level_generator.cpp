// The generators' shared operations: length of the main path, clearing and rebuilding.
#include "track/level_generator.h"

#include "platform/loop.h"

namespace twinblade {

float LevelGenerator::levelLenght() {
    Path* holder = mainPath();
    const VertexPath* p = holder ? holder->path() : nullptr;
    return p ? p->length : 0.f;
}

void LevelGenerator::Reload() {
    ClearLevel();
    Init();
}

void LevelGenerator::ClearLevel() {
    DestroyAllChildObject();
}

void LevelGenerator::DestroyAllChildObject() {
    DestroyChildren(gameObject());
}

void LevelGenerator::DestroyChildren(platform::GameObject& object) {
    const auto& children = object.children();
    for (size_t i = children.size(); i-- > 0;) platform::Destroy(children[i].get());
}

}  // namespace twinblade
