// Path holders: scene components that own a sampled path, carry the road width and announce
// every (re)build. Users keep the holder, never the sampled path, and ask for `path()` each
// time, so a rebuild is picked up on the next query.
#pragma once

#include <memory>

#include "platform/content.h"
#include "platform/scene.h"
#include "track/notification.h"
#include "track/vertex_path.h"

namespace twinblade {

class Path : public platform::Component {
  public:
    float pathWidht = 4.4f;  // road width
    Notification pathUpdated;

    // The current sampled path, or null while none has been built.
    virtual const VertexPath* path() = 0;
    // Raises `pathUpdated` when someone listens.
    void TriggerPathUpdate();

  protected:
    // A holder's path is placed by the holder: a path that came along with a copy of another
    // holder is re-placed onto this one before use.
    const VertexPath* PlacedHere(std::shared_ptr<const VertexPath>& p);
};

// Binds the holder's own fields for a subclass's content registration.
template <class T>
void BindPathFields(platform::Fields<T>& f) {
    f.template Field<float>("pathWidht", &T::pathWidht);
}

}  // namespace twinblade
