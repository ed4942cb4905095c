// xoshiro256** seeded through splitmix64; the engine owns the default generator.
#include "platform/random.h"

#include <chrono>
#include <random>

#include "platform/loop.h"

namespace platform {
namespace {
// Advances `x` through the reference and returns a mixed copy of it, so repeated calls on one
// variable walk a sequence instead of repeating a value.
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct RandomService : EngineService {
    Rng rng;
};
}  // namespace

// Each state word takes the next SplitMix output. The mixing is one-to-one and the four counters
// differ, so the words differ too and can't all be zero, a state xoshiro could never leave.
void Rng::Seed(uint64_t seed) {
    for (auto& s : _s) s = SplitMix(seed);
}

uint64_t Rng::NextU64() {
    // The result comes from the state before it is stepped; the statements below depend on their
    // order, since each reads words already changed above it.
    const uint64_t result = Rotl(_s[1] * 5, 7) * 9;
    const uint64_t t = _s[1] << 17;
    _s[2] ^= _s[0];
    _s[3] ^= _s[1];
    _s[1] ^= _s[2];
    _s[0] ^= _s[3];
    _s[2] ^= t;
    _s[3] = Rotl(_s[3], 45);
    return result;
}

int Rng::Range(int min, int max) {
    if (max <= min) return min;
    // Widened before subtracting, because the full int range gives a span of 4294967295, which an
    // int can't hold.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    // Rejection keeps the draw unbiased.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t v;
    // `limit` is a multiple of `span`: for a span of 10 it ends in 610 while UINT64_MAX ends in
    // 615, so the few draws from `limit` up are thrown away and each remainder stays equally
    // likely.
    do v = NextU64();
    while (v >= limit);
    return static_cast<int>(min + static_cast<int64_t>(v % span));
}

float Rng::Value() {
    // 24 random bits over [0, 2^24], so both 0 and 1 can come out.
    const uint64_t v = NextU64() >> 39;  // 0 .. 2^25-1
    const uint32_t k = static_cast<uint32_t>(v % ((1u << 24) + 1));
    return static_cast<float>(k) / static_cast<float>(1u << 24);
}

float Rng::Range(float min, float max) { return min + (max - min) * Value(); }

Vector3 Rng::OnUnitSphere() {
    // Uniform direction from z and an angle.
    float z = Range(-1.f, 1.f);
    float a = Range(0.f, 6.2831853f);
    // The clamp keeps rounding from handing sqrt a negative number when z is close to -1 or 1.
    float r = std::sqrt(std::max(0.f, 1.f - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}

// Volume grows with the cube of the radius, so the cube root spreads points evenly instead of
// crowding them at the centre.
Vector3 Rng::InsideUnitSphere() { return OnUnitSphere() * std::cbrt(Value()); }

Vector2 Rng::InsideUnitCircle() {
    float a = Range(0.f, 6.2831853f);
    // Area grows with the square of the radius, hence the square root for an even spread over the
    // disc.
    float r = std::sqrt(Value());
    return {r * std::cos(a), r * std::sin(a)};
}

Quaternion Rng::RotationUniform() {
    float u1 = Value(), u2 = Range(0.f, 6.2831853f), u3 = Range(0.f, 6.2831853f);
    float a = std::sqrt(1.f - u1), b = std::sqrt(u1);
    return glm::normalize(Quaternion(a * std::cos(u3), a * std::sin(u2), a * std::cos(u2), b * std::sin(u3)));
}

namespace Random {
// Looks up the current engine on each call, so a reference kept from before an engine became
// current still points at the fallback sequence.
Rng& Generator() {
    if (Engine* e = Engine::Current()) return e->Service<RandomService>().rng;
    static Rng fallback;
    return fallback;
}
void InitState(uint64_t seed) { Generator().Seed(seed); }
uint64_t FreshSeed() {
    std::random_device entropy;
    const uint64_t clock =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    uint64_t mixed = clock ^ (static_cast<uint64_t>(entropy()) << 32 | entropy());
    return SplitMix(mixed);
}
int Range(int min, int max) { return Generator().Range(min, max); }
float Range(float min, float max) { return Generator().Range(min, max); }
float value() { return Generator().Value(); }
Vector3 onUnitSphere() { return Generator().OnUnitSphere(); }
Vector3 insideUnitSphere() { return Generator().InsideUnitSphere(); }
Vector2 insideUnitCircle() { return Generator().InsideUnitCircle(); }
Quaternion rotationUniform() { return Generator().RotationUniform(); }
}  // namespace Random

}  // namespace platform
