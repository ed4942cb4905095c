// Render model behaviour: material slots and copies, skinned-rig baking, gradients, trails and
// particles; and how content authors them (components, materials by name or inline).
#include "platform/render.h"

#include <algorithm>
#include <cmath>

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/resources.h"

namespace platform {

namespace {

// Linear search by name. The pointer goes straight into the vector, so it is good only until the
// list next grows; the setters write through it at once and append only when nothing was found.
template <class V>
V* FindSlot(std::vector<std::pair<std::string, V>>& list, std::string_view name) {
    for (auto& [n, v] : list)
        if (n == name) return &v;
    return nullptr;
}
template <class V>
const V* FindSlot(const std::vector<std::pair<std::string, V>>& list, std::string_view name) {
    for (auto& [n, v] : list)
        if (n == name) return &v;
    return nullptr;
}

// Builds translate * rotate * scale: scaling the rotation's columns applies the scale first, along
// the object's own axes, and the last column then places the result.
Matrix4x4 Trs(const Vector3& p, const Quaternion& q, const Vector3& s) {
    Matrix4x4 m = glm::mat4_cast(q);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vector4(p, 1.f);
    return m;
}

// Gives the axis-aligned box around the transformed box, which can be larger than the shape in it.
// Half sizes (1, 1, 1) turned 45 degrees about z become about (1.41, 1.41, 1).
Bounds TransformBounds(const Bounds& b, const Matrix4x4& m) {
    const Vector3 c = Vector3(m * Vector4(b.center, 1.f));
    // Extents of a box under a linear map: the absolute matrix applied to the half sizes.
    const glm::mat3 l(m);
    Vector3 e(0.f);
    for (int axis = 0; axis < 3; ++axis)
        e += glm::abs(l[axis]) * b.extents[axis];
    return {c, e};
}

}  // namespace

// --- Material ---------------------------------------------------------------------------------

void Material::SetTexture(std::string_view slot, TexturePtr texture) {
    // The main texture lives in its own field, so the slot name and the field must lead to the
    // same value; it is never stored in `_textures`.
    if (slot == MainTex) {
        mainTexture = std::move(texture);
        return;
    }
    if (auto* t = FindSlot(_textures, slot)) {
        *t = std::move(texture);
        return;
    }
    _textures.emplace_back(std::string(slot), std::move(texture));
}

// A slot that was never set reads as null, just like one set to a null texture.
TexturePtr Material::GetTexture(std::string_view slot) const {
    if (slot == MainTex) return mainTexture;
    const auto* t = FindSlot(_textures, slot);
    return t ? *t : nullptr;
}

void Material::SetColor(std::string_view slot, const Color& value) {
    // As with the main texture, this one name is an alias for the `color` field and stays out of
    // the list.
    if (slot == ColorName) {
        color = value;
        return;
    }
    if (auto* c = FindSlot(_colors, slot)) {
        *c = value;
        return;
    }
    _colors.emplace_back(std::string(slot), value);
}

// An unset slot reads as black, so a caller can't tell it from a slot that was set to black.
Color Material::GetColor(std::string_view slot) const {
    if (slot == ColorName) return color;
    const auto* c = FindSlot(_colors, slot);
    return c ? *c : Color::Black();
}

void Material::SetFloat(std::string_view slot, float value) {
    if (auto* f = FindSlot(_floats, slot)) {
        *f = value;
        return;
    }
    _floats.emplace_back(std::string(slot), value);
}

// Floats have no dedicated field here; every name goes through the list, and an unset one reads as
// 0.
float Material::GetFloat(std::string_view slot) const {
    const auto* f = FindSlot(_floats, slot);
    return f ? *f : 0.f;
}

// --- Renderer and mesh slot -------------------------------------------------------------------

MaterialPtr Renderer::sharedMaterial() const {
    return sharedMaterials.empty() ? nullptr : sharedMaterials.front();
}

// Replaces the first slot only, creating it if the list is empty; further slots keep their
// materials.
void Renderer::SetSharedMaterial(MaterialPtr m) {
    if (sharedMaterials.empty())
        sharedMaterials.push_back(std::move(m));
    else
        sharedMaterials.front() = std::move(m);
}

// Gives this renderer private copies, so edits don't reach others that share the material. Each
// copy is written back into `sharedMaterials`, which means the shared list stops pointing at the
// original after the first call.
const std::vector<MaterialPtr>& Renderer::materials() {
    _instances.resize(sharedMaterials.size());
    for (size_t i = 0; i < sharedMaterials.size(); ++i) {
        MaterialPtr& shared = sharedMaterials[i];
        // A slot that already holds its own instance is left alone, so repeated calls don't copy
        // again. Assigning another material to the slot breaks the match, and the next call copies
        // that one.
        if (!shared || shared == _instances[i]) continue;
        auto copy = std::make_shared<Material>(*shared);
        copy->name += " (Instance)";
        _instances[i] = copy;
        shared = std::move(copy);
    }
    return sharedMaterials;
}

// Goes through materials(), so asking for the first material makes instances of all the slots, not
// just the first.
MaterialPtr Renderer::material() {
    const auto& list = materials();
    return list.empty() ? nullptr : list.front();
}

// A box of zero size at the object's position; the derived renderers fall back to it when they
// have nothing to measure.
Bounds Renderer::bounds() const { return {transform().position(), Vector3(0.f)}; }

// Copy on first access: the returned mesh belongs to this filter and may be edited without
// changing other users of the original. A missing mesh becomes a new empty one, and `_instance`
// remembers which mesh is already private so later calls return it unchanged.
MeshPtr MeshFilter::mesh() {
    if (!sharedMesh) {
        sharedMesh = std::make_shared<Mesh>();
        _instance = sharedMesh;
    } else if (sharedMesh != _instance) {
        _instance = std::make_shared<Mesh>(*sharedMesh);
        sharedMesh = _instance;
    }
    return sharedMesh;
}

// World-space box taken from the mesh's stored bounds, so vertices edited without refreshing those
// bounds don't show up here.
Bounds MeshRenderer::bounds() const {
    const auto* filter = GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh) return Renderer::bounds();
    return TransformBounds(filter->sharedMesh->bounds, transform().localToWorldMatrix());
}

