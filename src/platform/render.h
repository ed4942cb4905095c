// The render model, GL-free: materials, mesh slots and renderers, skinned renderers made of rig
// parts, trails with colour gradients, particle effects and lights. The GL backend draws what it
// finds here; headless runs keep the same data and lose only the pixels.
//
// Content (registered by render/content.cpp and primitives.cpp): a mesh by name from assets/meshes (data
// as {"vertices", "normals", "uv", "triangles" or "subMeshes"}, or a primitive), a
// primitive by name ("box", "sphere"...) or inline ({"primitive": "box", "size": [1, 2, 1]}); a
// material by name from assets/materials/NAME.json or inline:
//   {"color": "#FF7300", "mainTexture": "textures/road", "mainTextureScale": [1, 8],
//    "textures": {"_EmissionMap": "textures/glow"}, "colors": {"_EmissionColor": [1, 0.5, 0]},
//    "floats": {"_Glossiness": 0.2}, "shader": "Standard"}
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/animation_curve.h"
#include "platform/image.h"
#include "platform/loop.h"
#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/random.h"
#include "platform/scene.h"

namespace platform {

using TexturePtr = std::shared_ptr<Texture2D>;

// Surface look: a colour, a main texture with its scale and offset, and named extra textures,
// colours and numbers ("_EmissionMap", "_EmissionColor"...). Copying a material copies all of
// it; the images themselves are shared.
class Material {
public:
    static constexpr const char* MainTex = "_MainTex";
    static constexpr const char* ColorName = "_Color";

    std::string name;
    std::string shader = "Standard";
    Color color = Color::White();
    TexturePtr mainTexture;
    Vector2 mainTextureScale{1.f, 1.f};
    Vector2 mainTextureOffset{0.f, 0.f};

    Material() = default;
    explicit Material(std::string materialName) : name(std::move(materialName)) {}
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;

    // "_MainTex" is the main texture; any other name is a named slot. Setting null clears it.
    void SetTexture(std::string_view slot, TexturePtr texture);
    TexturePtr GetTexture(std::string_view slot) const;
    bool HasTexture(std::string_view slot) const { return GetTexture(slot) != nullptr; }
    // "_Color" is `color`. An unset colour reads black, an unset number 0.
    void SetColor(std::string_view slot, const Color& value);
    Color GetColor(std::string_view slot) const;
    void SetFloat(std::string_view slot, float value);
    float GetFloat(std::string_view slot) const;
    // Named textures other than the main one, in the order they were first set.
    const std::vector<std::pair<std::string, TexturePtr>>& namedTextures() const { return _textures; }
    const std::vector<std::pair<std::string, Color>>& namedColors() const { return _colors; }
    const std::vector<std::pair<std::string, float>>& namedFloats() const { return _floats; }

private:
    std::vector<std::pair<std::string, TexturePtr>> _textures;
    std::vector<std::pair<std::string, Color>> _colors;
    std::vector<std::pair<std::string, float>> _floats;
};

using MaterialPtr = std::shared_ptr<Material>;

// Base of everything drawn with materials: one material per sub-mesh. `sharedMaterials` are the
// assets (shared with every renderer that uses them); materials() gives this renderer its own
// copies, made on first access and kept until the shared list is replaced.
class Renderer : public Component {
public:
    std::vector<MaterialPtr> sharedMaterials;

    Renderer() = default;
    // A copied renderer shares the original's materials; its own copies start afresh.
    Renderer(const Renderer& o) : Component(o), sharedMaterials(o.sharedMaterials) {}

    MaterialPtr sharedMaterial() const;
    void SetSharedMaterial(MaterialPtr material);  // slot 0 (the only slot when there was none)
    // This renderer's own copies of its materials (each shared one copied once, as "NAME
    // (Instance)"); editing them changes only this renderer.
    const std::vector<MaterialPtr>& materials();
    MaterialPtr material();  // own copy of slot 0; null without materials
    void SetMaterial(MaterialPtr material) { SetSharedMaterial(std::move(material)); }
    // World-space box around what is drawn (empty box at the object without geometry).
    virtual Bounds bounds() const;

private:
    std::vector<MaterialPtr> _instances;
};

// The mesh slot of an object. `sharedMesh` may be shared by many objects; mesh() gives this
// object its own copy on first access.
class MeshFilter : public Component {
public:
    MeshPtr sharedMesh;

