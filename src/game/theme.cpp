// Content bindings of a theme; sizes and distances must be finite and within the limits, and
// a scenery kind must list at least one colour.
#include "game/theme.h"

#include <filesystem>

#include "platform/content.h"
#include "platform/resources.h"

namespace twinblade {

// Picks a level's theme and registers the readers that turn theme JSON into Theme objects.
// Registration happens as a side effect of initialising a file-level constant, so nothing here
// calls it by name. The theme loader parses a file, fills a new Theme through the records
// registered before it, then names it after the file. In the lookup, levels below 1 count as level
// 1 and the group wraps round: with two themes, levels 1 to 6 use index 0, 7 to 12 index 1, and 13
// index 0 again. The empty check must come first, as it keeps the modulo from dividing by zero.
ThemePtr ThemeForLevel(const std::vector<std::shared_ptr<Theme>>& groupThemes, int level) {
    if (groupThemes.empty()) return nullptr;
    const int group = (level < 1 ? 0 : level - 1) / 6;
    return groupThemes[static_cast<size_t>(group) % groupThemes.size()];
}

namespace {

using platform::Codec;
using platform::Fields;
using platform::Json;
using platform::LoadContext;

// The member is a template argument, so one helper serves the float fields of SceneryItem. The
// bounds are captured by value because the reader may run after this call returns. `what` is
// copied as a pointer only, so it must point to lasting text such as a literal.
template <float SceneryItem::*Member>
void Within(Fields<SceneryItem>& f, const char* name, float min, float max, const char* what) {
    f.Custom(name, [min, max, what](SceneryItem& s, const Json& j, LoadContext& ctx) {
        s.*Member = platform::ReadNumberWithin(j, ctx, min, max, what);
    });
}

const bool kRegistered = [] {
    // These numbers must match the values of SceneryKind; a new kind needs an entry in both
    // places.
    platform::RegisterEnum<SceneryKind>("SceneryKind", {{"Tree", 0},
                                                        {"Pine", 1},
                                                        {"Building", 2},
                                                        {"Hill", 3},
                                                        {"Rock", 4},
                                                        {"Cactus", 5},
                                                        {"Mountain", 6}});
    platform::RegisterRecord<SceneryItem>("SceneryItem", [](Fields<SceneryItem>& f) {
        f.Field("kind", &SceneryItem::kind);
        Within<&SceneryItem::density>(f, "density", 0.f, kMaxSceneryDensity, "a density");
        Within<&SceneryItem::near>(f, "near", 0.f, kMaxSceneryDistance, "a distance");
        Within<&SceneryItem::far>(f, "far", 0.f, kMaxSceneryDistance, "a distance");
        // The lower bound is 0.01 and not 0, so a scale of zero is not accepted.
        Within<&SceneryItem::minScale>(f, "minScale", 0.01f, kMaxSceneryScale, "a scale");
        Within<&SceneryItem::maxScale>(f, "maxScale", 0.01f, kMaxSceneryScale, "a scale");
        f.Custom("colors", [](SceneryItem& s, const Json& j, LoadContext& ctx) {
            Codec<std::vector<platform::Color>>::Read(s.colors, j, ctx);
            // The list is checked after it has been read, because an empty array is a valid vector
            // to the codec.
            if (s.colors.empty()) ctx.Fail("a scenery kind needs at least one colour");
        });
        f.Field("trunk", &SceneryItem::trunk);
        f.Field("accent", &SceneryItem::accent);
    });
    platform::RegisterRecord<OpponentColors>("OpponentColors", [](Fields<OpponentColors>& f) {
        f.Field("body", &OpponentColors::body);
        f.Field("legs", &OpponentColors::legs);
        f.Field("band", &OpponentColors::band);
    });
    platform::RegisterRecord<Theme>("Theme", [](Fields<Theme>& f) {
        f.Field("road", &Theme::road);
        f.Field("underside", &Theme::underside);
        f.Field("curb", &Theme::curb);
        f.Field("verge", &Theme::verge);
        f.Field("ground", &Theme::ground);
        f.Field("skyTop", &Theme::skyTop);
        f.Field("skyHorizon", &Theme::skyHorizon);
        f.Field("fogColor", &Theme::fogColor);
        f.Custom("fogStart", [](Theme& t, const Json& j, LoadContext& ctx) {
            t.fogStart = platform::ReadNumberWithin(j, ctx, 0.f, 10000.f, "a fog distance");
        });
        f.Custom("fogEnd", [](Theme& t, const Json& j, LoadContext& ctx) {
            t.fogEnd = platform::ReadNumberWithin(j, ctx, 1.f, 10000.f, "a fog distance");
        });
        f.Field("scenery", &Theme::scenery);
        f.Field("opponents", &Theme::opponents);
    });
    platform::Resources::RegisterType<Theme>(
        "theme", {".json"}, [](const std::filesystem::path& file, const std::string& name) {
            auto theme = std::make_shared<Theme>();
            platform::ReadRecord(*theme, platform::ParseJsonFile(file.string(), name + ".json"),
                                 name + ".json");
            // The name comes from the asset path, not from the JSON, and loses its folders:
            // "themes/meadow" becomes "meadow".
            theme->name = std::filesystem::path(name).filename().string();
            return theme;
        });
    return true;
}();

}  // namespace
}  // namespace twinblade
