// Where the statistics store runs its routines: the composition root starts them on its own
// component, so they stop when it goes away.
#pragma once

#include "platform/routine.h"

namespace Orn::GameEventProto {

class CoroutineLauncher {
  public:
    virtual ~CoroutineLauncher() = default;
    // Starts `routine` on the main loop; the handle stops it.
    virtual platform::RoutineHandle StartCoroutineTask(platform::Routine routine) = 0;
    virtual void StopCoroutineTask(platform::RoutineHandle handle) = 0;
};

}  // namespace Orn::GameEventProto