// --- Skinned renderer -------------------------------------------------------------------------

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
    int subCount = sharedMesh ? sharedMesh->subMeshCount() : 0;
    bool anyColors = sharedMesh && !sharedMesh->colors.empty();
    for (const auto& p : parts) {
        if (!p.mesh) continue;
        // A part with material index 2 needs three submeshes, even if the lower ones stay empty.
        // Negative indices count as 0, and the append below must clamp the same way to stay within
        // the list.
        subCount = std::max(subCount, std::max(0, p.materialIndex) + 1);
        anyColors |= !p.mesh->colors.empty();
    }
    // Clearing keeps the capacity, so baking the same rig again allocates nothing.
    out.vertices.clear();
    out.normals.clear();
    out.uv.clear();
    out.colors.clear();
    out.subMeshes.resize(static_cast<size_t>(subCount));
    for (auto& s : out.subMeshes) s.clear();

    auto append = [&](const Mesh& m, const Matrix4x4& mat, int targetSub) {
        // Indices in the source mesh start at 0, so each is shifted by the number of vertices
        // already written.
        const int32_t base = static_cast<int32_t>(out.vertices.size());
        const int32_t count = static_cast<int32_t>(m.vertices.size());
        // The inverse transpose keeps normals perpendicular to the surface under uneven scale,
        // where the plain matrix would tilt them.
        const glm::mat3 normalMat = glm::transpose(glm::inverse(glm::mat3(mat)));
        // A negative determinant means the transform mirrors the part, which would turn its
        // triangles inside out unless their winding is reversed below.
        const bool mirrored = glm::determinant(glm::mat3(mat)) < 0.f;
        // An attribute counts only if it has one entry per vertex; otherwise the whole mesh gets
        // the default, so a short array is never read past its end.
        const bool hasNormals = m.normals.size() == m.vertices.size();
        const bool hasUv = m.uv.size() == m.vertices.size();
        const bool hasColors = m.colors.size() == m.vertices.size();
        for (int32_t i = 0; i < count; ++i) {
            out.vertices.push_back(Vector3(mat * Vector4(m.vertices[i], 1.f)));
            out.normals.push_back(hasNormals ? Normalize(normalMat * m.normals[i]) : vec3::up);
            out.uv.push_back(hasUv ? m.uv[i] : Vector2(0.f));
            // Once any source has colours, every vertex must get one to keep the arrays the same
            // length; meshes without them are filled with white.
            if (anyColors) out.colors.push_back(hasColors ? m.colors[i] : Color::White());
        }
        for (int s = 0; s < m.subMeshCount(); ++s) {
            // A negative target keeps the source's own submesh layout, as used for the shared
            // mesh. A part instead has all its submeshes gathered into the one for its material.
            auto& dst = out.subMeshes[static_cast<size_t>(targetSub < 0 ? s : targetSub)];
            const auto& src = m.subMeshes[s];
            // Steps by whole triangles, so one or two leftover indices at the end are ignored.
            for (size_t i = 0; i + 2 < src.size(); i += 3) {
                int32_t a = src[i], b = src[i + 1], c = src[i + 2];
                // A triangle with an index outside its own mesh is dropped; after adding `base` it
                // could otherwise point into another part's vertices.
                if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
                if (mirrored) std::swap(b, c);
                dst.push_back(base + a);
                dst.push_back(base + b);
                dst.push_back(base + c);
            }
        }
    };

    if (sharedMesh) append(*sharedMesh, Matrix4x4(1.f), -1);
    const Matrix4x4 toLocal = transform().worldToLocalMatrix();
    for (const auto& p : parts) {
        if (!p.mesh) continue;
        const Transform* bone = p.bone.get();
        // A part without a bone follows the renderer itself, so its matrix and `toLocal` cancel
        // out and leave just the part's own offset.
        const Matrix4x4 boneToWorld =
            bone ? bone->localToWorldMatrix() : transform().localToWorldMatrix();
        // Read right to left: the part's offset places it in bone space, the bone takes it to
        // world space, and `toLocal` brings it back to the renderer's space.
        append(*p.mesh, toLocal * boneToWorld * Trs(p.position, p.rotation, p.scale),
               std::max(0, p.materialIndex));
    }
    out.RecalculateBounds();
}

