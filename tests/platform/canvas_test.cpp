// The interface canvas: layout on several screen sizes, pointer routing, bound operations from
// content, image fills, text measuring and wrapping, scroll views and the immediate-mode pass.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include "platform/app_info.h"
#include "platform/log.h"
#include "support/scene_text.h"

namespace platform {
namespace {

// Records the pointer events it receives.
class Recorder : public Component,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IDragHandler,
                 public IPointerClickHandler {
  public:
    // Names are appended in arrival order, so comparing the whole vector checks the order and also
    // that nothing extra came in.
    std::vector<std::string> events;
    // Overwritten by each drag, so only the movement of the latest one can be checked.
    Vector2 lastDelta{0.f};
    void OnPointerDown(const PointerEventData&) override { events.push_back("down"); }
    void OnPointerUp(const PointerEventData&) override { events.push_back("up"); }
    void OnDrag(const PointerEventData& e) override {
        events.push_back("drag");
        lastDelta = e.delta;
    }
    void OnPointerClick(const PointerEventData&) override { events.push_back("click"); }
};

// A component whose operations content can bind.
class Counter : public Component {
  public:
    int count = 0;
    std::string last;
    // The three operations differ in signature on purpose of the binding tests: no argument, an
    // integer and a string, which content has to match.
    void Ping() { ++count; }
    void Add(int n) { count += n; }
    void Say(const std::string& s) { last = s; }
};
// The initializer runs during static initialization, before any test body, so scene text can name
// Counter and its operations. The && chain registers the component first and stops at the first
// registration that returns false. The empty lambda declares no content fields.
const bool kCounter = RegisterComponent<Counter>("Counter", [](Fields<Counter>&) {}) &&
                      RegisterOperation<Counter>("Counter.Ping", &Counter::Ping) &&
                      RegisterOperation<Counter>("Counter.Add", &Counter::Add) &&
                      RegisterOperation<Counter>("Counter.Say", &Counter::Say);

// Fixture with an engine and one root canvas. The objects belong to the engine, so the pointers
// and references handed out here are valid only while the Ui lives.
struct Ui {
    Engine engine;
    GameObject* canvas;
    explicit Ui(int w = 1080, int h = 1920, EngineOptions o = {}) : engine(o) {
        // Must follow the construction of the engine: a new Engine puts the screen back to its
        // headless default, which would undo a size set earlier.
        Screen::SetSize(w, h);
        canvas = &engine.CreateGameObject("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
    }
    // An element under `parent` (the canvas by default) with an image.
    GameObject& Element(const std::string& name, Vector2 anchorMin, Vector2 anchorMax,
                        Vector2 pivot, Vector2 pos, Vector2 size, GameObject* parent = nullptr) {
        // Children created later under the same parent draw above earlier ones, so the order of
        // Element calls in a test decides which one is on top.
        GameObject& g = engine.CreateGameObject(name, &(parent ? parent : canvas)->transform());
        auto& rt = g.AddComponent<RectTransform>();
        rt.anchorMin = anchorMin;
        rt.anchorMax = anchorMax;
        rt.pivot = pivot;
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        g.AddComponent<Image>();
        return g;
    }
    // Both anchors sit in the parent's bottom-left corner and the pivot is the middle, so `centre`
    // is measured in canvas units from that corner. On the default 1080x1920 screen, (540, 960) is
    // the centre of the canvas.
    GameObject& Box(const std::string& name, Vector2 centre, Vector2 size,
                    GameObject* parent = nullptr) {
        return Element(name, {0, 0}, {0, 0}, {0.5f, 0.5f}, centre, size, parent);
    }
};

// Compares within a hundredth of a unit, since scale factors such as 2/3 leave rounding errors.
// `what` names the case in the failure text.
void ExpectRect(const Rect& got, const Rect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 0.01f) << what;
    EXPECT_NEAR(got.y, want.y, 0.01f) << what;
    EXPECT_NEAR(got.width, want.width, 0.01f) << what;
    EXPECT_NEAR(got.height, want.height, 0.01f) << what;
}

// Where the anchors differ on an axis, sizeDelta is added to the stretched span; where they
// coincide, it is the size itself. For the top bar the width is 1080 - 100 = 980 starting at x 50,
// and the top edge is 1920 - 40 = 1880, so y is 1880 - 200 = 1680. On a canvas 2400 high, y
// becomes 2160.
TEST(CanvasLayout, AnchorsAndPivotsOnTwoScreenSizes) {
    struct Case {
        const char* name;
        Vector2 anchorMin, anchorMax, pivot, pos, size;
        Rect phone, tall;  // canvas units on 720x1280 (canvas 1080x1920) and 1080x2400
    };
    const Case cases[] = {
        {"centred",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {200, 100},
         {440, 910, 200, 100},
         {440, 1150, 200, 100}},
        {"top bar",
         {0, 1},
         {1, 1},
         {0.5f, 1},
         {0, -40},
         {-100, 200},
         {50, 1680, 980, 200},
         {50, 2160, 980, 200}},
        {"bottom-left",
         {0, 0},
         {0, 0},
         {0, 0},
         {20, 30},
         {100, 50},
         {20, 30, 100, 50},
         {20, 30, 100, 50}},
        {"stretched with margins",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-40, -40},
         {20, 20, 1040, 1880},
         {20, 20, 1040, 2360}},
        {"bottom-right by its corner",
         {1, 0},
         {1, 0},
         {1, 0},
         {-10, 10},
         {100, 100},
         {970, 10, 100, 100},
         {970, 10, 100, 100}},
        {"upper half",
         {0, 0.5f},
         {1, 1},
         {0, 0},
         {0, 0},
         {0, 0},
         {0, 960, 1080, 960},
         {0, 1200, 1080, 1200}},
    };
    for (const Case& c : cases) {
        Ui ui(720, 1280);
        GameObject& g = ui.Element(c.name, c.anchorMin, c.anchorMax, c.pivot, c.pos, c.size);
        auto* rt = g.GetComponent<RectTransform>();
        ExpectRect(rt->canvasRect(), c.phone, std::string(c.name) + " at 720x1280");
        // At 720x1280 the canvas is 1080 units wide, so a unit is 720 / 1080 = 2/3 of a pixel, and
        // the centred x of 440 becomes 293.33.
        const Rect px = rt->screenRect();
        ExpectRect(
            px,
            {c.phone.x * 2 / 3, c.phone.y * 2 / 3, c.phone.width * 2 / 3, c.phone.height * 2 / 3},
            std::string(c.name) + " in pixels");
        // No frame is run between the resize and the next read, so the rectangle has to be worked
        // out from the current screen size and not from one stored by an earlier frame.
        Screen::SetSize(1080, 2400);
        ExpectRect(rt->canvasRect(), c.tall, std::string(c.name) + " at 1080x2400");
    }
}

// In the default mode the scale is the smaller of width / 1080 and height / 1920, so the whole
// reference fits and the other axis gains room. At 1280x720 that is min(1.185, 0.375) = 0.375,
// giving a canvas 1280 / 0.375 = 3413.3 wide and 1920 high.
TEST(CanvasLayout, TheReferenceAreaStaysVisibleOnEveryShape) {
    struct Case {
        int w, h;
        float scale;
        Vector2 size;
    };
    for (const Case& c :
         {Case{720, 1280, 2.f / 3, {1080, 1920}}, Case{1080, 2400, 1.f, {1080, 2400}},
          Case{1280, 720, 0.375f, {1280 / 0.375f, 1920}}, Case{2160, 3840, 2.f, {1080, 1920}}}) {
        Ui ui(c.w, c.h);
        auto* canvas = ui.canvas->GetComponent<Canvas>();
        EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f) << c.w << "x" << c.h;
        EXPECT_NEAR(canvas->size().x, c.size.x, 0.05f) << c.w << "x" << c.h;
        EXPECT_NEAR(canvas->size().y, c.size.y, 0.05f) << c.w << "x" << c.h;
        // The AppInfo service has to report the size set through Screen after the engine was
        // built, in pixels and not in canvas units.
        EXPECT_EQ(ui.engine.Service<AppInfo>().screenWidth, c.w);
    }
    // The loop ended on a 2160x3840 screen. Screen is shared by all engines, and constructing one
    // resets it, so sizes don't leak from one test into the next.
    Engine plain;
    EXPECT_EQ(Screen::width(), 720);  // headless default
    EXPECT_EQ(Screen::height(), 1280);
}

