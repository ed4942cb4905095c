// Cuttable objects: the cut sequences of obstacles, vehicles, enemies and trees, and the enemy's
// wait-then-run behaviour.
#include "runner/cuttable.h"

#include <string>

#include "game/game_manager.h"
#include "game/level_manager.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "runner/mesh_combiner.h"
#include "runner/score_label.h"
#include "util/audio_manager.h"

namespace twinblade {

using platform::Color;
using platform::GameObject;
using platform::Vector3;

namespace {

// Splits 0xRRGGBB into three bytes and scales each from 0..255 to 0..1, with alpha fixed at 1.
// 0xFF7300 gives red 255/255 = 1, green 115/255 ≈ 0.45 and blue 0.
constexpr Color Hex(unsigned rgb) {
    return Color(static_cast<float>((rgb >> 16) & 0xFF) / 255.f,
                 static_cast<float>((rgb >> 8) & 0xFF) / 255.f,
                 static_cast<float>(rgb & 0xFF) / 255.f, 1.f);
}
constexpr Color kObstacleLabel = Hex(0xFF7300);
constexpr Color kCarLabel = Hex(0xFFBF00);
constexpr Color kEnemyLabel = Hex(0x09FF00);

// Null when there is no game manager or it holds no level manager, so callers test the result and
// fall back to no label, no colour list or a score of 0.
LevelManager* Level() {
    GameManager* gm = GameManager::instant.get();
    return gm ? gm->levelManager.get() : nullptr;
}

// A new material copied from `source` (or a plain one), painted `color`.
platform::MaterialPtr CutMaterial(const platform::MaterialPtr& source, const Color& color) {
    // The copy keeps later painting on this object alone; colouring the shared material itself
    // would also change everything else drawn with it.
    auto mat = source ? std::make_shared<platform::Material>(*source)
                      : std::make_shared<platform::Material>("cut");
    mat->color = color;
    return mat;
}

}  // namespace

// The class is tested before `type`, because `type` starts as car in every cuttable: an enemy or
// tree whose content leaves it unset would otherwise sound like metal.
const char* CutSound(const Cuttable& c) {
    if (dynamic_cast<const Enemy*>(&c)) return "CutEnemy";
    if (dynamic_cast<const TreeCut*>(&c)) return "CutTree";
    return c.type == ObstacleType::car ? "CutMetal" : "CutWood";
}

// Points into the level manager's own list, so the result is for immediate use and not for
// keeping.
const std::vector<Color>* Cuttable::cutColors() const {
    LevelManager* lm = Level();
    return lm ? &lm->cutColors : nullptr;
}

// Crosses the two edges that run from the grip to the entry and exit points. With the grip at the
// origin, entry (1,0,0) and exit (0,0,1) the normal is (0,-1,0); swapping entry and exit flips its
// sign, and with it which side counts as upper.
Vector3 Cuttable::planeNormal() const {
    return platform::Normalize(
        platform::Cross(startCutPosition - swordFistPosition, endCutPosition - swordFistPosition));
}

GameObject* Cuttable::scoreText() const {
    LevelManager* lm = Level();
    return lm ? lm->scoreText.get() : nullptr;
}

// With colour cuts off this returns at once: the material keeps the `cutColor` and textures it got
// in Start, and neither sound below is played.
void Cuttable::PaintCut(platform::Material& mat, int colorPick, bool clearEmission) const {
    if (!enableCutMultiColors) return;
    mat.SetTexture(platform::Material::MainTex, nullptr);
    if (clearEmission) mat.SetTexture("_EmissionMap", nullptr);
    // Without a colour list the faces keep this object's own cut colour.
    const auto* colors = cutColors();
    // With three colours, picks 0 to 2 take a list entry, while 3, -1 or an empty list fall back
    // to `cutColor`. The sign is checked before the cast, which would turn a negative pick into a
    // huge index.
    if (colors && colorPick >= 0 && static_cast<size_t>(colorPick) < colors->size())
        mat.color = (*colors)[static_cast<size_t>(colorPick)];
    else
        mat.color = cutColor;
    if (AudioManager* audio = AudioManager::instance.get()) audio->Play("DominoCut");
    AudioManager::Cue(CutSound(*this));  // what was cut: wood, metal, an opponent, a trunk
}

// Both pieces are dereferenced without a check, so callers must first make sure that the slice
// succeeded.
void Cuttable::GivePhysics(const platform::SlicedPieces& pieces, const Vector3& cutForce,
                           const Vector3& randomTorque, bool explosion,
                           const Vector3& explosionCentre) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        GameObject* piece = pieces[i];
        auto& collider = piece->AddComponent<platform::MeshCollider>();
        collider.convex = true;
        auto& body = piece->AddComponent<platform::Rigidbody>();
        if (explosion) body.AddExplosionForce(200.f, explosionCentre, 10.f);
        // The removal is delayed, so both pieces still exist for the throw below.
        platform::Destroy(piece, 1.f);
    }
    // The higher piece in mesh space is thrown; on a tie the second one.
    auto centreY = [](GameObject* g) {
        // A piece without a filter or mesh counts as height 0, so it can still win against one
        // whose centre lies below 0.
        auto* f = g->GetComponent<platform::MeshFilter>();
        return f && f->sharedMesh ? f->sharedMesh->bounds.center.y : 0.f;
    };
    GameObject* thrown =
        centreY(pieces.upperHull) > centreY(pieces.lowerHull) ? pieces.upperHull : pieces.lowerHull;
    if (auto* body = thrown->GetComponent<platform::Rigidbody>()) {
        body->AddForce(cutForce);
        body->AddTorque(randomTorque);
    }
}

