// Builds a level from an authored road section: a copy of the section's template, whose path
// holder becomes the level's path and whose road mesh is rebuilt at once.
#pragma once

#include "track/level_generator.h"

namespace twinblade {

class LevelGeneratorBySection : public LevelGenerator {
  public:
    platform::Ref<platform::GameObject> sections;  // the section's template (from the catalogue)
    platform::Ref<platform::GameObject> _levelObject;  // the copy made by the last Init
    platform::Ref<Path> _path;                         // the copy's path holder

    Path* mainPath() override { return _path.get(); }
    int countGBlockObstacle() override { return 0; }
    int countGBlockEnemie() override { return 0; }
    int countGBlockBonus() override { return 0; }
    void Init() override;
};

}  // namespace twinblade