// ExpandOriented swaps the reference to 1920x1080 on a landscape screen. At 1280x720 the scale is
// min(1280 / 1920, 720 / 1080) = 2/3, the same as at 720x1280, where the default mode gives 0.375.
// The tablet takes min(1.422, 1.067) = 1.067, so its canvas is 1536 / 1.067 = 1440 wide.
TEST(CanvasLayout, TheTurnedReferenceKeepsTextSizeInLandscapeAndTheWholeReferenceInView) {
    struct Case {
        int w, h;
        float scale;
        Vector2 size;
    };
    // Phone, tall phone (9:19.5), tablet (3:4) and landscape 16:9, and a tall landscape phone.
    for (const Case& c : {Case{720, 1280, 2.f / 3, {1080, 1920}},
                          Case{1170, 2532, 1170.f / 1080, {1080, 2532 * 1080.f / 1170}},
                          Case{1536, 2048, 2048.f / 1920, {1440, 1920}},
                          Case{1280, 720, 2.f / 3, {1920, 1080}},
                          Case{2532, 1170, 1170.f / 1080, {2532 * 1080.f / 1170, 1080}}}) {
        Ui ui(c.w, c.h);
        auto* canvas = ui.canvas->GetComponent<Canvas>();
        // The mode is changed after the canvas exists and read back without a frame, so the scale
        // must follow the field directly.
        canvas->screenMatchMode = ScreenMatchMode::ExpandOriented;
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f) << what;
        EXPECT_NEAR(canvas->size().x, c.size.x, 0.05f) << what;
        EXPECT_NEAR(canvas->size().y, c.size.y, 0.05f) << what;
    }
}

// The notch inset applies to both ends of the long side, and only past a 2:1 ratio. For 1080x2400
// the bottom is 10 + 100 = 110 and the height 2400 - 50 - 200 = 2150. The width limit centres
// within the padded span: on 1920x1080 that span runs from 20 to 1890 with its middle at 955, so a
// width of 1200 starts at 355.
TEST(CanvasLayout, ASafeAreaKeepsMarginsNotchInsetsAndAWidthLimit) {
    struct Case {
        int w, h;
        float maxWidth;
        Rect want;  // canvas units
    };
    // Padding 20 left, 30 right, 40 top, 10 bottom; a notch inset of 100 on screens over 2:1.
    for (const Case& c : {Case{1080, 1920, 0.f, {20, 10, 1030, 1870}},
                          Case{1080, 2400, 0.f, {20, 110, 1030, 2400 - 250}},
                          Case{2400, 1080, 0.f, {120, 10, 2400 - 250, 1030}},
                          Case{1920, 1080, 1200.f, {355, 10, 1200, 1030}},
                          Case{1080, 1920, 1200.f, {20, 10, 1030, 1870}}}) {
        Ui ui(c.w, c.h);
        ui.canvas->GetComponent<Canvas>()->screenMatchMode = ScreenMatchMode::ExpandOriented;
        // The anchors and the 10x10 size given here are throwaway values: the expected rectangles
        // show the SafeArea replacing them.
        GameObject& area = ui.Element("Safe", {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, 0}, {10, 10});
        auto& safe = area.AddComponent<SafeArea>();
        safe.paddingLeft = 20;
        safe.paddingRight = 30;
        safe.paddingTop = 40;
        safe.paddingBottom = 10;
        safe.notchInset = 100;
        // Zero means no limit, and a limit wider than the space left has no effect: 1200 on a 1080
        // screen still gives 1030.
        safe.maxWidth = c.maxWidth;
        // The SafeArea fits its rectangle as part of a frame, so one has to run before the layout
        // is read.
        ui.engine.RunFrames(1);
        ExpectRect(area.GetComponent<RectTransform>()->canvasRect(), c.want,
                   std::to_string(c.w) + "x" + std::to_string(c.h));
        // A child anchored to its top-right corner stays inside it.
        GameObject& corner =
            ui.Element("Corner", {1, 1}, {1, 1}, {1, 1}, {0, 0}, {100, 50}, &area);
        // The child was added after that frame. Its place comes from the area's current rectangle,
        // so no second frame is needed.
        ExpectRect(corner.GetComponent<RectTransform>()->canvasRect(),
                   {c.want.x + c.want.width - 100, c.want.y + c.want.height - 50, 100, 50},
                   "corner");
    }
}