    MeshFilter() = default;
    MeshFilter(const MeshFilter& o) : Component(o), sharedMesh(o.sharedMesh) {}

    MeshPtr mesh();
    void SetMesh(MeshPtr m) { sharedMesh = std::move(m); }

private:
    MeshPtr _instance;
};

// Draws the object's MeshFilter mesh, sub-mesh i with material i.
class MeshRenderer : public Renderer {
public:
    Bounds bounds() const override;
};

// One rigid part of a skinned rig: a mesh carried by a bone, placed by an offset from the bone,
// drawn with the renderer's material `materialIndex`.
struct SkinnedPart {
    MeshPtr mesh;
    Ref<Transform> bone;  // null: the renderer's own object
    Vector3 position{0.f};
    Quaternion rotation = kIdentity;
    Vector3 scale{1.f};
    int materialIndex = 0;
};

// A character's body: our rigs are box limbs on bones, so the skin is the parts in their bones'
// current pose (plus an optional static mesh in the renderer's own space).
class SkinnedMeshRenderer : public Renderer {
public:
    MeshPtr sharedMesh;
    std::vector<SkinnedPart> parts;
    Ref<Transform> rootBone;

    // The current pose as one mesh in this renderer's local space: sub-mesh i of `sharedMesh`
    // and every part with materialIndex i land in sub-mesh i. Reuses `out`'s storage.
    void BakeMesh(Mesh& out) const;
    Bounds bounds() const override;
};

struct GradientColorKey {
    Color color = Color::White();
    float time = 0.f;
};
struct GradientAlphaKey {
    float alpha = 1.f;
    float time = 0.f;
};
enum class GradientMode { Blend = 0, Fixed = 1 };

// Colour over 0..1 from colour keys and alpha keys, evaluated separately. Blend interpolates
// between keys; Fixed holds the colour of the next key at or after the time. Before the first
// key (after the last) the first (last) key's value holds; no keys: white, opaque.
class Gradient {
public:
    std::vector<GradientColorKey> colorKeys{{Color::White(), 0.f}, {Color::White(), 1.f}};
    std::vector<GradientAlphaKey> alphaKeys{{1.f, 0.f}, {1.f, 1.f}};
    GradientMode mode = GradientMode::Blend;

    void SetKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas);
    Color Evaluate(float time) const;
    friend bool operator==(const Gradient& a, const Gradient& b);
};
bool operator==(const GradientColorKey& a, const GradientColorKey& b);
bool operator==(const GradientAlphaKey& a, const GradientAlphaKey& b);

// A ribbon behind a moving object: the positions it passed in the last `time` seconds (scaled
// game time), at least `minVertexDistance` apart, coloured from head (0) to tail (1) by
// `colorGradient`. The points live in a ring reserved once. What is drawn is a smooth curve
// through them, turned towards the eye, narrowing as `WidthAt` says (BuildRibbon).
class TrailRenderer : public Renderer {
public:
    float time = 5.f;
    float startWidth = 1.f;
    float endWidth = 1.f;
    float minVertexDistance = 0.1f;
    bool emitting = true;
    int maxPoints = 256;
    Gradient colorGradient;

    struct Point {
        Vector3 position;
        float birth;
    };

    void Awake() override;
    void LateUpdate() override;
    void Clear();
    // Points from the oldest (tail) to the newest (head).
    int positionCount() const { return _count; }
    Vector3 GetPosition(int index) const;
    float GetAge(int index) const;
    void AddPosition(const Vector3& p);
    // Width and colour at `t` along the trail (0 at the head, 1 at the tail).
    float WidthAt(float t) const { return startWidth + (endWidth - startWidth) * Clamp01(t); }
    Bounds bounds() const override;