// World-space union of the transformed boxes of the shared mesh and parts, found without baking.
// Boxes are transformed one by one, so the result may be looser than bounds of the baked vertices.
Bounds SkinnedMeshRenderer::bounds() const {
    bool any = false;
    Bounds b;
    auto add = [&](const Bounds& part) {
        // The first box is taken as it is; growing a default box instead would pull that box's own
        // region into the result.
        if (!any) {
            b = part;
            any = true;
        } else {
            b.Encapsulate(part.min());
            b.Encapsulate(part.max());
        }
    };
    if (sharedMesh) add(TransformBounds(sharedMesh->bounds, transform().localToWorldMatrix()));
    for (const auto& p : parts) {
        if (!p.mesh) continue;
        const Transform* bone = p.bone.get();
        const Matrix4x4 boneToWorld =
            bone ? bone->localToWorldMatrix() : transform().localToWorldMatrix();
        add(TransformBounds(p.mesh->bounds, boneToWorld * Trs(p.position, p.rotation, p.scale)));
    }
    return any ? b : Renderer::bounds();
}

// --- Gradient ---------------------------------------------------------------------------------

bool operator==(const GradientColorKey& a, const GradientColorKey& b) {
    return a.color == b.color && a.time == b.time;
}
bool operator==(const GradientAlphaKey& a, const GradientAlphaKey& b) {
    return a.alpha == b.alpha && a.time == b.time;
}
// Compares keys in list order and floats exactly, so two gradients that look the same but list
// their keys differently are not equal.
bool operator==(const Gradient& a, const Gradient& b) {
    return a.mode == b.mode && a.colorKeys == b.colorKeys && a.alphaKeys == b.alphaKeys;
}

