// Pointer routing: presses, drags and releases delivered to the handlers under the pointer.
#include <algorithm>

#include "platform/canvas.h"

namespace platform {

// --- pointer input ------------------------------------------------------------------------

namespace {
// Routes queued pointer events to components. Press, Drag, Release and Escape just append to a
// queue; OnInput later takes the whole batch in order. A press is hit-tested and fixes the
// handlers for that pointer id, drags and the release go to those same handlers, and a click
// follows if the release finds the same click handler again. The search climbs from the hit object
// through its parents and skips disabled handlers.
template <class Handler>
Component* FindHandler(GameObject* g) {
    for (; g; g = g->parentObject())
        for (auto& c : g->components())
            if (dynamic_cast<Handler*>(c.get()) && c->isActiveAndEnabled()) return c.get();
    return nullptr;
}

// The target was chosen at press time and may since be destroyed or disabled, hence the check on
// every delivery. The cast is dereferenced untested, so the target must come from FindHandler with
// the same Handler type.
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

// Shows the state after the events dispatched so far; a press still in the queue does not count
// yet.
bool PointerInput::IsPressed(int id) const {
    for (auto& p : _pointers)
        if (p.id == id) return p.down;
    return false;
}

// Entries stay after a release and are reused when the same id presses again.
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
    // Hit tests need the layout as it is now; a drag goes to what its press hit, so without
    // presentation (no layout at the frame's start) drags alone need none.
    const bool hitTests = engine->options().presentation ||
                          std::any_of(_queue.begin(), _queue.end(),
                                      [](const Queued& q) { return q.kind != Kind::Drag; });
    if (hitTests) engine->Service<CanvasSystem>().Refresh();
    // Handlers may queue new events while this batch runs. Those land in the other buffer, so the
    // loop's iterators stay valid and the new events wait for the next OnInput.
    std::swap(_queue, _dispatching);
    for (const Queued& q : _dispatching) {
        if (q.kind == Kind::Escape) {
            // Gathered first, as an action may destroy other bindings; the references let the loop
            // below skip those.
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
            // The four searches are independent: a press on a button inside a scrolling area can
            // give the click to the button and the drag to an ancestor.
            p.downTarget = FindHandler<IPointerDownHandler>(g);
            p.upTarget = FindHandler<IPointerUpHandler>(g);
            p.dragTarget = FindHandler<IDragHandler>(g);
            p.clickTarget = FindHandler<IPointerClickHandler>(g);
            e.pressPosition = q.px;
            Deliver<IPointerDownHandler>(p.downTarget, "OnPointerDown",
                                         [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
        } else if (q.kind == Kind::Drag) {
            if (!p.down) continue;  // a hovering mouse drags nothing
            // Movement since the previous event, not since the press: a press at x 100 with drags
            // to 110 and 115 gives 10, then 5.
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
                // Handlers are compared, not graphics, so pressing a button's label and releasing
                // on its background still clicks.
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

}  // namespace platform
