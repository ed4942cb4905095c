// Render model: the CPU particle effect (emission, simulation, play and stop).
#include "platform/render.h"

#include <algorithm>
#include <cmath>

#include "platform/loop.h"

namespace platform {

namespace {
// Visits the object's effects first and then its children, depth first. The callable is passed by
// reference all the way down, so one instance serves the whole walk.
template <class Fn>
void ForEachEffect(GameObject& g, bool withChildren, Fn& fn) {
    for (auto& c : g.components())
        if (auto* e = dynamic_cast<ParticleEffect*>(c.get())) fn(*e);
    if (!withChildren) return;
    for (auto& child : g.children()) ForEachEffect(*child, true, fn);
}
}  // namespace

// Without children it touches this component alone. With children it starts at the game object, so
// other effects on the same object are included too.
template <class Fn>
void ParticleEffect::ForEach(bool withChildren, Fn&& fn) {
    if (!withChildren) {
        fn(*this);
        return;
    }
    ForEachEffect(gameObject(), true, fn);
}

// Prepares storage and the random generator, and is cheap to repeat. The entry points that spawn
// or simulate call it themselves, so they also work before Awake and after maxParticles has been
// raised.
void ParticleEffect::Reserve() {
    const size_t capacity = static_cast<size_t>(std::max(0, maxParticles));
    if (_particles.capacity() < capacity) _particles.reserve(capacity);
    // Seeding once keeps the random sequence running across Play calls; seeding each time would
    // repeat the same pattern.
    if (!_seeded) {
        const uint64_t seed = randomSeed != 0 ? static_cast<uint64_t>(randomSeed)
                                              : 0x51ED2701A3C4E5F1ull ^ (uint64_t(slotIndex()) << 20);
        _rng.Seed(seed);
        _seeded = true;
    }
}

void ParticleEffect::Awake() { Reserve(); }

void ParticleEffect::OnEnable() {
    // Starts this effect alone; effects on children follow their own playOnAwake.
    if (playOnAwake) Play(false);
}

void ParticleEffect::Play(bool withChildren) {
    ForEach(withChildren, [](ParticleEffect& e) {
        e.Reserve();
        // Resuming only lifts the pause, so the clock, the emission remainder and the cycle carry
        // on where they were.
        if (e._paused) {
            e._paused = false;
            return;
        }
        // Calling Play on a running effect changes nothing, but one that is fading out after Stop
        // starts again from time zero. Its living particles are kept.
        if (e._playing && !e._stopping) return;
        e._playing = true;
        e._stopping = false;
        e._time = 0.f;
        e._emitDebt = 0.f;
        // No real cycle is numbered -1, so cycle 0 counts as new and fires its burst.
        e._cycle = -1;
    });
}

void ParticleEffect::Stop(bool withChildren, bool clear) {
    ForEach(withChildren, [clear](ParticleEffect& e) {
        e._stopping = true;
        e._paused = false;
        if (clear) e._particles.clear();
        // With particles still alive the effect stays in the playing state while they fade, and
        // Simulate ends it once the last is gone.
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

void ParticleEffect::Emit(int count) {
    // Works on an effect that is not playing too: Simulate keeps moving particles as long as there
    // are any.
    Reserve();
    Spawn(count);
}

void ParticleEffect::Spawn(int count) {
    // Trims the request to the free room. With maxParticles 100 and 95 alive, a burst of 20 yields
    // 5; a full pool yields nothing.
    count = std::min(count, maxParticles - static_cast<int>(_particles.size()));
    if (count <= 0) return;
    const Quaternion rot = transform().rotation();
    const Matrix4x4 toWorld = transform().localToWorldMatrix();
    const Vector3 scale = worldSpace ? Vector3(1.f) : transform().lossyScale();
    const float cosMax = std::cos(std::clamp(shapeAngle, 0.f, 180.f) * Deg2Rad);
    for (int i = 0; i < count; ++i) {
        Vector3 dir;
        switch (shape) {
            case ParticleShape::Sphere:
                dir = _rng.OnUnitSphere();
                break;
            case ParticleShape::Hemisphere:
                dir = _rng.OnUnitSphere();
                // Folds the lower half of the sphere onto the upper, which keeps the directions
                // evenly spread.
                dir.y = std::abs(dir.y);
                break;
            case ParticleShape::Circle: {
                const float maxTilt = std::clamp(shapeAngle, 0.f, 90.f) * Deg2Rad;
                // Spreads the tilt evenly to both sides of the flat plane. With shapeAngle 30, a
                // draw of 0.75 tilts by 15 degrees and 0.5 lies flat.
                const float tilt = (2.f * _rng.Value() - 1.f) * maxTilt;
                const float phi = _rng.Value() * 6.2831853f;
                const float flat = std::cos(tilt);
                dir = {flat * std::cos(phi), std::sin(tilt), flat * std::sin(phi)};
                break;
            }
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
        // The object's scale shapes where particles start (a stretched sphere along a blade),
        // not how fast or how far they go: local particles live in the object's position and
        // rotation only.
        const Vector3 offset = dir * (shapeRadius * _rng.Value());
        // The world matrix already contains the scale. Local particles get it here by hand,
        // because WorldPosition adds only rotation and position.
        p.position = worldSpace ? Vector3(toWorld * Vector4(offset, 1.f)) : scale * offset;
        p.velocity = (worldSpace ? rot * dir : dir) * Draw(startSpeed);
        p.size = Draw(startSize);
        // The small floor keeps the age-to-lifetime division in ColorOf and SizeOf away from zero.
        p.lifetime = std::max(1e-4f, Draw(startLifetime));
        p.color = startColor;
        _particles.push_back(p);
    }
}

// The gradient tints the start colour channel by channel: a start alpha of 0.5 under a gradient
// alpha of 0.5 gives 0.25.
Color ParticleEffect::ColorOf(const Particle& p) const {
    const Color k = colorOverLifetime.Evaluate(p.age / p.lifetime);
    return {p.color.r * k.r, p.color.g * k.g, p.color.b * k.b, p.color.a * k.a};
}

float ParticleEffect::SizeOf(const Particle& p) const {
    if (sizeOverLifetime.length() == 0) return p.size;
    return p.size * std::max(0.f, sizeOverLifetime.Evaluate(p.age / p.lifetime));
}

Vector3 ParticleEffect::WorldPosition(const Particle& p) const {
    if (worldSpace) return p.position;
    const Transform& t = transform();
    return t.position() + t.rotation() * p.position;
}

void ParticleEffect::Update() {
    Simulate(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

void ParticleEffect::Simulate(float dt) {
    // A zero time step freezes the effect completely, just as Pause does.
    if (_paused || dt <= 0.f) return;
    if (!_playing && _particles.empty()) return;
    Reserve();
    // Age and move what is alive; the dead are swapped out (order does not matter).
    const Vector3 gravity = Vector3(0.f, -9.81f, 0.f) * gravityModifier;
    // Exponential damping does not depend on the frame rate: two steps of dt slow a particle as
    // much as one step of 2 dt.
    const float keep = drag > 0.f ? std::exp(-drag * dt) : 1.f;
    for (size_t i = 0; i < _particles.size();) {
        Particle& p = _particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The index is not advanced, so the particle moved into this place is still aged and
            // moved in this step.
            p = _particles.back();
            _particles.pop_back();
            continue;
        }
        p.velocity = p.velocity * keep + gravity * dt;
        p.position += p.velocity * dt;
        ++i;
    }
    // Emission comes after the movement pass, so new particles stay at their start point with age
    // 0 until the next step.
    if (_playing && !_stopping) {
        _time += dt;
        const float t = _time - startDelay;
        if (t >= 0.f) {
            const float length = std::max(1e-4f, duration);
            if (!looping && t > length) {
                _stopping = true;
            } else {
                // Counts whole durations since the delay ended: with duration 2 and t 4.5 this is
                // cycle 2. The burst fires once per change, so a step that skips several cycles
                // gives a single burst.
                const int cycle = looping ? static_cast<int>(t / length) : 0;
                if (cycle != _cycle) {
                    _cycle = cycle;
                    Spawn(burstCount);
                }
                // Carries the fraction between steps. At a rate of 30 and dt 0.016 each step adds
                // 0.48, so the third reaches 1.44, spawns one and keeps 0.44. Particles refused by
                // a full pool are not owed later.
                _emitDebt += rateOverTime * dt;
                const int n = static_cast<int>(_emitDebt);
                _emitDebt -= static_cast<float>(n);
                Spawn(n);
            }
        }
    }
    if (_stopping && _particles.empty()) _playing = false;
}

}  // namespace platform
