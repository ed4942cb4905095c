// Authoring action: stores the spline of an authored road as the next stored road.
#pragma once

#include "track/path_creator.h"
#include "util/mono_b_button.h"

namespace twinblade {

class SavePathVertex : public MonoBButton {
  public:
    platform::Ref<PathCreator> pathCreator;  // the holder on this object when unset
    int pathIndex = 0;                       // the index the next save uses

    // Stores the spline under `pathIndex`, then moves on to the next index.
    void ClickButton() override;
};

}  // namespace twinblade
