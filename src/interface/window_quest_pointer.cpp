// Pointer window: aims on and off screen, the turn-by-turn refresh, easing and removal.
#include "interface/window_quest_pointer.h"

#include <algorithm>
#include <cmath>

#include "interface/quest_pointer_target.h"
#include "platform/camera.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

namespace {
constexpr float kRadToDeg = 57.29578f;
}

Vector3 Window_QuestPointer::TargetPointer::targetPosition() const {
    const platform::Transform* t = target.get();
    return t ? t->position() : Vector3(0.f);
}

void Window_QuestPointer::TargetPointer::SetNext(const Vector3& position,
                                                 const Quaternion& rotation, bool isOffScreen) {
    nextPosition = position;
    nextRoatation = rotation;
    if (auto* arrow = pointerRectTransformArrow.get()) arrow->gameObject().SetActive(isOffScreen);
    if (auto* label = pointerRectTransformText.get()) label->gameObject().SetActive(!isOffScreen);
}

void Window_QuestPointer::TargetPointer::Ease(float dt) {
    platform::RectTransform* arrow = pointerRectTransformArrow.get();
    if (!arrow) return;
    platform::Transform& t = arrow->transform();
    t.localRotation = platform::Lerp(t.localRotation, nextRoatation, std::min(dt * 20.f, 1.f));
    arrow->Sync();
    Vector2 p = arrow->anchoredPosition;
    p += (Vector2(nextPosition) - p) * std::min(dt * 5.f, 1.f);
    arrow->anchoredPosition = p;
    if (auto* label = pointerRectTransformText.get()) label->anchoredPosition = p;
}

void Window_QuestPointer::TargetPointer::DestroyGraphics() {
    if (auto* arrow = pointerRectTransformArrow.get()) platform::Destroy(&arrow->gameObject());
    if (auto* label = pointerRectTransformText.get()) platform::Destroy(&label->gameObject());
}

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
        ViewportPosition = {0.5f, 0.5f};
        return {screenWidth() * 0.5f, screenHeight() * 0.5f, 0.f};
    }
    // The target's height is ignored, and a target behind the camera is brought to its z.
    const Vector3 q(w.x, 0.f, std::max(w.z, camera->transform().position().z));
    const Vector3 v = camera->WorldToViewportPoint(q);
    ViewportPosition = {v.x, v.y};
    return {v.x * screenWidth(), v.y * screenHeight(), 0.f};
}

float Window_QuestPointer::GetAngleFromVectorFloat(const Vector3& dir) {
    return std::atan2(dir.y, dir.x) * kRadToDeg;
}

void Window_QuestPointer::RemovePointerTarget(const platform::Transform* t) {
    auto it = std::find_if(targetPointers.begin(), targetPointers.end(),
                           [t](const TargetPointer& p) { return p.target.get() == t; });
    if (it == targetPointers.end()) return;
    if (it->pointerRectTransformArrow) it->DestroyGraphics();
    targetPointers.erase(it);
}

void Window_QuestPointer::AddPointerTarget(platform::Transform& t) {
    for (const TargetPointer& p : targetPointers)
        if (p.target.get() == &t) return;
    if (!_pointerObjGenerator || !_pointerNameObjGenerator) return;
    platform::GameObject& arrow = platform::Instantiate(*_pointerObjGenerator, &transform());
    platform::GameObject& label = platform::Instantiate(*_pointerNameObjGenerator, &transform());
    const size_t turn = static_cast<size_t>(added++);
    if (!_colorsPointer.empty()) {
        const platform::Color& c = _colorsPointer[turn % _colorsPointer.size()];
        for (auto* g : arrow.GetComponentsInChildren<platform::Graphic>(true)) g->color = c;
        if (auto* text = label.GetComponentInChildren<platform::Text>(true)) text->color = c;
    }
    if (auto* text = label.GetComponentInChildren<platform::Text>(true)) {
        // Empty lines of the names are skipped; without names the label stays as authored.
        for (size_t i = 0; i < _pseudos.size(); ++i) {
            const std::string& name = _pseudos[(turn + i) % _pseudos.size()];
            if (!name.empty()) {
                text->text = name;
                break;
            }
        }
    }
    // Hidden until the pointer's first aim says which of the two shows.
    arrow.SetActive(false);
    label.SetActive(false);
    TargetPointer p;
    p.target = &t;
    p.pointerRectTransformArrow = arrow.GetComponent<platform::RectTransform>();
    p.pointerRectTransformText = label.GetComponent<platform::RectTransform>();
    targetPointers.push_back(p);
}

void Window_QuestPointer::OnEnable() {
    if (!QuestPointerTarget::window_QuestPointer) QuestPointerTarget::window_QuestPointer = this;
}

void Window_QuestPointer::OnDestroy() {
    if (QuestPointerTarget::window_QuestPointer.get() != this) return;
    QuestPointerTarget::window_QuestPointer.Reset();
    for (Window_QuestPointer* other : platform::FindObjectsOfType<Window_QuestPointer>())
        if (other != this) {
            QuestPointerTarget::window_QuestPointer = other;
            return;
        }
}

void Window_QuestPointer::Update() {
    const float dt = platform::Time::deltaTime();
    for (TargetPointer& p : targetPointers) p.Ease(dt);
}

void Window_QuestPointer::LateUpdate() {
    if (targetPointers.empty()) return;
    const int count = static_cast<int>(targetPointers.size());
    index = (index % count + count) % count;
    TargetPointer& p = targetPointers[static_cast<size_t>(index)];
    // A target destroyed without telling the window cannot be aimed at: drop its pointer.
    if (!p.target) {
        p.DestroyGraphics();
        targetPointers.erase(targetPointers.begin() + index);
        return;
    }
    Vector2 v;
    const Vector3 c = WordPointToScenesPosition(p.targetPosition(), v);
    const float b = borderSize, W = screenWidth(), H = screenHeight();
    const bool onScreen = b < c.x && c.x < W - b && b < c.y && c.y < H - b;
    Vector3 aim = c;
    if (!onScreen) {
        if (aim.x <= b) aim.x = b;
        if (aim.x >= W - b) aim.x = W - b;
        if (aim.y <= b) aim.y = b;
        if (aim.y >= H - b) aim.y = H - b;
    }
    // From the view's centre toward the target, in viewport units (not aspect-corrected).
    const float angle = std::atan2(v.y - 0.5f, v.x - 0.5f) * kRadToDeg;
    p.SetNext({aim.x, aim.y, 0.f}, platform::AngleAxis(angle, platform::vec3::forward), !onScreen);
    ++index;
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
    });
}  // namespace

}  // namespace twinblade
