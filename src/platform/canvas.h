// The interface canvas: rectangles laid out by anchors and pivots under a canvas scaled from a
// 1080x1920 reference, texts, images with fills, scroll views, buttons, pointer events routed to
// the topmost element, operations bound by name in content, and the immediate-mode label pass.
// GL-free: the renderer reads CanvasGeometry (triangles in screen pixels) and writes nothing back.
//
// Coordinates. Screen pixels and canvas units both count from the BOTTOM-LEFT corner, y up (as
// viewport coordinates do); the app flips a window's top-left y before handing events over.
// Canvas units: screen pixels / Canvas::scaleFactor(). An interface object's Transform follows its
// RectTransform: its world position is its pivot in canvas units, so moving the Transform (a
// mover, a tween) moves the element, and writing anchoredPosition moves the Transform.
//
// Content:
//   {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
//    "anchoredPosition": [0, -40], "sizeDelta": [0, 200]}
//   {"type": "Text", "text": "Level 01", "fontSize": 64, "alignment": "MiddleCenter"}
//   {"type": "Image", "sprite": "sprites/heart", "imageType": "Filled", "fillMethod": "Radial360"}
//   {"type": "Button", "onClick": [{"target": "Canvas/GameUi", "method": "GameUi.ReplayGame"}]}
// A bound operation's "method" must be registered (RegisterOperation, next to the type's
// RegisterComponent); an unknown name, a target without that component or a wrong argument kind
// is a ContentError naming the file and the JSON path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/content.h"
#include "platform/image.h"
#include "platform/loop.h"

namespace platform {

class Canvas;
class Font;
class Graphic;

// --- screen -------------------------------------------------------------------------------

// The screen (window) size in pixels. Headless: 720x1280 unless the app sets --window's size.
// Held by the current engine; AppInfo::screenWidth follows it.
namespace Screen {
int width();
int height();
void SetSize(int width, int height);
}  // namespace Screen

// --- rectangles ---------------------------------------------------------------------------

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;  // x, y: the bottom-left corner (GUI: top-left)
    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vector2 size() const { return {width, height}; }
    bool Contains(Vector2 p) const {
        return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Placement of an interface element inside its parent's rectangle. With the parent's rectangle
// P: the anchor box is P.min + P.size * anchorMin .. anchorMax; the element's size is the anchor
// box's size + sizeDelta; its pivot sits at the anchor box's point `pivot` + anchoredPosition.
// The Transform's local scale and z rotation apply about the pivot.
class RectTransform : public Component {
  public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 anchoredPosition{0.f, 0.f};
    Vector2 sizeDelta{100.f, 100.f};

    // The rectangle in its own space (origin at the pivot, before scale and rotation), as
    // x = -width * pivot.x... Canvas units.
    Rect rect();
    // Axis-aligned bounds in canvas units (from the canvas's bottom-left corner) and in pixels.
    Rect canvasRect();
    Rect screenRect();
    // Corners in canvas units: bottom-left, top-left, top-right, bottom-right.
    std::array<Vector2, 4> CanvasCorners();
    // The pivot in canvas units.
    Vector2 canvasPosition();
    void SetSizeWithCurrentAnchors(bool horizontal, float size);
    // The canvas this element belongs to (null when it is not under one).
    Canvas* canvas() const;

    // Brings anchoredPosition and the Transform's local position into agreement: a Transform
    // moved since the last sync moves anchoredPosition with it. Every query above syncs; the
    // canvas syncs its tree before input and before drawing.
    void Sync();

    // Local (pivot-origin) to canvas-unit affine map.
    glm::mat3 LocalToCanvas();

    // The element's rectangle and map, placed in its parent's (layout and drawing walk the trees
    // top-down with it); Place also syncs the Transform. Resolve places the chain from the canvas.
    struct Placement {
        Rect rect;
        glm::mat3 toCanvas{1.f};
    };
    Placement Place(const Placement& parent, bool root, Vector2 canvasSize);
    Placement Resolve();

  private:
    Vector3 _synced{0.f};  // the local position last written by Sync
    bool _everSynced = false;
};

// --- canvas -------------------------------------------------------------------------------

// How a canvas scales its reference resolution onto the screen. ExpandOriented is Expand with the
// reference turned to the screen's orientation (1920x1080 units on a landscape screen for a
// 1080x1920 reference), so a landscape window keeps the portrait text size instead of fitting
// the reference's long side into its height.
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink, ExpandOriented };

// Root of an interface tree (put a RectTransform beside it; its own anchors are ignored: the
// canvas covers the screen). Canvases draw by sortingOrder, later ones on top.
class Canvas : public Component {
  public:
    Vector2 referenceResolution{1080.f, 1920.f};
    // Expand (the default): the whole reference area is always visible, so the canvas is at least
    // 1080x1920 units; on the reference aspect ratio every mode gives the same units.
    ScreenMatchMode screenMatchMode = ScreenMatchMode::Expand;
    float matchWidthOrHeight = 0.f;  // MatchWidthOrHeight: 0 width, 1 height, log blend between
    int sortingOrder = 0;

