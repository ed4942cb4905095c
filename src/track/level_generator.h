// A level generator: a scene object under which one level's content (road, obstacles, enemies,
// vehicles, decorations) is built. The level manager clears both generators, initialises the
// chosen one and hands its main path to the runner.
#pragma once

#include "platform/scene.h"
#include "track/path.h"

namespace twinblade {

class LevelGenerator : public platform::Component {
  public:
    // On the random-pool generator: the level manager keeps the scene's setting instead of
    // taking one from the catalogue.
    bool forceLevelSetting = false;

    // Length of the main path's current sampled path (0 while there is none).
    virtual float levelLenght();
    // The level's path holder.
    virtual Path* mainPath() = 0;
    virtual int countGBlockObstacle() = 0;
    virtual int countGBlockEnemie() = 0;
    virtual int countGBlockBonus() = 0;
    // Builds the level from the generator's current setting.
    virtual void Init() = 0;
    // ClearLevel, then Init.
    virtual void Reload();
    // Removes everything the generator built (at the end of the frame).
    virtual void ClearLevel();
    // Destroys every child of the generator's object, last child first.
    virtual void DestroyAllChildObject();

  protected:
    // Destroys every child of `object`, last child first.
    static void DestroyChildren(platform::GameObject& object);
};

template <class T>
void BindLevelGeneratorFields(platform::Fields<T>& f) {
    f.template Field<bool>("forceLevelSetting", &T::forceLevelSetting);
}

}  // namespace twinblade
