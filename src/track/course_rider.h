// Rides a course from its first leg to its last: once the course is built it puts its follower
// on the first leg, and each time the follower runs off the end of a leg it tells the course
// and carries on along the next one. Leaving the last leg ends the ride (and wins the level).
// With a game controller in the scene, the course's level starts once the course is built.
#pragma once

#include "track/path_follower.h"
#include "track/paths_vertex_manager.h"

namespace twinblade {

class CourseRider : public platform::Component {
  public:
    platform::Ref<PathsVertexManager> course;
    platform::Ref<PathFollower> follower;  // the one on this object when unset
    float speed = 12.f;                    // distance units per second

    void Awake() override;
    void OnDestroy() override;
    // After the follower has moved this frame: hands over to the next leg past the end.
    void LateUpdate() override;

    bool finished() const { return _finished; }

  private:
    void OnCourseBuilt();
    bool _riding = false;
    bool _finished = false;
};

}  // namespace twinblade
