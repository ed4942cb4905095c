// Animation: the controller (`Animator`) with named bool and trigger parameters and an IK pass of
// per-hand goals, a procedural rig that poses box limbs from the controller's parameters (no
// model files), and a display whose parts break one by one on a trigger. All of it runs in the
// animation phase of the frame, after Update and before LateUpdate:
//   for each enabled Animator: its rig poses the limbs, OnAnimatorIK(0) runs on every component
//   of the animator's object, then the rig bends the arms toward the hand goals.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/loop.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace platform {

enum class AvatarIKGoal { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 };

class AnimatedPart;

class Animator : public Component {
  public:
    // Parameters a controller knows before anything sets them (authored in content).
    struct Parameter {
        std::string name;
        bool isTrigger = false;
        bool value = false;
    };
    std::vector<Parameter> parameters;
    float speed = 1.f;  // playback rate of whatever the animator drives

    // Unknown names are added on first write, so a rig needs no declaration to be driven.
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    // A trigger stays set until the animation consumes it (or ResetTrigger).
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool IsTriggerSet(std::string_view name) const;
    // True once per SetTrigger: reads and clears it (what a rig does when it reacts).
    bool ConsumeTrigger(std::string_view name);

    // Hand (and foot) goals in world space, with weights 0..1 that blend the pose toward them.
    void SetIKPosition(AvatarIKGoal goal, const Vector3& position);
    void SetIKRotation(AvatarIKGoal goal, const Quaternion& rotation);
    void SetIKPositionWeight(AvatarIKGoal goal, float weight);
    void SetIKRotationWeight(AvatarIKGoal goal, float weight);
    Vector3 GetIKPosition(AvatarIKGoal goal) const { return _ik[Index(goal)].position; }
    Quaternion GetIKRotation(AvatarIKGoal goal) const { return _ik[Index(goal)].rotation; }
    float GetIKPositionWeight(AvatarIKGoal goal) const { return _ik[Index(goal)].positionWeight; }
    float GetIKRotationWeight(AvatarIKGoal goal) const { return _ik[Index(goal)].rotationWeight; }

    void OnEnable() override;
    void OnDisable() override;

    // One animation step of `dt` seconds (the animation phase calls it with the frame time).
    void Evaluate(float dt);

  private:
    struct IkGoal {
        Vector3 position{0.f};
        Quaternion rotation = kIdentity;
        float positionWeight = 0.f;
        float rotationWeight = 0.f;
    };
    static int Index(AvatarIKGoal g) { return static_cast<int>(g); }
    Parameter* Find(std::string_view name);
    const Parameter* Find(std::string_view name) const;
    Parameter& FindOrAdd(std::string_view name, bool isTrigger);
    // The part at place `i` of the object's components, or null when it is none.
    AnimatedPart* PartAt(size_t i);
    struct KnownPart {
        uint32_t slot = 0, generation = 0;
        AnimatedPart* part = nullptr;
    };
    IkGoal _ik[4];
    std::vector<KnownPart> _parts;  // by place among the object's components
    friend class AnimationSystem;
    int _listed = -1;  // place in the animation system's list while enabled
};

// Something an animator drives each animation step: found on the animator's object.
class AnimatedPart {
  public:
    virtual ~AnimatedPart() = default;
    // Poses from the parameters, before the IK callbacks.
    virtual void Animate(Animator& animator, float dt) = 0;
    // Applies the goals set by the IK callbacks.
    virtual void ApplyIK(Animator& /*animator*/) {}
};

// A character made of primitives: body, head, two arms (upper arm and forearm, hanging down
// their -y axis) and two legs. While "Run" is set the legs and arms swing in opposite phase and
// the body bobs; "Roll" makes one forward roll of the whole body; while "Victory" is set the
// arms blend up into a V over `victoryBlendTime` (the hands, when given, turned so what they hold
// points up along the arm), the head lifts, and once the run has stopped the body hops for joy;
// hand goals with a weight bend each arm toward its goal with two-bone IK (elbows bending
// backward).
class ProceduralRig : public Component, public AnimatedPart {
  public:
    Ref<Transform> body;
    Ref<Transform> head;
    Ref<Transform> leftUpperArm, leftForearm, rightUpperArm, rightForearm;
    Ref<Transform> leftLeg, rightLeg;
    Ref<Transform> leftHand, rightHand;  // optional: turned by the victory pose
    float upperArmLength = 0.35f;
    float forearmLength = 0.35f;
    float strideFrequency = 2.4f;  // full swings per second
    float legSwing = 40.f;         // degrees either way
    float armSwing = 35.f;
    float bob = 0.06f;  // body rise at each step
    float rollDuration = 0.6f;
    float victoryBlendTime = 0.3f;  // seconds to raise the arms
    float victoryArmAngle = 150.f;  // degrees each arm turns out and up from hanging
    float victoryHop = 0.12f;       // height of the hop once the run has stopped
    float victoryHopFrequency = 1.6f;  // hops per second

    void Awake() override;
    void Animate(Animator& animator, float dt) override;
    void ApplyIK(Animator& animator) override;