// Covers both directions of the link between layout and Transform: layout fields drive the
// Transform, and a Transform written by other code is carried back into anchoredPosition.
TEST(CanvasLayout, NestedElementsScaleAndFollowTheirTransforms) {
    Ui ui;
    GameObject& panel = ui.Element("Panel", {0, 0}, {0, 0}, {0, 0}, {100, 200}, {400, 300});
    // Anchor and pivot are both the top-right corner. The panel spans 100 to 500 across and 200 to
    // 500 up, so the icon starts at 500 - 50 = 450 on both axes.
    GameObject& icon = ui.Element("Icon", {1, 1}, {1, 1}, {1, 1}, {0, 0}, {50, 50}, &panel);
    auto* irt = icon.GetComponent<RectTransform>();
    ExpectRect(irt->canvasRect(), {450, 450, 50, 50}, "child in its parent's corner");
    EXPECT_NEAR(irt->transform().position().x, 500, 1e-3f);  // world position: the pivot
    EXPECT_NEAR(irt->transform().position().y, 500, 1e-3f);

    // The pivot at (100, 200) stays put while the panel grows to 800x600, so its far corner moves
    // to (900, 800) and the icon, now 100x100, starts at (800, 700).
    panel.transform().localScale = {2, 2, 1};  // about the panel's pivot (its corner)
    ExpectRect(irt->canvasRect(), {800, 700, 100, 100}, "scaled parent");
    panel.transform().localScale = {1, 1, 1};

    // A mover writes the Transform: the element and its anchored position go with it.
    Vector3 p = icon.transform().position();
    // The parent's scale is back at 1 by now, so the world offset of (-30, 10) equals the change
    // in anchoredPosition.
    icon.transform().SetPosition(p + Vector3(-30, 10, 0));
    ExpectRect(irt->canvasRect(), {420, 460, 50, 50}, "moved by its transform");
    EXPECT_EQ(irt->anchoredPosition, Vector2(-30, 10));
    // Now the other direction: the layout field is written and the Transform still holds the moved
    // position until a frame brings it along.
    irt->anchoredPosition = {0, 0};
    ui.engine.Step();  // the canvas brings the Transform along at the start of a frame
    EXPECT_NEAR(icon.transform().position().x, 500, 1e-3f);
}

// Each case alters one thing about the upper element and checks who gets the press. Both recorders
// are compared, so a press delivered to two elements fails as well.
TEST(PointerRouting, EventsGoToTheTopmostAcceptingElementOnly) {
    struct Case {
        const char* name;
        std::function<void(GameObject& top, Ui& ui)> change;
        const char* receiver;  // "top", "pad" or "" for neither
    };
    const Case cases[] = {
        {"the element on top", [](GameObject&, Ui&) {}, "top"},
        {"a hidden layer", [](GameObject& top, Ui&) { top.SetActive(false); }, "pad"},
        {"a disabled image",
         [](GameObject& top, Ui&) { top.GetComponent<Image>()->SetEnabled(false); }, "pad"},
        {"no raycast target",
         [](GameObject& top, Ui&) { top.GetComponent<Image>()->raycastTarget = false; }, "pad"},
        {"a group blocking no rays",
         [](GameObject& top, Ui&) { top.AddComponent<CanvasGroup>().blocksRaycasts = false; },
         "pad"},
        {"a faded group still blocks",
         [](GameObject& top, Ui&) { top.AddComponent<CanvasGroup>().alpha = 0; }, "top"},
        {"a canvas sorted above",
         [](GameObject&, Ui& ui) {
             // The shield covers the screen with an image but has no pointer handler. The press
             // ends there and does not fall through to the elements below, which is why neither
             // recorder gets it.
             GameObject& over = ui.engine.CreateGameObject("Over");
             over.AddComponent<RectTransform>();
             over.AddComponent<Canvas>().sortingOrder = 1;
             GameObject& shield = ui.engine.CreateGameObject("Shield", &over.transform());
             auto& rt = shield.AddComponent<RectTransform>();
             rt.anchorMin = {0, 0};
             rt.anchorMax = {1, 1};
             rt.sizeDelta = {0, 0};
             shield.AddComponent<Image>();
             // Written out so that the order of the two canvases rests on the numbers 0 and 1
             // alone.
             ui.canvas->GetComponent<Canvas>()->sortingOrder = 0;
         },
         ""},
    };
    for (const Case& c : cases) {
        Ui ui;
        // The pad stretches over the whole canvas and is created before the layer, so it lies
        // underneath and catches what the upper element lets through.
        GameObject& pad = ui.Element("Pad", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        auto& padRec = pad.AddComponent<Recorder>();
        // The layer has no image of its own, so it cannot take the press itself. It exists so that
        // hiding a parent can be tested.
        GameObject& layer = ui.engine.CreateGameObject("Layer", &ui.canvas->transform());
        auto& layerRt = layer.AddComponent<RectTransform>();
        layerRt.anchorMin = {0, 0};
        layerRt.anchorMax = {1, 1};
        layerRt.sizeDelta = {0, 0};
        GameObject& top = ui.Box("Top", {540, 960}, {200, 200}, &layer);
        auto& topRec = top.AddComponent<Recorder>();
        // The hidden-layer case changes the parent and the others change the element. The
        // std::string makes this a comparison of text, not of pointers.
        c.change(c.name == std::string("a hidden layer") ? layer : top, ui);
        auto& input = ui.engine.Service<PointerInput>();
        input.Press({540, 960});
        // Input calls only queue events; the handlers run inside Step, so checks come after it.
        ui.engine.Step();
        const std::vector<std::string> down{"down"};
        const std::vector<std::string> none;
        EXPECT_EQ(topRec.events, c.receiver == std::string("top") ? down : none) << c.name;
        EXPECT_EQ(padRec.events, c.receiver == std::string("pad") ? down : none) << c.name;
        input.Release({540, 960});
        ui.engine.Step();
    }
}

// The element that takes the press keeps the drags and the release wherever the pointer goes. A
// click follows only if the release lands on that same element.
TEST(PointerRouting, DragsAndReleaseFollowThePressAndAClickNeedsTheSameElement) {
    Ui ui(540, 960);  // half the reference: events are in pixels, layout in units
    GameObject& pad = ui.Element("Pad", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto& padRec = pad.AddComponent<Recorder>();
    // The box is 200 units wide around (540, 960). At scale 0.5 it covers pixels 220 to 320 across
    // and 430 to 530 up, so its middle is pixel (270, 480).
    GameObject& button = ui.Box("Button", {540, 960}, {200, 200});
    GameObject& label =
        ui.Box("Label", {0, 0}, {100, 40}, &button);  // an image child of the button
    // Box anchors to the bottom-left corner; moving both anchors to the middle places the label at
    // the button's centre, right under the test's presses.
    label.GetComponent<RectTransform>()->anchorMin =
        label.GetComponent<RectTransform>()->anchorMax = {0.5f, 0.5f};
    auto& rec = button.AddComponent<Recorder>();
    auto& input = ui.engine.Service<PointerInput>();

    // The label is hit first but has no handlers, so the events recorded below reach the button by
    // passing up to its parent.
    EXPECT_EQ(RaycastTopmost(ui.engine, {270, 480}), label.GetComponent<Image>());
    input.Drag({270, 480});  // hovering without a press drags nothing
    input.Press({270, 480});
    input.Drag({280, 470});
    // The delta is (500 - 280, 100 - 470) = (220, -370). It counts from the previous drag, not
    // from the press, and is not divided by the canvas scale of 0.5.
    input.Drag({500, 100});  // far outside the button: still its drag
    ui.engine.Step();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"down", "drag", "drag"}));
    EXPECT_EQ(rec.lastDelta, Vector2(220, -370));  // since the previous drag, in pixels
    input.Release({500, 100});
    ui.engine.Step();
    EXPECT_EQ(rec.events.back(), "up") << "released elsewhere: no click";
    // The release happened over the pad, yet the pad hears nothing: being under the pointer at the
    // release is not enough to receive it.
    EXPECT_TRUE(padRec.events.empty());

    rec.events.clear();
    input.Press({270, 480});
    // A few pixels of movement still land on the button, so the click comes, and it comes after
    // the release.
    input.Release({275, 485});
    ui.engine.Step();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"down", "up", "click"}));

    // A press whose release never came ends at the next press instead of sticking.
    rec.events.clear();
    // The second press first closes the open one with an "up" but no "click", then starts afresh,
    // so handlers see balanced pairs.
    input.Press({270, 480});
    input.Press({270, 480});
    input.Release({270, 480});
    ui.engine.Step();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"down", "up", "down", "up", "click"}));
}