// The label is optional, but the score is added either way.
void Cuttable::Reward(int score, const Color& color) const {
    if (GameObject* label = scoreText()) ShowScoreLabel(*label, endCutPosition, score, color);
    GameManager::AddScore(score);
}

// --- obstacles and vehicles ---------------------------------------------------------------

void Obstacle::Start() {
    auto* r = GetComponentInChildren<platform::MeshRenderer>(true);
    if (!r) return;
    // Without a renderer both members stay empty, and Cut then returns before doing anything.
    _gObject = &r->gameObject();
    _mat = CutMaterial(r->sharedMaterial(), cutColor);
}

void Obstacle::Cut(int colorPick, const Vector3& cutForce, const Vector3& randomTorque) {
    GameObject* target = _gObject.get();
    if (!target || !_mat) return;
    PaintCut(*_mat, colorPick, true);
    // Merging has to come before slicing: the slicer is handed a single object, so parts still in
    // separate meshes would be left out of the cut.
    if (auto* combiner = GetComponent<MeshCombiner>()) combiner->Combine();
    auto pieces =
        platform::MeshSlicer::SliceInstantiate(*target, middleCutPosition(), planeNormal(), _mat);
    // When the slice yields nothing, the obstacle stays in place and no score is given.
    if (!pieces) return;
    GivePhysics(pieces, cutForce, randomTorque, false, swordFistPosition);
    // Reward still reads this component's members after this call, so the order relies on Destroy
    // not freeing the object at once.
    platform::Destroy(&gameObject());
    // Any type other than obstacle, including the default car, takes the vehicle score and label
    // colour.
    if (type == ObstacleType::obstacle)
        Reward(Level() ? Level()->obstacleScore : 0, kObstacleLabel);
    else
        Reward(Level() ? Level()->carScore : 0, kCarLabel);
}

// --- enemies ------------------------------------------------------------------------------

void Enemy::Awake() {
    // Each enemy runs at its own pace, drawn from the level's range (see Run).
    if (LevelManager* lm = Level())
        speed = platform::Random::Range(lm->enemyRandomSpeedMin, lm->enemyRandomSpeedMax);
}

void Enemy::Start() {
    if (auto* r = GetComponentInChildren<platform::SkinnedMeshRenderer>(true))
        _mat = CutMaterial(r->sharedMaterial(), cutColor);
    _rb = GetComponent<platform::Rigidbody>();
}

// An enemy goes through three stages: waiting for the player, running, and leaving once the camera
// has passed it. The two flags only ever go from false to true, so no stage repeats.
void Enemy::Update() {
    if (!_startRun) {
        // If the start distance were 30, an enemy at z = 100 would set off once the player is
        // beyond z = 70.
        if (LevelManager::playerPosition.z >
            transform().position().z - LevelManager::distanceEnemyStartMove) {
            if (auto* a = animator.get()) a->SetBool("Run", true);
            StartRoutine(Run());
            // Keeps Run from being started again on the next frame; two routines at once would
            // each move the enemy.
            _startRun = true;
        }
        return;
    }
    if (_leaving) return;
    if (auto* cam = platform::Camera::main();
        cam && cam->transform().position().z > transform().position().z) {
        // Set so that the delayed removal is requested once and not on every following frame.
        _leaving = true;
        platform::Destroy(&gameObject(), 0.5f);
    }
}

