// Path fallback of road objects.
#include "track/object_in_path.h"

namespace twinblade {

// Falls back to a Path component on the same object when no holder is set; a holder already set is
// kept, so the fallback never overrides it.
void ObjectInPath::Start() {
    if (!pathV) pathV = GetComponent<Path>();
}

namespace {
const bool kRegistered = platform::RegisterComponent<ObjectInPath>(
    "ObjectInPath", [](platform::Fields<ObjectInPath>& f) {
        BindUsePathFields(f);
        f.Field("offseP", &ObjectInPath::offseP);
        f.Field("objects", &ObjectInPath::objects);
        f.Field("positions", &ObjectInPath::positions);
    });
}  // namespace

}  // namespace twinblade