// Scene template with two placeholders: %EXTRA% is one more component on the canvas and %OPS% the
// list of operations on the button. The button is 300x120 and sits in the middle of the canvas,
// where the tests press.
const char* kButtonScene = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"},
     {"type": "Counter"}, %EXTRA%],
   "children": [{"name": "Replay", "components": [
     {"type": "RectTransform", "sizeDelta": [300, 120]},
     {"type": "Image"},
     {"type": "Button", "onClick": [%OPS%]}]}]}]})";

// `extra` has to be a valid component, because a comma stands before its placeholder and an empty
// string would break the JSON. The default puts a CanvasGroup above the button.
std::string ButtonScene(const std::string& ops,
                        const std::string& extra = R"({"type": "CanvasGroup"})") {
    std::string s = kButtonScene;
    // 7 and 5 are the lengths of the placeholders. Only the first occurrence is replaced, which is
    // enough as each stands in the template once.
    s.replace(s.find("%EXTRA%"), 7, extra);
    s.replace(s.find("%OPS%"), 5, ops);
    return s;
}

// Add brings the count to 5 and Ping to 6. Hiding the button comes last, and targets are written
// as paths from the root, as in Canvas/Replay. Here an EscapeBinding takes the place of the
// default CanvasGroup.
TEST(BoundOperations, AButtonRunsItsOperationsInOrderOnAClick) {
    Engine engine;
    Screen::SetSize(1080, 1920);
    ASSERT_EQ(
        testing_support::SceneLoadError(
            engine,
            ButtonScene(
                R"({"target": "Canvas", "method": "Counter.Add", "argument": 5},
                                         {"target": "Canvas", "method": "Counter.Ping"},
                                         {"target": "Canvas", "method": "Counter.Say", "argument": "hi"},
                                         {"target": "Canvas/Replay", "method": "GameObject.SetActive", "argument": false})",
                R"({"type": "EscapeBinding", "onEscape": [{"target": "Canvas", "method": "Counter.Add", "argument": 100}]})"),
            "ui.json"),
        "");
    auto* counter = engine.FindObjectOfType<Counter>();
    auto& input = engine.Service<PointerInput>();
    input.Press({540, 960});
    input.Release({540, 960});
    engine.Step();
    EXPECT_EQ(counter->count, 6);
    EXPECT_EQ(counter->last, "hi");
    EXPECT_FALSE(engine.Find("Replay")) << "the last operation hid the button";
    // The binding sits on the canvas, which stays active when the button is hidden, so it still
    // adds 100 to the 6.
    input.Escape();
    engine.Step();
    EXPECT_EQ(counter->count, 106);
}

// The group is on the canvas and the button is its child, so the flag reaches down the hierarchy.
TEST(BoundOperations, AGroupThatIsNotInteractableHoldsItsButtonsClicks) {
    Engine engine;
    Screen::SetSize(1080, 1920);
    ASSERT_EQ(
        testing_support::SceneLoadError(
            engine, ButtonScene(R"({"target": "Canvas", "method": "Counter.Ping"})"), "ui.json"),
        "");
    engine.FindObjectOfType<CanvasGroup>()->interactable = false;
    auto& input = engine.Service<PointerInput>();
    input.Press({540, 960});
    input.Release({540, 960});
    engine.Step();
    EXPECT_EQ(engine.FindObjectOfType<Counter>()->count, 0);
    engine.FindObjectOfType<CanvasGroup>()->interactable = true;
    input.Press({540, 960});
    input.Release({540, 960});
    engine.Step();
    // The count is 1 and not 2: the click made while the group was off is dropped, not kept for
    // later.
    EXPECT_EQ(engine.FindObjectOfType<Counter>()->count, 1);
}

