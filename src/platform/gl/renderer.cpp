// The GLES3 renderer. Per camera: opaque meshes grouped by (mesh, sub-mesh, textures) and drawn
// instanced, front faces clockwise as the render model winds them; then transparent meshes back
// to front; the sky fills what is left at the far plane (no shading under geometry); then trails
// and particles in one streamed buffer each. Normals come from screen-space derivatives of the
// world position, which gives every triangle one flat colour: the low-poly look.
#include "platform/gl/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/camera.h"
#include "platform/gl/canvas_pass.h"
#include "platform/gl/shader.h"
#include "platform/gl/texture_cache.h"
#include "platform/log.h"
#include "platform/render.h"

namespace platform::gl {
namespace {

// The lit shader comes in two builds: with SHADOWS defined it looks the sun up in its depth map.
// Authored colours are sRGB: they are turned to linear light, lit, tone-mapped (straight up to
// a knee, then a filmic shoulder that rolls highlights off towards white instead of clipping)
// and written back as sRGB, so a face lit exactly white shows its colour as authored.
const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aTint;
layout(location = 8) in vec4 aEmission;
uniform mat4 uViewProj;
uniform vec4 uUvScaleOffset;
out vec3 vWorld;
out vec2 vUv;
out vec4 vColor;
out vec3 vEmission;
vec3 ToLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}
void main() {
    vec4 world = mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vUv = aUv * uUvScaleOffset.xy + uUvScaleOffset.zw;
    vec4 c = aColor * aTint;
    vColor = vec4(ToLinear(clamp(c.rgb, 0.0, 1.0)), c.a);
    vEmission = ToLinear(max(aEmission.rgb, 0.0));
    gl_Position = uViewProj * world;
}
)";

// Lights a face flat: the normal is the cross product of the world position's screen derivatives,
// flipped when it points away from the camera. Light is summed in linear space, tone-mapped and
// turned to sRGB. Fog is mixed in last because uFogColor is already sRGB, so a fully fogged pixel
// shows exactly that colour. With the knee at 0.9, an input of 0.5 passes unchanged, 1.0 becomes
// 0.9 + 0.1 / 2 = 0.95, and very large values approach 1.0. Points outside the shadow map's box
// count as lit.
const char* kLitFragment = R"(
precision highp float;
in vec3 vWorld;
in vec2 vUv;
in vec4 vColor;
in vec3 vEmission;
uniform sampler2D uMainTex;
uniform sampler2D uEmissionMap;
uniform vec3 uCameraPos;
uniform vec3 uLightDir;
uniform vec3 uLightColor;   // linear, times the exposure
uniform vec3 uAmbientSky;   // linear, times the exposure
uniform vec3 uAmbientGround;
uniform float uExposure;
uniform vec3 uFogColor;     // sRGB
uniform vec3 uFogRange;  // start, end, on
uniform vec2 uTextured;  // main texture, emission map: 1 when bound
#ifdef SHADOWS
uniform highp sampler2DShadow uShadowMap;
uniform mat4 uShadowMatrix;
uniform vec4 uShadowParams;  // unused, normal offset (world units), fade start, fade end
#endif
out vec4 oColor;
// sRGB curves as polynomials and square roots (within half a step of 255 of the exact ones):
// a software rasteriser pays dearly for pow per pixel.
vec3 ToLinear(vec3 c) {
    return c * (c * (c * 0.305306011 + 0.682171111) + 0.012522878);
}
vec3 ToSrgb(vec3 c) {
    vec3 s1 = sqrt(c), s2 = sqrt(s1), s3 = sqrt(s2);
    return clamp(0.662002687 * s1 + 0.684122060 * s2 - 0.323583601 * s3 - 0.0225411470 * c, 0.0, 1.0);
}
// Straight up to the knee, then a shoulder of the same slope easing towards white.
vec3 ToneMap(vec3 x) {
    const float knee = 0.9;
    vec3 over = max(x - knee, 0.0);
    return min(x, vec3(knee)) + over / (1.0 + over / (1.0 - knee));
}
void main() {
    vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
    vec3 toCamera = uCameraPos - vWorld;
    float distance = length(toCamera);
    if (dot(n, toCamera) < 0.0) n = -n;
    vec4 base = vColor;
    if (uTextured.x > 0.5) {
        vec4 t = texture(uMainTex, vUv);
        base *= vec4(ToLinear(t.rgb), t.a);
    }
    float sun = max(dot(n, -uLightDir), 0.0);
#ifdef SHADOWS
    // One bilinear compare: the hardware's 4-tap PCF, a soft edge one texel wide.
    // Looked up a little off the face, along its normal: faces the sun grazes stay clean.
    vec3 s = (uShadowMatrix * vec4(vWorld + n * uShadowParams.y, 1.0)).xyz;
    if (sun > 0.0 && all(greaterThan(s, vec3(0.0))) && all(lessThan(s, vec3(1.0)))) {
        float lit = texture(uShadowMap, s);
        float fade = clamp((distance - uShadowParams.z) / (uShadowParams.w - uShadowParams.z), 0.0, 1.0);
        sun *= mix(lit, 1.0, fade);
    }
#endif
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vec3 lit = base.rgb * (ambient + uLightColor * sun);
    if (uTextured.y > 0.5) lit += ToLinear(texture(uEmissionMap, vUv).rgb) * vEmission * uExposure;
    else lit += vEmission * uExposure;
    vec3 shown = ToSrgb(ToneMap(lit));
    float fog = uFogRange.z * clamp((distance - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    oColor = vec4(mix(shown, uFogColor, fog), base.a);
}
)";

// The sun's depth map: casters' depth only.
const char* kShadowVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uLightViewProj;
void main() {
    gl_Position = uLightViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0));
}
)";

// The body is empty because the depth written by the fixed pipeline is the whole result. GLES
// still needs a fragment stage to link a program.
const char* kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// One oversized triangle covers the screen without a vertex buffer: its long edge passes through
// the corner (1, 1). With z equal to w the depth is exactly 1.0, the cleared value, so DrawSky has
// to switch the depth test to GL_LEQUAL.
const char* kSkyVertex = R"(#version 300 es
// Clockwise, like everything this renderer draws.
const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
out vec2 vNdc;
void main() {
    vNdc = corners[gl_VertexID];
    gl_Position = vec4(vNdc, 1.0, 1.0);
}
)";

// Turns each pixel into a view direction by unprojecting it at the near and far planes, and
// colours it by the direction's height. Without a camera the elevation runs from -0.4 at the
// bottom of the screen to 0.6 at the top. At elevation 0 the second blend is about 0.16, so the
// horizon line is still mostly uGround.
const char* kSkyFragment = R"(#version 300 es
precision highp float;
in vec2 vNdc;
uniform mat4 uInverseViewProj;
uniform float uHasCamera;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
out vec4 oColor;
void main() {
    float elevation;
    if (uHasCamera > 0.5) {
        vec4 a = uInverseViewProj * vec4(vNdc, -1.0, 1.0);
        vec4 b = uInverseViewProj * vec4(vNdc, 1.0, 1.0);
        vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
        elevation = dir.y;
    } else {
        elevation = vNdc.y * 0.5 + 0.1;
    }
    vec3 sky = mix(uHorizon, uTop, smoothstep(0.0, 0.4, elevation));
    // The fog colour at the horizon line meets the fogged far road without a seam.
    sky = mix(uGround, sky, smoothstep(-0.02, 0.06, elevation));
    oColor = vec4(sky, 1.0);
}
)";

