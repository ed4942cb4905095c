// The score label's place on screen.
#include "runner/score_label.h"

#include <string>

#include "platform/camera.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {

// Sets up the copy's text and colour only; the movement and fade come from the ScoreLabel
// component, if the template carries one.
void ShowScoreLabel(const platform::GameObject& labelTemplate, const platform::Vector3& at,
                    int score, const platform::Color& color) {
    platform::GameObject& copy = platform::Instantiate(labelTemplate, at, platform::kIdentity);
    copy.SetActive(true);  // the template may be a hidden object of the scene
    if (auto* text = copy.GetComponentInChildren<platform::Text>(true)) {
        text->text = "+" + std::to_string(score);
        text->color = color;
    }
    // One second matches the default fade; a longer duration would be cut short.
    platform::Destroy(&copy, 1.f);
}

void ScoreLabel::Start() {
    // Read before the move to the canvas, which keeps local values and so changes the world
    // position.
    _world = transform().position();
    if (auto* text = GetComponent<platform::Text>()) _alpha = text->color.a;
    if (auto* canvas = platform::FindObjectOfType<platform::Canvas>())
        transform().SetParent(&canvas->transform(), false);
    // Places the label at once, so it isn't left at its unprojected position until the next
    // update.
    LateUpdate();
}

void ScoreLabel::LateUpdate() {
    _age += platform::Time::deltaTime();
    auto* rect = GetComponent<platform::RectTransform>();
    platform::Camera* cam = platform::Camera::main();
    platform::Canvas* canvas = rect ? rect->canvas() : nullptr;
    if (!rect || !cam || !canvas) return;
    // The point rises in the world and is projected anew each frame, so the label stays over the
    // cut as the camera moves.
    const platform::Vector3 screen =
        cam->WorldToScreenPoint(_world + platform::Vector3(0.f, rise * _age, 0.f));
    // Converts pixels to canvas units: 540 pixels at factor 1.5 become 360.
    const float scale = canvas->scaleFactor() > 0.f ? canvas->scaleFactor() : 1.f;
    // Screen points count from the bottom left corner, so the anchors sit there too.
    rect->anchorMin = rect->anchorMax = platform::Vector2(0.f, 0.f);
    rect->anchoredPosition = platform::Vector2(screen.x / scale, screen.y / scale);
    if (auto* text = GetComponent<platform::Text>()) {
        // A point behind the camera still projects to screen coordinates, hence the depth test. At
        // 0.25 of a one-second fade, 75% of the starting alpha is left.
        text->color.a = screen.z > 0.f && duration > 0.f
                            ? _alpha * platform::Clamp01(1.f - _age / duration)
                            : 0.f;
    }
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<ScoreLabel>("ScoreLabel", [](platform::Fields<ScoreLabel>& f) {
        f.Field("rise", &ScoreLabel::rise);
        f.Field("duration", &ScoreLabel::duration);
    });
}  // namespace

}  // namespace twinblade
