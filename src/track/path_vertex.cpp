// Start-up step of code-built path holders.
#include "track/path_vertex.h"

namespace twinblade {

void PathVertex::Start() {
    if (createOnStart) PathCreated();
}

}  // namespace twinblade