// The stable sort keeps keys with the same time in the order given, which matters because Evaluate
// picks between them by position.
void Gradient::SetKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas) {
    auto byTime = [](const auto& x, const auto& y) { return x.time < y.time; };
    std::stable_sort(colors.begin(), colors.end(), byTime);
    std::stable_sort(alphas.begin(), alphas.end(), byTime);
    colorKeys = std::move(colors);
    alphaKeys = std::move(alphas);
}

namespace {
// The keys on either side of `t` (by time, whatever their order in the list): the latest key at
// or before t and the earliest at or after it; -1 where there is none.
template <class Key>
std::pair<int, int> Around(const std::vector<Key>& keys, float t) {
    int lo = -1, hi = -1;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        const float k = keys[i].time;
        // On equal times `lo` takes the last key in the list and `hi` the first. With two keys at
        // 0.5, a time just below blends towards the first and one just above starts from the
        // second, giving a sharp step.
        if (k <= t && (lo < 0 || k >= keys[lo].time)) lo = i;
        if (k >= t && (hi < 0 || k < keys[hi].time)) hi = i;
    }
    return {lo, hi};
}
}  // namespace

// Colour and alpha are looked up separately, since their keys may differ in number and times. With
// no keys, colour is white and alpha 1; outside the keyed range the nearest key holds. Alpha comes
// from the alpha keys alone, and any in a colour key is ignored.
Color Gradient::Evaluate(float time) const {
    const float t = Clamp01(time);
    Color rgb = Color::White();
    if (!colorKeys.empty()) {
        auto [lo, hi] = Around(colorKeys, t);
        if (lo < 0) {
            rgb = colorKeys[hi].color;
        } else if (hi < 0) {
            rgb = colorKeys[lo].color;
        } else if (mode == GradientMode::Fixed || colorKeys[hi].time <= colorKeys[lo].time) {
            rgb = colorKeys[hi].color;
        } else {
            const float f = (t - colorKeys[lo].time) / (colorKeys[hi].time - colorKeys[lo].time);
            rgb = Lerp(colorKeys[lo].color, colorKeys[hi].color, f);
        }
    }
    float alpha = 1.f;
    if (!alphaKeys.empty()) {
        auto [lo, hi] = Around(alphaKeys, t);
        if (lo < 0) {
            alpha = alphaKeys[hi].alpha;
        } else if (hi < 0) {
            alpha = alphaKeys[lo].alpha;
        } else if (mode == GradientMode::Fixed || alphaKeys[hi].time <= alphaKeys[lo].time) {
            alpha = alphaKeys[hi].alpha;
        } else {
            const float f = (t - alphaKeys[lo].time) / (alphaKeys[hi].time - alphaKeys[lo].time);
            alpha = alphaKeys[lo].alpha + (alphaKeys[hi].alpha - alphaKeys[lo].alpha) * f;
        }
    }
    return {rgb.r, rgb.g, rgb.b, alpha};
}

// --- Trail ------------------------------------------------------------------------------------

void TrailRenderer::Reserve() {
    const size_t capacity = static_cast<size_t>(std::max(2, maxPoints));
    if (_ring.size() != capacity) {
        _ring.assign(capacity, Point{Vector3(0.f), 0.f});
        _head = 0;
        _count = 0;
    }
}

void TrailRenderer::Awake() { Reserve(); }