// Bindings are checked when the scene loads, not at the click, and the message starts with the
// JSON path of the offending part.
TEST(BoundOperations, ContentNamingAnUnknownOrMismatchedOperationIsRefused) {
    struct Case {
        std::string ops, path, message;
    };
    // Object 0 is the canvas, its child 0 the Replay button, component 2 the Button and onClick/0
    // the first operation. A missing argument is reported at the operation itself, since there is
    // no field to point to.
    const std::string at = "ui.json: /objects/0/children/0/components/2/onClick/0";
    const Case cases[] = {
        {R"({"target": "Canvas", "method": "Counter.Nope"})", at + "/method",
         "unknown operation 'Counter.Nope' (known: Counter.Add, Counter.Ping, Counter.Say)"},
        {R"({"target": "Canvas/Replay", "method": "Counter.Ping"})", at + "/target",
         "'Replay' has no Counter for Counter.Ping"},
        {R"({"target": "Canvas", "method": "Counter.Add"})", at,
         "Counter.Add needs an \"argument\" (an integer)"},
        {R"({"target": "Canvas", "method": "Counter.Add", "argument": "five"})", at + "/argument",
         "expected"},
        {R"({"target": "Canvas", "method": "Counter.Ping", "argument": 1})", at + "/argument",
         "takes no argument"},
        {R"({"target": "Nowhere", "method": "Counter.Ping"})", at + "/target",
         "no object 'Nowhere'"},
        {R"({"target": "Canvas", "method": "Counter.Ping", "delay": 1})", at + "/delay",
         "unknown field 'delay'"},
    };
    // A fresh engine for each case keeps the check for leftover objects independent of the case
    // before.
    for (const Case& c : cases) {
        Engine engine;
        const std::string error =
            testing_support::SceneLoadError(engine, ButtonScene(c.ops), "ui.json");
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the error begins with the path.
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(engine.roots().empty()) << "a refused scene leaves nothing behind";
    }
}

// Area (in pixels) and centroid of what an image draws.
struct Drawn {
    // With nothing drawn both members stay zero, and the centroid then means nothing; callers have
    // to look at the area first.
    float area = 0;
    Vector2 centroid{0.f};
};
// Sums over everything the engine draws, so a test should have just the one image. Areas ignore
// the winding of the triangles, and overlapping triangles would count twice.
Drawn Measure(Engine& engine) {
    CanvasGeometry geo;
    BuildCanvasGeometry(engine, geo);
    Drawn d;
    Vector2 sum{0.f};
    // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap around on an empty
    // list.
    for (size_t i = 0; i + 2 < geo.indices.size(); i += 3) {
        const Vector2 a = geo.vertices[geo.indices[i]].position,
                      b = geo.vertices[geo.indices[i + 1]].position,
                      c = geo.vertices[geo.indices[i + 2]].position;
        const float area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
        d.area += area;
        // The middle of each triangle is weighted by its area, so the result does not depend on
        // how the shape was cut up.
        sum += (a + b + c) / 3.f * area;
    }
    if (d.area > 0) d.centroid = sum / d.area;
    return d;
}

// Checks both how much is drawn and where. For a radial quarter clockwise from the top, the upper
// right 100x100 square remains: 10000 of 40000 pixels, with its centroid at (+50, +50) from the
// centre, hence the sides 1, 1.
TEST(ImageFill, FillAmountsCoverTheirShareFromTheirOrigin) {
    using M = Image::FillMethod;
    struct Case {
        const char* name;
        Image::Type type;
        M method;
        // The meaning depends on the method: horizontal 0 is left and 1 right, vertical 0 is
        // bottom and 1 top, and for radial fills 0 is the bottom, 2 the top and 3 the left.
        int origin;
        bool clockwise;
        float amount, area;
        int sideX, sideY;  // where the centroid lies from the centre: -1, 0, 1
    };
    const Case cases[] = {
        {"simple ignores the fill", Image::Type::Simple, M::Horizontal, 0, true, 0.3f, 1.f, 0, 0},
        {"from the left", Image::Type::Filled, M::Horizontal, 0, true, 0.25f, 0.25f, -1, 0},
        {"from the right", Image::Type::Filled, M::Horizontal, 1, true, 0.25f, 0.25f, 1, 0},
        {"from the bottom", Image::Type::Filled, M::Vertical, 0, true, 0.5f, 0.5f, 0, -1},
        {"from the top", Image::Type::Filled, M::Vertical, 1, true, 0.1f, 0.1f, 0, 1},
        {"empty", Image::Type::Filled, M::Vertical, 0, true, 0.f, 0.f, 0, 0},
        {"written above one", Image::Type::Filled, M::Horizontal, 0, true, 1.5f, 1.f, 0, 0},
        {"radial quarter from the top, clockwise", Image::Type::Filled, M::Radial360, 2, true,
         0.25f, 0.25f, 1, 1},
        {"radial half from the bottom, clockwise", Image::Type::Filled, M::Radial360, 0, true, 0.5f,
         0.5f, -1, 0},
        {"radial eighth from the bottom, anticlockwise", Image::Type::Filled, M::Radial360, 0,
         false, 0.125f, 0.125f, 1, -1},
        {"radial three quarters from the left", Image::Type::Filled, M::Radial360, 3, true, 0.75f,
         0.75f, 1, 1},
        {"radial full", Image::Type::Filled, M::Radial360, 1, true, 1.f, 1.f, 0, 0},
    };
    for (const Case& c : cases) {
        Ui ui;
        GameObject& g = ui.Box("Heart", {540, 960}, {200, 200});
        auto* img = g.GetComponent<Image>();
        img->type = c.type;
        img->fillMethod = c.method;
        img->fillOrigin = c.origin;
        img->fillClockwise = c.clockwise;
        img->fillAmount = c.amount;
        // The amount reads back clamped to 0..1, so 1.5 becomes 1 and fills the image exactly.
        EXPECT_FLOAT_EQ(img->fillAmount, Clamp01(c.amount)) << c.name;
        const Drawn d = Measure(ui.engine);
        EXPECT_NEAR(d.area / (200 * 200), c.area, 1e-3f) << c.name;
        const Vector2 off = d.centroid - Vector2(540, 960);
        // A dead band of one pixel keeps rounding from counting as a side. A quarter from the left
        // has its centroid at -75, far outside that band.
        auto side = [](float v) { return v > 1 ? 1 : v < -1 ? -1 : 0; };
        // An empty image has no centroid; the default (0, 0) would look like a large offset to the
        // lower left.
        if (d.area > 0) {
            EXPECT_EQ(side(off.x), c.sideX) << c.name;
            EXPECT_EQ(side(off.y), c.sideY) << c.name;
        }
    }
}

