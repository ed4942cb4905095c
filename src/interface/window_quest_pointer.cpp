// Pointer window: aims on and off screen, the turn-by-turn refresh, easing and removal.
#include "interface/window_quest_pointer.h"

#include <algorithm>
#include <cmath>

#include "interface/quest_pointer_target.h"
#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

namespace {
// 180 / pi: atan2 answers in radians, while the angles handed to AngleAxis here are in degrees.
constexpr float kRadToDeg = 57.29578f;
constexpr float kHeadWithoutTarget = 2.f;  // world units above a target that names no head
}

Vector3 Window_QuestPointer::TargetPointer::targetPosition() const {
    const platform::Transform* t = target.get();
    return t ? t->position() : Vector3(0.f);
}

// Only stores the aim; Ease carries the graphics there over the following frames. The switch
// between arrow and label happens at once, and exactly one of the two is active after the call.
void Window_QuestPointer::TargetPointer::SetNext(const Vector3& position,
                                                 const Quaternion& rotation, bool isOffScreen) {
    nextPosition = position;
    nextRoatation = rotation;
    if (auto* arrow = pointerRectTransformArrow.get()) arrow->gameObject().SetActive(isOffScreen);
    if (auto* label = pointerRectTransformText.get()) label->gameObject().SetActive(!isOffScreen);
}

// Moves a fraction of what is left each frame: at 60 frames a second the arrow turns 20/60, a
// third of the remaining angle, and travels 5/60 of the remaining distance. The cap at 1 keeps a
// long frame (over 0.2 s for the position) from overshooting the aim.
void Window_QuestPointer::TargetPointer::Ease(float dt) {
    platform::RectTransform* arrow = pointerRectTransformArrow.get();
    if (!arrow) return;
    platform::Transform& t = arrow->transform();
    t.localRotation = platform::Lerp(t.localRotation, nextRoatation, std::min(dt * 20.f, 1.f));
    arrow->Sync();
    Vector2 p = arrow->anchoredPosition;
    p += (Vector2(nextPosition) - p) * std::min(dt * 5.f, 1.f);
    arrow->anchoredPosition = p;
    // The label takes the arrow's position even while hidden, so neither jumps when SetNext swaps
    // them. A pointer without an arrow returns above, and its label stays where it is.
    if (auto* label = pointerRectTransformText.get()) label->anchoredPosition = p;
}

// Leaves the entry itself in targetPointers; the callers erase it right after.
void Window_QuestPointer::TargetPointer::DestroyGraphics() {
    if (auto* arrow = pointerRectTransformArrow.get()) platform::Destroy(&arrow->gameObject());
    if (auto* label = pointerRectTransformText.get()) platform::Destroy(&label->gameObject());
}

// Canvas units, not pixels, so it compares directly with borderSize and anchored positions.
// Without a canvas it is 0, which PlaceOverHeadLabels takes as a reason to show nothing.
float Window_QuestPointer::screenWidth() const {
    auto* c = _canvasRectT.get();
    return c ? c->rect().width : 0.f;
}

float Window_QuestPointer::screenHeight() const {
    auto* c = _canvasRectT.get();
    return c ? c->rect().height : 0.f;
}