    // One cross-section of the drawn ribbon: a point of the centre curve, the unit direction its
    // width lies along (across the curve and the line of sight), half its width, its gradient
    // colour and its place along the trail by length (0 at the head, 1 at the tail).
    struct Section {
        Vector3 centre;
        Vector3 side;
        float halfWidth;
        Color color;
        float t;
    };
    // The ribbon as seen from `eye`, tail first: the recorded points, and the object itself while
    // it emits, joined by a centripetal Catmull-Rom curve cut finer where it turns. The buffers
    // are kept from frame to frame; fewer than two sections: nothing to draw.
    const std::vector<Section>& BuildRibbon(const Vector3& eye);

private:
    void Reserve();
    std::vector<Point> _ring;
    std::vector<Vector3> _points;     // what the curve passes through (scratch)
    std::vector<Section> _sections;   // the last ribbon built
    int _head = 0;  // index of the oldest point
    int _count = 0;
};

// Where particles start and which way they go, in the object's space: Sphere, Hemisphere (the
// upper half), Cone (around the up axis within `shapeAngle`), Circle (outwards in the object's
// XZ plane, tipped out of it by up to `shapeAngle`: a ring of sparks in a cutting plane).
enum class ParticleShape { Sphere = 0, Hemisphere = 1, Cone = 2, Circle = 3 };
// Alpha blends over what is behind; Additive adds light (sparks, flames, glows).
enum class ParticleBlend { Alpha = 0, Additive = 1 };
// Billboard: a square facing the camera; Stretched: drawn along the particle's motion, longer
// the faster it moves (sparks, streaks).
enum class ParticleRenderMode { Billboard = 0, Stretched = 1 };

// A start value: a constant, or a value drawn between two constants for each particle. Content
// writes a number or [min, max].
struct ParticleRange {
    float min = 0.f;
    float max = 0.f;
    ParticleRange() = default;
    ParticleRange(float value) : min(value), max(value) {}  // NOLINT: a constant reads as a number
    ParticleRange(float lo, float hi) : min(lo), max(hi) {}
};

struct Particle {
    Vector3 position{0.f};
    Vector3 velocity{0.f};
    Color color = Color::White();  // start colour (ColorOf gives the current one)
    float size = 1.f;              // start size (SizeOf gives the current one)
    float age = 0.f;
    float lifetime = 1.f;
};

// A simple CPU particle effect: bursts and a steady rate for `duration` seconds (looping or
// not), particles moving with gravity and drag. Their colour (start colour times
// `colorOverLifetime`) and size (start size times `sizeOverLifetime`) are worked out when they
// are drawn, so a headless run pays only for the motion. Play and Stop reach the effects of
// child objects too unless told otherwise. The particle pool is reserved on Awake.
class ParticleEffect : public Component {
public:
    bool playOnAwake = true;
    bool looping = false;
    float duration = 1.f;
    float startDelay = 0.f;
    ParticleRange startLifetime = 1.f;
    ParticleRange startSpeed = 5.f;
    ParticleRange startSize = 0.2f;
    Color startColor = Color::White();
    Gradient colorOverLifetime;
    // Multiplies the start size over the particle's life (0..1); no keys: constant.
    AnimationCurve sizeOverLifetime;
    float rateOverTime = 10.f;  // particles per second while emitting
    int burstCount = 0;         // particles emitted at once when a cycle starts
    int maxParticles = 100;
    float gravityModifier = 0.f;
    float drag = 0.f;  // share of the speed lost per second (sparks that burst and slow down)
    ParticleShape shape = ParticleShape::Cone;
    float shapeAngle = 25.f;   // cone half-angle (or the circle's tilt) in degrees
    float shapeRadius = 0.1f;  // particles start this far from the centre at most
    bool worldSpace = true;    // false: particles ride the object (its position and rotation)
    bool useUnscaledTime = false;
    int randomSeed = 0;        // 0: a seed from the object
    ParticleBlend blend = ParticleBlend::Alpha;
    ParticleRenderMode renderMode = ParticleRenderMode::Billboard;
    float lengthScale = 0.05f;  // Stretched: extra length per unit of speed
    float softness = 0.25f;     // 0: a crisp disc; 1: a glow fading from its centre

    void Awake() override;
    void OnEnable() override;
    void Update() override;

    void Play(bool withChildren = true);
    // Ends emission; live particles finish their lives (or vanish with `clear`).
    void Stop(bool withChildren = true, bool clear = false);
    void Clear(bool withChildren = true);
    void Pause(bool withChildren = true);
    void Emit(int count);
    // Advances the simulation by `dt` seconds (Update does it with the frame time).
    void Simulate(float dt);