TEST(ImageFill, ColourAndGroupAlphaTintTheVerticesAndHiddenOnesDrawNothing) {
    Ui ui;
    GameObject& g = ui.Box("Flash", {540, 960}, {100, 100});
    g.GetComponent<Image>()->color = {0, 0, 0, 0.8f};
    ui.canvas->AddComponent<CanvasGroup>().alpha = 0.5f;
    CanvasGeometry geo;
    BuildCanvasGeometry(ui.engine, geo);
    ASSERT_EQ(geo.vertices.size(), 4u);
    EXPECT_NEAR(geo.vertices[0].color.a, 0.4f, 1e-6f);
    g.SetActive(false);
    // The same geometry object is passed again, so the empty result also shows that a build
    // replaces old contents instead of adding to them.
    BuildCanvasGeometry(ui.engine, geo);
    EXPECT_TRUE(geo.vertices.empty());
}

// The checks compare measurements with each other rather than with fixed widths, so they hold for
// another font file too, as long as the text is wide enough to wrap.
TEST(Fonts, TheShippedFontMeasuresAndWrapsText) {
    auto font = Font::Default();
    // An assertion that ends the test, since every later line uses the font.
    ASSERT_TRUE(font && font->atlas()) << "assets/fonts/Comfortaa-Bold.ttf";
    EXPECT_EQ(font->Measure("", 40), 0.f);
    const float w = font->Measure("Level 01", 40);
    EXPECT_GT(w, 40.f);
    EXPECT_NEAR(font->Measure("Level 01", 80), 2 * w, 1e-3f);
    EXPECT_GT(font->GetGlyph(0xE9).advance, 0.f) << "é";
    EXPECT_GT(font->Ascent(40), 0.f);
    // Heights count upwards from the baseline, so the part below it is negative.
    EXPECT_LT(font->Descent(40), 0.f);

    const std::string text = "Tap and drag to steer the runner along the road";
    for (float width : {150.f, 300.f, 600.f}) {
        const auto lines = font->Wrap(text, 40, width);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(font->Measure(lines[i], 40), width) << lines[i];
            if (i + 1 < lines.size()) {  // greedy: the next word would not have fitted
                // For a line of one word, find returns npos and substr takes the whole line, which
                // is the word wanted.
                const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
                EXPECT_GT(font->Measure(lines[i] + " " + next, 40), width);
            }
            // Wrapping drops exactly the one space at each break, so joining the lines with single
            // spaces must give the text back.
            joined += (i ? " " : "") + lines[i];
        }
        EXPECT_EQ(joined, text) << width;
    }
    EXPECT_EQ(font->Wrap(text, 40, 0).size(), 1u) << "no width: no wrapping";
    EXPECT_EQ(font->Wrap("one\ntwo", 40, 1000), (std::vector<std::string>{"one", "two"}));
    // A word with no spaces and wider than the limit is cut inside the word. The pieces are joined
    // without a separator below, so no letter may be lost or added.
    const auto pieces = font->Wrap("WWWWWWWWWW", 40, 100);
    EXPECT_GT(pieces.size(), 2u);
    std::string whole;
    for (auto& p : pieces) {
        EXPECT_LE(font->Measure(p, 40), 100);
        whole += p;
    }
    EXPECT_EQ(whole, "WWWWWWWWWW");
}

// Runs one alignment per screen corner or centre and checks the bounds of the glyphs actually
// built. Y grows upwards, so upper alignments are judged by the highest point and lower ones by
// the lowest.
TEST(Fonts, ATextLaysItsGlyphsOutInsideItsRectangleByAlignment) {
    for (TextAnchor a : {TextAnchor::UpperLeft, TextAnchor::MiddleCenter, TextAnchor::LowerRight}) {
        Ui ui;
        GameObject& g = ui.engine.CreateGameObject("Score", &ui.canvas->transform());
        auto& rt = g.AddComponent<RectTransform>();
        rt.anchoredPosition = {0, 0};
        rt.sizeDelta = {600, 300};
        auto& t = g.AddComponent<Text>();
        t.text = "+ 40";
        t.fontSize = 80;
        t.alignment = a;
        // The canvas draws before its children, although this image is added after the text. It
        // takes the first four vertices, so the glyphs start at index 4.
        ui.canvas->AddComponent<Image>().color = {0, 0, 0, 0.5f};  // a plain panel behind
        CanvasGeometry geo;
        BuildCanvasGeometry(ui.engine, geo);
        ASSERT_GT(geo.vertices.size(), 4u);
        // A panel without a texture can share the font's atlas, which saves a change of texture
        // between the two.
        ASSERT_EQ(geo.batches.size(), 1u) << "a plain panel and its text draw in one batch";
        EXPECT_EQ(geo.batches[0].texture, t.GetFont().atlas());
        // Starting from huge opposite values lets the first glyph vertex set both bounds.
        Vector2 lo(1e9f), hi(-1e9f);
        for (size_t i = 4; i < geo.vertices.size(); ++i) {  // the glyphs, after the panel
            const CanvasVertex& v = geo.vertices[i];
            lo = glm::min(lo, v.position);
            hi = glm::max(hi, v.position);
        }
        // The element is centred at (540, 960), so the corner is 540 - 300 = 240 and 960 - 150 =
        // 810.
        const Rect box{240, 810, 600, 300};  // the rectangle in pixels (scale 1)
        EXPECT_GE(lo.x, box.x - 1);
        EXPECT_LE(hi.x, box.x + box.width + 1);
        EXPECT_GE(lo.y, box.y - 1);
        EXPECT_LE(hi.y, box.y + box.height + 1);
        const Vector2 mid = (lo + hi) * 0.5f;
        // The margins of 10 to 30 pixels allow for the space between the visible glyphs and the
        // edges of their line, which differs from glyph to glyph.
        if (a == TextAnchor::UpperLeft) {
            EXPECT_LT(lo.x, box.x + 20);
            EXPECT_GT(hi.y, box.y + box.height - 30);
        } else if (a == TextAnchor::MiddleCenter) {
            EXPECT_NEAR(mid.x, 540, 10);
            EXPECT_NEAR(mid.y, 960, 20);
        } else {
            EXPECT_GT(hi.x, box.x + box.width - 20);
            EXPECT_LT(lo.y, box.y + 30);
        }
        EXPECT_NEAR(t.preferredSize().x, t.GetFont().Measure("+ 40", 80), 1e-3f);
    }
}

