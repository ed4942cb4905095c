// Canvas layout: the screen, rect transforms, canvases, walking the interface trees and
// layout groups.
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/app_info.h"

namespace platform {

// --- screen -------------------------------------------------------------------------------

namespace {
struct ScreenState : EngineService {
    int width = 720, height = 1280;
};
}  // namespace

namespace Screen {
// Without a current engine the answer is the same size that a fresh ScreenState starts with.
int width() {
    Engine* e = Engine::Current();
    return e ? e->Service<ScreenState>().width : 720;
}
int height() {
    Engine* e = Engine::Current();
    return e ? e->Service<ScreenState>().height : 1280;
}
void SetSize(int w, int h) {
    Engine* e = Engine::Current();
    if (!e) return;
    auto& s = e->Service<ScreenState>();
    // At least one pixel each way, because the canvas scale is taken from these numbers, divided
    // by and put through a logarithm.
    s.width = std::max(1, w);
    s.height = std::max(1, h);
    e->Service<AppInfo>().screenWidth = s.width;
}
}  // namespace Screen

// --- layout -------------------------------------------------------------------------------

namespace {
glm::mat3 Translate(Vector2 t) {
    glm::mat3 m(1.f);
    // glm matrices are stored by column, so the third column holds the offset.
    m[2] = glm::vec3(t, 1.f);
    return m;
}
// Local rotation (about z) and scale of a transform as a 2D linear map.
glm::mat3 RotateScale(const Transform& t) {
    const glm::mat3 r = glm::mat3_cast(t.localRotation);
    glm::mat3 m(1.f);
    // Each column is a rotated axis times its scale, so points are scaled first and then turned.
    // The z parts are dropped.
    m[0] = glm::vec3(Vector2(r[0]) * t.localScale.x, 0.f);
    m[1] = glm::vec3(Vector2(r[1]) * t.localScale.y, 0.f);
    return m;
}
Vector2 Apply(const glm::mat3& m, Vector2 p) {
    return Vector2(m * glm::vec3(p, 1.f));
}

Canvas* OwnCanvas(const GameObject& g) {
    return g.GetComponent<Canvas>();
}

// The object's own canvas when no canvas above it draws it: the root of an interface tree.
Canvas* RootCanvasHere(const GameObject& g) {
    Canvas* own = OwnCanvas(g);
    if (!own) return nullptr;
    // Any canvas above disqualifies this one, even a disabled one, since only its presence is
    // tested.
    for (const GameObject* p = g.parentObject(); p; p = p->parentObject())
        if (OwnCanvas(*p)) return nullptr;
    return own;
}

// The canvas size for an element that is under none: the screen at the reference scale.
Vector2 LooseCanvasSize() {
    return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}
}  // namespace

Canvas* RectTransform::canvas() const {
    Canvas* found = nullptr;
    for (const GameObject* g = &gameObject(); g; g = g->parentObject())
        if (Canvas* c = OwnCanvas(*g)) found = c;  // the outermost canvas draws the tree
    return found;
}

// Works out size and position from the parent's placement, writes the position into the Transform
// and returns the placement for the children. The parent has to be placed first. Calling it again
// with nothing changed gives the same result.
RectTransform::Placement RectTransform::Place(const Placement& parent, bool root,
                                              Vector2 canvasSize) {
    Transform& t = transform();
    Vector2 size, local;
    if (root) {
        size = canvasSize;
        // A root fills the canvas and ignores its anchors. With size 720 by 1280 and pivot 0.5 the
        // pivot lands at (360, 640), which puts the low corner at the canvas origin.
        local = size * pivot;
    } else {
        // A Transform moved since the last placement carries anchoredPosition with it.
        if (_everSynced && (t.localPosition.x != _synced.x || t.localPosition.y != _synced.y))
            anchoredPosition += Vector2(t.localPosition) - Vector2(_synced);
        // The anchors cut a box out of the parent and sizeDelta is added to it. In a parent 400
        // wide from x = -200, anchors 0 and 1 with sizeDelta -20 give a width of 380; with pivot
        // 0.5 and no offset, local x is -200 + 200 = 0.
        const Rect& p = parent.rect;
        const Vector2 boxMin = p.min() + p.size() * anchorMin;
        const Vector2 boxSize = p.size() * (anchorMax - anchorMin);
        size = boxSize + sizeDelta;
        local = boxMin + boxSize * pivot + anchoredPosition;
    }
    t.localPosition.x = local.x;
    t.localPosition.y = local.y;
    // Remembers what was written, so that the next placement can tell an outside move of the
    // Transform from its own. Without it the same move would be added to anchoredPosition again
    // and again.
    _synced = t.localPosition;
    _everSynced = true;
    Placement out;
    // The local origin is the pivot: 380 wide with pivot 0.5 spans -190 to 190.
    out.rect = {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
    // A root's own rotation and scale are left out; below it, each element adds its own to its
    // parent's.
    out.toCanvas = root ? Translate(local) : parent.toCanvas * Translate(local) * RotateScale(t);
    return out;
}

// Climbs to the top and places every RectTransform on the way down, so the answer is current even
// in mid-frame. The cost grows with depth, and the ancestors' Transforms are written too.
RectTransform::Placement RectTransform::Resolve() {
    if (Canvas* own = RootCanvasHere(gameObject())) return Place({}, true, own->size());
    if (GameObject* p = gameObject().parentObject())
        if (auto* prt = p->GetComponent<RectTransform>()) return Place(prt->Resolve(), false, {});
    Canvas* c = canvas();
    const Vector2 size = c ? c->size() : LooseCanvasSize();
    Placement whole;
    // When the direct parent has no RectTransform, the element is laid out against the whole
    // canvas.
    whole.rect = {0.f, 0.f, size.x, size.y};
    return Place(whole, false, {});
}

Rect RectTransform::rect() {
    return Resolve().rect;
}
void RectTransform::Sync() {
    // Called for its side effect: a changed anchoredPosition reaches the Transform at once.
    Resolve();
}
glm::mat3 RectTransform::LocalToCanvas() {
    return Resolve().toCanvas;
}

std::array<Vector2, 4> RectTransform::CanvasCorners() {
    const Placement pl = Resolve();
    const glm::mat3& m = pl.toCanvas;
    const Rect& r = pl.rect;
    // The order is bottom-left, top-left, top-right, bottom-right, as seen before rotation or
    // mirroring.
    return {Apply(m, {r.x, r.y}), Apply(m, {r.x, r.y + r.height}),
            Apply(m, {r.x + r.width, r.y + r.height}), Apply(m, {r.x + r.width, r.y})};
}

// The upright box around the four corners. It is larger than the element when that is rotated, and
// its size stays positive when it is mirrored.
Rect RectTransform::canvasRect() {
    auto c = CanvasCorners();
    Vector2 lo = c[0], hi = c[0];
    for (auto& p : c) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

Rect RectTransform::screenRect() {
    Canvas* c = canvas();
    const float s = c ? c->scaleFactor() : 1.f;
    Rect r = canvasRect();
    return {r.x * s, r.y * s, r.width * s, r.height * s};
}

Vector2 RectTransform::canvasPosition() {
    // The local origin is the pivot, so this gives the pivot's place on the canvas and not the
    // centre's.
    return Apply(LocalToCanvas(), {0.f, 0.f});
}

void RectTransform::SetSizeWithCurrentAnchors(bool horizontal, float size) {
    Rect p;
    if (GameObject* g = gameObject().parentObject(); g && g->GetComponent<RectTransform>()) {
        p = g->GetComponent<RectTransform>()->rect();
    } else {
        Canvas* c = canvas();
        const Vector2 s = c ? c->size() : LooseCanvasSize();
        p = {0.f, 0.f, s.x, s.y};
    }
    const int axis = horizontal ? 0 : 1;
    // The size rule in Place solved for sizeDelta: for 300 in a parent of 400, anchors 0 and 1
    // give -100, while equal anchors give 300 itself.
    sizeDelta[axis] = size - p.size()[axis] * (anchorMax[axis] - anchorMin[axis]);
}

// --- canvas -------------------------------------------------------------------------------

float Canvas::scaleFactor() const {
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // The scale is in pixels per canvas unit. The lower limit of 1 avoids a division by a zero
    // reference size.
    const float sx = w / std::max(1.f, referenceResolution.x);
    const float sy = h / std::max(1.f, referenceResolution.y);
    switch (screenMatchMode) {
        case ScreenMatchMode::ExpandOriented: {
            // Long side is compared with long side, so turning the device keeps the scale:
            // reference 720 by 1280 on a 1280 by 720 screen gives 1, where Expand gives 0.5625.
            const float refLong = std::max(referenceResolution.x, referenceResolution.y);
            const float refShort = std::min(referenceResolution.x, referenceResolution.y);
            return std::min(std::max(w, h) / std::max(1.f, refLong),
                            std::min(w, h) / std::max(1.f, refShort));
        }
        case ScreenMatchMode::Expand:
            // The smaller ratio leaves the canvas at least as large as the reference on both axes;
            // the larger one, in Shrink, leaves it at most as large.
            return std::min(sx, sy);
        case ScreenMatchMode::Shrink:
            return std::max(sx, sy);
        case ScreenMatchMode::MatchWidthOrHeight:
            break;
    }
    const float m = Clamp01(matchWidthOrHeight);
    // Blending logarithms treats doubling and halving as equal steps: ratios 2 and 0.5 at the
    // midpoint give 1, where a plain average would give 1.25.
    return std::exp2(LerpUnclamped(std::log2(sx), std::log2(sy), m));
}

Vector2 Canvas::size() const {
    const float s = scaleFactor();
    return {static_cast<float>(Screen::width()) / s, static_cast<float>(Screen::height()) / s};
}

RectTransform* Canvas::rectTransform() const {
    return GetComponent<RectTransform>();
}

void Canvas::Awake() {
    gameObject().engine().Service<CanvasSystem>().Add(*this);
}

Canvas* Graphic::canvas() const {
    auto* rt = rectTransform();
    return rt ? rt->canvas() : nullptr;
}

// --- walking the trees --------------------------------------------------------------------

namespace {
const std::vector<Canvas*>& RootCanvases(Engine& engine) {
    static const std::vector<Canvas*> none;
    auto* system = engine.FindService<CanvasSystem>();
    if (!system) return none;
    // The list belongs to the system and is refilled by each call. A visit callback must therefore
    // not start another walk, which would clear the list still being looped over.
    std::vector<Canvas*>& out = system->roots;  // reused: no allocation per frame once grown
    out.clear();
    std::erase_if(system->canvases, [](const Ref<Canvas>& c) { return !c; });
    for (const Ref<Canvas>& ref : system->canvases) {
        Canvas* c = ref.get();
        // Nested canvases are drawn by their root, inactive ones are left out, and one that
        // registered twice is listed once.
        if (RootCanvasHere(c->gameObject()) == c && c->isActiveAndEnabled() &&
            std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    // Insertion sort: stable, and no buffer to allocate for a handful of canvases.
    for (size_t k = 1; k < out.size(); ++k)
        for (size_t m = k; m > 0 && out[m - 1]->sortingOrder > out[m]->sortingOrder; --m)
            std::swap(out[m - 1], out[m]);
    return out;
}

Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width),
                y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that do not overlap give a size of zero, never a negative one.
    return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

// The same box as canvasRect, but from a placement already at hand, which saves climbing the tree
// again.
Rect Bounds(const RectTransform::Placement& p) {
    const Rect& r = p.rect;
    Vector2 lo(1e30f), hi(-1e30f);
    for (Vector2 c :
         {r.min(), r.max(), Vector2(r.x, r.y + r.height), Vector2(r.x + r.width, r.y)}) {
        const Vector2 q = Apply(p.toCanvas, c);
        lo = glm::min(lo, q);
        hi = glm::max(hi, q);
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

using Visit = detail::CanvasVisit;

// Top-down: each element is placed once from its parent's placement.
void WalkTree(GameObject& g, Visit state, bool root, Vector2 canvasSize, bool layout,
              const std::function<void(const Visit&)>& fn) {
    // An inactive object hides its whole subtree. The state is passed by value, so a change made
    // here reaches the descendants but not the siblings.
    if (!g.activeInHierarchy()) return;
    for (auto& c : g.components()) {
        if (auto* group = dynamic_cast<CanvasGroup*>(c.get()); group && group->enabled()) {
            // Nested groups multiply, so 0.5 inside 0.5 leaves 0.25. Once a group has turned
            // blocks off, no group below can turn it back on.
            state.alpha *= group->alpha;
            state.blocks = state.blocks && group->blocksRaycasts;
        }
    }
    if (layout) {
        // Both steps can change this element's own anchors and size, and the group also its
        // children's, so they have to run before the placement below.
        if (auto* safe = g.GetComponent<SafeArea>(); safe && safe->enabled()) safe->Apply();
        if (auto* group = g.GetComponent<VerticalLayoutGroup>(); group && group->enabled())
            group->Apply();
    }
    if (auto* rt = g.GetComponent<RectTransform>())
        state.placement = rt->Place(state.placement, root, canvasSize);
    if (fn) {
        // An element's graphics are visited before its children, so the children are drawn on top.
        for (auto& c : g.components())
            if (auto* gr = dynamic_cast<Graphic*>(c.get()); gr && gr->enabled()) {
                state.graphic = gr;
                fn(state);
            }
    }
    state.graphic = nullptr;
    // A scroll view shows its content only inside its view.
    if (auto* s = g.GetComponent<ScrollRect>(); s && s->enabled()) {
        Rect r;
        bool found = true;
        // A viewport on another object may not have been placed in this walk yet, so it resolves
        // itself; the scroll view's own rectangle is already known. The clip is set after the
        // visits above and so applies to descendants only.
        if (s->viewport && &s->viewport->gameObject() != &g)
            r = s->viewport->canvasRect();
        else if (g.GetComponent<RectTransform>())
            r = Bounds(state.placement);
        else
            found = false;
        if (found) {
            // A scroll view inside another shows only what both let through.
            state.clip = state.clipped ? Intersect(state.clip, r) : r;
            state.clipped = true;
        }
    }
    for (auto& ch : g.children()) WalkTree(*ch, state, false, canvasSize, layout, fn);
}

bool Hits(const Visit& v, Vector2 screenPx) {
    if (!v.graphic->raycastTarget || !v.blocks) return false;
    if (!v.graphic->GetComponent<RectTransform>()) return false;
    // Visits keep clips and placements in canvas units, so the pixel position is divided by the
    // scale once.
    const Vector2 p = screenPx / v.scale;
    if (v.clipped && !v.clip.Contains(p)) return false;
    const glm::mat3& m = v.placement.toCanvas;
    // An element scaled to nothing has no inverse and cannot be hit.
    if (std::abs(glm::determinant(m)) < 1e-12f) return false;
    // Testing in the element's own space makes a rotated element respond on its true shape, not on
    // its bounding box.
    return v.placement.rect.Contains(Apply(glm::inverse(m), p));
}
}  // namespace

namespace detail {
void WalkCanvases(Engine& engine, const std::function<void(const CanvasVisit&)>& fn, bool layout) {
    // Roots come in rising sortingOrder, so later visits lie on top; RaycastTopmost relies on
    // this.
    for (Canvas* c : RootCanvases(engine)) {
        CanvasVisit start;
        start.scale = c->scaleFactor();
        WalkTree(c->gameObject(), start, true, c->size(), layout, fn);
    }
}
}  // namespace detail

void CollectGraphics(Engine& engine, std::vector<Graphic*>& out) {
    out.clear();
    detail::WalkCanvases(engine, [&](const Visit& v) { out.push_back(v.graphic); });
}

Graphic* RaycastTopmost(Engine& engine, Vector2 screenPx) {
    Graphic* top = nullptr;  // the last hit in draw order is the one on top
    detail::WalkCanvases(engine, [&](const Visit& v) {
        if (Hits(v, screenPx)) top = v.graphic;
    });
    return top;
}

// --- layout groups and the per-frame refresh ----------------------------------------------

void VerticalLayoutGroup::Apply() {
    auto* self = GetComponent<RectTransform>();
    if (!self) return;
    // y is the distance already used, measured down from the top edge.
    float y = paddingTop;
    int placed = 0;
    for (auto& ch : gameObject().children()) {
        if (!ch->activeSelf()) continue;
        auto* rt = ch->GetComponent<RectTransform>();
        if (!rt) continue;
        // The gap goes between placed children only, so inactive ones leave no hole.
        if (placed++ > 0) y += spacing;
        // Read before the anchors are changed below: with equal anchors sizeDelta.y is the height,
        // while a stretched child has to be measured first.
        const float h = rt->anchorMin.y == rt->anchorMax.y ? rt->sizeDelta.y : rt->rect().height;
        rt->anchorMin.y = rt->anchorMax.y = 1.f;
        if (childForceExpandWidth) {
            rt->anchorMin.x = 0.f;
            rt->anchorMax.x = 1.f;
            rt->sizeDelta.x = -(paddingLeft + paddingRight);
            rt->anchoredPosition.x = (paddingLeft - paddingRight) * 0.5f;
        }
        rt->sizeDelta.y = h;
        // Gives the pivot's distance below the top edge: with paddingTop 10, spacing 5 and two
        // children 50 high with pivot 0.5, the results are -35 and -90.
        rt->anchoredPosition.y = -(y + h * (1.f - rt->pivot.y));
        y += h;
    }
    // No gap follows the last child: in that example y ends at 115, and a bottom padding of 10
    // makes the height 125.
    if (fitHeight) self->SetSizeWithCurrentAnchors(false, y + paddingBottom);
}

void SafeArea::Apply() {
    auto* self = GetComponent<RectTransform>();
    if (!self) return;
    Vector2 parent;
    if (GameObject* g = gameObject().parentObject(); g && g->GetComponent<RectTransform>()) {
        parent = g->GetComponent<RectTransform>()->rect().size();
    } else {
        Canvas* c = self->canvas();
        parent = c ? c->size() : Vector2(Screen::width(), Screen::height());
    }
    float left = paddingLeft, right = paddingRight, top = paddingTop, bottom = paddingBottom;
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // Only long screens get the inset: 1080 by 2400 passes since 2400 is over 2160, 1080 by 1920
    // does not. It goes on both ends of the long side, whichever way the screen is held.
    if (std::max(w, h) > 2.f * std::min(w, h)) {
        if (h >= w) {
            top += notchInset;
            bottom += notchInset;
        } else {
            left += notchInset;
            right += notchInset;
        }
    }
    if (maxWidth > 0.f) {
        // Surplus width is split evenly: a parent of 1000 with 20 on each side and maxWidth 800
        // has 160 to spare, so both insets grow to 100.
        const float extra = parent.x - left - right - maxWidth;
        if (extra > 0.f) {
            left += extra * 0.5f;
            right += extra * 0.5f;
        }
    }
    self->anchorMin = {0.f, 0.f};
    self->anchorMax = {1.f, 1.f};
    self->sizeDelta = {-(left + right), -(top + bottom)};
    // The offset makes up for the pivot, so each edge gets its own inset: in a parent 100 wide,
    // left 30, right 10 and pivot 0.5 give an offset of 10 and a box from 30 to 90.
    self->anchoredPosition = {left * (1.f - self->pivot.x) - right * self->pivot.x,
                              bottom * (1.f - self->pivot.y) - top * self->pivot.y};
}

void CanvasSystem::Refresh() {
    // With no callback the walk only applies the layout steps and places every active element.
    if (Engine* e = Engine::Current()) detail::WalkCanvases(*e, nullptr, true);
}

}  // namespace platform