    // Pixels per canvas unit for the current screen size.
    float scaleFactor() const;
    // The canvas size in units (screen / scaleFactor).
    Vector2 size() const;
    RectTransform* rectTransform() const;
    void Awake() override;
};

// Fades and switches a subtree: alpha multiplies every graphic below; blocksRaycasts false makes
// the subtree transparent to pointers.
class CanvasGroup : public Component {
  public:
    float alpha = 1.f;
    bool blocksRaycasts = true;
    bool interactable = true;
};

// --- graphics -----------------------------------------------------------------------------

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// Something drawn on the canvas; hit by pointers when raycastTarget is on.
class Graphic : public Component {
  public:
    Color color = Color::White();
    bool raycastTarget = true;

    RectTransform* rectTransform() const { return GetComponent<RectTransform>(); }
    Canvas* canvas() const;
};

// A 0..1 value that clamps what is written to it (an image's fill amount).
class Fraction {
  public:
    Fraction(float v = 1.f) : _v(Clamp01(v)) {}
    Fraction& operator=(float v) {
        _v = Clamp01(v);
        return *this;
    }
    Fraction& operator+=(float d) { return *this = _v + d; }
    Fraction& operator-=(float d) { return *this = _v - d; }
    operator float() const { return _v; }

  private:
    float _v;
};

// Sprites are images loaded from PNG by name ("sprites/heart").
using Sprite = Texture2D;
using SpritePtr = std::shared_ptr<Texture2D>;

// Sliced (nine-slice): `border` marks the sprite's corners and edges (left, bottom, right, top,
// in sprite pixels); the corners keep their size, the edges stretch one way and the middle both,
// so a rounded card keeps its corners at any size. Each sprite pixel of the border covers
// `borderScale` canvas units; where the element is smaller than its borders they shrink to fit
// (a large borderScale gives a capsule of any length). In content:
//   {"type": "Image", "sprite": "sprites/card", "imageType": "Sliced", "border": [48, 48, 48, 48]}
class Image : public Graphic {
  public:
    enum class Type { Simple, Filled, Sliced };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    // fillOrigin: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top; Radial360 0 bottom,
    // 1 right, 2 top, 3 left.
    SpritePtr sprite;
    Type type = Type::Simple;  // "imageType" in content
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    bool fillClockwise = true;
    Fraction fillAmount = 1.f;  // only drawn partially when type is Filled
    bool preserveAspect = false;
    Vector4 border{0.f};       // Sliced: left, bottom, right, top insets in sprite pixels
    float borderScale = 1.f;   // Sliced: canvas units per sprite pixel of the border
};

class Text : public Graphic {
  public:
    std::string text;            // UTF-8
    std::shared_ptr<Font> font;  // null: the shipped font
    float fontSize = 40.f;       // canvas units (the height of a line's em)
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;  // wrap at the rectangle's width; false: one line per '\n'
    float lineSpacing = 1.f;

    Font& GetFont() const;
    // Lines after wrapping at the rectangle's width (kept until the text or its box changes).
    const std::vector<std::string>& Lines();
    const std::vector<std::string>& Lines(float boxWidth);
    // Width and height of the laid-out text in canvas units.
    Vector2 preferredSize();