// A shadow adds one copy of the text's vertices and an outline four, so the total is 2n or 5n.
TEST(Fonts, ShadowsAndOutlinesDrawOffsetCopiesUnderTheText) {
    struct Case {
        bool outline;
        size_t copies;
    };
    for (Case c : {Case{false, 1}, Case{true, 4}}) {
        Ui ui;
        GameObject& g = ui.engine.CreateGameObject("Gold", &ui.canvas->transform());
        g.AddComponent<RectTransform>().sizeDelta = {600, 200};
        auto& t = g.AddComponent<Text>();
        t.text = "125";
        CanvasGeometry plain;
        // Built before the effect is added, as the baseline for the vertex positions.
        BuildCanvasGeometry(ui.engine, plain);
        // Outline derives from Shadow, so both branches give a Shadow reference and the distance
        // is set the same way.
        Shadow& fx = c.outline ? g.AddComponent<Outline>() : g.AddComponent<Shadow>();
        fx.effectDistance = {4, -4};
        CanvasGeometry shaded;
        BuildCanvasGeometry(ui.engine, shaded);
        const size_t n = plain.vertices.size();
        ASSERT_EQ(shaded.vertices.size(), n * (c.copies + 1));
        // The text itself comes last (on top), as it was; the first copy is offset and dark.
        for (size_t i = 0; i < n; ++i) {
            // With four copies the text starts at vertex 4n. Later vertices are drawn on top, so
            // the copies have to come before it.
            EXPECT_EQ(shaded.vertices[c.copies * n + i].position, plain.vertices[i].position);
            EXPECT_EQ(shaded.vertices[i].position, plain.vertices[i].position + Vector2(4, -4));
            // The test sets no effect colour, so half-transparent black is the default.
            EXPECT_EQ(shaded.vertices[i].color, (Color{0, 0, 0, 0.5f}));
        }
    }
}

// Position 1 is the top and 0 the bottom. The content is 1000 high in a view of 500, so 500 units
// are hidden and the anchored y is (1 - position) * 500; 0.25 gives 375.
TEST(ScrollView, NormalizedPositionMovesTheContentBetweenItsEnds) {
    Ui ui;
    GameObject& view = ui.Box("Scroll", {540, 960}, {1000, 500});
    auto& scroll = view.AddComponent<ScrollRect>();
    GameObject& content = ui.Element("Content", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0}, &view);
    // The content is created with no height of its own; the group stacks the rows from the top and
    // makes it 10 * 100 = 1000 high.
    content.AddComponent<VerticalLayoutGroup>();
    scroll.content = content.GetComponent<RectTransform>();
    std::vector<GameObject*> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(&ui.Element("Row", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100}, &content));

    EXPECT_NEAR(scroll.verticalNormalizedPosition(), 1.f, 1e-4f) << "starts at the top";
    EXPECT_NEAR(content.GetComponent<RectTransform>()->rect().height, 1000, 1e-3f);
    // The view's top edge is at 960 + 250 = 1210. Three rows above take 300, so the fourth spans
    // 910 down to 810.
    ExpectRect(rows[3]->GetComponent<RectTransform>()->canvasRect(), {40, 810, 1000, 100},
               "fourth row");
    struct Case {
        float set, anchoredY;
    };
    for (Case c : {Case{0.f, 500}, Case{0.5f, 250}, Case{1.f, 0}, Case{0.25f, 375}}) {
        scroll.SetVerticalNormalizedPosition(c.set);
        EXPECT_NEAR(content.GetComponent<RectTransform>()->anchoredPosition.y, c.anchoredY, 1e-3f)
            << c.set;
        EXPECT_NEAR(scroll.verticalNormalizedPosition(), c.set, 1e-4f);
    }
    // Dragging moves the content with the finger and stops at the ends.
    scroll.SetVerticalNormalizedPosition(1.f);
    auto& input = ui.engine.Service<PointerInput>();
    input.Press({540, 960});
    // Dragging up by 100 of the 500 hidden units takes the position from 1 to 0.8.
    input.Drag({540, 1060});
    ui.engine.Step();
    EXPECT_NEAR(scroll.verticalNormalizedPosition(), 0.8f, 1e-4f);
    // Far more than the 400 units left, so the content stops at the end. It now reaches up to 1210
    // + 500 = 1710, which puts the point (540, 1300) on a row but above the view's edge.
    input.Drag({540, 2000});
    input.Release({540, 2000});
    ui.engine.Step();
    EXPECT_NEAR(scroll.verticalNormalizedPosition(), 0.f, 1e-4f);
    // Rows scrolled out of the view are neither drawn there nor hit.
    EXPECT_EQ(RaycastTopmost(ui.engine, {540, 1300}), nullptr);

    // A flick: the content glides on after the release, slows down and stops at the end.
    scroll.SetVerticalNormalizedPosition(0.f);
    input.Press({540, 960});
    // The press and the drags are spread over several frames, so there is elapsed time from which
    // a speed can be measured.
    ui.engine.Step();
    input.Drag({540, 945});
    ui.engine.Step();
    input.Drag({540, 930});
    // Released in the same frame as the last movement, so the pointer has not come to rest and the
    // content keeps its speed.
    input.Release({540, 930});
    ui.engine.Step();
    // Moving the finger down by 30 pixels pulls the content down, away from the bottom end at 0.
    float last = scroll.verticalNormalizedPosition();
    EXPECT_GT(last, 0.f);
    ui.engine.Step();
    EXPECT_GT(scroll.verticalNormalizedPosition(), last) << "still gliding after the release";
    const float speed = glm::length(scroll.velocity());
    ui.engine.RunFrames(10);
    EXPECT_LT(glm::length(scroll.velocity()), speed) << "slowing down";
    ui.engine.RunSeconds(5);
    // Exactly zero and not merely small: the glide has to end, not fade for ever.
    EXPECT_EQ(scroll.velocity(), Vector2(0.f));
    EXPECT_GE(scroll.verticalNormalizedPosition(), 0.f);
    EXPECT_LE(scroll.verticalNormalizedPosition(), 1.f);
}

