// How the interface components and their enums are read from content files.
#include "platform/canvas.h"

namespace platform {

// --- content ------------------------------------------------------------------------------

namespace {
// Ties each enumerator name to the number content may use for it, so "Filled" and 1 both read as
// the same Image::Type. The number is cast straight to the enum with no further check, so it must
// equal the enumerator's value in the header. Once a list exists, integers outside it are refused:
// 9 for a TextAnchor fails with "no TextAnchor with value 9". The bool itself carries no
// information. Initialising it is what runs the calls, and since RegisterEnum returns true, the &&
// chain reaches its last entry.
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
                                  {{"MatchWidthOrHeight", 0},
                                   {"Expand", 1},
                                   {"Shrink", 2},
                                   {"ExpandOriented", 3}});

// Binds the fields Image and Text have in common. It is a template because Fields<G> takes
// pointers to members of G itself, so each component type needs its own instantiation.
template <class G>
void GraphicFields(Fields<G>& f) {
    // Naming Color explicitly matters when the member is inherited: &G::color then has the base
    // class's pointer type, from which V could not be deduced, whereas with V given it converts to
    // a pointer to a member of G. The word template is required because f depends on G.
    f.template Field<Color>("color", &G::color);
    f.template Field<bool>("raycastTarget", &G::raycastTarget);
}

// Each call fills one static Fields<T> and adds a factory and a reader to the registry under the
// name that content writes as "type". Codecs look up enum bindings when a value is read, not here,
// so the order of these entries and of the enums above does not matter.
const bool kRegistered =
    RegisterComponent<RectTransform>("RectTransform",
                                     [](Fields<RectTransform>& f) {
                                         // The codec writes directly into the member, so no setter
                                         // runs. A field that needs one would go through Custom
                                         // instead. Values are read in the order they stand in the
                                         // JSON, not in this order.
                                         f.Field("anchorMin", &RectTransform::anchorMin);
                                         f.Field("anchorMax", &RectTransform::anchorMax);
                                         f.Field("pivot", &RectTransform::pivot);
                                         f.Field("anchoredPosition",
                                                 &RectTransform::anchoredPosition);
                                         f.Field("sizeDelta", &RectTransform::sizeDelta);
                                     }) &&
    RegisterComponent<Canvas>("Canvas",
                              [](Fields<Canvas>& f) {
                                  // A key left out of the content leaves its member as the
                                  // component's creation set it, because only keys present in the
                                  // JSON are visited.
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
                                 // The key cannot be plain "type": that one selects the component,
                                 // and the reader skips it, so a field bound under it would never
                                 // be filled.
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
                                   // The value types are spelled out here, unlike for Shadow,
                                   // which allows the member pointers to be converted from a base
                                   // class's type to Outline's.
                                   f.Field<Color>("effectColor", &Outline::effectColor);
                                   f.Field<Vector2>("effectDistance", &Outline::effectDistance);
                               }) &&
    RegisterComponent<Button>("Button",
                              [](Fields<Button>& f) {
                                  f.Field("onClick", &Button::onClick);
                                  // CanvasGroup binds the same key without a clash, since every
                                  // component type has its own field table.
                                  f.Field("interactable", &Button::interactable);
                              }) &&
    RegisterComponent<ScrollRect>("ScrollRect",
                                  [](Fields<ScrollRect>& f) {
                                      // These strings are part of the content format. Renaming one
                                      // makes files that still use the old key fail with "unknown
                                      // field" and the component's name, even if the C++ member is
                                      // unchanged.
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
    RegisterComponent<SafeArea>("SafeArea",
                                [](Fields<SafeArea>& f) {
                                    f.Field("paddingLeft", &SafeArea::paddingLeft);
                                    f.Field("paddingRight", &SafeArea::paddingRight);
                                    f.Field("paddingTop", &SafeArea::paddingTop);
                                    f.Field("paddingBottom", &SafeArea::paddingBottom);
                                    f.Field("notchInset", &SafeArea::notchInset);
                                    f.Field("maxWidth", &SafeArea::maxWidth);
                                }) &&
    RegisterComponent<EscapeBinding>("EscapeBinding", [](Fields<EscapeBinding>& f) {
        f.Field("onEscape", &EscapeBinding::onEscape);
    });

// Operations are registered by name in the same way as components. The first declares that it
// takes a bool and acts on the GameObject, while Button.Click binds a member function of the
// component directly.
const bool kOperations = RegisterObjectOperation("GameObject.SetActive", detail::ArgKind::Bool,
                                                 [](GameObject& g, const OperationArgument& a) {
                                                     // get_if yields null when the argument holds
                                                     // something other than a bool, instead of throwing
                                                     // as std::get would.
                                                     const bool* v = std::get_if<bool>(&a);
                                                     // The null test must come first, as && then skips
                                                     // the dereference. An argument of true activates the
                                                     // object; false, or an argument of another kind,
                                                     // deactivates it.
                                                     g.SetActive(v && *v);
                                                 }) &&
                         RegisterOperation<Button>("Button.Click", &Button::Click);
}  // namespace

}  // namespace platform