  private:
    struct LineCache {
        std::string text;
        const Font* font = nullptr;
        float size = -1, width = -1;
        std::vector<std::string> lines;
    };
    LineCache _lines;
};

// A text's drop shadow: the glyphs again, `effectDistance` canvas units away, under them.
class Shadow : public Component {
  public:
    Color effectColor{0.f, 0.f, 0.f, 0.5f};
    Vector2 effectDistance{3.f, -3.f};
};
// An outline: four shadows, one on each diagonal, so the text reads over any background.
class Outline : public Shadow {};

// --- pointer events -----------------------------------------------------------------------

// In screen pixels from the bottom-left corner; delta = movement since the previous drag event of
// the same pointer (or since the press).
struct PointerEventData {
    Vector2 position{0.f};
    Vector2 delta{0.f};
    Vector2 pressPosition{0.f};
    int pointerId = 0;
};

class IPointerDownHandler {
  public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEventData& e) = 0;
};
class IPointerUpHandler {
  public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEventData& e) = 0;
};
class IDragHandler {
  public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(const PointerEventData& e) = 0;
};
class IPointerClickHandler {
  public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEventData& e) = 0;
};

// The topmost visible graphic that accepts pointers at a screen point (null: none). Inactive
// objects, disabled graphics, graphics with raycastTarget off and subtrees of a CanvasGroup that
// blocks no raycasts are skipped.
Graphic* RaycastTopmost(Engine& engine, Vector2 screenPx);

// Every live canvas graphic in draw order (back to front): canvases by sortingOrder, then
// hierarchy order (later siblings on top).
void CollectGraphics(Engine& engine, std::vector<Graphic*>& out);

// Queued pointer events, dispatched in the input phase of the frame. A press goes to the handler
// on the hit graphic or its nearest parent that has one; drags and the release go to the
// handlers found at the press; a click is a release over the same click handler as the press.
class PointerInput : public EngineService {
  public:
    void Press(Vector2 px, int id = 0);
    void Drag(Vector2 px, int id = 0);
    void Release(Vector2 px, int id = 0);
    // The back key (Esc on the desktop): runs every active EscapeBinding's operations.
    void Escape();

    bool IsPressed(int id = 0) const;
    void OnInput() override;

  private:
    enum class Kind { Press, Drag, Release, Escape };
    struct Queued {
        Kind kind;
        Vector2 px;
        int id;
    };
    struct Pointer {
        int id = 0;
        bool down = false;
        Vector2 last{0.f}, press{0.f};
        Ref<Component> downTarget, dragTarget, upTarget, clickTarget;
    };
    Pointer& Get(int id);
    std::vector<Queued> _queue;
    std::vector<Queued> _dispatching;
    std::vector<Pointer> _pointers;
};

// --- bound operations ---------------------------------------------------------------------

using OperationArgument = std::variant<std::monostate, int, float, std::string, bool>;

// One operation named in content: a registered method called on a component of `target`.
// In content: {"target": "Canvas/GameUi", "method": "GameUi.ReplayGame", "argument": 2}; target
// may be left out where the caller supplies the object (animation events on their own object).
struct BoundOperation {
    Ref<GameObject> target;
    std::string method;
    OperationArgument argument;

    // Calls the operation on `target`, or on `fallback` when no target was given. A target gone
    // or without the component logs an error; exceptions are reported as the loop does.
    void Invoke(GameObject* fallback = nullptr) const;
};

struct OperationList {
    std::vector<BoundOperation> operations;
    void Invoke(GameObject* fallback = nullptr) const;
    bool empty() const { return operations.empty(); }
    size_t size() const { return operations.size(); }
};

namespace detail {
enum class ArgKind { None, Int, Float, String, Bool };
struct OperationEntry {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::string typeName;
    std::function<bool(GameObject&)> has;  // the target carries the component
    std::function<void(GameObject&, const OperationArgument&)> call;
};
void AddOperation(OperationEntry entry);
const OperationEntry* FindOperation(const std::string& name);
template <class A>
constexpr ArgKind KindOf() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, int>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<D, float>)
        return ArgKind::Float;
    else if constexpr (std::is_same_v<D, std::string>)
        return ArgKind::String;
    else if constexpr (std::is_same_v<D, bool>)
        return ArgKind::Bool;
    else
        static_assert(sizeof(D) == 0, "bound operations take one int, float, string or bool");
}
}  // namespace detail

