// The game controller: the one owner of the game's state (level, score, crowd, vibration, the
// flags of a running level). It restores and persists progress in the settings, starts the
// telemetry, and drives a level's life: load (replay or next), wait for the first touch, start
// moving, win, lose. Everyone reaches it through `instant` and its static properties.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace Orn::GameEventProto {
class ApplicationGraph;
}

namespace twinblade {

class GameUi;
class LevelManager;
class NameAndScore;

class GameManager : public platform::Component {
  public:
    // Persistent settings keys.
    static constexpr const char* kLevelKey = "level";
    static constexpr const char* kScoreKey = "score";
    static constexpr const char* kCrowdKey = "crowd";
    static constexpr const char* kVibrationKey = "vibration";
    // Progress a player can reach, which a stored value is held to when read: a hand-edited or
    // damaged file cannot make the next level or a gain overflow. Five times a level's gain (the
    // win screen's offer) still fits an int.
    static constexpr int kMaxLevel = 1'000'000;
    static constexpr int kMaxScore = 100'000'000;

    platform::Ref<twinblade::GameUi> gameUi;
    platform::Ref<Orn::GameEventProto::ApplicationGraph> protoObjectsHolder;
    platform::Ref<LevelManager> levelManager;
    std::shared_ptr<NameAndScore> nameAndScore;  // the ranking board's opponents
    std::vector<std::string> pseudos;            // opponent names
    bool vibration = true;
    int _level = 1;
    int _score = 0;
    int _newScore = 0;  // score gained since the current level was loaded
    int _crowd = 0;
    bool _levelEvenStart = false;  // a level-start event was sent and its level-end not yet
    bool _lose = false;
    bool gamePause = false;
    bool gameQuit = false;
    bool gameStart = false;  // a level is loaded and not yet won or lost
    bool _onUpdate = false;  // the start routine runs

    // The live controller (null when there is none).
    static inline platform::Ref<GameManager> instant;

    // Static properties acting on `instant` (ignored, or defaults, without one).
    static bool GameStart();
    static void GameStart(bool v);
    static bool GamePause();
    static void GamePause(bool v);
    static bool GameQuit();
    static bool IsLose();
    static void IsLose(bool v);
    static bool LevelEvenStart();
    static void LevelEvenStart(bool v);
    static int Level();
    static void Level(int v);
    static int Score();
    static void Score(int v);
    // Score = Score + gain, held within 0..kMaxScore.
    static void AddScore(int gain);
    static int Crowd();
    static void Crowd(int v);
    static int Killer();
    static void Killer(int v);
    static bool IsVibration();
    static void IsVibration(bool v);
    static twinblade::GameUi* GameUi();

    void ReplayLevel();
    void NextLevel();
    void StarLevel(int levelMaxObstacle, int levelMaxBonus);
    void StartMove();
    void Win(int multipleScore);
    void Lose(bool isFinal);
    void End();
    void Pause();
    // Pauses (time scale 0) or resumes (time scale 1) through Pause, whatever the flag holds now:
    // the application pause notification sets the flag and leaves time alone.
    void SetPause(bool paused);
    // Reloads the active scene by its name.
    void ReloadScene();
    // Deletes every key of the persistent settings.
    void SettingsClear();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    platform::Routine StartMoveRoutine();
};

}  // namespace twinblade