// Positions arrive in world space, already expanded into triangles by PushQuad, so there is no
// model matrix here.
const char* kEffectVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLook;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec2 vUv;
out vec4 vColor;
out vec2 vLook;
void main() {
    vWorld = aPos;
    vUv = aUv;
    vColor = aColor;
    vLook = aLook;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Colours are used as given, without lighting or tone mapping. The output expects the blend
// GL_ONE, GL_ONE_MINUS_SRC_ALPHA: an additive pixel writes alpha 0, which leaves the background
// whole and adds to it. Halfway out from the centre (r 0.5) a full glow keeps 0.25 of its alpha,
// while a crisp disc keeps all of it.
const char* kEffectFragment = R"(#version 300 es
precision highp float;
in vec3 vWorld;
in vec2 vUv;
in vec4 vColor;
in vec2 vLook;
uniform vec3 uCameraPos;
uniform vec3 uFogColor;
uniform vec3 uFogRange;
out vec4 oColor;
void main() {
    vec4 c = vColor;
    // Particles are round (uv from -1 to 1 across the quad), from a crisp disc (softness
    // vLook.x 0) to a glow fading from its centre (1); trails pass softness -1: solid.
    if (vLook.x >= 0.0) {
        float r = length(vUv);
        float crisp = 1.0 - smoothstep(0.75, 1.0, r);
        float glow = max(1.0 - r, 0.0);
        c.a *= mix(crisp, glow * glow, vLook.x);
    }
    if (c.a <= 0.003) discard;
    float fog = uFogRange.z * clamp((length(uCameraPos - vWorld) - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    // Premultiplied output: alpha-blended effects cover what is behind them and fade into the
    // fog; additive ones (vLook.y 1) only add light, which the fog dims.
    vec3 rgb = mix(mix(c.rgb, uFogColor, fog), c.rgb * (1.0 - fog), vLook.y);
    oColor = vec4(rgb * c.a, c.a * (1.0 - vLook.y));
}
)";

// The interleaved layout of a mesh's vertex buffer, read by attributes 0 to 2 of the lit shader.
// The shadow shader reads the position alone.
struct Vertex {
    float pos[3];
    float uv[2];
    float color[4];
};
// Nine tightly packed floats. The struct is copied to GL as raw bytes, so a new field needs a
// matching attribute pointer in Upload as well as a new size here.
static_assert(sizeof(Vertex) == 36);

// What differs between copies of a mesh within one draw: attributes 3 to 6 take the matrix
// columns, 7 the tint and 8 the emission.
struct Instance {
    float model[16];
    float tint[4];
    float emission[4];
};
// 16 + 4 + 4 floats. This size is also the stride and the unit of the byte offsets that
// DrawBatches and DrawShadowMap compute.
static_assert(sizeof(Instance) == 96);

// One corner of an effect triangle. Trails, particles and blob shadows share this format, and the
// look values tell the shader which kind it has, so they can go out in one draw.
struct EffectVertex {
    float pos[3];
    float uv[2];
    float color[4];
    float look[2];  // softness (-1: solid), additive (0 or 1)
};

// A mesh in GL buffers, remembered by the Mesh it came from.
struct GpuMesh {
    // Zero means not created yet; Upload makes the three together and tests the vertex array
    // alone.
    GLuint vao = 0, vbo = 0, ibo = 0;
    // Has an entry for each source sub-mesh, with count 0 for one that was rejected, so positions
    // still match the material list.
    std::vector<std::pair<uint32_t, uint32_t>> subMeshes;  // first index, count
    uint32_t indexCount = 0;                                // of every sub-mesh together
    // The value of Signature at the last upload; a different one makes Upload refill the buffers.
    uint64_t signature = 0;
    // Weak, so the GL copy never keeps a mesh alive. It also reveals when a new mesh has taken a
    // dead one's address, which is the key in the map.
    std::weak_ptr<const Mesh> owner;
    // The frame number of the last Upload call, from which Evict works out the age.
    int64_t lastUsed = 0;
};

// Sizes and every position's bits: a mesh edited in place (a rebuilt road, a re-baked pose)
// gets uploaded again.
uint64_t Signature(const Mesh& m) {
    uint64_t h = 1469598103934665603ull;
    // The multiplication after each xor makes the order of the values matter, so 3 vertices with 4
    // uvs hash differently from 4 vertices with 3 uvs. Unsigned overflow wraps, which is well
    // defined.
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(m.vertices.size());
    mix(m.uv.size());
    mix(m.colors.size());
    for (const auto& s : m.subMeshes) mix(s.size());
    // Positions go through a cheaper running sum than the mixer, because this loop runs over every
    // vertex at each Upload. Multiplying by 31 makes the order count, so two swapped vertices
    // change the result.
    uint64_t sum = 0;
    for (const Vector3& v : m.vertices) {
        // The floats' bits are compared rather than their values, so even the smallest movement
        // counts as an edit.
        uint32_t b[3];
        std::memcpy(b, &v, sizeof b);
        sum = sum * 31 + b[0] + (uint64_t(b[1]) << 11) + (uint64_t(b[2]) << 22);
    }
    mix(sum);
    // The guards keep front() and [0] away from empty lists.
    if (!m.subMeshes.empty() && !m.subMeshes.front().empty()) mix(uint32_t(m.subMeshes.front()[0]));
    return h;
}

Vector4 ToVec4(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// Six planes (xyz normal pointing in, w offset) of a view-projection matrix.
std::array<Vector4, 6> FrustumPlanes(const Matrix4x4& m) {
    // The matrix is stored by columns, so m[column][row] with a fixed second index collects one
    // row.
    const Vector4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vector4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vector4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vector4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    // A point is inside the clip volume when -w <= x <= w, and the same for y and z. Written with
    // rows, x >= -w becomes (r3 + r0) . p >= 0, the left plane. The rest follow as right, bottom,
    // top, near and far. The planes are not normalised.
    return {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
}

bool BoxVisible(const std::array<Vector4, 6>& planes, const Bounds& b) {
    for (const Vector4& p : planes) {
        const Vector3 n(p);
        // The box's half-size measured along the plane's normal. For normal (1, 0, 0), w 0 and an
        // x extent of 2, a centre at x = -3 gives -3 < -2 and is outside, while -1.5 still
        // touches. Both sides scale with the normal's length, so unnormalised planes give the same
        // answer.
        const float r =
            std::abs(n.x) * b.extents.x + std::abs(n.y) * b.extents.y + std::abs(n.z) * b.extents.z;
        if (Dot(n, b.center) + p.w < -r) return false;
    }
    // Errs towards drawing: a box near a frustum corner can be outside the view without lying
    // wholly behind one plane. That costs a draw but never loses an object.
    return true;
}

// One sub-mesh of one object, ready to draw. The fields before depth decide which items can share
// a draw; the instance data may differ freely inside it.
struct DrawItem {
    // Points into Impl::meshes. Unordered map nodes stay put when others are added, so it holds
    // until Evict, which runs after the last camera.
    const GpuMesh* mesh;
    uint32_t subMesh;
    GLuint mainTex;
    GLuint emissionTex;
    Vector4 uvScaleOffset;
    float depth;  // distance from the camera (transparent sort)
    Instance instance;
};

// Tint, emission and matrix are left out because they travel per instance: cubes of different
// colours still share one draw.
bool SameBatch(const DrawItem& a, const DrawItem& b) {
    return a.mesh == b.mesh && a.subMesh == b.subMesh && a.mainTex == b.mainTex &&
           a.emissionTex == b.emissionTex && a.uvScaleOffset == b.uvScaleOffset;
}

// Must compare the same fields as SameBatch. DrawBatches merges neighbours only, so a field
// missing here would scatter equal items and split their batch.
bool BatchOrder(const DrawItem& a, const DrawItem& b) {
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    if (a.subMesh != b.subMesh) return a.subMesh < b.subMesh;
    if (a.mainTex != b.mainTex) return a.mainTex < b.mainTex;
    if (a.emissionTex != b.emissionTex) return a.emissionTex < b.emissionTex;
    for (int i = 0; i < 4; ++i)
        if (a.uvScaleOffset[i] != b.uvScaleOffset[i])
            return a.uvScaleOffset[i] < b.uvScaleOffset[i];
    // Equal keys return false, as std::sort demands of a strict ordering.
    return false;
}

}  // namespace

// Owns the GL objects and the working lists. For each camera, Collect fills the lists and the draw
// methods empty them into GL. Uploaded meshes and textures outlive the frame, and the vectors are
// members so that their memory is reused.
struct GlRenderer::Impl {
    // Set at the very end of Init. Until then Render, RenderInterface and the destructor make no
    // GL calls.
    bool ready = false;
    int width = 720, height = 1280;
    // Counts calls of Render and serves as the clock for eviction.
    int64_t frame = 0;
    // Reset at the start of Render and summed over its cameras; RenderInterface adds its draws
    // afterwards.
    FrameStats stats;

    // The lit shader without (0) and with (1) the sun's shadow map.
    struct LitProgram {
        ShaderProgram program;
        // A uniform that a build does not have gets location -1, which GL silently ignores when it
        // is set.
        GLint viewProj, uvScaleOffset, mainTex, emissionMap, cameraPos, lightDir, lightColor,
            ambientSky, ambientGround, exposure, fogColor, fogRange, textured, shadowMap,
            shadowMatrix, shadowParams;
    };
    std::array<LitProgram, 2> lits;
    // The build used by the current camera. DrawBatches sets its uniforms through this pointer, so
    // RenderCamera chooses it first. It points into this object, so an Impl must not be copied or
    // moved.
    const LitProgram* litU = &lits[0];
    ShaderProgram sky, effect, shadowProgram;
    GLint shadowViewProj = -1;
    CanvasPass canvas;
    bool interfaceShown = true;
    struct {
        GLint inverseViewProj, hasCamera, top, horizon, ground;
    } skyU{};
    struct {
        GLint viewProj, cameraPos, fogColor, fogRange;
    } fxU{};
    // The empty vertex array is for the sky, which takes its corners from gl_VertexID but still
    // needs an array object bound.
    GLuint emptyVao = 0, instanceBuffer = 0, effectVao = 0, effectBuffer = 0;
    // White stands in for a missing texture, and its id doubles as the mark for it: DrawBatches
    // compares against it to set uTextured.
    GLuint white = 0, black = 0;
    // Sizes in bytes of the storage allocated so far. They at least double when exceeded and never
    // shrink, so a steady scene stops reallocating.
    size_t instanceCapacity = 0, effectCapacity = 0;
    // The sun's depth map, its framebuffer and the casters' instance buffer.
    GLuint shadowTex = 0, shadowFbo = 0, shadowInstanceBuffer = 0;
    // The side of the map in texels: 0 before the first one is made, -1 once the driver has
    // refused it.
    int shadowSize = 0;
    size_t shadowInstanceCapacity = 0;
    // A whole mesh in the depth pass, whatever its sub-meshes and materials.
    struct Caster {
        const GpuMesh* mesh;
        Instance instance;
    };
    std::vector<Caster> casters;
    std::vector<Instance> casterData;
    // Blob shadows (the fallback): ground point and radius of each figure.
    std::vector<Vector4> blobs;

    // Keyed by the mesh's address, which can be reused after a mesh dies; Upload checks the owner
    // before it trusts an entry.
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    TextureCache textures{GL_REPEAT};
    // Baked poses of skinned renderers, by the renderer's handle.
    struct Baked {
        // Kept from frame to frame so that the baked pose has a stable address and its GL buffers
        // are refilled instead of created anew. It is shared because GpuMesh watches its owner
        // through a weak pointer.
        std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
        int64_t lastUsed = 0;
    };
    std::unordered_map<uint64_t, Baked> baked;

    std::vector<DrawItem> opaque, transparent;
    // A run of items, end excluded, that goes out as one draw, with the distance of its closest
    // member.
    struct Range {
        size_t start, end;
        float nearest;
    };
    std::vector<Range> ranges;
    std::vector<Instance> instanceData;
    std::vector<EffectVertex> effectData;
    std::vector<Vertex> uploadScratch;
    std::vector<uint32_t> indexScratch;

    // Needs the renderer's GL context to be current. Names still 0, such as a shadow map that was
    // never needed, are ignored by the glDelete calls.
    ~Impl() {
        if (!ready) return;
        for (auto& [k, m] : meshes) Release(m);
        GLuint buffers[] = {instanceBuffer, effectBuffer, shadowInstanceBuffer};
        glDeleteBuffers(3, buffers);
        glDeleteFramebuffers(1, &shadowFbo);
        glDeleteTextures(1, &shadowTex);
        GLuint vaos[] = {emptyVao, effectVao};
        glDeleteVertexArrays(2, vaos);
        GLuint tex[] = {white, black};
        glDeleteTextures(2, tex);
    }

    static void Release(GpuMesh& m) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        // Zeroed so that the entry reads as not uploaded.
        m.vao = m.vbo = m.ibo = 0;
    }

    // Leaves the new texture bound on the active unit.
    GLuint SolidTexture(uint8_t r, uint8_t g, uint8_t b) {
        GLuint id;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        const uint8_t px[4] = {r, g, b, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return id;
    }

    // Needs a current GL context and runs before the first frame. Programs come first, then
    // buffers, then the interface pass.
    void Init() {
        for (int shadowed = 0; shadowed < 2; ++shadowed) {
            // The version line has to come before everything else in a GLSL source, so it is put
            // in front here together with the define, and the shader texts leave it out.
            const std::string head =
                std::string("#version 300 es\n") + (shadowed ? "#define SHADOWS\n" : "");
            LitProgram& p = lits[size_t(shadowed)];
            p.program = ShaderProgram(shadowed ? "lit (shadowed)" : "lit",
                                      (head + kLitVertex).c_str(), (head + kLitFragment).c_str());
            const ShaderProgram& l = p.program;
            p.viewProj = l.Uniform("uViewProj");
            p.uvScaleOffset = l.Uniform("uUvScaleOffset");
            p.mainTex = l.Uniform("uMainTex");
            p.emissionMap = l.Uniform("uEmissionMap");
            p.cameraPos = l.Uniform("uCameraPos");
            p.lightDir = l.Uniform("uLightDir");
            p.lightColor = l.Uniform("uLightColor");
            p.ambientSky = l.Uniform("uAmbientSky");
            p.ambientGround = l.Uniform("uAmbientGround");
            p.exposure = l.Uniform("uExposure");
            p.fogColor = l.Uniform("uFogColor");
            p.fogRange = l.Uniform("uFogRange");
            p.textured = l.Uniform("uTextured");
            p.shadowMap = l.Uniform("uShadowMap");
            p.shadowMatrix = l.Uniform("uShadowMatrix");
            p.shadowParams = l.Uniform("uShadowParams");
            // glUniform1i writes to the program in use, so it has to be made current before its
            // samplers are set.
            l.Use();
            // The texture units are fixed for good: 0 main texture, 1 emission map, 2 shadow map.
            // DrawBatches and RenderCamera bind to the same numbers.
            glUniform1i(p.mainTex, 0);
            glUniform1i(p.emissionMap, 1);
            // Only the build with SHADOWS has this sampler.
            if (p.shadowMap >= 0) glUniform1i(p.shadowMap, 2);
        }
        sky = ShaderProgram("sky", kSkyVertex, kSkyFragment);
        effect = ShaderProgram("effect", kEffectVertex, kEffectFragment);
        shadowProgram = ShaderProgram("shadow", kShadowVertex, kShadowFragment);
        shadowViewProj = shadowProgram.Uniform("uLightViewProj");
        const GLuint s = sky.id();
        skyU = {glGetUniformLocation(s, "uInverseViewProj"), glGetUniformLocation(s, "uHasCamera"),
                glGetUniformLocation(s, "uTop"), glGetUniformLocation(s, "uHorizon"),
                glGetUniformLocation(s, "uGround")};
        const GLuint e = effect.id();
        fxU = {glGetUniformLocation(e, "uViewProj"), glGetUniformLocation(e, "uCameraPos"),
               glGetUniformLocation(e, "uFogColor"), glGetUniformLocation(e, "uFogRange")};
        glGenVertexArrays(1, &emptyVao);
        glGenBuffers(1, &instanceBuffer);
        glGenBuffers(1, &shadowInstanceBuffer);
        glGenVertexArrays(1, &effectVao);
        glGenBuffers(1, &effectBuffer);
        // A vertex array remembers the enabled attributes, their formats and the buffer bound at
        // the time of each pointer call. DrawEffects therefore only has to bind it again.
        glBindVertexArray(effectVao);
        glBindBuffer(GL_ARRAY_BUFFER, effectBuffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(EffectVertex), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                              reinterpret_cast<void*>(offsetof(EffectVertex, uv)));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                              reinterpret_cast<void*>(offsetof(EffectVertex, color)));
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                              reinterpret_cast<void*>(offsetof(EffectVertex, look)));
        glBindVertexArray(0);
        white = SolidTexture(255, 255, 255);
        black = SolidTexture(0, 0, 0);
        CheckGlError("creating the renderer's buffers");
        canvas.Init();
        // Last on purpose: if a step above throws, the renderer stays switched off instead of
        // drawing with half of its objects.
        ready = true;
    }

    // --- uploads ------------------------------------------------------------------------------

    GpuMesh* Upload(const std::shared_ptr<const Mesh>& mesh) {
        // Returns the GL copy of a mesh, creating or refilling it when needed. Callers may keep
        // the pointer until Evict. It leaves vertex array 0 bound.
        const Mesh& m = *mesh;
        // Creates an empty entry for a mesh not seen before; its vao of 0 sends it on to the
        // creation branch.
        GpuMesh& g = meshes[&m];
        g.lastUsed = frame;
        // False for a new entry and for one left by a dead mesh at the same address, even if the
        // two would hash alike.
        const bool sameOwner = !g.owner.expired() && g.owner.lock() == mesh;
        // Computed on every call, as an in-place edit gives no other sign. The cost grows with the
        // vertex count but stays below that of an upload.
        const uint64_t sig = Signature(m);
        if (g.vao && sameOwner && g.signature == sig) return &g;
        g.owner = mesh;
        g.signature = sig;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<void*>(offsetof(Vertex, uv)));
            glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<void*>(offsetof(Vertex, color)));
            // The instance attributes advance once per copy. Their pointers are set at draw time,
            // because the offset into the instance buffer differs from draw to draw.
            for (GLuint a = 3; a <= 8; ++a) {
                glEnableVertexAttribArray(a);
                glVertexAttribDivisor(a, 1);
            }
            // The index buffer binding is part of the vertex array's state, so it is recorded here
            // once.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        } else {
            // Needed before the index upload below, which goes to the index buffer of whichever
            // vertex array is bound.
            glBindVertexArray(g.vao);
        }
        const size_t n = m.vertices.size();
        uploadScratch.resize(n);
        for (size_t i = 0; i < n; ++i) {
            Vertex& v = uploadScratch[i];
            std::memcpy(v.pos, &m.vertices[i], sizeof v.pos);
            // Uvs and colours may be shorter than the positions or absent: the rest get uv (0, 0)
            // and white, which leaves the material's tint unchanged.
            const Vector2 uv = i < m.uv.size() ? m.uv[i] : Vector2(0.f);
            v.uv[0] = uv.x;
            v.uv[1] = uv.y;
            const Color c = i < m.colors.size() ? m.colors[i] : Color::White();
            v.color[0] = c.r;
            v.color[1] = c.g;
            v.color[2] = c.b;
            v.color[3] = c.a;
        }
        // Sub-meshes with an index outside the vertices are left out rather than read wild.
        indexScratch.clear();
        g.subMeshes.clear();
        for (const auto& sub : m.subMeshes) {
            const uint32_t first = static_cast<uint32_t>(indexScratch.size());
            // An empty sub-mesh passes this test and gets count 0. The sign is checked before the
            // cast, which would turn -1 into a huge index.
            const bool valid = std::all_of(sub.begin(), sub.end(), [n](int32_t i) {
                return i >= 0 && static_cast<size_t>(i) < n;
            });
            if (valid) indexScratch.insert(indexScratch.end(), sub.begin(), sub.end());
            // The entry is added even when the indices were dropped, so later sub-meshes keep
            // their number. With 36 good, 12 bad and 12 good indices the entries are (0, 36), (36,
            // 0) and (36, 12).
            g.subMeshes.emplace_back(first, valid ? static_cast<uint32_t>(sub.size()) : 0u);
        }
        // The kept indices lie back to back from 0, which lets DrawShadowMap draw the whole mesh
        // with this one count.
        g.indexCount = static_cast<uint32_t>(indexScratch.size());
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vertex)),
                     uploadScratch.data(), GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(indexScratch.size() * sizeof(uint32_t)),
                     indexScratch.data(), GL_STATIC_DRAW);
        // Unbound so that a later index buffer binding cannot change this mesh's array.
        glBindVertexArray(0);
        return &g;
    }

    GLuint Texture(const TexturePtr& t, GLuint fallback) {
        return textures.Get(t, frame, fallback);
    }

    // Drops GL copies of meshes and textures nobody has drawn for a while or whose source is gone.
    void Evict() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            // A mesh goes when its source has died or when it was last used more than 120 frames
            // ago; if it comes back, Upload builds it again.
            if (it->second.owner.expired() || frame - it->second.lastUsed > 120) {
                Release(it->second);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        textures.Evict(frame);
        // Bakes go sooner: one last used in frame 10 stays through frame 12 and goes in 13. Meshes
        // were swept above, so the GL copy of a dropped bake is released by the next Evict, which
        // finds its owner expired.
        for (auto it = baked.begin(); it != baked.end();)
            it = frame - it->second.lastUsed > 2 ? baked.erase(it) : std::next(it);
    }

    // --- collection ---------------------------------------------------------------------------

    // Sub-mesh i is drawn with material i, or every sub-mesh with material `onlyMaterial`.
    // A caster (`casts`) goes into the sun's depth map whole, once, when one of its materials
    // is opaque; only a `seen` one is drawn in the view.
    void AddItems(Renderer& r, const std::shared_ptr<const Mesh>& mesh, const Matrix4x4& model,
                  const Vector3& cameraPos, int onlyMaterial, bool seen, bool casts) {
        if (mesh->vertices.empty() || mesh->subMeshes.empty()) return;
        // Runs for casters outside the view too, since the depth pass draws from the same buffers.
        const GpuMesh* g = Upload(mesh);
        // Measured to the object's origin, the translation column of the matrix, and not to its
        // nearest point.
        const float depth = Distance(cameraPos, Vector3(model[3]));
        const auto& mats = r.sharedMaterials;
        // The cast to int lets -1, one material per sub-mesh, pass; compared as unsigned it would
        // look larger than any size.
        if (onlyMaterial >= static_cast<int>(mats.size())) return;
        if (casts && g->indexCount > 0) {
            // Uses the same 0.999 alpha limit that sorts items into opaque and transparent below.
            // A fully see-through object throws no shadow.
            bool opaqueMaterial = false;
            for (size_t i = 0; i < mats.size(); ++i)
                if ((onlyMaterial < 0 || i == size_t(onlyMaterial)) && mats[i] &&
                    mats[i]->color.a >= 0.999f)
                    opaqueMaterial = true;
            if (opaqueMaterial) {
                // Tint and emission stay zero, as the depth shader does not read them.
                Caster c{g, {}};
                std::memcpy(c.instance.model, &model[0][0], sizeof c.instance.model);
                casters.push_back(c);
            }
        }
        if (!seen) return;
        // Without a fixed material the shorter list decides: three sub-meshes with two materials
        // draw the first two.
        for (size_t i = 0; i < g->subMeshes.size() && (onlyMaterial >= 0 || i < mats.size()); ++i) {
            const Material* mat = mats[onlyMaterial >= 0 ? size_t(onlyMaterial) : i].get();
            // Skips empty material slots and the sub-meshes that Upload emptied.
            if (!mat || g->subMeshes[i].second == 0) continue;
            DrawItem d;
            d.mesh = g;
            d.subMesh = static_cast<uint32_t>(i);
            d.mainTex = Texture(mat->mainTexture, white);
            const TexturePtr emissionMap = mat->GetTexture("_EmissionMap");
            d.emissionTex = Texture(emissionMap, white);
            // Emission: the map times "_EmissionColor" (white when only a map is given).
            Color emission = Color::Black();
            // Tells an emission colour that was explicitly set to black, which keeps the map dark,
            // from one that was never set, which lets the map show in full.
            bool hasEmissionColor = false;
            for (const auto& [name, c] : mat->namedColors())
                if (name == "_EmissionColor") {
                    emission = c;
                    hasEmissionColor = true;
                }
            if (emissionMap && !hasEmissionColor) emission = Color::White();
            // Scale in xy and offset in zw, as the vertex shader reads them.
            d.uvScaleOffset = {mat->mainTextureScale.x, mat->mainTextureScale.y,
                               mat->mainTextureOffset.x, mat->mainTextureOffset.y};
            d.depth = depth;
            std::memcpy(d.instance.model, &model[0][0], sizeof d.instance.model);
            const Vector4 tint = ToVec4(mat->color);
            std::memcpy(d.instance.tint, &tint, sizeof d.instance.tint);
            const Vector4 em = ToVec4(emission);
            std::memcpy(d.instance.emission, &em, sizeof d.instance.emission);
            (mat->color.a < 0.999f ? transparent : opaque).push_back(d);
        }
    }

    // Queues a rig piece by piece. False means that nothing was queued and the caller has to bake
    // instead. A rig without a single mesh returns true and draws nothing.
    bool AddParts(SkinnedMeshRenderer& r, const Vector3& cameraPos, bool seen, bool casts) {
        const Matrix4x4 own = r.transform().localToWorldMatrix();
        // A separate pass before anything is queued: finding a mirrored part halfway through would
        // leave some limbs drawn twice, once as parts and once in the bake.
        for (const auto& p : r.parts) {
            if (!p.mesh) continue;
            const Transform* bone = p.bone.get();
            // A part without a bone hangs on the renderer's own transform.
            const Matrix4x4 m = (bone ? bone->localToWorldMatrix() : own) *
                                TRS(p.position, p.rotation, p.scale);
            // A negative determinant means a mirroring, such as scale (-1, 1, 1). It turns
            // clockwise triangles counter-clockwise, and face culling would then remove the
            // fronts.
            if (glm::determinant(glm::mat3(m)) < 0.f) return false;
        }
        for (const auto& p : r.parts) {
            if (!p.mesh) continue;
            const Transform* bone = p.bone.get();
            const Matrix4x4 m = (bone ? bone->localToWorldMatrix() : own) *
                                TRS(p.position, p.rotation, p.scale);
            // A negative index becomes 0, because AddItems reads negative as one material per
            // sub-mesh.
            AddItems(r, p.mesh, m, cameraPos, std::max(0, p.materialIndex), seen, casts);
        }
        return true;
    }

    // Outside the view, or wholly past the end of the fog (where it would be drawn in the fog's
    // colour only), is not drawn. A mesh whose bounds were never computed is drawn, not lost.
    bool Visible(const Bounds& b, const std::array<Vector4, 6>& planes, const Vector3& cameraPos,
                 float fogEnd) {
        if (b.extents == Vector3(0.f)) return true;
        // The point of the box closest to the camera. With the camera inside the box the distance
        // is 0, so the fog limit never removes it.
        const Vector3 nearest = glm::clamp(cameraPos, b.min(), b.max());
        if (BoxVisible(planes, b) && Distance(nearest, cameraPos) <= fogEnd) return true;
        // Counted per camera, and also for an object that is still drawn into the shadow map.
        ++stats.culled;
        return false;
    }

    // `shadowBox`: the sun's view planes, when shadows are mapped; `blobbed`: blob shadows under
    // the figures seen.
    void Collect(Engine& engine, const std::array<Vector4, 6>& planes, const Vector3& cameraPos,
                 float fogEnd, const std::array<Vector4, 6>* shadowBox, bool blobbed) {
        // Sorts one camera's scene into the work lists. They are emptied first because every
        // camera collects its own; clearing keeps their memory.
        opaque.clear();
        transparent.clear();
        casters.clear();
        blobs.clear();
        // Ground-like pieces (the road, verges, lines on it: under a twentieth as tall as they
        // are wide) throw no shadow worth a draw.
        auto casting = [&](const Bounds& b) {
            if (!shadowBox || b.extents == Vector3(0.f)) return false;
            // For instance, a slab with half-sizes 5 by 0.2 by 5 is skipped, since 0.2 is below
            // 0.25.
            if (b.extents.y < 0.05f * std::max(b.extents.x, b.extents.z)) return false;
            return BoxVisible(*shadowBox, b);
        };
        for (MeshRenderer* r : engine.FindObjectsOfType<MeshRenderer>()) {
            if (!r->enabled()) continue;
            const auto* filter = r->GetComponent<MeshFilter>();
            if (!filter || !filter->sharedMesh) continue;
            const Bounds b = r->bounds();
            // Asked separately from visibility: an object behind the camera can still throw its
            // shadow into the picture.
            const bool casts = casting(b);
            const bool seen = Visible(b, planes, cameraPos, fogEnd);
            if (!seen && !casts) continue;
            AddItems(*r, filter->sharedMesh, r->transform().localToWorldMatrix(), cameraPos, -1,
                     seen, casts);
        }
        for (SkinnedMeshRenderer* r : engine.FindObjectsOfType<SkinnedMeshRenderer>()) {
            if (!r->enabled()) continue;
            const Bounds b = r->bounds();
            const bool casts = casting(b);
            const bool seen = Visible(b, planes, cameraPos, fogEnd);
            if (!seen && !casts) continue;
            // Stores the middle of the box's bottom face, and in w a radius of 1.1 times the
            // larger horizontal half-size: 0.4 by 0.3 gives 0.44.
            if (seen && blobbed && b.extents != Vector3(0.f))
                blobs.emplace_back(b.center.x, b.min().y, b.center.z,
                                   std::max(b.extents.x, b.extents.z) * 1.1f);
            // A rig of parts on bones is drawn part by part: the parts are shared primitives, so
            // every character's limbs join the same instanced batches instead of one baked mesh
            // (and its own draws) per character. Mirrored parts still go through the bake.
            if (!r->sharedMesh && AddParts(*r, cameraPos, seen, casts)) continue;
            // The slot in the upper 32 bits and its generation in the lower ones, so a slot in use
            // under another generation gets a bake of its own.
            const uint64_t key = (uint64_t(r->slotIndex()) << 32) | r->slotGeneration();
            Baked& bake = baked[key];
            bake.lastUsed = frame;
            // Baked into the same Mesh object each time. Upload then finds a known owner and
            // refills the buffers only if the pose has changed.
            r->BakeMesh(*bake.mesh);
            bake.mesh->RecalculateBounds();
            const Matrix4x4 model = r->transform().localToWorldMatrix();
            AddItems(*r, bake.mesh, model, cameraPos, -1, seen, casts);
        }
    }

    // --- drawing ------------------------------------------------------------------------------

    void DrawBatches(std::vector<DrawItem>& items, bool sortByBatch) {
        // Draws the items with the lit program in litU, which the caller has made current along
        // with the blend state. Opaque items are grouped for few draws; transparent ones are
        // sorted far to near, so that blending layers properly.
        if (items.empty()) return;
        if (sortByBatch)
            std::sort(items.begin(), items.end(), BatchOrder);
        else
            std::sort(items.begin(), items.end(),
                      [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
        // Copied after the sort, so an item's index is also its place in the instance buffer.
        instanceData.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i) instanceData[i] = items[i].instance;
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        const size_t bytes = instanceData.size() * sizeof(Instance);
        // Storage is reallocated only on growth; otherwise the upload below overwrites the front
        // of the buffer.
        if (bytes > instanceCapacity) {
            instanceCapacity = std::max(bytes, instanceCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity), nullptr,
                         GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instanceData.data());
        // Opaque batches nearest first, so the depth test spares the pixels they hide.
        ranges.clear();
        // Merges neighbours with equal keys: A A B becomes [0, 2) and [2, 3). In the transparent
        // list, equal items with another one between them stay separate, which preserves the depth
        // order.
        for (size_t start = 0; start < items.size();) {
            size_t end = start + 1;
            float nearest = items[start].depth;
            while (end < items.size() && SameBatch(items[start], items[end]))
                nearest = std::min(nearest, items[end++].depth);
            ranges.push_back({start, end, nearest});
            start = end;
        }
        // Moves whole ranges only. Their start and end still index the uploaded instances, so
        // nothing has to be sent again. Transparent ranges keep their far-to-near order.
        if (sortByBatch)
            std::stable_sort(ranges.begin(), ranges.end(),
                             [](const Range& a, const Range& b) { return a.nearest < b.nearest; });
        for (const Range& range : ranges) {
            const size_t start = range.start, end = range.end;
            const DrawItem& d = items[start];
            glBindVertexArray(d.mesh->vao);
            // The pointer calls below record the buffer bound at this moment.
            glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
            // GLES 3.0 has no first-instance argument for a draw, so the attribute pointers are
            // moved instead: a range starting at item 3 begins at byte 288.
            const size_t base = start * sizeof(Instance);
            for (GLuint c = 0; c < 4; ++c)
                glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<void*>(base + c * 16));
            glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(base + offsetof(Instance, tint)));
            glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(base + offsetof(Instance, emission)));
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, d.mainTex);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, d.emissionTex);
            glUniform4fv(litU->uvScaleOffset, 1, &d.uvScaleOffset[0]);
            // Lets the shader skip the texture lookup when there is no texture.
            glUniform2f(litU->textured, d.mainTex != white ? 1.f : 0.f,
                        d.emissionTex != white ? 1.f : 0.f);
            // Count is in indices, while the draw call takes its start in bytes: first index 36
            // becomes offset 144.
            const auto [first, count] = d.mesh->subMeshes[d.subMesh];
            glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                                    reinterpret_cast<void*>(uintptr_t(first) * sizeof(uint32_t)),
                                    static_cast<GLsizei>(end - start));
            ++stats.drawCalls;
            stats.instances += static_cast<int>(end - start);
        }
        glBindVertexArray(0);
    }

    // softness < 0: a solid quad (trails); else a round sprite, additive or alpha-blended.
    void PushQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                  const Color& ca, const Color& cb, float softness = -1.f, bool additive = false) {
        // a-b on one edge, d-c on the other: two triangles a b c, a c d.
        const Vector2 uvs[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        // Corners a and d take colour ca, b and c take cb, so a trail fades along its length and
        // not across it.
        const Vector3* p[4] = {&a, &b, &c, &d};
        const Color* col[4] = {&ca, &cb, &cb, &ca};
        // The six corners are written out in full because the effect buffer has no index buffer.
        // Winding is of no concern, since RenderCamera turns culling off for effects.
        for (int k : {0, 1, 2, 0, 2, 3}) {
            EffectVertex v;
            std::memcpy(v.pos, p[k], sizeof v.pos);
            v.uv[0] = uvs[k].x;
            v.uv[1] = uvs[k].y;
            v.color[0] = col[k]->r;
            v.color[1] = col[k]->g;
            v.color[2] = col[k]->b;
            v.color[3] = col[k]->a;
            v.look[0] = softness;
            v.look[1] = additive ? 1.f : 0.f;
            effectData.push_back(v);
        }
    }

    static Color Multiply(const Color& a, const Color& b) {
        return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
    }

    // Each trail's eye-facing ribbon (built by the render model) as quads between its sections.
    void CollectTrails(Engine& engine, const Vector3& cameraPos) {
        for (TrailRenderer* t : engine.FindObjectsOfType<TrailRenderer>()) {
            if (!t->enabled()) continue;
            // A trail without a material keeps its own section colours.
            const Color tint = t->sharedMaterial() ? t->sharedMaterial()->color : Color::White();
            const std::vector<TrailRenderer::Section>& ribbon = t->BuildRibbon(cameraPos);
            // Written as i + 1 < size so that an empty ribbon does not wrap around below zero.
            // Sections make one quad fewer than their number, and a single one makes none.
            for (size_t i = 0; i + 1 < ribbon.size(); ++i) {
                const TrailRenderer::Section& a = ribbon[i];
                const TrailRenderer::Section& b = ribbon[i + 1];
                // From the middle of the ribbon to its edge at each end, so the width can taper
                // between sections.
                const Vector3 sa = a.side * a.halfWidth, sb = b.side * b.halfWidth;
                PushQuad(a.centre - sa, b.centre - sb, b.centre + sb, a.centre + sa,
                         Multiply(a.color, tint), Multiply(b.color, tint));
            }
        }
    }

    void CollectParticles(Engine& engine, const Transform& camera) {
        // The camera's own axes span the quads, which makes them face the view plane.
        const Vector3 right = camera.right(), up = camera.up(), cameraPos = camera.position();
        for (ParticleEffect* e : engine.FindObjectsOfType<ParticleEffect>()) {
            if (!e->enabled() || e->particleCount() == 0) continue;
            // Local particles ride the object's position and rotation (not its scale).
            const Vector3 origin = e->transform().position();
            const Quaternion turn = e->transform().rotation();
            const bool stretched = e->renderMode == ParticleRenderMode::Stretched;
            const bool additive = e->blend == ParticleBlend::Additive;
            // Clamped because the shader takes a negative softness as a solid quad.
            const float softness = Clamp01(e->softness);
            for (const Particle& p : e->particles()) {
                const Vector3 c = e->worldSpace ? p.position : origin + turn * p.position;
                const float half = e->SizeOf(p) * 0.5f;
                const Color color = e->ColorOf(p);
                Vector3 r = right * half, u = up * half;
                if (stretched) {
                    // Along the motion as seen from the camera, as wide as the particle.
                    const Vector3 v = e->worldSpace ? p.velocity : turn * p.velocity;
                    const Vector3 view = Normalize(c - cameraPos);
                    // Removes the part of the velocity that points along the line of sight,
                    // leaving what is seen as sideways motion.
                    const Vector3 across = v - view * Dot(v, view);
                    const float speed = Magnitude(across);
                    // A particle at rest, or flying straight at the camera, has no direction to
                    // stretch in. It keeps the plain quad, and the division by speed is avoided.
                    if (speed > 1e-4f) {
                        const Vector3 along = across / speed;
                        // Half the length: half-size 0.1, speed 4 and length scale 0.05 give 0.1 +
                        // 0.1 = 0.2.
                        u = along * (half + speed * e->lengthScale * 0.5f);
                        r = Normalize(Cross(along, view)) * half;
                    }
                }
                PushQuad(c - r - u, c + r - u, c + r + u, c - r + u, color, color, softness,
                         additive);
            }
        }
    }

    void DrawEffects() {
        // Sends everything gathered this camera in one draw, in the order it was pushed and
        // without sorting by depth. The caller sets the program, its uniforms and the blending.
        if (effectData.empty()) return;
        glBindBuffer(GL_ARRAY_BUFFER, effectBuffer);
        const size_t bytes = effectData.size() * sizeof(EffectVertex);
        if (bytes > effectCapacity) {
            effectCapacity = std::max(bytes, effectCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(effectCapacity), nullptr,
                         GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), effectData.data());
        glBindVertexArray(effectVao);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(effectData.size()));
        ++stats.drawCalls;
        glBindVertexArray(0);
    }

    // Runs after the opaque pass, so covered pixels fail the depth test before they are shaded. A
    // null matrix selects the screen-height gradient used when there is no camera.
    void DrawSky(const Matrix4x4* inverseViewProj, const RenderSettings& rs) {
        sky.Use();
        const Matrix4x4 identity(1.f);
        glUniformMatrix4fv(skyU.inverseViewProj, 1, GL_FALSE,
                           &(inverseViewProj ? *inverseViewProj : identity)[0][0]);
        glUniform1f(skyU.hasCamera, inverseViewProj ? 1.f : 0.f);
        glUniform3f(skyU.top, rs.skyTopColor.r, rs.skyTopColor.g, rs.skyTopColor.b);
        glUniform3f(skyU.horizon, rs.skyHorizonColor.r, rs.skyHorizonColor.g, rs.skyHorizonColor.b);
        // Below the horizon the sky takes the fog's colour, so ground that fades out in the
        // distance runs into it.
        const Color ground = rs.fog ? rs.fogColor : rs.skyHorizonColor;
        glUniform3f(skyU.ground, ground.r, ground.g, ground.b);
        glDepthMask(GL_FALSE);
        // The sky's depth equals the cleared 1.0, which GL_LESS would reject everywhere.
        glDepthFunc(GL_LEQUAL);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
        // Both settings go back to what Render set up; the passes that follow rely on them.
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
    }

    // --- the sun's shadows ---------------------------------------------------------------------

    static float ToLinear(float c) {
        // The exact sRGB curve, affordable here because it runs a few times per camera and not per
        // pixel: 0.5 becomes about 0.214, while 0 and 1 stay as they are.
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    // Drops the alpha, which light colours do not use.
    static Vector3 Linear(const Color& c) { return {ToLinear(c.r), ToLinear(c.g), ToLinear(c.b)}; }

    // A depth texture compared in the lookup (bilinear: each lookup is a 2x2 PCF). False when
    // the driver cannot render to one: the frame goes on unshadowed.
    bool EnsureShadowMap(int size) {
        if (shadowTex && shadowSize == size) return true;
        // A refusal is final, so the warning is logged once and later frames do not try again.
        if (shadowSize < 0) return false;
        // The names are made once; a change of size only gives the texture new storage.
        if (!shadowTex) {
            glGenTextures(1, &shadowTex);
            glGenFramebuffers(1, &shadowFbo);
        }
        glBindTexture(GL_TEXTURE_2D, shadowTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Makes a lookup return the result of a comparison instead of a depth, as sampler2DShadow
        // requires. With GL_LEQUAL, 1 means that nothing stored lies nearer to the sun: lit.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        // The caller may be drawing into a framebuffer of its own, so the binding is saved and put
        // back.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
        // There is no colour attachment, so colour output and reading are switched off.
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        CheckGlError("creating the shadow map");
        if (!complete) {
            Log::Warning("The GL driver cannot draw a shadow map: the sun casts no shadows");
            shadowSize = -1;
            return false;
        }
        shadowSize = size;
        return true;
    }

    struct SunView {
        Matrix4x4 viewProj;
        float texel;  // world units a texel of the map covers
    };

    // The sun's box around the sphere holding the camera's view up to `distance`: a sphere
    // keeps its size however the camera turns, and its centre moves in whole texels, so shadow
    // edges stand still while the camera moves.
    static SunView FitSun(const Camera& cam, const Vector3& lightDir, float aspect, float distance,
                          int size) {
        const Transform& t = cam.transform();
        const Vector3 eye = t.position(), forward = t.forward(), right = t.right(), up = t.up();
        const float nearD = cam.nearClipPlane;
        // Keeps the far end at least 0.1 past the near plane, so the view slice has depth even
        // with a tiny shadow distance.
        const float farD = std::max(nearD + 0.1f, std::min(distance, cam.farClipPlane));
        Vector3 corners[8];
        int k = 0;
        for (float d : {nearD, farD}) {
            // Half the view's height at distance d. It is constant for an orthographic camera and
            // grows with d in perspective: 60 degrees at d = 10 gives about 5.77.
            const float halfY =
                cam.orthographic ? cam.orthographicSize : std::tan(cam.fieldOfView * Deg2Rad * 0.5f) * d;
            const float halfX = halfY * aspect;
            for (float sx : {-1.f, 1.f})
                for (float sy : {-1.f, 1.f})
                    corners[k++] = eye + forward * d + right * (sx * halfX) + up * (sy * halfY);
        }
        // The average of the eight corners; the radius below then reaches the farthest of them.
        Vector3 centre(0.f);
        for (const Vector3& c : corners) centre += c * 0.125f;
        float radius = 0.f;
        for (const Vector3& c : corners) radius = std::max(radius, Distance(c, centre));
        // Rounded up to a quarter unit, so 10.1 becomes 10.25. Without it, rounding noise in the
        // corners would alter the texel size from frame to frame and the edges would shimmer.
        radius = std::ceil(radius * 4.f) / 4.f;
        // lookAt breaks down when the up vector is parallel to the view direction, so a nearly
        // vertical sun uses the z axis.
        const Vector3 sunUp = std::abs(lightDir.y) > 0.99f ? Vector3(0.f, 0.f, 1.f) : Vector3(0.f, 1.f, 0.f);
        // Looks from the world origin, so the matrix only rotates. The texel grid used for
        // snapping therefore stays fixed in the world while the camera moves.
        const Matrix4x4 view = glm::lookAt(Vector3(0.f), lightDir, sunUp);
        Vector3 c(view * Vector4(centre, 1.f));
        // A radius of 32 on a 2048 map makes texels of 64 / 2048 = 0.03125 units.
        const float texel = 2.f * radius / float(size);
        c.x = std::floor(c.x / texel) * texel;
        c.y = std::floor(c.y / texel) * texel;
        const float reach = 40.f;  // casters this far towards the sun still throw into the view
        // View space looks down -z, so -c.z is the centre's distance along the light. The near
        // side is pulled back by `reach` to take in casters between the sun and the view.
        const Matrix4x4 proj = glm::ortho(c.x - radius, c.x + radius, c.y - radius, c.y + radius,
                                          -c.z - radius - reach, -c.z + radius);
        return {proj * view, texel};
    }

    // Casters grouped by mesh, every sub-mesh in one draw: depth needs no materials.
    void DrawShadowMap(const Matrix4x4& sunViewProj) {
        // Leaves the caller's framebuffer bound and the viewport at full size. It does change the
        // current program, so the lit one has to be selected afterwards.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glViewport(0, 0, shadowSize, shadowSize);
        // Cleared even without casters: the shader reads the map regardless, and shadows from an
        // earlier pass would linger.
        glClear(GL_DEPTH_BUFFER_BIT);
        if (!casters.empty()) {
            std::sort(casters.begin(), casters.end(),
                      [](const Caster& a, const Caster& b) { return a.mesh < b.mesh; });
            casterData.resize(casters.size());
            for (size_t i = 0; i < casters.size(); ++i) casterData[i] = casters[i].instance;
            glBindBuffer(GL_ARRAY_BUFFER, shadowInstanceBuffer);
            const size_t bytes = casterData.size() * sizeof(Instance);
            if (bytes > shadowInstanceCapacity) {
                shadowInstanceCapacity = std::max(bytes, shadowInstanceCapacity * 2);
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(shadowInstanceCapacity),
                             nullptr, GL_STREAM_DRAW);
            }
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), casterData.data());
            // Both sides of a caster are drawn, so open or mirrored shapes block the sun too.
            glDisable(GL_CULL_FACE);
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Pushes the stored depth slightly away from the sun, more on slanted faces, so that
            // lit surfaces do not shade themselves in stripes.
            glPolygonOffset(1.5f, 2.f);
            shadowProgram.Use();
            glUniformMatrix4fv(shadowViewProj, 1, GL_FALSE, &sunViewProj[0][0]);
            for (size_t start = 0; start < casters.size();) {
                size_t end = start + 1;
                while (end < casters.size() && casters[end].mesh == casters[start].mesh) ++end;
                const GpuMesh* m = casters[start].mesh;
                glBindVertexArray(m->vao);
                glBindBuffer(GL_ARRAY_BUFFER, shadowInstanceBuffer);
                const size_t base = start * sizeof(Instance);
                for (GLuint c = 0; c < 4; ++c)
                    glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                          reinterpret_cast<void*>(base + c * 16));
                // The depth shader ignores tint and emission, but their arrays are enabled in the
                // mesh's vertex array. A mesh that has never been drawn in view has no pointers
                // for them yet, so they are aimed at a live buffer here.
                glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<void*>(base + offsetof(Instance, tint)));
                glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<void*>(base + offsetof(Instance, emission)));
                // Starts at index 0 and covers every kept sub-mesh at once.
                glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(m->indexCount),
                                        GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(end - start));
                ++stats.drawCalls;
                ++stats.shadowDrawCalls;
                stats.shadowCasters += static_cast<int>(end - start);
                start = end;
            }
            glBindVertexArray(0);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_CULL_FACE);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        glViewport(0, 0, width, height);
    }

    // Soft dark discs on the ground under the figures (the fallback to the shadow map).
    void PushBlobs() {
        const Color shade(0.f, 0.f, 0.f, 0.5f);
        for (const Vector4& b : blobs) {
            // Raised a little so that the disc does not flicker against the ground it lies on.
            const Vector3 c(b.x, b.y + 0.03f, b.z);
            // The half-axes lie flat in the xz plane, both as long as the radius.
            const Vector3 r(b.w, 0.f, 0.f), u(0.f, 0.f, b.w);
            PushQuad(c - r - u, c + r - u, c + r + u, c - r + u, shade, shade, 0.6f, false);
        }
    }

    // Draws one camera from start to finish: collection, shadow map, opaque meshes, sky,
    // transparent meshes, effects. It expects the GL state that Render sets and restores it at the
    // end for the next camera.
    void RenderCamera(Engine& engine, const Camera& cam, const RenderSettings& rs,
                      const Light* light, bool first) {
        // A height of 0 would divide by zero, so the aspect becomes 1.
        const float aspect = height > 0 ? float(width) / float(height) : 1.f;
        const Matrix4x4 view = cam.worldToCameraMatrix();
        const Matrix4x4 proj =
            cam.orthographic ? glm::ortho(-cam.orthographicSize * aspect,
                                          cam.orthographicSize * aspect, -cam.orthographicSize,
                                          cam.orthographicSize, cam.nearClipPlane, cam.farClipPlane)
                             : glm::perspective(cam.fieldOfView * Deg2Rad, aspect,
                                                cam.nearClipPlane, cam.farClipPlane);
        const Matrix4x4 viewProj = proj * view;
        const Transform& ct = cam.transform();
        const Vector3 cameraPos = ct.position();
        // Later cameras draw over the earlier picture; the earlier depths would otherwise hide
        // their geometry.
        if (!first) glClear(GL_DEPTH_BUFFER_BIT);

        // The sun, in linear light: the shared light setup's when the scene has no light.
        Vector3 lightDir = Normalize(Euler(45.f, -60.f, 0.f) * vec3::forward);
        Vector3 lightColor = Linear(Color(1.f, 0.957f, 0.878f, 1.f)) * 0.849f;
        if (light) {
            lightDir = Normalize(light->transform().forward());
            lightColor = Linear(light->color) * light->intensity;
        }

        // A setting of 0 gives 256 texels and one of 8192 gives 4096.
        const int mapSize = std::clamp(rs.shadowMapSize, 256, 4096);
        // The map is created only when the setting asks for it. On failure `mapped` is false, and
        // everything below takes the unshadowed route.
        const bool mapped = rs.shadows == ShadowMode::Map && EnsureShadowMap(mapSize);
        SunView sun{};
        std::array<Vector4, 6> sunPlanes{};
        if (mapped) {
            sun = FitSun(cam, lightDir, aspect, rs.shadowDistance, mapSize);
            sunPlanes = FrustumPlanes(sun.viewProj);
        }
        // Comes before the shadow pass because it fills the caster list and uploads the meshes.
        // Without fog the distance limit is infinite, so only the view planes cull.
        Collect(engine, FrustumPlanes(viewProj), cameraPos,
                rs.fog ? rs.fogEndDistance : std::numeric_limits<float>::infinity(),
                mapped ? &sunPlanes : nullptr, rs.shadows == ShadowMode::Blob);
        if (mapped) DrawShadowMap(sun.viewProj);

        const Vector3 fogRange(rs.fogStartDistance, rs.fogEndDistance, rs.fog ? 1.f : 0.f);
        litU = &lits[mapped ? 1 : 0];
        // Selected after DrawShadowMap, which leaves its own program current.
        litU->program.Use();
        glUniformMatrix4fv(litU->viewProj, 1, GL_FALSE, &viewProj[0][0]);
        glUniform3fv(litU->cameraPos, 1, &cameraPos[0]);
        // Multiplied into the lights here, once per camera, to spare the fragment shader the work.
        // Negative settings count as 0, which is black.
        const float exposure = std::max(rs.exposure, 0.f);
        const Vector3 sunLight = lightColor * exposure;
        const Vector3 ambientSky = Linear(rs.ambientLight) * exposure;
        const Vector3 ambientGround = Linear(rs.ambientGroundLight) * exposure;
        glUniform3fv(litU->lightDir, 1, &lightDir[0]);
        glUniform3fv(litU->lightColor, 1, &sunLight[0]);
        glUniform3fv(litU->ambientSky, 1, &ambientSky[0]);
        glUniform3fv(litU->ambientGround, 1, &ambientGround[0]);
        glUniform1f(litU->exposure, exposure);
        glUniform3f(litU->fogColor, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b);
        glUniform3fv(litU->fogRange, 1, &fogRange[0]);
        if (mapped) {
            // Clip space to the map's texture coordinates and depth.
            const Matrix4x4 toTexture =
                glm::translate(Matrix4x4(1.f), Vector3(0.5f)) * glm::scale(Matrix4x4(1.f), Vector3(0.5f));
            // Takes clip coordinates from -1..1 to 0..1: -1 becomes 0 and 1 becomes 1. The sun's
            // projection is orthographic, so w stays 1 and the shader can skip the divide.
            const Matrix4x4 shadowMatrix = toTexture * sun.viewProj;
            glUniformMatrix4fv(litU->shadowMatrix, 1, GL_FALSE, &shadowMatrix[0][0]);
            const float distance = std::max(rs.shadowDistance, 1.f);
            // Shadows fade out over the last fifth of their distance: at 50 the fade starts at 40,
            // and a pixel 45 away gets half of the shadow. The lookup is moved 1.5 texels along
            // the normal.
            glUniform4f(litU->shadowParams, 0.5f / float(mapSize), sun.texel * 1.5f,
                        distance * 0.8f, distance);
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, shadowTex);
            // Back to unit 0, so that later texture calls do not replace the shadow map on unit 2.
            glActiveTexture(GL_TEXTURE0);
        }
        DrawBatches(opaque, true);

        const Matrix4x4 inverse = glm::inverse(viewProj);
        DrawSky(&inverse, rs);

        // Transparent meshes follow the sky because they write no depth: drawn earlier, they would
        // be painted over by it.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        // DrawSky changed the program. The uniforms set above belong to the lit program and are
        // still in place.
        litU->program.Use();
        DrawBatches(transparent, false);

        effectData.clear();
        // The push order is the drawing order: blobs lie under trails, and trails under particles.
        PushBlobs();
        CollectTrails(engine, cameraPos);
        CollectParticles(engine, ct);
        if (!effectData.empty()) {
            // Effect quads can face either way.
            glDisable(GL_CULL_FACE);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // the effect shader premultiplies
            effect.Use();
            glUniformMatrix4fv(fxU.viewProj, 1, GL_FALSE, &viewProj[0][0]);
            glUniform3fv(fxU.cameraPos, 1, &cameraPos[0]);
            glUniform3f(fxU.fogColor, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b);
            glUniform3fv(fxU.fogRange, 1, &fogRange[0]);
            DrawEffects();
            glEnable(GL_CULL_FACE);
        }
        // Has to be on again before the next camera, because glClear leaves the depth buffer alone
        // while depth writes are off.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // Sets the whole GL state it depends on, since the interface pass and other code may have
    // changed it since the last frame. Drawing goes to whichever framebuffer is bound.
    void Render(Engine& engine) {
        if (!ready) return;
        ++frame;
        stats = {};
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // The render model's triangles are clockwise seen from their front.
        glFrontFace(GL_CW);
        glDisable(GL_BLEND);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClearDepthf(1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        RenderSettings& rs = engine.Service<RenderSettings>();
        std::vector<Camera*> cameras = engine.FindObjectsOfType<Camera>();
        cameras.erase(
            std::remove_if(cameras.begin(), cameras.end(), [](Camera* c) { return !c->enabled(); }),
            cameras.end());
        // Lower depths are drawn first, so higher ones end up on top; equal ones keep the order in
        // which they were found.
        std::stable_sort(cameras.begin(), cameras.end(),
                         [](Camera* a, Camera* b) { return a->depth < b->depth; });
        const Light* light = nullptr;
        // The first enabled directional light is the sun for every camera; the others are ignored.
        for (Light* l : engine.FindObjectsOfType<Light>())
            if (l->enabled() && l->type == LightType::Directional) {
                light = l;
                break;
            }
        stats.cameras = static_cast<int>(cameras.size());
        // With no camera enabled the screen still gets a sky gradient instead of black.
        if (cameras.empty()) DrawSky(nullptr, rs);
        for (size_t i = 0; i < cameras.size(); ++i)
            RenderCamera(engine, *cameras[i], rs, light, i == 0);
        // Only after the last camera, because the work lists hold pointers to the meshes that this
        // may delete.
        Evict();
        CheckGlError("drawing the frame");
    }
};