// Makes `T::method` bindable from content under `name` ("GameUi.ReplayGame"). The method takes
// nothing or one int, float, string or bool; its result is ignored.
template <class T, class R>
bool RegisterOperation(const std::string& name, R (T::*method)()) {
    detail::OperationEntry e;
    e.name = name;
    e.typeName = name.substr(0, name.find('.'));
    e.has = [](GameObject& g) { return g.GetComponent<T>() != nullptr; };
    e.call = [method](GameObject& g, const OperationArgument&) {
        if (T* t = g.GetComponent<T>()) (t->*method)();
    };
    detail::AddOperation(std::move(e));
    return true;
}
template <class T, class R, class A>
bool RegisterOperation(const std::string& name, R (T::*method)(A)) {
    using D = std::decay_t<A>;
    detail::OperationEntry e;
    e.name = name;
    e.arg = detail::KindOf<A>();
    e.typeName = name.substr(0, name.find('.'));
    e.has = [](GameObject& g) { return g.GetComponent<T>() != nullptr; };
    e.call = [method](GameObject& g, const OperationArgument& a) {
        T* t = g.GetComponent<T>();
        if (!t) return;
        if (const D* v = std::get_if<D>(&a))
            (t->*method)(*v);
        else
            (t->*method)(D{});
    };
    detail::AddOperation(std::move(e));
    return true;
}
// Registers an operation on the object itself ("GameObject.SetActive" is built in).
bool RegisterObjectOperation(const std::string& name, detail::ArgKind arg,
                             std::function<void(GameObject&, const OperationArgument&)> call);

template <>
struct Codec<BoundOperation> {
    static void Read(BoundOperation& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<OperationList> {
    static void Read(OperationList& out, const Json& j, LoadContext& ctx);
};
template <>
struct Codec<Fraction> {
    static void Read(Fraction& out, const Json& j, LoadContext& ctx);
};

// --- controls -----------------------------------------------------------------------------

// A control whose click runs operations bound in content (and code-side listeners).
class Button : public Component,
               public IPointerDownHandler,
               public IPointerUpHandler,
               public IPointerClickHandler {
  public:
    OperationList onClick;
    bool interactable = true;
    std::vector<std::function<void()>> listeners;  // code-side, not copied by Instantiate

    Button() = default;
    Button(const Button& o) : Component(o), onClick(o.onClick), interactable(o.interactable) {}

    void OnPointerDown(const PointerEventData&) override { _pressed = true; }
    void OnPointerUp(const PointerEventData&) override { _pressed = false; }
    void OnPointerClick(const PointerEventData&) override;
    // What a click does (tests and the keyboard call it too).
    void Click();
    bool pressed() const { return _pressed; }

  private:
    bool _pressed = false;
};

// A scrolled view: `content` (a child rectangle, usually taller than the view) moves under the
// view's own rectangle. Normalized positions: vertical 1 is the top of the content, 0 its bottom;
// horizontal 0 is its left edge. Drags move the content with the pointer.
// After a flick the content glides on, slowing by decelerationRate per second (real time, so a
// paused game still scrolls its menus), and stops at the ends.
class ScrollRect : public Component,
                   public IDragHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler {
  public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;  // null: this object's own rectangle
    bool horizontal = false;
    bool vertical = true;
    bool inertia = true;
    float decelerationRate = 0.135f;  // share of the speed kept after one second

    // 0..1 where the content fits the view; values outside move past the ends, as written.
    float verticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float v);
    float horizontalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float v);
    Vector2 normalizedPosition() {
        return {horizontalNormalizedPosition(), verticalNormalizedPosition()};
    }
    void SetNormalizedPosition(Vector2 v) {
        SetHorizontalNormalizedPosition(v.x);
        SetVerticalNormalizedPosition(v.y);
    }

    void OnPointerDown(const PointerEventData&) override;
    void OnPointerUp(const PointerEventData&) override { _dragging = false; }
    void OnDrag(const PointerEventData& e) override;
    void LateUpdate() override;
    Vector2 velocity() const { return _velocity; }  // canvas units per second

