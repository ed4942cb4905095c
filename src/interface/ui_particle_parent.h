// Reward icons: an icon labelled with an amount appears on the interface over a point of the 3D
// world and flies in a straight line to a counter of the interface; when it lands the counter's
// own animation plays and the icon goes. Every icon is created under this spawner and removed by
// the routine that created it. Gold flights pulse the phone on start and on landing.
#pragma once

#include "platform/canvas.h"
#include "platform/math.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace twinblade {

class UiParticleParent : public platform::Component {
  public:
    platform::Ref<platform::GameObject> goldIcon;   // template; a Text among its children
    platform::Ref<platform::GameObject> crownIcon;  // template; a Text among its children
    platform::Ref<platform::RectTransform> goldTarget;
    platform::Ref<platform::RectTransform> crownTarget;  // a landing point no flight uses
    platform::Ref<platform::RectTransform> scoreTarget;
    float diamondFxDuration = 1.f;  // flight time, seconds of game time
    platform::Vector3 _oldScenesPosition{0.f};
    platform::Ref<platform::RectTransform> _canvasRectT;

    static constexpr int StartPulseMs = 50;
    static constexpr int LandingPulseMs = 100;

    // One gold icon labelled `Score` flies from the world point to goldTarget (nothing but the
    // start pulse when the target is hidden).
    void CreateGoldScoreIU(int Score, const platform::Vector3& wordPosition);
    // One crown icon labelled `mult` flies from the world point to scoreTarget.
    void CreateMultipleScoreUI(int mult, const platform::Vector3& wordPosition);
    // Canvas units from the canvas centre of a world point (not clamped to the canvas).
    platform::Vector2 WordPointToScenesPosition(
        const platform::Vector3& objectTransformPosition) const;
    platform::RectTransform* rectTransform() const;

  private:
    void CreatParticleIU(const platform::GameObject* icon, platform::RectTransform* target,
                         int score, const platform::Vector3& wordPosition);
    // An icon under the spawner at the world point's canvas position, flying to `target`.
    platform::GameObject* Launch(const platform::GameObject& icon, platform::RectTransform& target,
                                 int amount, const platform::Vector3& wordPosition);
    platform::Routine GoldFlight(platform::Ref<platform::GameObject> icon,
                                 platform::Ref<platform::RectTransform> target);
    platform::Routine CrownFlight(platform::Ref<platform::GameObject> icon);
};

}  // namespace twinblade
