// Section level: a copy of the authored section under the generator, its road rebuilt now.
#include "track/level_generator_by_section.h"

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "track/road_mesh_creator.h"

namespace twinblade {

// Does not remove an earlier copy; Reload clears first for that reason. When no section is set,
// `_levelObject` and `_path` keep their previous values.
void LevelGeneratorBySection::Init() {
    const platform::GameObject* source = sections.get();
    if (!source) {
        platform::Log::Error("LevelGeneratorBySection on '" + gameObject().name +
                             "': no section to build");
        return;
    }
    // Parenting the copy to the generator is what lets the inherited ClearLevel find and destroy
    // it with the other children.
    platform::GameObject& copy = gameObject().engine().Instantiate(*source, &transform());
    _levelObject = platform::Ref<platform::GameObject>(&copy);
    // Looks only at the copy's root. If no holder is there, mainPath() returns null and
    // levelLenght() gives 0.
    _path = platform::Ref<Path>(copy.GetComponent<Path>());
    if (!_path)
        platform::Log::Error("LevelGeneratorBySection on '" + gameObject().name + "': section '" +
                             copy.name + "' has no path holder on its root");
    // Tried even when the path holder is missing, so one Init can log both errors; the copy stays
    // in the scene either way.
    if (auto* road = copy.GetComponent<RoadMeshCreator>())
        road->TriggerUpdate();
    else
        platform::Log::Error("LevelGeneratorBySection on '" + gameObject().name + "': section '" +
                             copy.name + "' has no road mesh builder on its root");
}

namespace {
const bool kRegistered = platform::RegisterComponent<LevelGeneratorBySection>(
    "LevelGeneratorBySection", [](platform::Fields<LevelGeneratorBySection>& f) {
        BindLevelGeneratorFields(f);
        f.Field("sections", &LevelGeneratorBySection::sections);
        f.Field("_levelObject", &LevelGeneratorBySection::_levelObject);
        f.Field("_path", &LevelGeneratorBySection::_path);
    });
}  // namespace

}  // namespace twinblade