  private:
    // Moves the content by `d` canvas units on the enabled axes, stopping at the ends; false
    // when an end stopped it.
    bool MoveBy(Vector2 d);
    // `d` canvas units in the units of the content's anchoredPosition (its scaled parent's).
    Vector2 ContentDelta(Vector2 d);
    Vector2 _velocity{0.f};
    Vector2 _frameDrag{0.f};  // movement dragged during this frame
    bool _dragging = false;
    RectTransform* View() const;
    // The content's bounds relative to the view, in the view's local units.
    bool Bounds(Rect& view, Rect& contentBounds);
};

// Stacks its active children top to bottom, each keeping its height, optionally stretched across
// and with this rectangle's height grown to fit them: the content of a list.
class VerticalLayoutGroup : public Component {
  public:
    float spacing = 0.f;
    float paddingLeft = 0.f, paddingRight = 0.f, paddingTop = 0.f, paddingBottom = 0.f;
    bool childForceExpandWidth = true;
    bool fitHeight = true;
    // Places the children now (the canvas does it at the start of every frame).
    void Apply();
};

// Keeps every interface tree's layout and Transforms current: layout groups and placements at
// the start of the frame, before pointer dispatch and before drawing. Created by the first canvas.
class CanvasSystem : public EngineService {
  public:
    // Without presentation the layout is refreshed only for pointer events (their hit tests).
    void OnFrameBegin() override {
        if (Presenting()) Refresh();
    }
    void OnRender() override {
        if (Presenting()) Refresh();
    }
    void Refresh();
    // Canvases register when they wake; gone ones drop out on the next walk.
    void Add(Canvas& canvas) { canvases.emplace_back(&canvas); }
    std::vector<Ref<Canvas>> canvases;
    std::vector<Canvas*> roots;  // the walk's scratch: live root canvases by sortingOrder

  private:
    static bool Presenting() {
        const Engine* e = Engine::Current();
        return !e || e->options().presentation;
    }
};

namespace detail {
// One graphic met by a walk over the canvases in draw order, with what it inherits.
struct CanvasVisit {
    Graphic* graphic = nullptr;
    RectTransform::Placement placement;  // of the graphic's element
    float alpha = 1.f;                   // product of the CanvasGroups above
    bool blocks = true;                  // no CanvasGroup above turns raycasts off
    bool clipped = false;                // `clip` (canvas units) applies: a scroll view above
    Rect clip;
    float scale = 1.f;  // the canvas's pixels per unit
};
// Walks every root canvas by sortingOrder, placing each element once; `layout` applies layout
// groups on the way. `fn` may be null.
void WalkCanvases(Engine& engine, const std::function<void(const CanvasVisit&)>& fn,
                  bool layout = false);
}  // namespace detail

// Keeps an element inside its parent: each layout pass scales it uniformly (about its pivot) to
// the largest size up to maxScale at which its rectangle, `margin` canvas units in from every
// side, fits the parent's. Cards authored for a tall canvas stay whole on a short one.
class ScaleToFit : public Component {
  public:
    Vector2 margin{0.f, 0.f};
    float maxScale = 1.f;
    // Sets the scale for the parent's rectangle (canvas units); the canvas calls it.
    void Apply(const Rect& parent);
};

// Runs its operations when the back key (Esc) is pressed: the scene's pause binding.
class EscapeBinding : public Component {
  public:
    OperationList onEscape;
};

// Keeps its rectangle inside the screen's safe area: it covers its parent less the padding on
// each side, plus `notchInset` at both ends of the long axis on screens longer than 2:1 (where
// phones keep a notch, rounded corners and a home bar), and no wider than `maxWidth` (0: no
// limit), centred. Placed every frame and whenever the canvas lays out; canvas units.
class SafeArea : public Component {
  public:
    float paddingLeft = 0.f, paddingRight = 0.f, paddingTop = 0.f, paddingBottom = 0.f;
    float notchInset = 0.f;
    float maxWidth = 0.f;
    // Places the rectangle now.
    void Apply();
    void Update() override { Apply(); }
};

// --- fonts --------------------------------------------------------------------------------

// A TrueType font read with stb_truetype, with a glyph atlas baked once for the renderer.
class Font {
  public:
    struct Glyph {
        // In atlas pixels at bakeSize: the box in the atlas and the offsets from the pen.
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // atlas uv (v from the atlas's bottom row)
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // quad relative to the pen on the baseline, y up
        float advance = 0;
    };
    static constexpr float kBakeSize = 64.f;

