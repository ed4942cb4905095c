// The shared light setup: its asset type, its record fields and the component that puts it in
// force.
#include <filesystem>

#include "platform/content.h"
#include "platform/render.h"
#include "platform/resources.h"

namespace platform {

// Turns a JSON light setup into scene state. Static initialisation registers the field names and
// the loader; a load parses the file, fills a LightSettings and then checks its ranges. Awake
// finds or adds the object's Light and passes it, with the engine's RenderSettings, to Apply.
// Values are copied, so a later edit to the settings shows only after another Apply; fog and sky
// colours are left as they were.
void SceneLighting::Apply(const LightSettings& s, Light& sun, RenderSettings& rs) {
    sun.transform().SetRotation(Euler(s.sunRotation));
    sun.type = LightType::Directional;
    sun.color = s.sunColor;
    sun.intensity = s.sunIntensity;
    // Blob leaves this flag false, as Off does; the renderer can still tell them apart by
    // rs.shadows.
    sun.shadows = s.shadows == ShadowMode::Map;
    rs.ambientLight = s.ambientSky;
    rs.ambientGroundLight = s.ambientGround;
    rs.exposure = s.exposure;
    rs.shadows = s.shadows;
    rs.shadowDistance = s.shadowDistance;
    rs.shadowMapSize = s.shadowMapSize;
}

void SceneLighting::Awake() {
    // Without settings no Light is added and the RenderSettings keep their values.
    if (!settings) return;
    Light* sun = GetComponent<Light>();
    if (!sun) sun = &gameObject().AddComponent<Light>();
    Apply(*settings, *sun, gameObject().engine().Service<RenderSettings>());
}

namespace {

// Runs on the filled struct. Zero passes for intensity (a dark sun) but not for exposure or shadow
// distance; map sizes 256 and 4096 pass, 255 fails.
void CheckSettings(const LightSettings& s, LoadContext& ctx) {
    if (s.sunIntensity < 0.f) {
        auto p = ctx.Push("sunIntensity");
        ctx.Fail("expected a number of at least 0");
    }
    if (s.exposure <= 0.f) {
        auto p = ctx.Push("exposure");
        ctx.Fail("expected a number above 0");
    }
    if (s.shadowDistance <= 0.f) {
        auto p = ctx.Push("shadowDistance");
        ctx.Fail("expected a number above 0");
    }
    if (s.shadowMapSize < 256 || s.shadowMapSize > 4096) {
        auto p = ctx.Push("shadowMapSize");
        ctx.Fail("expected a size from 256 to 4096");
    }
}

// The bool exists so that its initialiser runs these registrations once at start-up.
const bool kRegistered = [] {
    // These numbers must match the ShadowMode enumerators.
    RegisterEnum<ShadowMode>("ShadowMode", {{"Off", 0}, {"Blob", 1}, {"Map", 2}});
    RegisterRecord<LightSettings>("LightSettings", [](Fields<LightSettings>& f) {
        f.Field("sunRotation", &LightSettings::sunRotation);
        f.Field("sunColor", &LightSettings::sunColor);
        f.Field("sunIntensity", &LightSettings::sunIntensity);
        f.Field("ambientSky", &LightSettings::ambientSky);
        f.Field("ambientGround", &LightSettings::ambientGround);
        f.Field("exposure", &LightSettings::exposure);
        f.Field("shadows", &LightSettings::shadows);
        f.Field("shadowDistance", &LightSettings::shadowDistance);
        f.Field("shadowMapSize", &LightSettings::shadowMapSize);
    });
    Resources::RegisterType<LightSettings>(
        "lighting", {".json"}, [](const std::filesystem::path& file, const std::string& name) {
            const std::string display = name + ".json";
            Json doc = ParseJsonFile(file.string(), display);
            LoadContext ctx(display);
            auto s = std::make_shared<LightSettings>();
            Codec<LightSettings>::Read(*s, doc, ctx);
            CheckSettings(*s, ctx);
            return s;
        });
    RegisterComponent<SceneLighting>("SceneLighting", [](Fields<SceneLighting>& f) {
        f.Field("settings", &SceneLighting::settings);
    });
    return true;
}();

}  // namespace

}  // namespace platform