// A card shrunk to fit a short screen (ScaleToFit) scales the scroll view inside it: positions
// set and read, drags and flicks all count in canvas units, whatever the scale of the card.
TEST(ScrollView, UnderAScaledCardPositionsAndDragsKeepToTheCanvas) {
    for (float k : {0.5f, 0.8f, 1.25f}) {
        // Adds the scale to the text of a failure inside this round of the loop.
        SCOPED_TRACE(k);
        Ui ui;
        GameObject& card = ui.Box("Card", {540, 960}, {1000, 1000});
        card.transform().localScale = {k, k, 1.f};
        // Stretched over the card and 500 shorter, so the view is 1000x500 in the card's units and
        // 500 * k high on the canvas.
        GameObject& view = ui.Element("Scroll", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0},
                                      {0, -500}, &card);
        auto& scroll = view.AddComponent<ScrollRect>();
        GameObject& content =
            ui.Element("Content", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0}, &view);
        content.AddComponent<VerticalLayoutGroup>();
        scroll.content = content.GetComponent<RectTransform>();
        std::vector<GameObject*> rows;
        for (int i = 0; i < 10; ++i)
            rows.push_back(
                &ui.Element("Row", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100}, &content));
        const Rect shown = view.GetComponent<RectTransform>()->canvasRect();
        ASSERT_NEAR(shown.height, 500 * k, 1e-3f);
        // The content is 1000 * k high and the view 500 * k. At k = 0.8 that leaves 800 - 400 =
        // 400 canvas units to scroll.
        const float hidden = 500 * k;  // the content's canvas height less the view's
        // 1.1 lies beyond the top and must read back as 1.1, so the setter does not clamp; at k =
        // 0.8 the content's top then hangs 40 units below the view's.
        for (float set : {0.f, 0.5f, 1.f, 0.25f, 1.1f}) {
            scroll.SetVerticalNormalizedPosition(set);
            EXPECT_NEAR(scroll.verticalNormalizedPosition(), set, 1e-4f) << set;
            const Rect top = rows[0]->GetComponent<RectTransform>()->canvasRect();
            EXPECT_NEAR(top.y + top.height, shown.y + shown.height + (1 - set) * hidden, 1e-2f)
                << set;
        }
        // The row set in the middle of the list stays whole inside the view.
        scroll.SetVerticalNormalizedPosition(1.f - 4.5f / 9.f);
        // At position 0.5 the content is shifted by 250 of the card's units. The fifth row covers
        // 400 to 500 from the content's top, so it shows 150 to 250 below the view's top.
        const Rect fifth = rows[4]->GetComponent<RectTransform>()->canvasRect();
        EXPECT_GE(fifth.y, shown.y - 1e-2f);
        EXPECT_LE(fifth.y + fifth.height, shown.y + shown.height + 1e-2f);
        // The content follows the finger one for one (the canvas is at scale 1 here).
        scroll.SetVerticalNormalizedPosition(1.f);
        auto& input = ui.engine.Service<PointerInput>();
        input.Press({540, 960});
        // A fifth of the hidden height has to move the position by 0.2 at any card scale. This
        // fails if the drag is applied in the card's units without dividing by k.
        input.Drag({540, 960 + 0.2f * hidden});
        ui.engine.Step();
        EXPECT_NEAR(scroll.verticalNormalizedPosition(), 0.8f, 1e-4f);
        input.Drag({540, 2000});
        input.Release({540, 2000});
        ui.engine.Step();
        EXPECT_NEAR(scroll.verticalNormalizedPosition(), 0.f, 1e-4f) << "stopped at the end";
    }
}

// Draws one label through the immediate-mode hook, with a scale that a test can choose.
class Overlay : public Component {
  public:
    float scale = 1;
    void OnGUI() override {
        // The matrix is shared static state of GUI and applies to the labels issued after it, so
        // it is set before the label.
        GUI::matrix() = glm::scale(Matrix4x4(1.f), Vector3(scale, scale, 1));
        GUIStyle style;
        style.textColor = Color::Black();
        GUI::Label({6, 6, 1000, 20}, "Perf: 16.7ms", style);
    }
};

// The immediate-mode pass runs only when the options announce a renderer. Its rectangles are given
// in pixels from the top left, while ScreenRect counts from the bottom.
TEST(ImmediateMode, LabelsAreRecordedWithTheirMatrixOnlyWithARenderer) {
    {
        Ui headless(720, 1280);
        headless.engine.CreateGameObject("Perf").AddComponent<Overlay>();
        headless.engine.Step();
        EXPECT_TRUE(GUI::labels().empty()) << "no renderer, no pass";
    }
    EngineOptions o;
    o.hasRenderer = true;
    Ui ui(720, 1280, o);
    // Created first, so its label is recorded first; the checks below rely on that order.
    ui.engine.CreateGameObject("Perf").AddComponent<Overlay>().scale = 2;
    ui.engine.CreateGameObject("Plain").AddComponent<Overlay>();
    ui.engine.Step();
    ASSERT_EQ(GUI::labels().size(), 2u);
    // Scaled by two, the label spans 12 to 52 pixels from the top, so its lower edge is at 1280 -
    // 52. The canvas scale of 2/3 plays no part.
    ExpectRect(GUI::labels()[0].ScreenRect(), {12, 1280 - 52, 2000, 40},
               "scaled by two, y flipped");
    ExpectRect(GUI::labels()[1].ScreenRect(), {6, 1280 - 26, 1000, 20},
               "the next hook starts unscaled");
    CanvasGeometry geo;
    BuildCanvasGeometry(ui.engine, geo);
    // The canvas holds no image or text in this test, so the triangles come from the recorded
    // labels.
    EXPECT_FALSE(geo.indices.empty());
    ui.engine.Step();
    // Two and not four: the list covers the latest frame only.
    EXPECT_EQ(GUI::labels().size(), 2u) << "a new pass replaces the labels";
}

}  // namespace
}  // namespace platform
