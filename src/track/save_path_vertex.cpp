// Authoring action that stores an authored spline.
#include "track/save_path_vertex.h"

#include "platform/content.h"
#include "platform/log.h"
#include "track/handle_scriptable_file.h"

namespace twinblade {

// Hands the spline of the path holder to the asset store under the current index. The holder is
// looked up on this object when unset and kept for later clicks; without one the click logs an
// error and stores nothing.
void SavePathVertex::ClickButton() {
    if (!pathCreator) pathCreator = GetComponent<PathCreator>();
    PathCreator* holder = pathCreator.get();
    if (!holder) {
        platform::Log::Error("SavePathVertex on '" + gameObject().name + "': no PathCreator");
        return;
    }
    if (HandleScriptableFile::CreateMyAsset(pathIndex, holder->bezierPath()))
        platform::Log::Info("Saved " + HandleScriptableFile::ResourceName(pathIndex));
    // The early return above skips this, so a missing holder uses up no index.
    ++pathIndex;
}

namespace {
const bool kRegistered = platform::RegisterComponent<SavePathVertex>(
    "SavePathVertex", [](platform::Fields<SavePathVertex>& f) {
        f.Field("pathCreator", &SavePathVertex::pathCreator);
        f.Field("pathIndex", &SavePathVertex::pathIndex);
    });
}  // namespace

}  // namespace twinblade
