// The controls: buttons and scroll views.
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>

namespace platform {

// --- controls -----------------------------------------------------------------------------

void Button::OnPointerClick(const PointerEventData&) {
    if (!interactable) return;
    // An enabled group with interactable off, on the button's own object or anywhere above it,
    // swallows the click; disabled groups are passed over.
    for (const GameObject* g = &gameObject(); g; g = g->parentObject())
        if (auto* group = g->GetComponent<CanvasGroup>();
            group && group->enabled() && !group->interactable)
            return;
    Click();
}

void Button::Click() {
    // A click handler may destroy the button, so this reference is checked before any member is
    // touched again.
    Ref<Button> self(this);
    onClick.Invoke(&gameObject());
    if (!self) return;
    // The loop runs over a copy because a listener may change the list or destroy the button.
    const auto copy = listeners;
    for (auto& l : copy) l();
}

RectTransform* ScrollRect::View() const {
    return viewport ? viewport.get() : GetComponent<RectTransform>();
}

bool ScrollRect::Bounds(Rect& view, Rect& contentBounds) {
    RectTransform* v = View();
    RectTransform* c = content.get();
    if (!v || !c) return false;
    // The layout group may resize the content, so it runs before the rectangles are measured.
    if (auto* group = c->GetComponent<VerticalLayoutGroup>(); group && group->isActiveAndEnabled())
        group->Apply();
    view = v->canvasRect();
    contentBounds = c->canvasRect();
    return true;
}

Vector2 ScrollRect::ContentDelta(Vector2 d) {
    GameObject* parent = content ? content->gameObject().parentObject() : nullptr;
    RectTransform* prt = parent ? parent->GetComponent<RectTransform>() : nullptr;
    if (!prt) return d;
    // anchoredPosition counts in the parent's units, so a canvas offset goes back through the
    // parent's rotation and scale: under a parent scaled by 2, 10 canvas units become 5.
    const glm::mat2 toCanvas(prt->LocalToCanvas());
    if (std::abs(glm::determinant(toCanvas)) < 1e-12f) return d;
    return glm::inverse(toCanvas) * d;
}

namespace {
// Normalized position on one axis: 0 when the content's low edge meets the view's low edge.
float Normalized(float viewMin, float viewSize, float contentMin, float contentSize) {
    // Content 1000 high in a view of 400 hides 600; with its low edge 600 below the view's, the
    // result is 600 / 600 = 1.
    const float hidden = contentSize - viewSize;
    if (std::abs(hidden) < 1e-4f) return viewMin > contentMin + 1e-4f ? 1.f : 0.f;
    return (viewMin - contentMin) / hidden;
}
}  // namespace

float ScrollRect::verticalNormalizedPosition() {
    Rect v, c;
    if (!Bounds(v, c)) return 0.f;
    return Normalized(v.y, v.height, c.y, c.height);
}

float ScrollRect::horizontalNormalizedPosition() {
    Rect v, c;
    if (!Bounds(v, c)) return 0.f;
    return Normalized(v.x, v.width, c.x, c.width);
}

void ScrollRect::SetVerticalNormalizedPosition(float value) {
    Rect v, c;
    if (!Bounds(v, c)) return;
    // Normalized solved for the content's low edge: value 1 with 600 hidden puts it 600 below the
    // view's.
    const float wantMin = v.y - value * (c.height - v.height);
    content->anchoredPosition += ContentDelta({0.f, wantMin - c.y});
    content->Sync();
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) {
    Rect v, c;
    if (!Bounds(v, c)) return;
    const float wantMin = v.x - value * (c.width - v.width);
    content->anchoredPosition += ContentDelta({wantMin - c.x, 0.f});
    content->Sync();
}

// Each axis moves first, is measured, and is then pulled back into 0..1. False means that an end
// stopped the move or there is no content.
bool ScrollRect::MoveBy(Vector2 d) {
    RectTransform* c = content.get();
    if (!c) return false;
    bool free = true;
    if (vertical && d.y != 0.f) {
        c->anchoredPosition += ContentDelta({0.f, d.y});
        c->Sync();
        const float v = verticalNormalizedPosition();
        if (v < 0.f || v > 1.f) {
            SetVerticalNormalizedPosition(Clamp01(v));
            free = false;
        }
    }
    if (horizontal && d.x != 0.f) {
        c->anchoredPosition += ContentDelta({d.x, 0.f});
        c->Sync();
        const float h = horizontalNormalizedPosition();
        if (h < 0.f || h > 1.f) {
            SetHorizontalNormalizedPosition(Clamp01(h));
            free = false;
        }
    }
    return free;
}

void ScrollRect::OnPointerDown(const PointerEventData&) {
    _dragging = true;
    _velocity = {0.f, 0.f};
    _frameDrag = {0.f, 0.f};
}

void ScrollRect::OnDrag(const PointerEventData& e) {
    RectTransform* c = content.get();
    if (!c) return;
    Canvas* canvas = c->canvas();
    const Vector2 d = e.delta / (canvas ? canvas->scaleFactor() : 1.f);
    // Content moves with the finger and stops at its ends.
    MoveBy(d);
    // Several drag events can arrive in one frame; LateUpdate turns their sum into a speed and
    // resets it.
    _frameDrag += d;
}

void ScrollRect::LateUpdate() {
    const float dt = Time::unscaledDeltaTime();
    if (dt <= 0.f) return;
    if (_dragging) {
        // The flick speed: the drag of the last frames, smoothed.
        const Vector2 now = _frameDrag / dt;
        // A frame of 0.02 s counts for 20%, one of 0.1 s or more replaces the old speed. Frames
        // without movement pull it towards zero, so a finger held still ends the flick.
        _velocity = _velocity + (now - _velocity) * std::min(1.f, dt * 10.f);
        _frameDrag = {0.f, 0.f};
        return;
    }
    if (!inertia) _velocity = {0.f, 0.f};
    if (glm::length(_velocity) < 1.f) {
        _velocity = {0.f, 0.f};
        return;
    }
    if (!MoveBy(_velocity * dt)) _velocity = {0.f, 0.f};
    // The rate is the share of speed left after one second, whatever the frame rate: 0.1 leaves a
    // tenth.
    _velocity *= std::pow(decelerationRate, dt);
}

}  // namespace platform
