// Content bindings of the level catalogue's records; a random-pool entry's densities and
// speeds must be finite numbers and the densities not negative.
#include "game/level_data.h"

#include <cmath>

#include "platform/content.h"
#include "track/random_object_in_path.h"

namespace twinblade {
namespace {

using platform::Codec;
using platform::Fields;
using platform::Json;
using platform::LoadContext;

using Scatter = RandomObjectInPath;

// A density is a count of objects per 100 units, a speed in units per second: neither can be
// negative, and both have the scatterer's upper limits.
void ReadDensity(float& out, const Json& j, LoadContext& ctx) {
    out = Scatter::ReadDensity(j, ctx);
}
void ReadSpeed(float& out, const Json& j, LoadContext& ctx) {
    out = Scatter::ReadSpeed(j, ctx);
}

const bool kRegistered = [] {
    // Custom bindings are for numbers with limits, Field for values taken as their type gives
    // them. A new density or speed bound with Field would skip the checks below.
    platform::RegisterRecord<RandomPoolSetting>(
        "RandomPoolSetting", [](Fields<RandomPoolSetting>& f) {
            // The quoted names are the keys of the content, spelling included: a member can be
            // renamed freely, but changing its string cuts it off from existing level data.
            f.Custom("pathLenght", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                s.pathLenght =
                    platform::ReadNumberWithin(j, ctx, 0.f, kMaxRoadLength, "a road length");
            });
            f.Field("noiseSetting", &RandomPoolSetting::noiseSetting);
            f.Custom("densiteEnemy", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadDensity(s.densiteEnemy, j, ctx);
            });
            f.Custom("densiteObstacle", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadDensity(s.densiteObstacle, j, ctx);
            });
            f.Custom("densiteVehicle", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadDensity(s.densiteVehicle, j, ctx);
            });
            f.Custom("densiteStar", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadDensity(s.densiteStar, j, ctx);
            });
            f.Custom("densiteWall", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadDensity(s.densiteWall, j, ctx);
            });
            // The limits hold for each speed alone; the order of the two ends is not compared
            // here.
            f.Custom("speedVehicleMin", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadSpeed(s.speedVehicleMin, j, ctx);
            });
            f.Custom("speedVehicleMax", [](RandomPoolSetting& s, const Json& j, LoadContext& ctx) {
                ReadSpeed(s.speedVehicleMax, j, ctx);
            });
        });
    platform::RegisterRecord<LevelSetting>("LevelSetting", [](Fields<LevelSetting>& f) {
        f.Field("randomIgnor", &LevelSetting::randomIgnor);
        f.Field("randomPool", &LevelSetting::randomPool);
        f.Field("sections", &LevelSetting::sections);
    });
    platform::RegisterRecord<Levels>("Levels", [](Fields<Levels>& f) {
        f.Field("test", &Levels::test);
        // The value is stored first and tested after, so a bad -1 is already in elementToTest when
        // Fail is called; 0 is the lowest index accepted. The upper end is not tested here, as the
        // list of levels is a separate field with its own binding.
        f.Custom("elementToTest", [](Levels& l, const Json& j, LoadContext& ctx) {
            Codec<int>::Read(l.elementToTest, j, ctx);
            if (l.elementToTest < 0) ctx.Fail("a catalogue index cannot be negative");
        });
        f.Field("levels", &Levels::levels);
        f.Field("groupThemes", &Levels::groupThemes);
    });
    // The lambda runs once during static initialisation, and its result is there to give
    // kRegistered an initialiser, so the records are bound without an explicit call.
    return true;
}();

}  // namespace
}  // namespace twinblade