void Window_QuestPointer::Awake() {
    _pseudos.clear();
    if (!_aiNamesPointer) return;
    // Every line feed splits, so empty lines (and a trailing empty piece) are kept.
    const std::string& text = _aiNamesPointer->text;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find('\n', from);
        // "A\n\nB" gives "A", "", "B". The empty pieces hold their place in the turn, and
        // AddPointerTarget steps over them when it picks a name.
        _pseudos.push_back(
            text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
}

Vector3 Window_QuestPointer::WordPointToScenesPosition(const Vector3& w,
                                                       Vector2& ViewportPosition) const {
    const platform::Camera* camera = platform::Camera::main();
    if (!camera) {
        // Without a camera the target counts as being at the middle of the view.
        ViewportPosition = {0.5f, 0.5f};
        return {screenWidth() * 0.5f, screenHeight() * 0.5f, 0.f};
    }
    // The target's height is ignored, and a target behind the camera is brought to its z.
    const Vector3 q(w.x, 0.f, std::max(w.z, camera->transform().position().z));
    const Vector3 v = camera->WorldToViewportPoint(q);
    ViewportPosition = {v.x, v.y};
    return {v.x * screenWidth(), v.y * screenHeight(), 0.f};
}

// Degrees from -180 to 180: 0 along +x, 90 along +y. The z of the direction plays no part.
float Window_QuestPointer::GetAngleFromVectorFloat(const Vector3& dir) {
    return std::atan2(dir.y, dir.x) * kRadToDeg;
}

void Window_QuestPointer::RemovePointerTarget(const platform::Transform* t) {
    auto it = std::find_if(targetPointers.begin(), targetPointers.end(),
                           [t](const TargetPointer& p) { return p.target.get() == t; });
    if (it == targetPointers.end()) return;
    if (it->pointerRectTransformArrow || it->overHead) it->DestroyGraphics();
    // Later entries move down one place and index is left as it is; LateUpdate brings it back into
    // range before using it. References into targetPointers do not survive this call.
    targetPointers.erase(it);
}

void Window_QuestPointer::AddPointerTarget(platform::Transform& t) {
    for (const TargetPointer& p : targetPointers)
        if (p.target.get() == &t) return;
    // Checked before anything is created or counted, so a missing template leaves no lone arrow
    // and uses up no turn.
    if (!_pointerObjGenerator || !_pointerNameObjGenerator) return;
    platform::GameObject& arrow = platform::Instantiate(*_pointerObjGenerator, &transform());
    platform::GameObject& label = platform::Instantiate(*_pointerNameObjGenerator, &transform());
    // Counts pointers ever added, not those alive, so removing one does not hand its name and
    // colour to the next. With three colours the fourth pointer has turn 3 and gets colour 3 % 3 =
    // 0 again.
    const size_t turn = static_cast<size_t>(added++);
    auto* text = label.GetComponentInChildren<platform::Text>(true);
    if (!_colorsPointer.empty()) {
        const platform::Color& c = _colorsPointer[turn % _colorsPointer.size()];
        for (auto* g : arrow.GetComponentsInChildren<platform::Graphic>(true)) g->color = c;
        // A tag with a backing takes the colour there (the name stays light on it); a bare
        // name takes it itself.
        bool backed = false;
        for (auto* image : label.GetComponentsInChildren<platform::Image>(true)) {
            // The backing keeps its own alpha, so a translucent tag stays translucent whatever the
            // alpha of the palette colour.
            image->color = platform::Color(c.r, c.g, c.b, image->color.a);
            backed = true;
        }
        if (text && !backed) text->color = c;
    }
    if (text) {
        // Empty lines of the names are skipped; without names the label stays as authored.
        for (size_t i = 0; i < _pseudos.size(); ++i) {
            // Starts at this pointer's turn and walks on to the first name that is not empty. With
            // "A", "", "B", turn 0 takes "A", turn 1 passes the gap and takes "B", and turn 2
            // takes "B" as well.
            const std::string& name = _pseudos[(turn + i) % _pseudos.size()];
            if (!name.empty()) {
                text->text = name;
                break;
            }
        }
    }
    // The tag fits its name.
    auto* labelRect = label.GetComponent<platform::RectTransform>();
    // A name 80 units wide with the default padding of 26 gives 80 + 52 = 132. The tag's own
    // height is the lower limit, so it never gets narrower than it is tall. This has to come after
    // the name is set, since the width is measured from it.
    if (text && labelRect && !text->text.empty())
        labelRect->SetSizeWithCurrentAnchors(
            true, std::max(labelRect->rect().height, text->preferredSize().x + 2.f * labelPadding));
    // Hidden until the pointer's first placement says which of the two shows.
    arrow.SetActive(false);
    label.SetActive(false);
    TargetPointer p;
    // Hands the pointer to PlaceOverHeadLabels; Update and LateUpdate pass over entries with this
    // flag.
    p.overHead = true;
    p.target = &t;
    p.pointerRectTransformArrow = arrow.GetComponent<platform::RectTransform>();
    p.pointerRectTransformText = label.GetComponent<platform::RectTransform>();
    targetPointers.push_back(p);
}

void Window_QuestPointer::OnEnable() {
    if (!QuestPointerTarget::window_QuestPointer) QuestPointerTarget::window_QuestPointer = this;
}

void Window_QuestPointer::OnDestroy() {
    // A window that is not the shared one goes without touching the reference.
    if (QuestPointerTarget::window_QuestPointer.get() != this) return;
    // Cleared before the search, so the reference stays empty when no other window is found.
    QuestPointerTarget::window_QuestPointer.Reset();
    for (Window_QuestPointer* other : platform::FindObjectsOfType<Window_QuestPointer>())
        if (other != this) {
            QuestPointerTarget::window_QuestPointer = other;
            return;
        }
}

void Window_QuestPointer::Start() {
    auto& pass = gameObject().AddComponent<OverHeadLabelPass>();
    pass.window = this;
}

// Uses scaled time: at time scale 0 the authored arrows and labels hold still.
void Window_QuestPointer::Update() {
    const float dt = platform::Time::deltaTime();
    for (TargetPointer& p : targetPointers)
        if (!p.overHead) p.Ease(dt);
}

void Window_QuestPointer::LateUpdate() {
    if (targetPointers.empty()) return;
    const int count = static_cast<int>(targetPointers.size());
    // The index can be out of range after a removal, after the last turn or from loaded data. The
    // double modulo handles negatives too: with three pointers, -1 becomes (-1 + 3) % 3 = 2.
    index = (index % count + count) % count;
    // Name tags are placed every frame on their own; the turn goes to the authored pointers.
    for (int k = 0; k < count && targetPointers[static_cast<size_t>(index)].overHead; ++k)
        index = (index + 1) % count;
    // The search went all the way round and found only name tags, so there is nothing to aim.
    if (targetPointers[static_cast<size_t>(index)].overHead) return;
    TargetPointer& p = targetPointers[static_cast<size_t>(index)];
    // A target destroyed without telling the window cannot be aimed at: drop its pointer.
    if (!p.target) {
        p.DestroyGraphics();
        // The index is not advanced: the next pointer has moved into this place and gets its turn
        // next frame. p refers to an erased element from here on, hence the return.
        targetPointers.erase(targetPointers.begin() + index);
        return;
    }
    Vector2 v;
    const Vector3 c = WordPointToScenesPosition(p.targetPosition(), v);
    const float b = borderSize, W = screenWidth(), H = screenHeight();
    // The comparisons are strict, so a point exactly on the border already counts as off screen.
    // The pull to the border below leaves such a point where it is.
    const bool onScreen = b < c.x && c.x < W - b && b < c.y && c.y < H - b;
    Vector3 aim = c;
    if (!onScreen) {
        // Each axis is limited on its own. With a canvas 1920 wide and a border of 100, a target
        // at (2500, 500) is aimed at (1820, 500): the arrow keeps the target's height on the right
        // border.
        if (aim.x <= b) aim.x = b;
        if (aim.x >= W - b) aim.x = W - b;
        if (aim.y <= b) aim.y = b;
        if (aim.y >= H - b) aim.y = H - b;
    }
    // From the view's centre toward the target, in viewport units (not aspect-corrected).
    const float angle = std::atan2(v.y - 0.5f, v.x - 0.5f) * kRadToDeg;
    // Angle 0 is a target straight to the right of the centre and 90 one straight above it, so the
    // arrow's graphic is expected to point right when unrotated.
    p.SetNext({aim.x, aim.y, 0.f}, platform::AngleAxis(angle, platform::vec3::forward), !onScreen);
    // May step one past the end; the wrap at the top of the next call takes care of it.
    ++index;
}

Vector3 Window_QuestPointer::HeadOf(const platform::Transform& target) {
    if (const auto* q = target.gameObject().GetComponent<QuestPointerTarget>()) return q->HeadTop();
    return target.position() + platform::vec3::up * kHeadWithoutTarget;
}

namespace {
// How far two rectangles run into each other: the smaller of the overlaps across and up.
float Overlap(const platform::Rect& a, const platform::Rect& b) {
    // Negative when there is a gap on that axis. Since the smaller value is returned, the result
    // is positive only when the rectangles meet on both axes: 10 across and 35 up give 10, while a
    // gap of 20 across gives -20 whatever the heights.
    const float across = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float up = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return std::min(across, up);
}
}  // namespace

// Works in two passes. The first projects each head, settles the arrow and hides tags that cannot
// show; the second goes through the remaining tags from near to far and finds each a free place.
void Window_QuestPointer::PlaceOverHeadLabels() {
    const platform::Camera* camera = platform::Camera::main();
    const float W = screenWidth(), H = screenHeight();
    struct Tag {
        // Points into targetPointers, so the vector must not grow or shrink until the method is
        // done.
        TargetPointer* pointer;
        Vector2 head;  // canvas units
        float depth;   // in front of the camera, world units
    };
    std::vector<Tag> tags;
    for (TargetPointer& p : targetPointers) {
        if (!p.overHead) continue;
        platform::RectTransform* label = p.pointerRectTransformText.get();
        platform::RectTransform* arrow = p.pointerRectTransformArrow.get();
        const platform::Transform* target = p.target.get();
        bool showArrow = false, candidate = false;
        Vector2 head(0.f);
        float depth = 0.f;
        // With no camera, target or canvas size both flags stay false, and the code below hides
        // arrow and label.
        if (camera && target && W > 0.f && H > 0.f) {
            const Vector3 v = camera->WorldToViewportPoint(HeadOf(*target));
            head = {v.x * W, v.y * H};
            depth = v.z;
            // A point behind the camera projects to a misleading place, so it gets neither tag nor
            // arrow.
            const bool ahead = v.z > camera->nearClipPlane;
            const bool inView = ahead && head.x >= 0.f && head.x <= W && head.y >= 0.f && head.y <= H;
            // A limit of 0 or less turns the distance test off. A head in view but beyond the
            // limit shows nothing at all, since the arrow is only for heads outside the view.
            const bool near = labelFarDistance <= 0.f || v.z <= labelFarDistance;
            candidate = inView && near;
            // Off to a side ahead: the arrow at the border points the way.
            showArrow = ahead && !inView;
            if (showArrow && arrow) {
                const float b = borderSize;
                Vector2 at = head;
                // std::clamp needs its lower bound not above its upper one. On a canvas 150 wide
                // with a border of 100, both bounds become 75 and the arrow sits in the middle.
                at.x = std::clamp(at.x, std::min(b, W * 0.5f), std::max(W - b, W * 0.5f));
                at.y = std::clamp(at.y, std::min(b, H * 0.5f), std::max(H - b, H * 0.5f));
                // Taken from the head before it was pulled to the border, and in canvas units, so
                // the direction matches what is seen on a canvas that is not square.
                const float angle = std::atan2(head.y - H * 0.5f, head.x - W * 0.5f) * kRadToDeg;
                p.nextPosition = {at.x, at.y, 0.f};
                p.nextRoatation = platform::AngleAxis(angle, platform::vec3::forward);
                // Set directly, because Ease does not run for name tags.
                arrow->anchoredPosition = at;
                arrow->transform().localRotation = p.nextRoatation;
            }
        }
        if (arrow) arrow->gameObject().SetActive(showArrow);
        if (candidate && label)
            tags.push_back({&p, head, depth});
        else if (label) {
            label->gameObject().SetActive(false);
            // A tag that comes back later fades in from nothing again.
            p.fade = 0.f;
        }
    }
    // Nearest first: a nearer opponent keeps its tag on its head, farther ones make way.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const Tag& a, const Tag& b) { return a.depth < b.depth; });
    std::vector<platform::Rect> placed;
    placed.reserve(tags.size());
    // Unscaled, so tags go on fading in while the time scale is 0.
    const float dt = platform::Time::unscaledDeltaTime();
    for (const Tag& tag : tags) {
        platform::RectTransform& label = *tag.pointer->pointerRectTransformText;
        const Vector2 size = label.rect().size();
        // The rectangle's lower left corner: centred on the head across, labelGap above it.
        platform::Rect r{tag.head.x - size.x * 0.5f, tag.head.y + labelGap, size.x, size.y};
        const float base = r.y;
        // Lift above whatever it runs into, until it is clear of every placed tag.
        for (bool moved = true; moved && r.y - base <= labelMaxLift * size.y;) {
            moved = false;
            // A lift can push the tag into another one, so the scan repeats until a pass moves
            // nothing. With tags 40 high, a gap of 12 and three heads at height 300, the first
            // sits at 312 and the second goes to 312 + 40 - 3 = 349. The third is pushed to 386, a
            // lift of 74 against the limit of 1.25 * 40 = 50, and is hidden.
            for (const platform::Rect& other : placed)
                if (Overlap(r, other) > labelOverlap) {
                    r.y = other.y + other.height - labelOverlap;
                    moved = true;
                }
        }
        TargetPointer& p = *tag.pointer;
        if (r.y - base > labelMaxLift * size.y) {
            label.gameObject().SetActive(false);
            p.fade = 0.f;
            // Left out of the placed list, so a hidden tag takes no room from those farther away.
            continue;
        }
        placed.push_back(r);
        // anchoredPosition places the pivot, not the corner, so the pivot's share of the size is
        // added.
        label.anchoredPosition = {r.x + size.x * label.pivot.x, r.y + size.y * label.pivot.y};
        label.gameObject().SetActive(true);
        // With the default 0.15 s, a frame of 1/60 s adds about 0.11, so the tag is opaque after
        // some nine frames. A time of 0 or less shows it at full opacity at once.
        p.fade = labelFadeIn > 0.f ? std::min(1.f, p.fade + dt / labelFadeIn) : 1.f;
        if (auto* group = label.GetComponent<platform::CanvasGroup>()) group->alpha = p.fade;
    }
}

void OverHeadLabelPass::LateUpdate() {
    if (Window_QuestPointer* w = window.get()) w->PlaceOverHeadLabels();
}

namespace {
using TP = Window_QuestPointer::TargetPointer;
const bool kTargetPointer =
    platform::RegisterRecord<TP>("TargetPointer", [](platform::Fields<TP>& f) {
        f.Field("target", &TP::target);
        f.Field("pointerRectTransformArrow", &TP::pointerRectTransformArrow);
        f.Field("pointerRectTransformText", &TP::pointerRectTransformText);
        f.Field("nextPosition", &TP::nextPosition);
        f.Field("nextRoatation", &TP::nextRoatation);
    });
// _pseudos and added are left out as well: Awake builds the names from the text asset, and the
// count starts at 0.
const bool kWindow = platform::RegisterComponent<Window_QuestPointer>(
    "Window_QuestPointer", [](platform::Fields<Window_QuestPointer>& f) {
        f.Field("_canvasRectT", &Window_QuestPointer::_canvasRectT);
        f.Field("borderSize", &Window_QuestPointer::borderSize);
        f.Field("targetPointers", &Window_QuestPointer::targetPointers);
        f.Field("index", &Window_QuestPointer::index);
        f.Field("_pointerObjGenerator", &Window_QuestPointer::_pointerObjGenerator);
        f.Field("_pointerNameObjGenerator", &Window_QuestPointer::_pointerNameObjGenerator);
        f.Field("_aiNamesPointer", &Window_QuestPointer::_aiNamesPointer);
        f.Field("_colorsPointer", &Window_QuestPointer::_colorsPointer);
        f.Field("labelGap", &Window_QuestPointer::labelGap);
        f.Field("labelPadding", &Window_QuestPointer::labelPadding);
        f.Field("labelFarDistance", &Window_QuestPointer::labelFarDistance);
        f.Field("labelMaxLift", &Window_QuestPointer::labelMaxLift);
        f.Field("labelOverlap", &Window_QuestPointer::labelOverlap);
        f.Field("labelFadeIn", &Window_QuestPointer::labelFadeIn);
    });
}  // namespace

}  // namespace twinblade
