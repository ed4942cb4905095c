// Level manager: the catalogue choice, building a level with a new runner, progress and win.
#include "game/level_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/game_manager.h"
#include "game/scenery.h"
#include "interface/game_ui.h"
#include "platform/content.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "runner/cuttable.h"
#include "runner/player.h"
#include "track/level_generator_by_random_pool.h"
#include "track/level_generator_by_section.h"
#include "track/path_follower_obstacle.h"
#include "track/path_noise.h"
#include "track/road_mesh_creator.h"
#include "util/audio_manager.h"

namespace twinblade {

namespace {
// Turns a level number into a running level and follows it to the win. Reload drives the build in
// a fixed order: old runner out, catalogue entry chosen, both generators cleared, the selected one
// initialised, theme applied, new runner placed on the path. Theming is split in two because a
// generated road appears a frame later: ApplyTheme sets sky, fog and music at once, while
// DressLevel colours the road and opponents and adds scenery once a path exists. The distance and
// position statics link the manager to moving objects: Reload zeroes them, StarMove sets the
// distances, Update refreshes the position.
const std::vector<LevelSetting> kNoLevels;
const std::string kNoTheme;
constexpr int kDressTag = 0x7E3E;  // the level manager's wait for a generated road

// Replaces each of the road's own materials named `name` by a copy in `color` (the shared
// material assets stay as they are).
void Recolour(platform::MeshRenderer& r, const std::string& name, const platform::Color& color) {
    // The copy keeps its name, so a renderer that is recoloured again still matches and gets
    // another copy.
    for (platform::MaterialPtr& m : r.sharedMaterials) {
        if (!m || m->name != name) continue;
        auto copy = std::make_shared<platform::Material>(*m);
        copy->color = color;
        m = std::move(copy);
    }
}
}  // namespace

// Returns a reference, so the fallback has to be an object that outlives the call; a temporary
// empty string would dangle.
const std::string& LevelManager::themeName() const {
    return _theme ? _theme->name : kNoTheme;
}

const std::vector<LevelSetting>& LevelManager::levels() const {
    return levelsData ? levelsData->levels : kNoLevels;
}

float LevelManager::levelLenght() const {
    LevelGenerator* g = levelGeneratorSelected.get();
    return g ? g->levelLenght() : 0.f;
}

// Enemies count as obstacles here: 4 enemies and 6 obstacles give 10.
int LevelManager::levelObstacle() const {
    LevelGenerator* g = levelGeneratorSelected.get();
    return g ? g->countGBlockEnemie() + g->countGBlockObstacle() : 0;
}

Player* LevelManager::player() const {
    return _player.get();
}

int LevelManager::levelBonus() const {
    LevelGenerator* g = levelGeneratorSelected.get();
    return g ? g->countGBlockBonus() : 0;
}

void LevelManager::Awake() {
    distanceVehicleStartMove = _distanceVehicleToStartMove;
    distanceEnemyStartMove = _distanceEnemyToStartMove;
}

void LevelManager::OnDestroy() {
    ResetStatics();
}

// These literals repeat the initialisers in the header, so a change to one start-up value has to
// be made in both places.
void LevelManager::ResetStatics() {
    distanceVehicleStartMove = 60.f;
    distanceEnemyStartMove = 60.f;
    playerPosition = platform::Vector3(0.f);
}

// With 8 entries, level 8 gives index 7 directly, level 10 gives index 9 and goes to the random
// draws, and level 0 gives -1, which becomes 0. An elementToTest past the end also ends in the
// random draws.
int LevelManager::ChooseEntry(const Levels& catalogue, int level, int previous) {
    const int count = static_cast<int>(catalogue.levels.size());
    if (count == 0) return -1;
    int index = catalogue.test ? catalogue.elementToTest : level - 1;
    // Level numbers start at 1; anything below reads as the first entry.
    if (index < 0) index = 0;
    if (index > count - 1) {
        // The cap on draws guarantees an end when no entry qualifies. With a single entry and
        // previous = 0, every draw is 0 and refused, and the last one is used anyway.
        for (int draw = 0; draw < 11; ++draw) {
            index = platform::Random::Range(0, count);
            if (index != previous && !catalogue.levels[index].randomIgnor) break;
        }
    }
    return index;
}

// Picks the entry and hands its data to the matching generator, which reads it later in Init. Each
// early return leaves _randomPool and _elementLoad as they were, so Reload goes on with the kind
// of generator last selected.
void LevelManager::ChooseLevel(int level) {
    LevelGeneratorByRandomPool* pool = gLevelGenerator.get();
    if (pool && pool->forceLevelSetting) return;
    if (!levelsData) return;
    const int index = ChooseEntry(*levelsData, level, _elementLoad);
    if (index < 0) {
        platform::Log::Error("LevelManager: the level catalogue is empty");
        return;
    }
    const LevelSetting& entry = levelsData->levels[index];
    if (!entry.randomPool.empty()) {
        _randomPool = true;
        const int n = static_cast<int>(entry.randomPool.size());
        // The variant is drawn here and not at build time, so replaying the same level number
        // keeps it.
        if (pool) pool->levelRandomSetting = entry.randomPool[platform::Random::Range(0, n)];
    } else {
        _randomPool = false;
        if (auto* sections = gLevelSections.get()) sections->sections = entry.sections;
    }
    // Remembered as the entry the next random choice should avoid.
    _elementLoad = index;
    platform::Log::Info("Reload Element " + std::to_string(index));
}

void LevelManager::Reload(int level) {
    // A distance of 0 holds enemies and vehicles back: with the runner at z 0, one at z 40 would
    // start at once with a distance of 60 (0 > -20), but not with 0 (0 > 40 is false).
    distanceVehicleStartMove = 0.f;
    distanceEnemyStartMove = 0.f;
    playerPosition = platform::Vector3(0.f);
    if (auto* fx = _fxFinLevel.get()) fx->SetActive(false);
    if (auto* old = _playerObj.get()) platform::Destroy(old);
    // Both references are emptied right away, so player() and playerObj() return null if no new
    // runner can be made below.
    _playerObj.Reset();
    _player.Reset();
    progressLevel = 0.f;
    if (auto* ui = GameManager::GameUi()) {
        ui->progressionLevel(0.f);
        ui->playerOrderPosition(-1);
    }
    // A retry of the same number skips the choice; otherwise a level beyond the catalogue would
    // change its entry on each retry. _level must be updated only after this test.
    if (level != _level) ChooseLevel(level);
    _level = level;
    // Both generators are cleared, since the previous level may have come from the one not
    // selected now.
    if (auto* g = gLevelGenerator.get()) g->ClearLevel();
    if (auto* g = gLevelSections.get()) g->ClearLevel();
    if (_randomPool)
        levelGeneratorSelected = gLevelGenerator;
    else
        levelGeneratorSelected = gLevelSections;
    LevelGenerator* selected = levelGeneratorSelected.get();
    if (selected) selected->Init();
    // Needs the generator selected above, and comes before the runner template check so that a
    // level without a runner is still themed.
    ApplyTheme(level);

    const platform::GameObject* runnerTemplate = _generatorPlayer.get();
    if (!runnerTemplate) return;
    platform::GameObject& runner = platform::Instantiate(*runnerTemplate);
    _playerObj = &runner;
    _player = runner.GetComponent<Player>();
    Player* p = _player.get();
    if (!p) return;
    // The follower receives the path holder, not its vertex path, because a noise road has not
    // been built yet at this point.
    if (PathFollower* follower = p->pathFollower.get())
        follower->pathV = selected ? selected->mainPath() : nullptr;
    p->vcam = _cameraPlayer;
    if (platform::VirtualCamera* cam = _cameraPlayer.get()) {
        platform::Transform* target = p->body();
        // The targets are set before the snap, so that it applies to the new runner.
        cam->follow = target;
        cam->lookAt = target;
        cam->ForceSnap();
    }
}

void LevelManager::ApplyTheme(int level) {
    // Drops a dressing still waiting from a previous call, which would otherwise run for the new
    // level before its road is ready.
    _dressPending = false;
    if (auto* old = _scenery.get()) platform::Destroy(old);
    _scenery.Reset();
    _theme = levelsData ? ThemeForLevel(levelsData->groupThemes, level) : nullptr;
    AudioManager::PlayMusic(themeName());  // the default theme's music without a theme
    const Theme* theme = _theme.get();
    LevelGenerator* selected = levelGeneratorSelected.get();
    if (!theme || !selected) return;
    platform::Engine& engine = gameObject().engine();

    auto& look = engine.Service<platform::RenderSettings>();
    look.skyTopColor = theme->skyTop;
    look.skyHorizonColor = theme->skyHorizon;
    look.fogColor = theme->fogColor;
    // Ordering the two values keeps start at or before end: a theme with fogStart 80 and fogEnd 30
    // gives fog from 30 to 80.
    look.fogStartDistance = std::min(theme->fogStart, theme->fogEnd);
    look.fogEndDistance = std::max(theme->fogStart, theme->fogEnd);

    // The theme's own stream, seeded from the level's random state without drawing from it:
    // the level's content and everything drawn after it come out as without a theme.
    platform::Rng state = platform::Random::Generator();
    // Mixing in the level number gives two levels different seeds even when the global random
    // state is the same.
    _themeRng = platform::Rng(state.NextU64() ^ (0x5CE7E2A11ull + static_cast<uint64_t>(level)));

    // A generated road is built on the next frame: the level is dressed once it is there.
    Path* holder = selected->mainPath();
    // The cast yields null for any other kind of path, and for no path at all; those levels are
    // dressed immediately.
    if (auto* noise = dynamic_cast<PathNoise*>(holder)) {
        // Two reloads before the road is built would otherwise leave two subscriptions on the same
        // path.
        noise->pathUpdated.Unsubscribe(*this, kDressTag);
        // Dressed at the end of that frame, once the scatterer has placed the new road's
        // opponents too.
        noise->pathUpdated.Subscribe(*this, [this, noise] {
            // One dressing per build: later updates of this path do not set the flag again.
            noise->pathUpdated.Unsubscribe(*this, kDressTag);
            _dressPending = true;
        }, kDressTag);
        return;
    }
    DressLevel();
}

void LevelManager::LateUpdate() {
    if (!_dressPending) return;
    _dressPending = false;
    DressLevel();
}

// Reached directly from ApplyTheme or a frame later from LateUpdate. Opponents draw from the
// theme's stream before the scenery does, so adding or removing a draw in the opponent loop also
// changes the scenery.
void LevelManager::DressLevel() {
    if (auto* old = _scenery.get()) platform::Destroy(old);
    _scenery.Reset();
    const Theme* theme = _theme.get();
    LevelGenerator* selected = levelGeneratorSelected.get();
    if (!theme || !selected) return;
    platform::Engine& engine = gameObject().engine();
    platform::Rng& rng = _themeRng;

    // Used when the level has no road mesh creator.
    float vergeEdge = 4.4f;
    for (RoadMeshCreator* road : selected->gameObject().GetComponentsInChildren<RoadMeshCreator>()) {
        // Half the road plus the strips in use on one side: a road 6 wide with a sidewalk of 1 and
        // a verge of 2 gives 3 + 1 + 2 = 6. With several creators, the last one sets the edge for
        // the scenery.
        vergeEdge = std::abs(road->roadWidth) * 0.5f +
                    (road->useSidewalk ? std::abs(road->sideWalkWidht) : 0.f) +
                    (road->useGazon ? std::abs(road->gazonWidht) : 0.f);
        for (platform::MeshRenderer* r :
             road->gameObject().GetComponentsInChildren<platform::MeshRenderer>()) {
            Recolour(*r, "road", theme->road);
            Recolour(*r, "road_underside", theme->underside);
            Recolour(*r, "sidewalk", theme->curb);
            Recolour(*r, "verge", theme->verge);
        }
    }

    // Opponents in the theme's colourings: shirt and arms, legs, headband.
    const auto colourings = static_cast<int>(theme->opponents.size());
    if (colourings > 0)
        for (Enemy* enemy : selected->gameObject().GetComponentsInChildren<Enemy>()) {
            // Objects marked for destruction can still be listed; skipping them before the draw
            // keeps leftovers from shifting the colours of the new opponents.
            if (engine.IsDestroyPending(enemy->gameObject())) continue;
            auto* skin = enemy->GetComponent<platform::SkinnedMeshRenderer>();
            if (!skin) continue;
            const OpponentColors& c = theme->opponents[static_cast<size_t>(rng.Range(0, colourings))];
            const auto& mats = skin->materials();
            // Slots are checked one by one because a skin may have fewer materials; slot 1 keeps
            // its own colour.
            if (mats.size() > 0 && mats[0]) mats[0]->color = c.body;
            if (mats.size() > 2 && mats[2]) mats[2]->color = c.legs;
            if (mats.size() > 3 && mats[3]) mats[3]->color = c.band;
        }

    Path* holder = selected->mainPath();
    const VertexPath* path = holder ? holder->path() : nullptr;
    // Without a path only the scenery is left out; the colours above are already applied.
    if (!path) return;
    platform::GameObject& root = engine.CreateGameObject("Scenery");
    _scenery = &root;
    BuildScenery(root, *path, vergeEdge, *theme, rng);
}

// Undoes the hold set by Reload. It acts on the runner and on the vehicles present under the
// selected generator at the time of the call.
void LevelManager::StarMove() {
    distanceVehicleStartMove = _distanceVehicleToStartMove;
    distanceEnemyStartMove = _distanceEnemyToStartMove;
    if (Player* p = _player.get()) p->StarMove(true);
    if (LevelGenerator* g = levelGeneratorSelected.get())
        for (PathFollowerObstacle* v :
             g->gameObject().GetComponentsInChildren<PathFollowerObstacle>())
            v->move = true;
}

void LevelManager::Update() {
    if (!GameManager::GameStart()) return;
    // Refreshed before the win test, which places the score icons at this position.
    if (platform::GameObject* obj = _playerObj.get()) playerPosition = obj->transform().position();
    Player* p = _player.get();
    if (!p) return;
    const float progress = p->progressionInPath();
    if (auto* ui = GameManager::GameUi()) ui->progressionLevel(progress);
    // A progress of 1 is the end of the path; the UI, the game manager and the effect are each
    // optional here.
    if (progress >= 1.f) {
        if (auto* ui = GameManager::GameUi())
            if (auto* icons = ui->particleParent.get())
                icons->CreateGoldScoreIU(125, playerPosition);
        if (GameManager* gm = GameManager::instant.get()) gm->Win(0);
        if (auto* fx = _fxFinLevel.get()) fx->SetActive(true);
    }
}

namespace {
using platform::Json;
using platform::LoadContext;

// The catalogue by name (a file under assets/, read afresh for each scene: its sections are
// templates of the engine being built) or inline.
void ReadCatalogue(LevelManager& m, const Json& j, LoadContext& ctx) {
    if (j.is_null()) {
        m.levelsData = nullptr;
        return;
    }
    auto catalogue = std::make_shared<Levels>();
    if (j.is_string()) {
        const std::string name = j.get<std::string>();
        const auto file = platform::Resources::Locate(name, {".json"});
        if (file.empty()) ctx.Fail("no level catalogue named '" + name + "'");
        platform::ReadRecord(*catalogue,
                             *platform::ParseJsonFileShared(file.string(), name + ".json"),
                             name + ".json");
    } else {
        platform::Codec<Levels>::Read(*catalogue, j, ctx);
    }
    // Assigned only once filled, so an exception during the read leaves the previous catalogue in
    // place.
    m.levelsData = std::move(catalogue);
}

const bool kRegistered = platform::RegisterComponent<LevelManager>(
    "LevelManager", [](platform::Fields<LevelManager>& f) {
        // Read through a function because the value may be null, a name or an inline object, which
        // a plain field does not cover.
        f.Custom("levelsData", ReadCatalogue);
        f.Field("gLevelGenerator", &LevelManager::gLevelGenerator);
        f.Field("gLevelSections", &LevelManager::gLevelSections);
        f.Field("cutColors", &LevelManager::cutColors);
        f.Field("_generatorPlayer", &LevelManager::_generatorPlayer);
        f.Field("_cameraPlayer", &LevelManager::_cameraPlayer);
        f.Field("_fxFinLevel", &LevelManager::_fxFinLevel);
        f.Field("obstacleScore", &LevelManager::obstacleScore);
        f.Field("enemyScore", &LevelManager::enemyScore);
        f.Field("carScore", &LevelManager::carScore);
        f.Field("scoreText", &LevelManager::scoreText);
        f.Field("_distanceVehicleToStartMove", &LevelManager::_distanceVehicleToStartMove);
        f.Field("enemyRandomSpeedMin", &LevelManager::enemyRandomSpeedMin);
        f.Field("enemyRandomSpeedMax", &LevelManager::enemyRandomSpeedMax);
        f.Field("_distanceEnemyToStartMove", &LevelManager::_distanceEnemyToStartMove);
        f.Field("progressLevel", &LevelManager::progressLevel);
    });
}  // namespace

}  // namespace twinblade