GlRenderer::GlRenderer() : _impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, so that its owning pointer can delete it.
GlRenderer::~GlRenderer() = default;

void GlRenderer::Init() {
    _impl->Init();
}
bool GlRenderer::ready() const {
    return _impl->ready;
}
// Only stores the size; the next Render applies it to the viewport and the aspect ratio.
void GlRenderer::SetViewport(int width, int height) {
    _impl->width = width;
    _impl->height = height;
}
int GlRenderer::width() const {
    return _impl->width;
}
int GlRenderer::height() const {
    return _impl->height;
}

void GlRenderer::OnRender() {
    // Does nothing when no engine is current.
    if (Engine* e = Engine::Current()) Render(*e);
}

void GlRenderer::Render(Engine& engine) {
    _impl->Render(engine);
}

// The interface is drawn separately from the 3D view, so it has to come after Render to lie on
// top.
void GlRenderer::OnEndOfFrame() {
    if (Engine* e = Engine::Current()) RenderInterface(*e);
}

void GlRenderer::SetInterfaceShown(bool shown) {
    _impl->interfaceShown = shown;
}

void GlRenderer::RenderInterface(Engine& engine) {
    if (!_impl->ready || !_impl->interfaceShown) return;
    // Added to the frame's count. Render resets the statistics, so calling this first would lose
    // the number.
    _impl->stats.drawCalls += _impl->canvas.Draw(engine, _impl->width, _impl->height);
}

const FrameStats& GlRenderer::stats() const {
    return _impl->stats;
}

// Reads the bound framebuffer and waits for the GPU to finish, so it is too slow for everyday
// frames.
Texture2D GlRenderer::ReadPixels() const {
    Texture2D image(_impl->width, _impl->height);
    std::vector<uint8_t> rgba(size_t(_impl->width) * size_t(_impl->height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL delivers the bottom row first, so y = 0 in the image is the bottom of the picture.
    glReadPixels(0, 0, _impl->width, _impl->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < _impl->height; ++y)
        for (int x = 0; x < _impl->width; ++x) {
            // Four bytes per pixel, row after row. The framebuffer's alpha is dropped and the
            // image made opaque, since blending leaves arbitrary values there.
            const uint8_t* p = &rgba[(size_t(y) * _impl->width + x) * 4];
            image.SetPixel(x, y, Color(p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f));
        }
    return image;
}

}  // namespace platform::gl
