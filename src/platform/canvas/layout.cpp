// Canvas layout, pointer routing, bound operations and the controls, with their content bindings.
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/app_info.h"
#include "platform/log.h"

namespace platform {

// --- screen -------------------------------------------------------------------------------

namespace {
struct ScreenState : EngineService {
    int width = 720, height = 1280;
};
}  // namespace

namespace Screen {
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
    s.width = std::max(1, w);
    s.height = std::max(1, h);
    e->Service<AppInfo>().screenWidth = s.width;
}
}  // namespace Screen

// --- layout -------------------------------------------------------------------------------

namespace {
glm::mat3 Translate(Vector2 t) {
    glm::mat3 m(1.f);
    m[2] = glm::vec3(t, 1.f);
    return m;
}
// Local rotation (about z) and scale of a transform as a 2D linear map.
glm::mat3 RotateScale(const Transform& t) {
    const glm::mat3 r = glm::mat3_cast(t.localRotation);
    glm::mat3 m(1.f);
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

RectTransform::Placement RectTransform::Place(const Placement& parent, bool root,
                                              Vector2 canvasSize) {
    Transform& t = transform();
    Vector2 size, local;
    if (root) {
        size = canvasSize;
        local = size * pivot;
    } else {
        // A Transform moved since the last placement carries anchoredPosition with it.
        if (_everSynced && (t.localPosition.x != _synced.x || t.localPosition.y != _synced.y))
            anchoredPosition += Vector2(t.localPosition) - Vector2(_synced);
        const Rect& p = parent.rect;
        const Vector2 boxMin = p.min() + p.size() * anchorMin;
        const Vector2 boxSize = p.size() * (anchorMax - anchorMin);
        size = boxSize + sizeDelta;
        local = boxMin + boxSize * pivot + anchoredPosition;
    }
    t.localPosition.x = local.x;
    t.localPosition.y = local.y;
    _synced = t.localPosition;
    _everSynced = true;
    Placement out;
    out.rect = {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
    out.toCanvas = root ? Translate(local) : parent.toCanvas * Translate(local) * RotateScale(t);
    return out;
}

RectTransform::Placement RectTransform::Resolve() {
    if (Canvas* own = RootCanvasHere(gameObject())) return Place({}, true, own->size());
    if (GameObject* p = gameObject().parentObject())
        if (auto* prt = p->GetComponent<RectTransform>()) return Place(prt->Resolve(), false, {});
    Canvas* c = canvas();
    const Vector2 size = c ? c->size() : LooseCanvasSize();
    Placement whole;
    whole.rect = {0.f, 0.f, size.x, size.y};
    return Place(whole, false, {});
}

Rect RectTransform::rect() {
    return Resolve().rect;
}
void RectTransform::Sync() {
    Resolve();
}
glm::mat3 RectTransform::LocalToCanvas() {
    return Resolve().toCanvas;
}

std::array<Vector2, 4> RectTransform::CanvasCorners() {
    const Placement pl = Resolve();
    const glm::mat3& m = pl.toCanvas;
    const Rect& r = pl.rect;
    return {Apply(m, {r.x, r.y}), Apply(m, {r.x, r.y + r.height}),
            Apply(m, {r.x + r.width, r.y + r.height}), Apply(m, {r.x + r.width, r.y})};
}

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
    sizeDelta[axis] = size - p.size()[axis] * (anchorMax[axis] - anchorMin[axis]);
}

// --- canvas -------------------------------------------------------------------------------

float Canvas::scaleFactor() const {
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    const float sx = w / std::max(1.f, referenceResolution.x);
    const float sy = h / std::max(1.f, referenceResolution.y);
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand:
            return std::min(sx, sy);
        case ScreenMatchMode::Shrink:
            return std::max(sx, sy);
        case ScreenMatchMode::MatchWidthOrHeight:
            break;
    }
    const float m = Clamp01(matchWidthOrHeight);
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
    std::vector<Canvas*>& out = system->roots;  // reused: no allocation per frame once grown
    out.clear();
    std::erase_if(system->canvases, [](const Ref<Canvas>& c) { return !c; });
    for (const Ref<Canvas>& ref : system->canvases) {
        Canvas* c = ref.get();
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
    return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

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
    if (!g.activeInHierarchy()) return;
    for (auto& c : g.components()) {
        if (auto* group = dynamic_cast<CanvasGroup*>(c.get()); group && group->enabled()) {
            state.alpha *= group->alpha;
            state.blocks = state.blocks && group->blocksRaycasts;
        }
    }
    if (layout)
        if (auto* group = g.GetComponent<VerticalLayoutGroup>(); group && group->enabled())
            group->Apply();
    if (auto* rt = g.GetComponent<RectTransform>())
        state.placement = rt->Place(state.placement, root, canvasSize);
    if (fn) {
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
        if (s->viewport && &s->viewport->gameObject() != &g)
            r = s->viewport->canvasRect();
        else if (g.GetComponent<RectTransform>())
            r = Bounds(state.placement);
        else
            found = false;
        if (found) {
            state.clip = state.clipped ? Intersect(state.clip, r) : r;
            state.clipped = true;
        }
    }
    for (auto& ch : g.children()) WalkTree(*ch, state, false, canvasSize, layout, fn);
}

bool Hits(const Visit& v, Vector2 screenPx) {
    if (!v.graphic->raycastTarget || !v.blocks) return false;
    if (!v.graphic->GetComponent<RectTransform>()) return false;
    const Vector2 p = screenPx / v.scale;
    if (v.clipped && !v.clip.Contains(p)) return false;
    const glm::mat3& m = v.placement.toCanvas;
    if (std::abs(glm::determinant(m)) < 1e-12f) return false;
    return v.placement.rect.Contains(Apply(glm::inverse(m), p));
}
}  // namespace

namespace detail {
void WalkCanvases(Engine& engine, const std::function<void(const CanvasVisit&)>& fn, bool layout) {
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
    float y = paddingTop;
    int placed = 0;
    for (auto& ch : gameObject().children()) {
        if (!ch->activeSelf()) continue;
        auto* rt = ch->GetComponent<RectTransform>();
        if (!rt) continue;
        if (placed++ > 0) y += spacing;
        const float h = rt->anchorMin.y == rt->anchorMax.y ? rt->sizeDelta.y : rt->rect().height;
        rt->anchorMin.y = rt->anchorMax.y = 1.f;
        if (childForceExpandWidth) {
            rt->anchorMin.x = 0.f;
            rt->anchorMax.x = 1.f;
            rt->sizeDelta.x = -(paddingLeft + paddingRight);
            rt->anchoredPosition.x = (paddingLeft - paddingRight) * 0.5f;
        }
        rt->sizeDelta.y = h;
        rt->anchoredPosition.y = -(y + h * (1.f - rt->pivot.y));
        y += h;
    }
    if (fitHeight) self->SetSizeWithCurrentAnchors(false, y + paddingBottom);
}

void CanvasSystem::Refresh() {
    if (Engine* e = Engine::Current()) detail::WalkCanvases(*e, nullptr, true);
}

// --- pointer input ------------------------------------------------------------------------

namespace {
template <class Handler>
Component* FindHandler(GameObject* g) {
    for (; g; g = g->parentObject())
        for (auto& c : g->components())
            if (dynamic_cast<Handler*>(c.get()) && c->isActiveAndEnabled()) return c.get();
    return nullptr;
}

template <class Handler, class Call>
void Deliver(const Ref<Component>& target, const char* where, Call&& call) {
    Component* c = target.get();
    if (!c || !c->isActiveAndEnabled()) return;
    try {
        call(*dynamic_cast<Handler*>(c));
    } catch (...) {
        Engine::ReportException(c, where);
    }
}
}  // namespace

void PointerInput::Press(Vector2 px, int id) {
    _queue.push_back({Kind::Press, px, id});
}
void PointerInput::Drag(Vector2 px, int id) {
    _queue.push_back({Kind::Drag, px, id});
}
void PointerInput::Release(Vector2 px, int id) {
    _queue.push_back({Kind::Release, px, id});
}
void PointerInput::Escape() {
    _queue.push_back({Kind::Escape, {}, 0});
}

bool PointerInput::IsPressed(int id) const {
    for (auto& p : _pointers)
        if (p.id == id) return p.down;
    return false;
}

PointerInput::Pointer& PointerInput::Get(int id) {
    for (auto& p : _pointers)
        if (p.id == id) return p;
    _pointers.push_back({});
    _pointers.back().id = id;
    return _pointers.back();
}

void PointerInput::OnInput() {
    if (_queue.empty()) return;
    Engine* engine = Engine::Current();
    if (!engine) return;
    engine->Service<CanvasSystem>().Refresh();
    std::swap(_queue, _dispatching);
    for (const Queued& q : _dispatching) {
        if (q.kind == Kind::Escape) {
            std::vector<Ref<EscapeBinding>> bindings;
            for (auto* b : engine->FindObjectsOfType<EscapeBinding>())
                if (b->isActiveAndEnabled()) bindings.emplace_back(b);
            for (auto& b : bindings)
                if (b) b->onEscape.Invoke(&b->gameObject());
            continue;
        }
        Pointer& p = Get(q.id);
        PointerEventData e;
        e.position = q.px;
        e.pointerId = q.id;
        if (q.kind == Kind::Press) {
            if (p.down) {
                // A release that never came (focus lost mid-drag): end that press first, so
                // the pointer is not stuck down.
                e.pressPosition = p.press;
                Deliver<IPointerUpHandler>(p.upTarget, "OnPointerUp",
                                           [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
            }
            p.down = true;
            p.last = p.press = q.px;
            Graphic* hit = RaycastTopmost(*engine, q.px);
            GameObject* g = hit ? &hit->gameObject() : nullptr;
            p.downTarget = FindHandler<IPointerDownHandler>(g);
            p.upTarget = FindHandler<IPointerUpHandler>(g);
            p.dragTarget = FindHandler<IDragHandler>(g);
            p.clickTarget = FindHandler<IPointerClickHandler>(g);
            e.pressPosition = q.px;
            Deliver<IPointerDownHandler>(p.downTarget, "OnPointerDown",
                                         [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
        } else if (q.kind == Kind::Drag) {
            if (!p.down) continue;  // a hovering mouse drags nothing
            e.delta = q.px - p.last;
            e.pressPosition = p.press;
            p.last = q.px;
            Deliver<IDragHandler>(p.dragTarget, "OnDrag", [&](IDragHandler& h) { h.OnDrag(e); });
        } else {
            if (!p.down) continue;
            p.down = false;
            e.delta = q.px - p.last;
            e.pressPosition = p.press;
            Deliver<IPointerUpHandler>(p.upTarget, "OnPointerUp",
                                       [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
            if (p.clickTarget) {
                Graphic* hit = RaycastTopmost(*engine, q.px);
                Component* again =
                    FindHandler<IPointerClickHandler>(hit ? &hit->gameObject() : nullptr);
                if (again && again == p.clickTarget.get())
                    Deliver<IPointerClickHandler>(
                        p.clickTarget, "OnPointerClick",
                        [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
            }
            p.downTarget = p.upTarget = p.dragTarget = p.clickTarget = nullptr;
        }
    }
    _dispatching.clear();
}

// --- bound operations ---------------------------------------------------------------------

namespace detail {
namespace {
std::map<std::string, OperationEntry>& Operations() {
    static std::map<std::string, OperationEntry> table;
    return table;
}
const char* KindName(ArgKind k) {
    switch (k) {
        case ArgKind::None:
            return "no argument";
        case ArgKind::Int:
            return "an integer";
        case ArgKind::Float:
            return "a number";
        case ArgKind::String:
            return "a string";
        case ArgKind::Bool:
            return "a bool";
    }
    return "";
}
}  // namespace
void AddOperation(OperationEntry entry) {
    auto name = entry.name;
    Operations()[name] = std::move(entry);
}
const OperationEntry* FindOperation(const std::string& name) {
    auto it = Operations().find(name);
    return it == Operations().end() ? nullptr : &it->second;
}
}  // namespace detail

bool RegisterObjectOperation(const std::string& name, detail::ArgKind arg,
                             std::function<void(GameObject&, const OperationArgument&)> call) {
    detail::OperationEntry e;
    e.name = name;
    e.arg = arg;
    e.typeName = "GameObject";
    e.has = [](GameObject&) { return true; };
    e.call = std::move(call);
    detail::AddOperation(std::move(e));
    return true;
}

void BoundOperation::Invoke(GameObject* fallback) const {
    const detail::OperationEntry* op = detail::FindOperation(method);
    GameObject* g = target.WasAssigned() ? target.get() : fallback;
    if (!op) {
        Log::Error("Bound operation '" + method + "' is not registered");
        return;
    }
    if (!g) {
        Log::Error("Bound operation '" + method + "': its target no longer exists");
        return;
    }
    if (!op->has(*g)) {
        Log::Error("Bound operation '" + method + "': '" + g->name + "' has no " + op->typeName);
        return;
    }
    try {
        op->call(*g, argument);
    } catch (const std::exception& ex) {
        Log::Error(op->typeName + " on '" + g->name + "' in " + method + ": " + ex.what());
    } catch (...) {
        Log::Error(op->typeName + " on '" + g->name + "' in " + method + ": unknown exception");
    }
}

void OperationList::Invoke(GameObject* fallback) const {
    // A copy: an operation may rebuild the list's owner.
    const std::vector<BoundOperation> ops = operations;
    for (const auto& op : ops) op.Invoke(fallback);
}

void Codec<BoundOperation>::Read(BoundOperation& out, const Json& j, LoadContext& ctx) {
    if (!j.is_object())
        ctx.Fail("expected an operation {\"target\": path, \"method\": name}, got " +
                 std::string(JsonKindName(j)));
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "target" && it.key() != "method" && it.key() != "argument") {
            auto s = ctx.Push(it.key());
            ctx.Fail("unknown field '" + it.key() + "' of an operation");
        }
    if (!j.contains("method")) ctx.Fail("an operation needs a \"method\" name");
    {
        auto s = ctx.Push("method");
        Codec<std::string>::Read(out.method, j["method"], ctx);
    }
    const detail::OperationEntry* op = detail::FindOperation(out.method);
    if (!op) {
        auto s = ctx.Push("method");
        std::string known;
        const std::string prefix = out.method.substr(0, out.method.find('.') + 1);
        for (auto& [name, e] : detail::Operations())
            if (!prefix.empty() && name.rfind(prefix, 0) == 0)
                known += (known.empty() ? "" : ", ") + name;
        ctx.Fail("unknown operation '" + out.method + "'" +
                 (known.empty() ? std::string() : " (known: " + known + ")"));
    }
    out.target = nullptr;
    if (j.contains("target")) {
        auto s = ctx.Push("target");
        GameObject* g = ResolveObjectRef(j["target"], ctx);
        if (g && !op->has(*g))
            ctx.Fail("'" + g->name + "' has no " + op->typeName + " for " + out.method);
        out.target = Ref<GameObject>(g);
    }
    out.argument = std::monostate{};
    const bool given = j.contains("argument");
    if (!given && op->arg != detail::ArgKind::None)
        ctx.Fail(out.method + " needs an \"argument\" (" + detail::KindName(op->arg) + ")");
    if (given) {
        auto s = ctx.Push("argument");
        const Json& a = j["argument"];
        switch (op->arg) {
            case detail::ArgKind::None:
                ctx.Fail(out.method + " takes no argument");
            case detail::ArgKind::Int: {
                int v = 0;
                Codec<int>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
            case detail::ArgKind::Float: {
                float v = 0;
                Codec<float>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
            case detail::ArgKind::String: {
                std::string v;
                Codec<std::string>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
            case detail::ArgKind::Bool: {
                bool v = false;
                Codec<bool>::Read(v, a, ctx);
                out.argument = v;
                break;
            }
        }
    }
}

void Codec<OperationList>::Read(OperationList& out, const Json& j, LoadContext& ctx) {
    Codec<std::vector<BoundOperation>>::Read(out.operations, j, ctx);
}

void Codec<Fraction>::Read(Fraction& out, const Json& j, LoadContext& ctx) {
    float v = 0;
    Codec<float>::Read(v, j, ctx);
    out = v;
}

// --- controls -----------------------------------------------------------------------------

void Button::OnPointerClick(const PointerEventData&) {
    if (!interactable) return;
    for (const GameObject* g = &gameObject(); g; g = g->parentObject())
        if (auto* group = g->GetComponent<CanvasGroup>();
            group && group->enabled() && !group->interactable)
            return;
    Click();
}

void Button::Click() {
    Ref<Button> self(this);
    onClick.Invoke(&gameObject());
    if (!self) return;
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
    if (auto* group = c->GetComponent<VerticalLayoutGroup>(); group && group->isActiveAndEnabled())
        group->Apply();
    view = v->canvasRect();
    contentBounds = c->canvasRect();
    return true;
}

namespace {
// Normalized position on one axis: 0 when the content's low edge meets the view's low edge.
float Normalized(float viewMin, float viewSize, float contentMin, float contentSize) {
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
    const float wantMin = v.y - value * (c.height - v.height);
    content->anchoredPosition.y += wantMin - c.y;
    content->Sync();
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) {
    Rect v, c;
    if (!Bounds(v, c)) return;
    const float wantMin = v.x - value * (c.width - v.width);
    content->anchoredPosition.x += wantMin - c.x;
    content->Sync();
}

bool ScrollRect::MoveBy(Vector2 d) {
    RectTransform* c = content.get();
    if (!c) return false;
    bool free = true;
    if (vertical && d.y != 0.f) {
        c->anchoredPosition.y += d.y;
        c->Sync();
        const float v = verticalNormalizedPosition();
        if (v < 0.f || v > 1.f) {
            SetVerticalNormalizedPosition(Clamp01(v));
            free = false;
        }
    }
    if (horizontal && d.x != 0.f) {
        c->anchoredPosition.x += d.x;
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
    _frameDrag += d;
}

void ScrollRect::LateUpdate() {
    const float dt = Time::unscaledDeltaTime();
    if (dt <= 0.f) return;
    if (_dragging) {
        // The flick speed: the drag of the last frames, smoothed.
        const Vector2 now = _frameDrag / dt;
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
    _velocity *= std::pow(decelerationRate, dt);
}

// --- content ------------------------------------------------------------------------------

namespace {
const bool kEnums =
    RegisterEnum<TextAnchor>("TextAnchor", {{"UpperLeft", 0},
                                            {"UpperCenter", 1},
                                            {"UpperRight", 2},
                                            {"MiddleLeft", 3},
                                            {"MiddleCenter", 4},
                                            {"MiddleRight", 5},
                                            {"LowerLeft", 6},
                                            {"LowerCenter", 7},
                                            {"LowerRight", 8}}) &&
    RegisterEnum<Image::Type>("Image.Type", {{"Simple", 0}, {"Filled", 1}}) &&
    RegisterEnum<Image::FillMethod>("Image.FillMethod",
                                    {{"Horizontal", 0}, {"Vertical", 1}, {"Radial360", 2}}) &&
    RegisterEnum<ScreenMatchMode>("ScreenMatchMode",
                                  {{"MatchWidthOrHeight", 0}, {"Expand", 1}, {"Shrink", 2}});

template <class G>
void GraphicFields(Fields<G>& f) {
    f.template Field<Color>("color", &G::color);
    f.template Field<bool>("raycastTarget", &G::raycastTarget);
}

const bool kRegistered =
    RegisterComponent<RectTransform>("RectTransform",
                                     [](Fields<RectTransform>& f) {
                                         f.Field("anchorMin", &RectTransform::anchorMin);
                                         f.Field("anchorMax", &RectTransform::anchorMax);
                                         f.Field("pivot", &RectTransform::pivot);
                                         f.Field("anchoredPosition",
                                                 &RectTransform::anchoredPosition);
                                         f.Field("sizeDelta", &RectTransform::sizeDelta);
                                     }) &&
    RegisterComponent<Canvas>("Canvas",
                              [](Fields<Canvas>& f) {
                                  f.Field("referenceResolution", &Canvas::referenceResolution);
                                  f.Field("screenMatchMode", &Canvas::screenMatchMode);
                                  f.Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
                                  f.Field("sortingOrder", &Canvas::sortingOrder);
                              }) &&
    RegisterComponent<CanvasGroup>("CanvasGroup",
                                   [](Fields<CanvasGroup>& f) {
                                       f.Field("alpha", &CanvasGroup::alpha);
                                       f.Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
                                       f.Field("interactable", &CanvasGroup::interactable);
                                   }) &&
    RegisterComponent<Image>("Image",
                             [](Fields<Image>& f) {
                                 GraphicFields(f);
                                 f.Field("sprite", &Image::sprite);
                                 f.Field("imageType", &Image::type);
                                 f.Field("fillMethod", &Image::fillMethod);
                                 f.Field("fillOrigin", &Image::fillOrigin);
                                 f.Field("fillClockwise", &Image::fillClockwise);
                                 f.Field("fillAmount", &Image::fillAmount);
                                 f.Field("preserveAspect", &Image::preserveAspect);
                             }) &&
    RegisterComponent<Text>("Text",
                            [](Fields<Text>& f) {
                                GraphicFields(f);
                                f.Field("text", &Text::text);
                                f.Field("font", &Text::font);
                                f.Field("fontSize", &Text::fontSize);
                                f.Field("alignment", &Text::alignment);
                                f.Field("wrap", &Text::wrap);
                                f.Field("lineSpacing", &Text::lineSpacing);
                            }) &&
    RegisterComponent<Shadow>("Shadow",
                              [](Fields<Shadow>& f) {
                                  f.Field("effectColor", &Shadow::effectColor);
                                  f.Field("effectDistance", &Shadow::effectDistance);
                              }) &&
    RegisterComponent<Outline>("Outline",
                               [](Fields<Outline>& f) {
                                   f.Field<Color>("effectColor", &Outline::effectColor);
                                   f.Field<Vector2>("effectDistance", &Outline::effectDistance);
                               }) &&
    RegisterComponent<Button>("Button",
                              [](Fields<Button>& f) {
                                  f.Field("onClick", &Button::onClick);
                                  f.Field("interactable", &Button::interactable);
                              }) &&
    RegisterComponent<ScrollRect>("ScrollRect",
                                  [](Fields<ScrollRect>& f) {
                                      f.Field("content", &ScrollRect::content);
                                      f.Field("viewport", &ScrollRect::viewport);
                                      f.Field("horizontal", &ScrollRect::horizontal);
                                      f.Field("vertical", &ScrollRect::vertical);
                                      f.Field("inertia", &ScrollRect::inertia);
                                      f.Field("decelerationRate", &ScrollRect::decelerationRate);
                                  }) &&
    RegisterComponent<VerticalLayoutGroup>(
        "VerticalLayoutGroup",
        [](Fields<VerticalLayoutGroup>& f) {
            f.Field("spacing", &VerticalLayoutGroup::spacing);
            f.Field("paddingLeft", &VerticalLayoutGroup::paddingLeft);
            f.Field("paddingRight", &VerticalLayoutGroup::paddingRight);
            f.Field("paddingTop", &VerticalLayoutGroup::paddingTop);
            f.Field("paddingBottom", &VerticalLayoutGroup::paddingBottom);
            f.Field("childForceExpandWidth", &VerticalLayoutGroup::childForceExpandWidth);
            f.Field("fitHeight", &VerticalLayoutGroup::fitHeight);
        }) &&
    RegisterComponent<EscapeBinding>("EscapeBinding", [](Fields<EscapeBinding>& f) {
        f.Field("onEscape", &EscapeBinding::onEscape);
    });

const bool kOperations = RegisterObjectOperation("GameObject.SetActive", detail::ArgKind::Bool,
                                                 [](GameObject& g, const OperationArgument& a) {
                                                     const bool* v = std::get_if<bool>(&a);
                                                     g.SetActive(v && *v);
                                                 }) &&
                         RegisterOperation<Button>("Button.Click", &Button::Click);
}  // namespace

}  // namespace platform
