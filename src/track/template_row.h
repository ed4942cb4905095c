// A row of copies of one template under this object, made when the object first wakes: how a
// road section or a scatter group places a set piece kept in a template of its own, such as a
// line of pickups or a breakable wall.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace twinblade {

class TemplateRow : public platform::Component {
  public:
    platform::Ref<platform::GameObject> objectTemplate;
    int count = 1;
    platform::Vector3 spacing{0.f, 0.f, 2.f};  // local offset from one copy to the next

    static constexpr int kMaxCount = 100;

    void Awake() override;

  private:
    bool _made = false;  // a copy of a row that has woken already carries its copies
};

}  // namespace twinblade
