// Base of a behaviour that offers one named action to the author (saving a path, for one).
// The running game never calls it; the authoring tools do.
#pragma once

#include <string>

#include "platform/scene.h"

namespace twinblade {

class MonoBButton : public platform::Component {
  public:
    // The action's label.
    virtual std::string buttonName() const { return "Update Button"; }
    // The action.
    virtual void ClickButton() = 0;
};

// Marks a field that authors may read but not edit. Content simply does not bind such a field
// (an authored value for it is an unknown-field error), so the marker has no effect in play.
struct ReadOnlyAttribute {};

}  // namespace twinblade
