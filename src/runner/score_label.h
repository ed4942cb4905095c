// The floating "+N" over a cut: created at the cut's world point, it moves itself onto the
// interface canvas and follows that point on screen as it rises and fades.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class ScoreLabel : public platform::Component {
  public:
    float rise = 1.6f;     // world units per second upward
    float duration = 1.f;  // seconds to fade out

    void Start() override;
    void LateUpdate() override;

  private:
    platform::Vector3 _world{0.f};
    float _age = 0.f;
    float _alpha = 1.f;
};

// A copy of the label template at world point `at` reading "+score" in `color`; it goes after a
// second.
void ShowScoreLabel(const platform::GameObject& labelTemplate, const platform::Vector3& at,
                    int score, const platform::Color& color);

}  // namespace twinblade
