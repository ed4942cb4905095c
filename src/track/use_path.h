// Base of every component that works along a path holder (followers, scatterers, placement
// helpers): it only holds the holder.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"
#include "track/path.h"

namespace twinblade {

class UsePath : public platform::Component {
  public:
    platform::Ref<Path> pathV;
};

template <class T>
void BindUsePathFields(platform::Fields<T>& f) {
    f.template Field<platform::Ref<Path>>("pathV", &T::pathV);
}

}  // namespace twinblade
