// The level manager: turns a level number into a playable level (the catalogue entry, one of
// the two generators, a new runner on the generated path with the follow camera on it), tracks
// the runner's progress while a level runs and wins at its end. It publishes, as statics, the
// runner's position and the distances at which enemies and vehicles start moving, and holds the
// level-wide settings cuttable objects read (cut colours, scores, score label). Each level
// takes the theme of its group from the catalogue: the road's palette, the sky and fog, the
// ground and scenery around the road and the opponents' colourings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/level_data.h"
#include "platform/camera.h"
#include "platform/math.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "track/level_generator.h"

namespace twinblade {

class LevelGeneratorByRandomPool;
class LevelGeneratorBySection;
class Player;

class LevelManager : public platform::Component {
  public:
    // A vehicle starts following its path once the runner's world z exceeds the vehicle's z
    // minus this distance.
    static inline float distanceVehicleStartMove = 60.f;
    // The same for an enemy starting to run.
    static inline float distanceEnemyStartMove = 60.f;
    // The runner root's world position, refreshed every frame while a level runs.
    static inline platform::Vector3 playerPosition{0.f, 0.f, 0.f};

    std::shared_ptr<Levels> levelsData;  // the catalogue
    platform::Ref<LevelGeneratorByRandomPool> gLevelGenerator;
    platform::Ref<LevelGeneratorBySection> gLevelSections;
    platform::Ref<LevelGenerator> levelGeneratorSelected;
    std::vector<platform::Color> cutColors;
    platform::Ref<platform::GameObject> _generatorPlayer;  // the runner template
    platform::Ref<platform::VirtualCamera> _cameraPlayer;  // the follow camera
    platform::Ref<platform::GameObject> _fxFinLevel;       // shown on a win
    int obstacleScore = 10;
    int enemyScore = 20;
    int carScore = 30;
    platform::Ref<platform::GameObject> scoreText;  // the floating score label template
    float _distanceVehicleToStartMove = 60.f;       // value given to distanceVehicleStartMove
    float enemyRandomSpeedMin = 10.f;
    float enemyRandomSpeedMax = 20.f;
    float _distanceEnemyToStartMove = 60.f;  // value given to distanceEnemyStartMove
    platform::Ref<Player> _player;
    platform::Ref<platform::GameObject> _playerObj;
    bool _randomPool = false;
    int _level = -1;        // level number of the last Reload
    int _elementLoad = -1;  // catalogue index of the last chosen entry
    float progressLevel = 0.f;

    const std::vector<LevelSetting>& levels() const;
    float levelLenght() const;
    int levelObstacle() const;
    int levelBonus() const;
    Player* player() const;
    platform::GameObject* playerObj() const { return _playerObj.get(); }
    // The theme of the level last built (null: the catalogue names none).
    const Theme* theme() const { return _theme.get(); }
    // Its name ("meadow"), empty without one: what the level's music is chosen by.
    const std::string& themeName() const;
    // The ground and scenery of the level last built (null without a theme).
    platform::GameObject* scenery() const { return _scenery.get(); }

    // Builds level `level` (from 1) and spawns a new runner on it.
    void Reload(int level);
    // Releases the runner, the enemies and the vehicles.
    void StarMove();

    // The catalogue index for `level`: entry level - 1 (test mode: elementToTest); beyond the
    // catalogue a random entry other than `previous` and not flagged randomIgnor, in at most 11
    // draws (the 11th is used whatever it is). -1 for an empty catalogue.
    static int ChooseEntry(const Levels& catalogue, int level, int previous);

    void Awake() override;
    void Update() override;
    // Dresses a level whose road was generated during the frame.
    void LateUpdate() override;
    // The statics go back to their start-up values, so nothing outlives the scene.
    void OnDestroy() override;

    // Puts every static back to its start-up value.
    static void ResetStatics();

  private:
    void ChooseLevel(int level);
    // Takes the theme of `level` for the level just built: its sky and fog now, the rest once
    // the road is there (DressLevel).
    void ApplyTheme(int level);
    // The road's palette, the opponents' colourings and the scenery of the current theme.
    void DressLevel();

    ThemePtr _theme;
    bool _dressPending = false;
    platform::Rng _themeRng;  // the level's own stream for colourings and scenery
    platform::Ref<platform::GameObject> _scenery;
};

}  // namespace twinblade