    // Throws ContentError naming `name` when the file is not a font.
    static std::shared_ptr<Font> LoadFile(const std::filesystem::path& file,
                                          const std::string& name);
    // The shipped font (assets/fonts/Comfortaa-Bold.ttf), loaded once.
    static std::shared_ptr<Font> Default();

    const std::string& name() const { return _name; }
    // Metrics at `size` (units per em-height line): ascent above and descent below the baseline.
    float Ascent(float size) const { return _ascent * size / kBakeSize; }
    float Descent(float size) const { return _descent * size / kBakeSize; }
    float LineHeight(float size) const { return _lineGap * size / kBakeSize; }
    // A glyph at bake size; a missing code point gives the font's fallback glyph.
    const Glyph& GetGlyph(uint32_t codepoint) const;
    float Kerning(uint32_t a, uint32_t b, float size) const;
    // Width of one line of UTF-8 text at `size`.
    float Measure(std::string_view text, float size) const;
    // Breaks text into lines no wider than maxWidth (words longer than a line break inside);
    // '\n' always breaks.
    std::vector<std::string> Wrap(std::string_view text, float size, float maxWidth) const;
    // The glyph atlas (white, coverage in alpha).
    const std::shared_ptr<Texture2D>& atlas() const { return _atlas; }
    // A solid white spot of the atlas: untextured images draw with it so they batch with text.
    bool WhiteUv(Vector2& uv) const {
        uv = _whiteUv;
        return _hasWhite;
    }

  private:
    std::string _name;
    std::vector<uint8_t> _ttf;
    std::shared_ptr<Texture2D> _atlas;
    std::vector<std::pair<uint32_t, Glyph>> _glyphs;  // sorted by code point
    Glyph _fallback;
    float _ascent = 0, _descent = 0, _lineGap = 0;
    Vector2 _whiteUv{0.f};
    bool _hasWhite = false;
    std::shared_ptr<void> _info;               // stbtt_fontinfo for kerning
    static constexpr uint32_t kKernSpan = 95;  // printable ASCII
    std::vector<float> _kern;                  // at bake size, [first][second]
};

// --- drawing ------------------------------------------------------------------------------

// Triangles for the renderer, in screen pixels from the bottom-left corner, back to front.
struct CanvasVertex {
    Vector2 position;
    Vector2 uv;
    Color color;
};
// Images without a sprite and texts share the font atlas (a white spot of it for the images), so
// a screen of panels and labels is one batch; sprites break batches.
struct CanvasBatch {
    std::shared_ptr<Texture2D> texture;  // null: untextured (white; only when no font loaded)
    uint32_t firstIndex = 0, indexCount = 0;
};
struct CanvasGeometry {
    std::vector<CanvasVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<CanvasBatch> batches;
    void Clear() {
        vertices.clear();
        indices.clear();
        batches.clear();
    }
};
// Every canvas, then the labels of the latest immediate-mode pass.
void BuildCanvasGeometry(Engine& engine, CanvasGeometry& out);

// --- immediate-mode pass ------------------------------------------------------------------

struct GUIStyle {
    int fontSize = 0;  // pixels before the matrix; 0: 14
    Color textColor = Color::White();
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wordWrap = false;
};

struct GUILabel {
    Rect rect;         // GUI units, from the top-left corner, y down
    Matrix4x4 matrix;  // GUI::matrix when it was drawn
    std::string text;
    GUIStyle style;
    Color color;  // GUI::color when it was drawn
    // The label's rectangle in screen pixels from the bottom-left corner.
    Rect ScreenRect() const;
};

// Drawn from OnGUI hooks (which run only with a renderer, after OnRender). The labels of a pass
// stay readable until the next frame's pass begins: a renderer drawing in OnRender shows the
// previous frame's labels. The matrix and colour start as identity and white for every hook.
namespace GUI {
Matrix4x4& matrix();
void SetMatrix(const Matrix4x4& m);
Color& color();
void Label(const Rect& rect, const std::string& text, const GUIStyle& style = {});
void Label(const Rect& rect, const std::string& text, const GUIStyle& style, const Color& tint);
const std::vector<GUILabel>& labels();
}  // namespace GUI

}  // namespace platform
