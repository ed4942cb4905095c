// Base of the scene tools that build something along an authored path holder (the road mesh
// builders): they read the holder's current sampled path and rebuild on request.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"
#include "track/notification.h"
#include "track/path_creator.h"
#include "track/vertex_path.h"

namespace twinblade {

class PathSceneTool : public platform::Component {
  public:
    Notification onDestroyed;  // raised when the tool's object goes away
    platform::Ref<PathCreator> pathCreator;
    bool autoUpdate = true;  // an authoring switch; play never rebuilds on its own

    // The sampled path the tool works on (the holder's current one), or null.
    virtual const VertexPath* path();
    void OnDestroy() override;
    // Rebuilds what the tool makes from the current path.
    virtual void PathUpdated() = 0;
    void TriggerUpdate() { PathUpdated(); }
};

template <class T>
void BindPathSceneToolFields(platform::Fields<T>& f) {
    f.template Field<platform::Ref<PathCreator>>("pathCreator", &T::pathCreator);
    f.template Field<bool>("autoUpdate", &T::autoUpdate);
}

}  // namespace twinblade
