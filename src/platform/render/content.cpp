// How content authors the render model: materials by name or inline, and the components.
#include "platform/render.h"

#include "platform/content.h"
#include "platform/resources.h"

namespace platform {

// A number, or [min, max] for a value drawn between the two.
template <>
struct Codec<ParticleRange> {
    // Accepts two spellings: a plain number such as 3, or a pair such as [1, 2.5]. The result is
    // assigned as the last step of either path, so out is not touched by a value that fails to
    // read.
    static void Read(ParticleRange& out, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) {
            float v = 0.f;
            Codec<float>::Read(v, j, ctx);
            out = ParticleRange(v);
            return;
        }
        std::vector<float> v;
        Codec<std::vector<float>>::Read(v, j, ctx);
        // Equal ends such as [2, 2] pass, while [3, 1] or a list of any other length is rejected.
        // The size test has to come first because the order test indexes both elements, and the
        // assignment below relies on Fail not returning.
        if (v.size() != 2 || v[0] > v[1])
            ctx.Fail("expected a number or [min, max] with min <= max");
        out = ParticleRange(v[0], v[1]);
    }
};

namespace {

// Builds a fresh Material from one JSON object, for material files and inline values alike. Fields
// the object leaves out keep what the Material constructor gave them, and an unknown key is an
// error, so a misspelt field is reported instead of being ignored.
MaterialPtr MaterialFromJson(const Json& j, LoadContext& ctx, const std::string& name) {
    if (!j.is_object()) ctx.Fail("expected a material object, got " + std::string(JsonKindName(j)));
    auto m = std::make_shared<Material>(name);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        // Held for the whole iteration, so an error raised while the value is read is reported
        // against this key.
        auto s = ctx.Push(key);
        if (key == "name") {
            // A name in the JSON replaces the one passed in, which is the file name for loaded
            // assets and empty for inline ones.
            Codec<std::string>::Read(m->name, v, ctx);
        } else if (key == "shader") {
            Codec<std::string>::Read(m->shader, v, ctx);
        } else if (key == "color") {
            Codec<Color>::Read(m->color, v, ctx);
        } else if (key == "mainTexture") {
            Codec<TexturePtr>::Read(m->mainTexture, v, ctx);
        } else if (key == "mainTextureScale") {
            Codec<Vector2>::Read(m->mainTextureScale, v, ctx);
        } else if (key == "mainTextureOffset") {
            Codec<Vector2>::Read(m->mainTextureOffset, v, ctx);
        } else if (key == "textures" || key == "colors" || key == "floats") {
            // These three sections map slot names to values, for example "floats": {"glow": 2}.
            // Slot names are not checked against a list, so a mistyped slot is stored under the
            // mistyped name.
            if (!v.is_object())
                ctx.Fail("expected an object of named values, got " + std::string(JsonKindName(v)));
            for (auto e = v.begin(); e != v.end(); ++e) {
                // A second path level for the slot, so an error names both the section and the
                // entry inside it.
                auto se = ctx.Push(e.key());
                if (key == "textures") {
                    TexturePtr t;
                    Codec<TexturePtr>::Read(t, e.value(), ctx);
                    // Goes through the setter because the main texture's slot name is redirected
                    // to the mainTexture field. If content gives both spellings, the one read
                    // later wins. SetColor does the same for the main colour.
                    m->SetTexture(e.key(), std::move(t));
                } else if (key == "colors") {
                    Color c;
                    Codec<Color>::Read(c, e.value(), ctx);
                    m->SetColor(e.key(), c);
                } else {
                    float f = 0.f;
                    Codec<float>::Read(f, e.value(), ctx);
                    m->SetFloat(e.key(), f);
                }
            }
        } else {
            ctx.Fail("unknown field '" + key + "' of Material");
        }
    }
    return m;
}