    bool rolling() const { return _rollTime >= 0.f; }
    float phase() const { return _phase; }
    // 0 standing or running, 1 in the full victory pose.
    float victoryWeight() const;

  private:
    void SolveArm(Animator& animator, AvatarIKGoal goal, Transform* upper, Transform* fore);
    float _phase = 0.f;
    float _runBlend = 0.f;
    float _rollTime = -1.f;
    float _victoryBlend = 0.f;  // 0..1, linear in time
    float _hopTime = 0.f;
    Vector3 _bodyRest{0.f};
    Quaternion _bodyRestRotation = kIdentity;
    Quaternion _leftHandRest = kIdentity, _rightHandRest = kIdentity;
};

// A row of parts (the hearts) that break one at a time on "Break": the next whole part shrinks
// away and hides. Parts break in their list order.
class BreakDisplay : public Component, public AnimatedPart {
  public:
    std::vector<Ref<Transform>> parts;
    float breakDuration = 0.25f;

    void Animate(Animator& animator, float dt) override;
    int brokenCount() const { return _broken; }

  private:
    void FinishBreak();
    int _broken = 0;
    float _shrink = -1.f;  // time into the current break, -1 when none runs
    Vector3 _scale{1.f};
};

// --- clip players -----------------------------------------------------------------------------
// Small property animations authored in content (assets/animations/NAME.json):
//   {"length": 1.0, "loop": false,
//    "curves": [{"path": "Panel", "property": "localScale",
//                "keys": [{"time": 0, "value": [1, 1, 1]}, {"time": 0.5, "value": [2, 2, 2]}]}],
//    "events": [{"time": 0.5, "target": "Panel", "method": "Type.Operation", "argument": 1}]}
// Paths name objects under the player's object ("" is the object itself). Keys interpolate
// linearly; "active" and "interactable" hold the last key's value. Without "length" the clip
// lasts until its last key or event.
enum class ClipProperty {
    LocalPosition = 0,
    LocalEulerAngles = 1,
    LocalScale = 2,
    Active = 3,
    Alpha = 4,             // a canvas element's alpha (its group, else its graphic's colour)
    Scale = 5,             // a canvas element's scale
    AnchoredPosition = 6,  // a canvas element's anchored position
    Interactable = 7,      // a canvas group's interactable, held like "active"
};

struct ClipKey {
    float time = 0.f;
    Vector3 value{0.f};  // single values use x
};

struct ClipCurve {
    std::string path;
    ClipProperty property = ClipProperty::LocalPosition;
    std::vector<ClipKey> keys;
    Vector3 Sample(float t) const;
};

// An event of a clip: calls a bound operation once when playback passes its time, on the
// object at `target` under the player's object ("" or absent: the player's own object).
struct ClipEvent {
    float time = 0.f;
    std::string target;
    BoundOperation operation;
};

struct AnimationClip {
    std::string name;
    float length = -1.f;  // -1: until the last key or event
    bool loop = false;
    std::vector<ClipCurve> curves;
    std::vector<ClipEvent> events;
    float Length() const;
};

// Plays one clip on its object: play, stop, the clip's length, events at their times. Playback
// runs in scaled game time, in the animation phase.
class ClipPlayer : public Component {
  public:
    std::shared_ptr<AnimationClip> clip;
    bool playAutomatically = false;  // starts when the object becomes active

    // Starts from the beginning (again, when playing).
    void Play();
    // Stops where it is; the animated values keep what they last got.
    void Stop();
    bool isPlaying() const { return _playing; }
    float time() const { return _time; }
    // The clip's length in seconds (0 without a clip).
    float length() const { return clip ? clip->Length() : 0.f; }
    // Puts every animated value where the clip has it at `t` (no events).
    void Sample(float t);

    void OnEnable() override;
    void OnDisable() override;
    void Advance(float dt);

  private:
    void Bind();
    void Fire(const ClipEvent& e);
    std::vector<Ref<GameObject>> _targets;  // per curve
    bool _playing = false;
    float _time = 0.f;
    friend class AnimationSystem;
    int _listed = -1;  // place in the animation system's list while enabled
};

// Drives every enabled animator in the animation phase. Adding and removing take constant
// time (each component keeps its place in the list); adding twice keeps one entry.
class AnimationSystem : public EngineService {
  public:
    void Add(Animator& a);
    void Remove(Animator& a);
    void Add(ClipPlayer& p);
    void Remove(ClipPlayer& p);
    void OnAnimation() override;
    size_t count() const { return _animators.size(); }
    size_t playerCount() const { return _players.size(); }

  private:
    template <class T>
    static void Enlist(std::vector<Ref<T>>& list, T& item);
    template <class T>
    static void Delist(std::vector<Ref<T>>& list, T& item);
    // Drops the entries of removed components and renumbers the others.
    template <class T>
    static void Compact(std::vector<Ref<T>>& list);
    std::vector<Ref<Animator>> _animators;
    std::vector<Ref<ClipPlayer>> _players;
};

}  // namespace platform
