// Reward icons: placement from the world, the straight flight, landing and removal routines.
#include "interface/ui_particle_parent.h"

#include <string>

#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/content.h"
#include "platform/haptics.h"
#include "platform/loop.h"
#include "util/move_to_position.h"

namespace twinblade {

using platform::GameObject;
using platform::RectTransform;
using platform::Vector2;
using platform::Vector3;

namespace {
// Spawns labelled icons over world points and sends them to interface targets. Launch does the
// shared work: it copies the template, places it on the canvas and hands the movement to a
// MoveToPosition component. The routines do not move anything; they wait out the flight and
// destroy the icon. Gold flights also pulse the device, need an active target and play its clip on
// landing, while crown flights do none of this.
void Pulse(int ms) {
    if (platform::Haptics* h = platform::CurrentHaptics()) h->Pulse(ms);
}
}  // namespace

RectTransform* UiParticleParent::rectTransform() const {
    return GetComponent<RectTransform>();
}

Vector2 UiParticleParent::WordPointToScenesPosition(const Vector3& p) const {
    RectTransform* canvas = _canvasRectT.get();
    const platform::Camera* camera = platform::Camera::main();
    // Without a canvas or camera the result is the canvas centre, so an icon would start there.
    if (!canvas || !camera) return {0.f, 0.f};
    const platform::Rect r = canvas->rect();
    const Vector3 v = camera->WorldToViewportPoint(p);
    // Viewport coordinates run from 0 to 1 across the view; subtracting half the size moves the
    // origin to the centre. On an 800 by 600 canvas, (0.75, 0.5) becomes (200, 0).
    return {v.x * r.width - r.width * 0.5f, v.y * r.height - r.height * 0.5f};
}

void UiParticleParent::CreateGoldScoreIU(int Score, const Vector3& wordPosition) {
    CreatParticleIU(goldIcon.get(), goldTarget.get(), Score, wordPosition);
}

GameObject* UiParticleParent::Launch(const GameObject& icon, RectTransform& target, int amount,
                                     const Vector3& wordPosition) {
    GameObject& copy = platform::Instantiate(icon, &transform());
    if (auto* label = copy.GetComponentInChildren<platform::Text>(true))
        label->text = std::to_string(amount);
    const Vector2 c = WordPointToScenesPosition(wordPosition);
    // World positions of interface elements are canvas units; ask the layout rather than the
    // Transforms, which follow it only once the canvas has synced this frame.
    Vector3 start = copy.transform().position();
    if (auto* rt = copy.GetComponent<RectTransform>()) {
        rt->anchoredPosition = c;
        start = Vector3(rt->canvasPosition(), start.z);
    }
    const Vector3 end(target.canvasPosition(), target.transform().position().z);
    // A straight flight at constant speed onto where the target is now.
    auto& move = copy.AddComponent<MoveToPosition>();
    move.starPosition = start;
    move.endPosition = end;
    // GoldFlight waits on this same field, so the clip and landing pulse match the arrival only
    // while both use the same duration.
    move.duration = diamondFxDuration;
    return &copy;
}

void UiParticleParent::CreatParticleIU(const GameObject* icon, RectTransform* target, int score,
                                       const Vector3& wordPosition) {
    // Pulses before the checks, so a hidden target or missing icon still gives the start pulse but
    // no flight.
    Pulse(StartPulseMs);
    if (!target || !target->gameObject().activeInHierarchy() || !icon) return;
    GameObject* copy = Launch(*icon, *target, score, wordPosition);
    const Vector2 c = WordPointToScenesPosition(wordPosition);
    // Records where the latest gold icon started; Launch works out the same point but returns only
    // the icon.
    _oldScenesPosition = {c.x, c.y, 0.f};
    StartRoutine(GoldFlight(copy, target));
}

// The references are taken by value so that they live in the coroutine's own state across the
// waits. The target is looked up again after the flight, since it may have been destroyed by then.
platform::Routine UiParticleParent::GoldFlight(platform::Ref<GameObject> icon,
                                               platform::Ref<RectTransform> target) {
    co_await platform::wait::Seconds(diamondFxDuration);
    if (RectTransform* t = target.get())
        if (auto* clip = t->GetComponent<platform::ClipPlayer>()) clip->Play();
    co_await platform::wait::EndOfFrame();
    Pulse(LandingPulseMs);
    platform::Destroy(icon.get());
    co_await platform::wait::NextFrame();
}

void UiParticleParent::CreateMultipleScoreUI(int mult, const Vector3& wordPosition) {
    const GameObject* icon = crownIcon.get();
    RectTransform* target = scoreTarget.get();
    // Only missing references stop a crown; a hidden target does not, unlike for gold.
    if (!icon || !target) return;
    StartRoutine(CrownFlight(Launch(*icon, *target, mult, wordPosition)));
}

platform::Routine UiParticleParent::CrownFlight(platform::Ref<GameObject> icon) {
    // Keeps the icon for 0.3 seconds beyond the flight time, so at the default duration of 1 it is
    // removed after about 1.3 seconds.
    co_await platform::wait::Seconds(diamondFxDuration + 0.3f);
    co_await platform::wait::EndOfFrame();
    platform::Destroy(icon.get());
    co_await platform::wait::NextFrame();
}

namespace {
const bool kRegistered = platform::RegisterComponent<UiParticleParent>(
    "UiParticleParent", [](platform::Fields<UiParticleParent>& f) {
        f.Field("goldIcon", &UiParticleParent::goldIcon);
        f.Field("crownIcon", &UiParticleParent::crownIcon);
        f.Field("goldTarget", &UiParticleParent::goldTarget);
        f.Field("crownTarget", &UiParticleParent::crownTarget);
        f.Field("scoreTarget", &UiParticleParent::scoreTarget);
        f.Field("diamondFxDuration", &UiParticleParent::diamondFxDuration);
        f.Field("_canvasRectT", &UiParticleParent::_canvasRectT);
    });
}  // namespace

}  // namespace twinblade