// Adds the material fields shared by the renderer components. It is a template because each
// Fields<R> works on the concrete component, while the member itself is declared in Renderer.
template <class R>
void RendererFields(Fields<R>& f) {
    // The cast turns a pointer to a Renderer member into a pointer to a member of R. Both names
    // write the same list, so content may use either.
    f.Field("materials", static_cast<std::vector<MaterialPtr> R::*>(&Renderer::sharedMaterials));
    f.Field("sharedMaterials", static_cast<std::vector<MaterialPtr> R::*>(&Renderer::sharedMaterials));
    f.Custom("material", [](R& r, const Json& j, LoadContext& ctx) {
        MaterialPtr m;
        Codec<MaterialPtr>::Read(m, j, ctx);
        // Replaces the whole list with one entry; it does not merely set the first slot. Combined
        // with "materials" on the same component, whichever is applied last decides the list.
        r.sharedMaterials.assign(1, std::move(m));
    });
}

// The lambda runs during static initialisation, which is how the types get registered without an
// explicit call. The returned true only gives the constant something to hold.
const bool kRegistered = [] {
    Resources::RegisterType<Material>(
        "material", {".json"}, [](const std::filesystem::path& file, const std::string& name) {
            // The display name keeps the folder for error messages, while the material's own
            // default name drops it: "enemies/slime" reports as "enemies/slime.json" and is named
            // "slime".
            const std::string display = name + ".json";
            Json doc = ParseJsonFile(file.string(), display);
            LoadContext ctx(display);
            return MaterialFromJson(doc, ctx, std::filesystem::path(name).filename().string());
        });
    // Handles a material written in place instead of referred to by name. Each such value becomes
    // its own unnamed Material, so two identical inline objects are not shared.
    AssetLoader<Material>::inlineValue = [](const Json& j, LoadContext& ctx) {
        return MaterialFromJson(j, ctx, "");
    };

    RegisterEnum<GradientMode>("GradientMode", {{"Blend", 0}, {"Fixed", 1}});
    RegisterRecord<GradientColorKey>("GradientColorKey", [](Fields<GradientColorKey>& f) {
        f.Field("color", &GradientColorKey::color);
        f.Field("time", &GradientColorKey::time);
    });
    RegisterRecord<GradientAlphaKey>("GradientAlphaKey", [](Fields<GradientAlphaKey>& f) {
        f.Field("alpha", &GradientAlphaKey::alpha);
        f.Field("time", &GradientAlphaKey::time);
    });
    // Keys are stored straight into the lists, without the sorting that SetKeys does. Evaluate
    // searches by time, so content may list them in any order.
    RegisterRecord<Gradient>("Gradient", [](Fields<Gradient>& f) {
        f.Field("colorKeys", &Gradient::colorKeys);
        f.Field("alphaKeys", &Gradient::alphaKeys);
        f.Field("mode", &Gradient::mode);
    });
    RegisterRecord<SkinnedPart>("SkinnedPart", [](Fields<SkinnedPart>& f) {
        f.Field("mesh", &SkinnedPart::mesh);
        // Without a bone the part follows the renderer's own transform.
        f.Field("bone", &SkinnedPart::bone);
        f.Field("position", &SkinnedPart::position);
        f.Field("rotation", &SkinnedPart::rotation);
        f.Field("scale", &SkinnedPart::scale);
        // Picks the submesh of the baked mesh that receives the part, and so the material slot.
        // BakeMesh treats a negative index as 0.
        f.Field("materialIndex", &SkinnedPart::materialIndex);
    });

    RegisterComponent<MeshFilter>("MeshFilter", [](Fields<MeshFilter>& f) {
        // Both names fill sharedMesh directly. Going through mesh() here would give each object a
        // private copy of the asset.
        f.Field("mesh", &MeshFilter::sharedMesh);
        f.Field("sharedMesh", &MeshFilter::sharedMesh);
    });
    RegisterComponent<MeshRenderer>("MeshRenderer",
                                    [](Fields<MeshRenderer>& f) { RendererFields(f); });
    RegisterComponent<SkinnedMeshRenderer>("SkinnedMeshRenderer", [](Fields<SkinnedMeshRenderer>& f) {
        RendererFields(f);
        f.Field("mesh", &SkinnedMeshRenderer::sharedMesh);
        f.Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh);
        f.Field("parts", &SkinnedMeshRenderer::parts);
        f.Field("rootBone", &SkinnedMeshRenderer::rootBone);
    });
    RegisterComponent<TrailRenderer>("TrailRenderer", [](Fields<TrailRenderer>& f) {
        RendererFields(f);
        // How long a point lives, measured against Time::time(); LateUpdate drops points older
        // than this.
        f.Field("time", &TrailRenderer::time);
        f.Field("startWidth", &TrailRenderer::startWidth);
        f.Field("endWidth", &TrailRenderer::endWidth);
        f.Field("minVertexDistance", &TrailRenderer::minVertexDistance);
        f.Field("emitting", &TrailRenderer::emitting);
        // Reserve raises values below 2 to 2, and changing the number later empties the trail.
        f.Field("maxPoints", &TrailRenderer::maxPoints);
        f.Field("colorGradient", &TrailRenderer::colorGradient);
    });
    RegisterEnum<ParticleShape>("ParticleShape",
                                {{"Sphere", 0}, {"Hemisphere", 1}, {"Cone", 2}, {"Circle", 3}});
    RegisterEnum<ParticleBlend>("ParticleBlend", {{"Alpha", 0}, {"Additive", 1}});
    RegisterEnum<ParticleRenderMode>("ParticleRenderMode", {{"Billboard", 0}, {"Stretched", 1}});
    RegisterComponent<ParticleEffect>("ParticleEffect", [](Fields<ParticleEffect>& f) {
        f.Field("playOnAwake", &ParticleEffect::playOnAwake);
        f.Field("looping", &ParticleEffect::looping);
        f.Field("duration", &ParticleEffect::duration);
        f.Field("startDelay", &ParticleEffect::startDelay);
        // Lifetime, speed and size are drawn afresh for each particle in Spawn, so a range gives
        // variety within a single burst.
        f.Field("startLifetime", &ParticleEffect::startLifetime);
        f.Field("startSpeed", &ParticleEffect::startSpeed);
        f.Field("startSize", &ParticleEffect::startSize);
        f.Field("startColor", &ParticleEffect::startColor);
        f.Field("colorOverLifetime", &ParticleEffect::colorOverLifetime);
        // An empty curve leaves the size constant. Otherwise the curve multiplies the drawn size,
        // with negative values taken as 0.
        f.Field("sizeOverLifetime", &ParticleEffect::sizeOverLifetime);
        f.Field("rateOverTime", &ParticleEffect::rateOverTime);
        f.Field("burstCount", &ParticleEffect::burstCount);
        // Limits the particles alive at one time. Spawn cuts a request down to the free room and
        // drops the rest.
        f.Field("maxParticles", &ParticleEffect::maxParticles);
        f.Field("gravityModifier", &ParticleEffect::gravityModifier);
        f.Field("drag", &ParticleEffect::drag);
        f.Field("shape", &ParticleEffect::shape);
        // In degrees, and read by shape: for a cone it is the half-angle around +y, for a circle
        // the largest tilt out of the flat plane. Sphere and Hemisphere ignore it.
        f.Field("shapeAngle", &ParticleEffect::shapeAngle);
        f.Field("shapeRadius", &ParticleEffect::shapeRadius);
        f.Field("worldSpace", &ParticleEffect::worldSpace);
        f.Field("useUnscaledTime", &ParticleEffect::useUnscaledTime);
        // Zero means the seed is derived from the component's slot index. The value is read once,
        // when the generator is first seeded.
        f.Field("randomSeed", &ParticleEffect::randomSeed);
        f.Field("blend", &ParticleEffect::blend);
        f.Field("renderMode", &ParticleEffect::renderMode);
        f.Field("lengthScale", &ParticleEffect::lengthScale);
        f.Field("softness", &ParticleEffect::softness);
    });
    RegisterEnum<LightType>("LightType", {{"Directional", 0}, {"Point", 1}, {"Spot", 2}});
    RegisterComponent<Light>("Light", [](Fields<Light>& f) {
        f.Field("lightType", &Light::type);  // "type" names the component
        f.Field("color", &Light::color);
        f.Field("intensity", &Light::intensity);
        f.Field("range", &Light::range);
        f.Field("spotAngle", &Light::spotAngle);
        f.Field("shadows", &Light::shadows);
    });
    return true;
}();

}  // namespace

}  // namespace platform