    bool isPlaying() const { return _playing; }
    bool isPaused() const { return _paused; }
    bool isEmitting() const { return _playing && !_stopping; }
    // Not playing and no particle alive.
    bool isStopped() const { return !_playing && _particles.empty(); }
    int particleCount() const { return static_cast<int>(_particles.size()); }
    const std::vector<Particle>& particles() const { return _particles; }
    float playbackTime() const { return _time; }
    // A live particle's colour and size at its age.
    Color ColorOf(const Particle& p) const;
    float SizeOf(const Particle& p) const;
    // Where a particle is in world space (local-space particles ride the object).
    Vector3 WorldPosition(const Particle& p) const;

private:
    template <class Fn>
    void ForEach(bool withChildren, Fn&& fn);
    void Reserve();
    void Spawn(int count);
    float Draw(const ParticleRange& r) { return r.min + (r.max - r.min) * _rng.Value(); }
    std::vector<Particle> _particles;
    Rng _rng;
    bool _seeded = false;
    bool _playing = false;
    bool _stopping = false;
    bool _paused = false;
    float _time = 0.f;     // time since Play, delay included
    float _emitDebt = 0.f;
    int _cycle = -1;       // last cycle whose burst was emitted
};

enum class LightType { Directional = 0, Point = 1, Spot = 2 };

// A light for the renderer: directional lights shine along the object's forward axis.
class Light : public Component {
public:
    LightType type = LightType::Directional;
    Color color = Color::White();
    float intensity = 1.f;
    float range = 10.f;
    float spotAngle = 30.f;
    bool shadows = false;
};

enum class ShadowMode { Off = 0, Blob = 1, Map = 2 };

// Scene-wide look the renderer reads: ambient light from the sky and from the ground, exposure,
// shadows, fog towards the horizon and the sky gradient. One per engine:
// engine.Service<RenderSettings>(); SceneLighting fills the light part from a LightSettings asset.
// Colours are sRGB as authored; the renderer lights in linear light and tone-maps the result.
struct RenderSettings : EngineService {
    Color ambientLight{0.667f, 0.706f, 0.769f, 1.f};  // what faces turned up get from the sky
    Color ambientGroundLight{0.42f, 0.45f, 0.5f, 1.f};  // what faces turned down get
    float exposure = 1.f;
    ShadowMode shadows = ShadowMode::Map;  // Map: from the sun; Blob: discs under figures
    float shadowDistance = 32.f;           // how far along the view the sun's shadows reach
    int shadowMapSize = 1024;              // texels a side of the sun's depth map
    bool fog = true;
    Color fogColor{0.75f, 0.85f, 0.95f, 1.f};
    float fogStartDistance = 60.f;
    float fogEndDistance = 220.f;
    Color skyTopColor{0.35f, 0.6f, 0.95f, 1.f};
    Color skyHorizonColor{0.8f, 0.9f, 1.f, 1.f};
};

// One light setup (assets/lighting/NAME.json), shared by every scene of the game; a theme may
// bring its own. The sun and the sky's ambient add up to white on a face turned up in the sun,
// so such a face shows its material's colour as authored.
struct LightSettings {
    Vector3 sunRotation{45.f, -60.f, 0.f};  // Euler degrees; the sun shines along its forward axis
    Color sunColor{1.f, 0.957f, 0.878f, 1.f};
    float sunIntensity = 0.849f;
    Color ambientSky{0.667f, 0.706f, 0.769f, 1.f};
    Color ambientGround{0.42f, 0.45f, 0.5f, 1.f};
    float exposure = 1.f;
    ShadowMode shadows = ShadowMode::Map;
    float shadowDistance = 32.f;
    int shadowMapSize = 1024;  // 256 to 4096
};

// Puts a LightSettings asset in force when it wakes: turns its object to the sun's rotation,
// gives it a directional Light of the sun's colour and intensity (adding one if there is none)
// and sets the engine's RenderSettings light part.
class SceneLighting : public Component {
public:
    std::shared_ptr<LightSettings> settings;

    void Awake() override;
    // The same, from code (a theme changing the light mid-scene).
    static void Apply(const LightSettings& s, Light& sun, RenderSettings& rs);
};

}  // namespace platform
