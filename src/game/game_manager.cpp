// Game controller: the state statics, persistence of progress, and the life of a level.
#include "game/game_manager.h"

#include <algorithm>

#include "game/level_manager.h"
#include "interface/game_ui.h"
#include "interface/name_and_score.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/haptics.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "runner/player.h"
#include "telemetry/application_graph.h"
#include "util/audio_manager.h"

namespace twinblade {

using platform::Settings;

// --- static properties --------------------------------------------------------------------

bool GameManager::GameStart() {
    return instant && instant->gameStart;
}
void GameManager::GameStart(bool v) {
    if (instant) instant->gameStart = v;
}
bool GameManager::GamePause() {
    return instant && instant->gamePause;
}
void GameManager::GamePause(bool v) {
    if (instant) instant->gamePause = v;
}
bool GameManager::GameQuit() {
    return instant && instant->gameQuit;
}
bool GameManager::IsLose() {
    return instant && instant->_lose;
}
void GameManager::IsLose(bool v) {
    if (instant) instant->_lose = v;
}
bool GameManager::LevelEvenStart() {
    return instant && instant->_levelEvenStart;
}
void GameManager::LevelEvenStart(bool v) {
    if (instant) instant->_levelEvenStart = v;
}

int GameManager::Level() {
    return instant ? instant->_level : 1;
}
void GameManager::Level(int v) {
    GameManager* g = instant.get();
    if (!g) return;
    // Field, label and stored key change together here. The range is the caller's duty: Awake and
    // NextLevel both pass a value within 1..kMaxLevel.
    g->_level = v;
    if (auto* ui = g->gameUi.get()) ui->level(v);
    Settings::SetInt(kLevelKey, v);
}

int GameManager::Score() {
    return instant ? instant->_score : 0;
}
void GameManager::Score(int v) {
    GameManager* g = instant.get();
    if (!g) return;
    // The gain is taken against the old total, so this must come before _score is overwritten.
    // With 1200 held and 1350 set, _newScore grows by 150; setting a lower total shrinks it.
    g->_newScore += v - g->_score;
    Settings::SetInt(kScoreKey, v);
    g->_score = v;
    if (auto* ui = g->gameUi.get()) ui->goldCount(v);
}
void GameManager::AddScore(int gain) {
    // The sum is made in 64 bits because two ints can overflow before the clamp sees them. At
    // 99,999,990 a gain of 50 gives 100,000,040, is held to 100,000,000, and so adds just 10 to
    // _newScore. A negative gain stops at 0.
    const int64_t sum = int64_t{Score()} + gain;
    Score(static_cast<int>(std::clamp<int64_t>(sum, 0, kMaxScore)));
}

int GameManager::Crowd() {
    return instant ? instant->_crowd : 0;
}
void GameManager::Crowd(int v) {
    GameManager* g = instant.get();
    if (!g) return;
    Settings::SetInt(kCrowdKey, v);
    g->_crowd = v;
    if (auto* ui = g->gameUi.get()) ui->crowdCount(v);
}

int GameManager::Killer() {
    // The kill count is kept by the interface, not in a field here, so without one it reads 0 and
    // a set is dropped.
    auto* ui = GameUi();
    return ui ? ui->killeCount() : 0;
}
void GameManager::Killer(int v) {
    if (auto* ui = GameUi()) ui->killeCount(v);
}

bool GameManager::IsVibration() {
    return instant && instant->vibration;
}
void GameManager::IsVibration(bool v) {
    GameManager* g = instant.get();
    if (!g) return;
    g->vibration = v;
    Settings::SetInt(kVibrationKey, v ? 1 : 0);
}

twinblade::GameUi* GameManager::GameUi() {
    return instant ? instant->gameUi.get() : nullptr;
}

// --- lifecycle ------------------------------------------------------------------------------

void GameManager::Awake() {
    gameObject().engine().Service<platform::Haptics>().Init();
    // This must be set before the setters below: they act on instant and would drop the restored
    // values while it is null.
    instant = this;
    if (nameAndScore) pseudos = nameAndScore->GetNames();
    // A stored level below 1 (a damaged or hand-edited file) would ask the catalogue for a
    // negative index: it reads as 1, written back like every restored value. Level and score
    // past what play can reach read as the most it can.
    Level(std::clamp(Settings::GetInt(kLevelKey, 1), 1, kMaxLevel));
    // Setting the restored total also counts it as gain: from 0, a stored 500 leaves _newScore at
    // 500 until ReplayLevel, called from Start, zeroes it.
    Score(std::clamp(Settings::GetInt(kScoreKey, 0), 0, kMaxScore));
    Crowd(Settings::GetInt(kCrowdKey, 0));
    IsVibration(Settings::GetInt(kVibrationKey, 1) == 1);
    platform::Time::SetTargetFrameRate(60);
}

void GameManager::Start() {
    using Orn::GameEventProto::LogLevel;
    int maxLevel = 0;
    if (LevelManager* lm = levelManager.get()) maxLevel = static_cast<int>(lm->levels().size());
    if (auto* graph = protoObjectsHolder.get()) {
        graph->Init(LogLevel::Debug, 30);
        // Sent before ReplayLevel, so that the application's start precedes the first level's
        // start event. maxLevel is the catalogue's size, or 0 without a level manager.
        if (auto* sender = graph->GetGameEventSender()) sender->SendApplicationStartEvent(maxLevel);
    }
    ReplayLevel();
}

void GameManager::OnDestroy() {
    // A newer controller may already have taken instant in its own Awake; the test keeps this
    // one's end from clearing it.
    if (instant.get() == this) instant.Reset();
}

void GameManager::OnApplicationPause(bool paused) {
    gamePause = paused;
}

void GameManager::OnApplicationQuit() {
    gameQuit = true;
    Settings::Save();
}

// --- a level's life ------------------------------------------------------------------------

void GameManager::ReplayLevel() {
    _newScore = 0;
    Killer(0);
    IsLose(false);
    LevelManager* lm = levelManager.get();
    if (!lm) return;
    lm->Reload(Level());
    LevelGenerator* gen = lm->levelGeneratorSelected.get();
    StarLevel(lm->levelObstacle(), gen ? gen->countGBlockBonus() : 0);
}

void GameManager::NextLevel() {
    // The cap comes before the addition: level 7 gives 8, while 1,000,000 is cut to 999,999 and
    // comes back as 1,000,000. The level is set first because ReplayLevel loads whatever Level()
    // returns.
    Level(std::min(Level(), kMaxLevel - 1) + 1);  // the last level replays
    ReplayLevel();
}

void GameManager::StarLevel(int levelMaxObstacle, int levelMaxBonus) {
    GameStart(true);
    auto* graph = protoObjectsHolder.get();
    auto* sender = graph ? graph->GetGameEventSender() : nullptr;
    // A level replayed while still running has an open start event. It is closed as lost here, so
    // that starts and ends stay paired; after Win or End the flag is already down and nothing is
    // sent.
    if (LevelEvenStart()) {
        if (sender) sender->SendEndLevelEvent(_level, false);
        LevelEvenStart(false);
    }
    if (sender) sender->SendStartLevelEvent(_level, levelMaxObstacle, levelMaxBonus);
    LevelEvenStart(true);
}

void GameManager::StartMove() {
    // Repeated calls during the countdown do nothing: the flag stays up until the routine's last
    // step, about 0.87 seconds and one frame later.
    if (_onUpdate) return;
    _onUpdate = true;
    StartRoutine(StartMoveRoutine());
}

platform::Routine GameManager::StartMoveRoutine() {
    if (auto* ui = gameUi.get())
        if (auto* play = ui->uiPlay.get())
            if (auto* hint = play->slideToPlay.get()) hint->SetActive(false);
    // gameUi and levelManager are fetched again after each wait instead of being held across it,
    // since the scene's objects can go while the routine sleeps.
    co_await platform::wait::Seconds(0.2f);
    if (auto* lm = levelManager.get()) lm->StarMove();
    co_await platform::wait::Seconds(0.666f);
    if (auto* ui = gameUi.get())
        if (auto* countdown = ui->animation123Go.get()) countdown->gameObject().SetActive(false);
    co_await platform::wait::NextFrame();
    _onUpdate = false;
}

void GameManager::Win(int /*multipleScore*/) {
    // The flag lets one result through per level: the first Win or Lose lowers it, and later calls
    // return here until it is raised again, as StarLevel does.
    if (!GameStart()) return;
    GameStart(false);
    AudioManager::play = "Win";
    if (auto* lm = levelManager.get())
        if (Player* p = lm->player()) p->StarMove(false);
    if (auto* ui = gameUi.get()) ui->ShowScore(_newScore, 1);
    if (LevelEvenStart()) {
        auto* graph = protoObjectsHolder.get();
        if (auto* sender = graph ? graph->GetGameEventSender() : nullptr) {
            sender->SendLevelScoreChangeEvent(_level, _newScore);
            sender->SendEndLevelEvent(_level, true);
        }
        if (auto* ads = graph ? graph->GetAdsStrategy() : nullptr) ads->SendAdEventIfAppropriate();
        LevelEvenStart(false);
    }
}

void GameManager::Lose(bool /*isFinal*/) {
    if (!GameStart()) return;
    AudioManager::Cue("Lose");
    if (auto* ui = gameUi.get()) ui->ShowLose();
    End();
}

void GameManager::End() {
    GameStart(false);
    if (LevelEvenStart()) {
        auto* graph = protoObjectsHolder.get();
        if (auto* sender = graph ? graph->GetGameEventSender() : nullptr)
            sender->SendEndLevelEvent(_level, false);
        // Lowering this flag makes End repeatable: Lose followed by ReloadScene sends one end
        // event, and a reload after a win sends none.
        LevelEvenStart(false);
    }
}

void GameManager::Pause() {
    gamePause = !gamePause;
    platform::Time::SetTimeScale(gamePause ? 0.f : 1.f);
}

void GameManager::SetPause(bool paused) {
    // Pause flips the flag, so it is first set to the opposite of what is wanted: SetPause(true)
    // stores false, and Pause turns it to true with time scale 0, even if the flag was true
    // before.
    gamePause = !paused;
    Pause();
}

void GameManager::ReloadScene() {
    // The level in play is abandoned as a replay abandons it: its end goes out as lost before the
    // new scene starts one on the same statistics. A paused game comes back unpaused.
    End();
    // Both tests are needed because OnApplicationPause writes the flag alone: after Pause, a
    // notification of false leaves the flag down with time still at 0, and the second test catches
    // that.
    if (gamePause || platform::Time::timeScale() == 0.f) SetPause(false);
    gameObject().engine().Service<platform::SceneManager>().ReloadActiveScene();
}

void GameManager::SettingsClear() {
    // The fields in memory keep their values, so the next Score or Level call writes its key anew.
    Settings::DeleteAll();
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<GameManager>("GameManager", [](platform::Fields<GameManager>& f) {
        f.Field("gameUi", &GameManager::gameUi);
        f.Field("protoObjectsHolder", &GameManager::protoObjectsHolder);
        f.Field("levelManager", &GameManager::levelManager);
        f.Field("nameAndScore", &GameManager::nameAndScore);
        f.Field("vibration", &GameManager::vibration);
    });
const bool kOperations = [] {
    platform::RegisterOperation<GameManager>("GameManager.Pause", &GameManager::Pause);
    platform::RegisterOperation<GameManager>("GameManager.ReloadScene", &GameManager::ReloadScene);
    platform::RegisterOperation<GameManager>("GameManager.SettingsClear",
                                             &GameManager::SettingsClear);
    return true;
}();
}  // namespace

}  // namespace twinblade