void TrailRenderer::Clear() {
    _head = 0;
    _count = 0;
}

// Index 0 is the oldest point and `_count - 1` the newest. With 4 slots and the head at 3, index 2
// is slot (3 + 2) % 4 = 1. An index out of range gives the zero vector.
Vector3 TrailRenderer::GetPosition(int index) const {
    if (index < 0 || index >= _count) return Vector3(0.f);
    return _ring[(static_cast<size_t>(_head) + index) % _ring.size()].position;
}

float TrailRenderer::GetAge(int index) const {
    if (index < 0 || index >= _count) return 0.f;
    return Time::time() - _ring[(static_cast<size_t>(_head) + index) % _ring.size()].birth;
}

// Stamps the point with the current time. Points must go in at the newest end, because LateUpdate
// relies on births rising from the head onwards.
void TrailRenderer::AddPosition(const Vector3& p) {
    Reserve();
    const int capacity = static_cast<int>(_ring.size());
    if (_count == capacity) {  // full: the oldest point makes room
        _head = (_head + 1) % capacity;
        --_count;
    }
    _ring[(static_cast<size_t>(_head) + _count) % _ring.size()] = Point{p, Time::time()};
    ++_count;
}

void TrailRenderer::LateUpdate() {
    Reserve();
    const float now = Time::time();
    // Since the head is the oldest point, expiry can stop at the first one still young enough.
    while (_count > 0 && now - _ring[_head].birth > time) {
        _head = (_head + 1) % static_cast<int>(_ring.size());
        --_count;
    }
    // Checked after expiry, so a trail that stops emitting still fades away.
    if (!emitting) return;
    const Vector3 p = transform().position();
    // Distance is measured from the last recorded point, not the last frame, so slow movement adds
    // up until it earns a new point. An empty trail records one at once.
    if (_count == 0 || Distance(GetPosition(_count - 1), p) >= minVertexDistance) AddPosition(p);
}

Bounds TrailRenderer::bounds() const {
    if (_count == 0) return Renderer::bounds();
    Bounds b{GetPosition(0), Vector3(0.f)};
    for (int i = 1; i < _count; ++i) b.Encapsulate(GetPosition(i));
    // Points mark the middle of the ribbon, so the box grows by half of the wider end on every
    // side.
    const float w = std::max(startWidth, endWidth) * 0.5f;
    b.extents += Vector3(w);
    return b;
}

// --- Particles --------------------------------------------------------------------------------

namespace {
// Depth-first walk that calls `fn` on each effect of an object and, if asked, of its descendants.
// `fn` is passed by reference, so the same callable serves the whole walk.
template <class Fn>
void ForEachEffect(GameObject& g, bool withChildren, Fn& fn) {
    for (auto& c : g.components())
        if (auto* e = dynamic_cast<ParticleEffect*>(c.get())) fn(*e);
    if (!withChildren) return;
    for (auto& child : g.children()) ForEachEffect(*child, true, fn);
}
}  // namespace

// Without children it touches this effect alone. With children it starts from the game object, so
// other effects on the same object are included as well.
template <class Fn>
void ParticleEffect::ForEach(bool withChildren, Fn&& fn) {
    if (!withChildren) {
        fn(*this);
        return;
    }
    ForEachEffect(gameObject(), true, fn);
}

// Makes room up front so that spawning up to `maxParticles` needn't reallocate, and seeds the
// generator once. A later change of `randomSeed` has no effect after that.
void ParticleEffect::Reserve() {
    const size_t capacity = static_cast<size_t>(std::max(0, maxParticles));
    if (_particles.capacity() < capacity) _particles.reserve(capacity);
    if (!_seeded) {
        // Zero means no chosen seed: the slot index is mixed in so that effects in different slots
        // get different sequences.
        const uint64_t seed = randomSeed != 0 ? static_cast<uint64_t>(randomSeed)
                                              : 0x51ED2701A3C4E5F1ull ^ (uint64_t(slotIndex()) << 20);
        _rng.Seed(seed);
        _seeded = true;
    }
}

