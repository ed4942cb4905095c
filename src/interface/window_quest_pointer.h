// The pointer window: for each tracked object of the world, an arrow at the border of the screen
// pointing toward it while it is off screen, or a label over it while it is on screen. One
// authored pointer is re-aimed per frame, in turn (one world-to-screen conversion a frame however
// many there are), and every frame their arrows and labels ease toward their latest aims.
// Pointers added during play (the opponents of a generated level) are name tags instead: every
// frame, after the camera has been placed, each tag sits just above its target's head as the
// camera sees it, hides behind the camera or far away, and a tag that would cover a nearer one is
// lifted above it or, when that takes it too far from its head, hidden.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/math.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace twinblade {

using platform::Quaternion;
using platform::Ref;
using platform::Vector2;
using platform::Vector3;

class Window_QuestPointer : public platform::Component {
  public:
    // One pointer: its target, its arrow and its label (both anchored at the canvas's
    // bottom-left corner, so anchored positions are canvas units from there).
    struct TargetPointer {
        Ref<platform::Transform> target;
        Ref<platform::RectTransform> pointerRectTransformArrow;
        Ref<platform::RectTransform> pointerRectTransformText;
        Vector3 nextPosition{0.f};  // the latest aim (x, y in canvas units, z = 0)
        Quaternion nextRoatation = platform::kIdentity;
        bool overHead = false;  // a name tag placed over the target's head every frame
        float fade = 0.f;       // the tag's opacity while it fades in

        Vector3 targetPosition() const;
        // Stores the aim; the arrow shows exactly while off screen, the label while on screen.
        void SetNext(const Vector3& nextPosition, const Quaternion& nextRoatation,
                     bool isOffScreen);
        // One frame of easing toward the aim: the arrow turns, arrow and label move together.
        void Ease(float dt);
        // Destroys the arrow's and the label's objects.
        void DestroyGraphics();
    };

    Ref<platform::RectTransform> _canvasRectT;
    float borderSize = 100.f;
    std::vector<TargetPointer> targetPointers;
    int index = 0;
    Ref<platform::GameObject> _pointerObjGenerator;
    Ref<platform::GameObject> _pointerNameObjGenerator;
    std::shared_ptr<platform::TextAsset> _aiNamesPointer;
    std::vector<std::string> _pseudos;
    std::vector<platform::Color> _colorsPointer;
    int added = 0;  // pointers added during play, the turn of names and colours
    // Name tags (pointers added during play), in canvas units and world units.
    float labelGap = 12.f;          // between the top of the head and the tag's bottom edge
    float labelPadding = 26.f;      // on each side of the name inside the tag
    float labelFarDistance = 48.f;  // tags of heads farther than this from the camera hide
    float labelMaxLift = 1.25f;     // in tag heights: a tag pushed further up by nearer ones hides
    float labelOverlap = 3.f;       // how far two tags may run into each other
    float labelFadeIn = 0.15f;      // seconds for a tag that appears to reach full opacity

    float screenWidth() const;
    float screenHeight() const;

    // Canvas position (from the bottom-left corner) of a world point flattened to the ground and
    // brought no nearer than the camera along z; its viewport coordinates in `ViewportPosition`.
    Vector3 WordPointToScenesPosition(const Vector3& objectTransformPosition,
                                      Vector2& ViewportPosition) const;
    static float GetAngleFromVectorFloat(const Vector3& dir);
    // Removes the first pointer of that target, destroying its arrow and label.
    void RemovePointerTarget(const platform::Transform* targetransform);
    // A new pointer for an object spawned during play: an arrow and a label made from the two
    // templates under this window, the label named from the names in turn and both coloured from
    // the colours in turn. Nothing when the object already has a pointer or a template is missing.
    void AddPointerTarget(platform::Transform& targetransform);
    // Places every name tag from its head's projection through the main camera, this frame.
    void PlaceOverHeadLabels();
    // Where a target's tag points: its QuestPointerTarget's head, else a little above the target.
    static Vector3 HeadOf(const platform::Transform& target);

    void Awake() override;
    // Becomes the targets' shared window when they have none.
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    // Targets stop reporting to a window that is gone; another live one takes its place.
    void OnDestroy() override;
};

// Runs the window's name-tag placement after every other LateUpdate of the scene (it is created
// on the window's first frame, after the scene's objects, the camera rig among them), so the tags
// follow the camera as it is drawn this frame.
class OverHeadLabelPass : public platform::Component {
  public:
    Ref<Window_QuestPointer> window;
    void LateUpdate() override;
};

}  // namespace twinblade