// Has no exit of its own and moves the enemy once per fixed step. At speed 5 and a step of 0.02 s
// that is 0.1 units along +z.
platform::Routine Enemy::Run() {
    for (;;) {
        co_await platform::wait::FixedStep();
        platform::Transform& t = transform();
        // Halves the remaining angle to +z on each step: an enemy facing +x turns to 45 degrees,
        // then to 22.5, and so on.
        const Vector3 forward = platform::Lerp(t.forward(), Vector3(0.f, 0.f, 1.f), 0.5f);
        // An enemy facing exactly -z blends to a zero vector, which has no direction, so it keeps
        // its facing while still moving along +z.
        if (platform::SqrMagnitude(forward) > 1e-8f) t.SetForward(forward);
        const Vector3 step = Vector3(0.f, 0.f, 1.f) * speed * platform::Time::fixedDeltaTime();
        if (platform::Rigidbody* rb = _rb.get())
            rb->MovePosition(rb->position() + step);
        else
            t.SetPosition(t.position() + step);
    }
}

// Unlike an obstacle, the whole object goes to the skinned slicer, the emission map is kept and
// both pieces also get the burst around the grip.
void Enemy::Cut(int colorPick, const Vector3& cutForce, const Vector3& randomTorque) {
    if (!_mat) return;
    PaintCut(*_mat, colorPick, false);
    auto pieces = platform::MeshSlicer::SliceSkinnedInstantiate(gameObject(), middleCutPosition(),
                                                                planeNormal(), _mat);
    if (!pieces) return;
    GivePhysics(pieces, cutForce, randomTorque, true, swordFistPosition);
    platform::Destroy(&gameObject());
    Reward(Level() ? Level()->enemyScore : 0, kEnemyLabel);
}

// --- trees --------------------------------------------------------------------------------

void TreeCut::Start() {
    if (auto* r = GetComponentInChildren<platform::MeshRenderer>(true))
        _mat = CutMaterial(r->sharedMaterial(), cutColor);
}

// Only the trunk is sliced. A missing trunk cancels the cut, while a missing crown merely leaves
// the upper piece bare.
void TreeCut::Cut(int colorPick, const Vector3& cutForce, const Vector3& randomTorque) {
    GameObject* trunk = lowerTree.get();
    if (!trunk || !_mat) return;
    PaintCut(*_mat, colorPick, false);
    auto pieces = platform::MeshSlicer::SliceInstantiate(*trunk, middleCutPosition(), planeNormal(),
                                                         platform::TextureRegion{}, _mat);
    if (!pieces) return;
    GivePhysics(pieces, cutForce, randomTorque, false, swordFistPosition);
    platform::Destroy(&gameObject());
    // The crown rides the trunk's upper piece.
    if (GameObject* crown = upperTree.get()) {
        // Parented to the upper piece, the copy follows it as it flies.
        GameObject& copy =
            platform::Instantiate(*crown, crown->transform().position(),
                                  crown->transform().rotation(), &pieces.upperHull->transform());
        // Local scale is relative to the new parent, so the copy takes the upper piece's scale
        // whatever the crown's own was.
        copy.transform().localScale = Vector3(1.f);
    }
}

namespace {
// The constant exists for its initialiser, which registers the names during static initialisation.
// The numbers must match the enumerators in the header.
const bool kEnum = platform::RegisterEnum<ObstacleType>(
    "ObstacleType", {{"obstacle", 0}, {"enemy", 1}, {"car", 2}});

// "type" names the component in content, so the cuttable's type is read as "obstacleType".
template <class T>
void CuttableFields(platform::Fields<T>& f) {
    f.Custom("obstacleType", [](T& c, const platform::Json& j, platform::LoadContext& ctx) {
        platform::Codec<ObstacleType>::Read(c.type, j, ctx);
    });
    // These members are inherited, so `&T::cutColor` would be a pointer to a member of Cuttable
    // and not of T; the lambda reaches them through the component itself.
    f.Custom("cutColor", [](T& c, const platform::Json& j, platform::LoadContext& ctx) {
        platform::Codec<Color>::Read(c.cutColor, j, ctx);
    });
    f.Custom("enableCutMultiColors", [](T& c, const platform::Json& j, platform::LoadContext& ctx) {
        platform::Codec<bool>::Read(c.enableCutMultiColors, j, ctx);
    });
}

const bool kObstacle = platform::RegisterComponent<Obstacle>(
    "Obstacle", [](platform::Fields<Obstacle>& f) { CuttableFields(f); });
const bool kEnemy = platform::RegisterComponent<Enemy>("Enemy", [](platform::Fields<Enemy>& f) {
    CuttableFields(f);
    f.Field("animator", &Enemy::animator);
    f.Field("speed", &Enemy::speed);
});
const bool kTree =
    platform::RegisterComponent<TreeCut>("TreeCut", [](platform::Fields<TreeCut>& f) {
        CuttableFields(f);
        f.Field("upperTree", &TreeCut::upperTree);
        f.Field("lowerTree", &TreeCut::lowerTree);
    });
}  // namespace

}  // namespace twinblade