void ParticleEffect::Awake() { Reserve(); }

void ParticleEffect::OnEnable() {
    if (playOnAwake) Play(false);
}

// Does one of three things for each effect: a paused one resumes where it was, one already
// emitting is left alone, and an idle or stopping one restarts its clock. A restart keeps the
// particles still alive.
void ParticleEffect::Play(bool withChildren) {
    ForEach(withChildren, [](ParticleEffect& e) {
        e.Reserve();
        if (e._paused) {
            e._paused = false;
            return;
        }
        if (e._playing && !e._stopping) return;
        e._playing = true;
        e._stopping = false;
        e._time = 0.f;
        e._emitDebt = 0.f;
        // No real cycle is -1, so the first step past the start delay counts as a new cycle and
        // fires the burst.
        e._cycle = -1;
    });
}

// Ends emission but lets living particles finish, unless `clear` removes them. `_playing` stays
// true until the last one is gone, when Simulate resets it; with none left it is reset here.
// Pausing is lifted so the remaining particles can age.
void ParticleEffect::Stop(bool withChildren, bool clear) {
    ForEach(withChildren, [clear](ParticleEffect& e) {
        e._stopping = true;
        e._paused = false;
        if (clear) e._particles.clear();
        if (e._particles.empty()) e._playing = false;
    });
}

void ParticleEffect::Clear(bool withChildren) {
    ForEach(withChildren, [](ParticleEffect& e) { e._particles.clear(); });
}

void ParticleEffect::Pause(bool withChildren) {
    ForEach(withChildren, [](ParticleEffect& e) {
        if (e._playing) e._paused = true;
    });
}

// Works whether or not the effect is playing: Simulate keeps stepping as long as particles are
// alive.
void ParticleEffect::Emit(int count) {
    Reserve();
    Spawn(count);
}

void ParticleEffect::Spawn(int count) {
    // Trims the request to the free room, so with 95 of 100 particles alive a burst of 10 adds 5.
    // The rest is dropped, and a negative result is caught by the next line.
    count = std::min(count, maxParticles - static_cast<int>(_particles.size()));
    if (count <= 0) return;
    const Quaternion rot = transform().rotation();
    const Vector3 origin = transform().position();
    const float cosMax = std::cos(std::clamp(shapeAngle, 0.f, 180.f) * Deg2Rad);
    for (int i = 0; i < count; ++i) {
        Vector3 dir;
        switch (shape) {
            case ParticleShape::Sphere:
                dir = _rng.OnUnitSphere();
                break;
            case ParticleShape::Hemisphere:
                dir = _rng.OnUnitSphere();
                // Folding the lower half upwards keeps the directions evenly spread over the upper
                // one.
                dir.y = std::abs(dir.y);
                break;
            case ParticleShape::Cone:
            default: {
                // Uniform over the spherical cap around +y.
                const float cosT = 1.f - _rng.Value() * (1.f - cosMax);
                const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
                const float phi = _rng.Value() * 6.2831853f;
                dir = {sinT * std::cos(phi), cosT, sinT * std::sin(phi)};
                break;
            }
        }
        Particle p;
        const Vector3 offset = dir * (shapeRadius * _rng.Value());
        // World-space particles store their final position and stay behind when the emitter moves;
        // the others store an offset in the emitter's own space.
        p.position = worldSpace ? origin + rot * offset : offset;
        p.velocity = (worldSpace ? rot * dir : dir) * startSpeed;
        p.size = startSize;
        // The floor keeps the age / lifetime division in Simulate away from zero.
        p.lifetime = std::max(1e-4f, startLifetime);
        p.color = startColor;
        _particles.push_back(p);
    }
}

