// Cosmetic randomisers: a random material for a group of renderers or for one renderer, a random
// image colour and a random scale. Each acts once; an empty pick list leaves the object as
// authored.
#pragma once

#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace twinblade {

// On the first frame every renderer of the group gets one material picked at random, so the
// whole group shares the pick.
class RandomGroupMaterial : public platform::Component {
  public:
    std::vector<platform::Ref<platform::MeshRenderer>> meshRenderers;
    std::vector<platform::MaterialPtr> materialRandoms;
    platform::MaterialPtr material;  // the pick; set only by this behaviour

    void Start() override;
};

// On the first frame the renderer of its own object gets a material picked at random.
class RandomMaterial : public platform::Component {
  public:
    std::vector<platform::MaterialPtr> materialRandoms;

    void Start() override;
};

// On the first frame the image of its own object takes a colour picked at random.
class RandomImageColor : public platform::Component {
  public:
    std::vector<platform::Color> colorsRandoms;

    void Start() override;
};

// When its object is created, each axis of the local scale becomes minScale + r x maxScale with
// r uniform in [0, 1], drawn per axis (maxScale is the range added to the minimum).
class RandomScale : public platform::Component {
  public:
    platform::Vector3 minScale{1.f};
    platform::Vector3 maxScale{0.f};

    void Awake() override;
};

}  // namespace twinblade
