// Things a blade can cut: obstacles and vehicles, running enemies and trees. A cuttable keeps the
// three points its sword measured, derives the blade's plane from them and, when cut, splits its
// mesh along that plane into two pieces that fly and fall, scores and shows a floating label.
#pragma once

#include "platform/animation.h"
#include "platform/math.h"
#include "platform/mesh_slicer.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twinblade {

enum class ObstacleType { obstacle = 0, enemy = 1, car = 2 };

class Cuttable : public platform::Component {
  public:
    ObstacleType type = ObstacleType::car;
    platform::Color cutColor{0.5f, 0.5f, 0.5f, 1.f};  // cut faces when colour cuts are off
    bool enableCutMultiColors = false;                // cut faces take the level's next cut colour
    platform::Vector3 startCutPosition{0.f};          // where the blade entered
    platform::Vector3 endCutPosition{0.f};            // where the blade last was inside
    platform::Vector3 swordFistPosition{0.f};         // the grip when the blade left

    // Slices this object; `colorPick` already wraps the level's colour list.
    virtual void Cut(int colorPick, const platform::Vector3& cutForce,
                     const platform::Vector3& randomTorque) = 0;

    const std::vector<platform::Color>* cutColors() const;
    platform::Vector3 middleCutPosition() const {
        return (startCutPosition + endCutPosition) * 0.5f;
    }
    // The plane the blade swept.
    platform::Vector3 planeNormal() const;
    platform::GameObject* scoreText() const;

  protected:
    // Step 1 of every cut: the cut faces' colour (and the sound) for colour cuts.
    void PaintCut(platform::Material& mat, int colorPick, bool clearEmission) const;
    // Steps 3 and 5: colliders, bodies and a 1 s life on the pieces, the higher one thrown.
    // `explosion` adds the enemy's burst around the grip.
    static void GivePhysics(const platform::SlicedPieces& pieces, const platform::Vector3& cutForce,
                            const platform::Vector3& randomTorque, bool explosion,
                            const platform::Vector3& explosionCentre);
    // Steps 6 and 7: the floating "+N" label and the score.
    void Reward(int score, const platform::Color& color) const;
};

// The effect layered over the blade's for what was cut: "CutWood" (obstacles), "CutMetal"
// (vehicles), "CutEnemy", "CutTree".
const char* CutSound(const Cuttable& c);

class Obstacle : public Cuttable {
  public:
    platform::MaterialPtr _mat;                    // paints the cut faces
    platform::Ref<platform::GameObject> _gObject;  // carries the visible mesh

    void Start() override;
    void Cut(int colorPick, const platform::Vector3& cutForce,
             const platform::Vector3& randomTorque) override;
};

class Enemy : public Cuttable {
  public:
    platform::Ref<platform::Animator> animator;  // bool "Run"
    float speed = 5.f;                           // world units per second along +z
    platform::MaterialPtr _mat;
    bool _startRun = false;
    platform::Ref<platform::Rigidbody> _rb;

    void Awake() override;
    void Start() override;
    void Update() override;
    void Cut(int colorPick, const platform::Vector3& cutForce,
             const platform::Vector3& randomTorque) override;

  private:
    platform::Routine Run();
    bool _leaving = false;
};

class TreeCut : public Cuttable {
  public:
    platform::Ref<platform::GameObject> upperTree;  // the crown
    platform::Ref<platform::GameObject> lowerTree;  // the trunk that is sliced
    platform::MaterialPtr _mat;

    void Start() override;
    void Cut(int colorPick, const platform::Vector3& cutForce,
             const platform::Vector3& randomTorque) override;
};

}  // namespace twinblade