void ParticleEffect::Update() {
    Simulate(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

// One step: age and move the living, then emit, then check whether the effect has finished. New
// particles are added after the movement loop, so they first move on the next step. A pause or a
// step of zero or less changes nothing.
void ParticleEffect::Simulate(float dt) {
    if (_paused || dt <= 0.f) return;
    if (!_playing && _particles.empty()) return;
    Reserve();
    // Age and move what is alive; the dead are swapped out (order does not matter).
    const Vector3 gravity = Vector3(0.f, -9.81f, 0.f) * gravityModifier;
    for (size_t i = 0; i < _particles.size();) {
        Particle& p = _particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            p = _particles.back();
            _particles.pop_back();
            // No increment here: the particle moved in from the back now sits at `i` and still
            // needs its own step.
            continue;
        }
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        const Color k = colorOverLifetime.Evaluate(p.age / p.lifetime);
        // Computed from `startColor` each time rather than from the previous colour, so the tint
        // doesn't build up. Changing `startColor` therefore recolours living particles too.
        p.color = {startColor.r * k.r, startColor.g * k.g, startColor.b * k.b, startColor.a * k.a};
        ++i;
    }
    if (_playing && !_stopping) {
        _time += dt;
        const float t = _time - startDelay;
        if (t >= 0.f) {
            const float length = std::max(1e-4f, duration);
            // A one-shot effect past its duration only stops emitting; its particles live on, and
            // the check at the end clears `_playing` once they are gone.
            if (!looping && t > length) {
                _stopping = true;
            } else {
                // A looping effect with length 2 is in cycle 2 at t = 5. Each change of cycle
                // fires one burst, so a long step that skips several cycles still fires just one.
                const int cycle = looping ? static_cast<int>(t / length) : 0;
                if (cycle != _cycle) {
                    _cycle = cycle;
                    Spawn(burstCount);
                }
                // Carries the fraction of a particle between steps. At a rate of 10 and steps of
                // 0.016 each adds 0.16, so the seventh reaches 1.12, spawns one and keeps 0.12.
                // Particles refused by the cap are not owed later.
                _emitDebt += rateOverTime * dt;
                const int n = static_cast<int>(_emitDebt);
                _emitDebt -= static_cast<float>(n);
                Spawn(n);
            }
        }
    }
    if (_stopping && _particles.empty()) _playing = false;
}

// --- Content ----------------------------------------------------------------------------------

namespace {

// Builds a material from its JSON object, starting from `name`, which a "name" field overrides.
// Fields left out keep the defaults of Material, and an unknown key is reported instead of
// skipped.
MaterialPtr MaterialFromJson(const Json& j, LoadContext& ctx, const std::string& name) {
    if (!j.is_object()) ctx.Fail("expected a material object, got " + std::string(JsonKindName(j)));
    auto m = std::make_shared<Material>(name);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        auto s = ctx.Push(key);
        if (key == "name") {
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
            if (!v.is_object())
                ctx.Fail("expected an object of named values, got " + std::string(JsonKindName(v)));
            for (auto e = v.begin(); e != v.end(); ++e) {
                auto se = ctx.Push(e.key());
                if (key == "textures") {
                    TexturePtr t;
                    Codec<TexturePtr>::Read(t, e.value(), ctx);
                    // Going through the setters means an entry named after the main texture or
                    // colour lands in the dedicated field, not in a second copy.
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

// Shared by the renderer components. Both list names fill the same vector, while "material" is a
// shorthand that replaces the whole list with a single entry.
template <class R>
void RendererFields(Fields<R>& f) {
    // The member belongs to the base class, so its pointer is cast to one of `R`, the type these
    // fields are registered for.
    f.Field("materials", static_cast<std::vector<MaterialPtr> R::*>(&Renderer::sharedMaterials));
    f.Field("sharedMaterials", static_cast<std::vector<MaterialPtr> R::*>(&Renderer::sharedMaterials));
    f.Custom("material", [](R& r, const Json& j, LoadContext& ctx) {
        MaterialPtr m;
        Codec<MaterialPtr>::Read(m, j, ctx);
        r.sharedMaterials.assign(1, std::move(m));
    });
}

// Initialising this constant runs the lambda, which registers the types below without an explicit
// call from elsewhere in this file.
const bool kRegistered = [] {
    Resources::RegisterType<Material>(
        "material", {".json"}, [](const std::filesystem::path& file, const std::string& name) {
            const std::string display = name + ".json";
            Json doc = ParseJsonFile(file.string(), display);
            LoadContext ctx(display);
            // The default name is the last part of the path, so "props/crate" gives "crate"; the
            // full path with its extension is used for messages.
            return MaterialFromJson(doc, ctx, std::filesystem::path(name).filename().string());
        });
    // Lets content write a material in place where a name would go. Such a material has an empty
    // name unless it sets one.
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
    RegisterRecord<Gradient>("Gradient", [](Fields<Gradient>& f) {
        f.Field("colorKeys", &Gradient::colorKeys);
        f.Field("alphaKeys", &Gradient::alphaKeys);
        f.Field("mode", &Gradient::mode);
    });
    RegisterRecord<SkinnedPart>("SkinnedPart", [](Fields<SkinnedPart>& f) {
        f.Field("mesh", &SkinnedPart::mesh);
        f.Field("bone", &SkinnedPart::bone);
        f.Field("position", &SkinnedPart::position);
        f.Field("rotation", &SkinnedPart::rotation);
        f.Field("scale", &SkinnedPart::scale);
        f.Field("materialIndex", &SkinnedPart::materialIndex);
    });

    RegisterComponent<MeshFilter>("MeshFilter", [](Fields<MeshFilter>& f) {
        // Both keys write `sharedMesh`, so loading never goes through mesh() and makes no private
        // copy.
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
        f.Field("time", &TrailRenderer::time);
        f.Field("startWidth", &TrailRenderer::startWidth);
        f.Field("endWidth", &TrailRenderer::endWidth);
        f.Field("minVertexDistance", &TrailRenderer::minVertexDistance);
        f.Field("emitting", &TrailRenderer::emitting);
        f.Field("maxPoints", &TrailRenderer::maxPoints);
        f.Field("colorGradient", &TrailRenderer::colorGradient);
    });
    RegisterEnum<ParticleShape>("ParticleShape", {{"Sphere", 0}, {"Hemisphere", 1}, {"Cone", 2}});
    RegisterComponent<ParticleEffect>("ParticleEffect", [](Fields<ParticleEffect>& f) {
        f.Field("playOnAwake", &ParticleEffect::playOnAwake);
        f.Field("looping", &ParticleEffect::looping);
        f.Field("duration", &ParticleEffect::duration);
        f.Field("startDelay", &ParticleEffect::startDelay);
        f.Field("startLifetime", &ParticleEffect::startLifetime);
        f.Field("startSpeed", &ParticleEffect::startSpeed);
        f.Field("startSize", &ParticleEffect::startSize);
        f.Field("startColor", &ParticleEffect::startColor);
        f.Field("colorOverLifetime", &ParticleEffect::colorOverLifetime);
        f.Field("rateOverTime", &ParticleEffect::rateOverTime);
        f.Field("burstCount", &ParticleEffect::burstCount);
        f.Field("maxParticles", &ParticleEffect::maxParticles);
        f.Field("gravityModifier", &ParticleEffect::gravityModifier);
        f.Field("shape", &ParticleEffect::shape);
        f.Field("shapeAngle", &ParticleEffect::shapeAngle);
        f.Field("shapeRadius", &ParticleEffect::shapeRadius);
        f.Field("worldSpace", &ParticleEffect::worldSpace);
        f.Field("useUnscaledTime", &ParticleEffect::useUnscaledTime);
        f.Field("randomSeed", &ParticleEffect::randomSeed);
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
