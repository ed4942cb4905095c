// Synthesises the game's sound effects and its music loops into WAV files under assets/sounds/,
// so every shipped sound can be rebuilt and tuned from code. Effects are 44.1 kHz mono: short
// envelopes over layered tones and filtered noise. Music is one seamless loop per theme
// ("Music_meadow", "Music_city", ...), 22.05 kHz mono: a chord progression with bass, drums and a
// lead, eight bars, each loop under 20 seconds.
//   make-sounds [OUTPUT_DIR]     (default: the source tree's assets/sounds)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/random.h"

namespace {

constexpr float kPi = 3.14159265359f;
constexpr float kTwoPi = 2.f * kPi;
constexpr int kEffectRate = 44100;
constexpr int kMusicRate = 22050;

// A mono buffer at a fixed rate; writes past the end are dropped, or wrap round for loops.
struct Track {
    int rate;
    std::vector<float> s;
    bool wrap = false;
    Track(int r, float seconds) : rate(r), s(static_cast<size_t>(seconds * r), 0.f) {}
    int n() const { return static_cast<int>(s.size()); }
    void Add(int i, float v) {
        if (wrap) {
            s[static_cast<size_t>(((i % n()) + n()) % n())] += v;
        } else if (i >= 0 && i < n()) {
            s[static_cast<size_t>(i)] += v;
        }
    }
    // Renders `voice(t)` for `length` seconds from `start`.
    void Render(float start, float length, const std::function<float(float)>& voice,
                float gain = 1.f) {
        const int i0 = static_cast<int>(start * rate);
        const int count = static_cast<int>(length * rate);
        for (int k = 0; k < count; ++k) Add(i0 + k, gain * voice(static_cast<float>(k) / rate));
    }
};

// Exponential decay with a short linear attack, and a 5 ms release before `length`.
float Env(float t, float attack, float decay, float length = 1e9f) {
    if (t < 0.f) return 0.f;
    const float a = attack > 0.f ? std::min(1.f, t / attack) : 1.f;
    const float r = std::clamp((length - t) / 0.005f, 0.f, 1.f);
    return a * std::exp(-t / decay) * r;
}

// A state-variable filter (trapezoidal, stable at any cutoff): low, band and high outputs; the
// cutoff may change every sample.
struct Svf {
    float ic1 = 0.f, ic2 = 0.f, q = 0.7f;
    int rate;
    explicit Svf(int r, float resonance = 0.7f) : q(resonance), rate(r) {}
    struct Out {
        float low, band, high;
    };
    Out Step(float in, float cutoff) {
        const float g = std::tan(kPi * std::clamp(cutoff, 20.f, rate * 0.45f) / rate);
        const float k = 1.f / q;
        const float a1 = 1.f / (1.f + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const float v3 = in - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.f * v1 - ic1;
        ic2 = 2.f * v2 - ic2;
        return {v2, v1, in - k * v1 - v2};
    }
};

// Inharmonic partials of a struck bar: a bell, a chime, a metal panel.
float Bell(float t, float freq, float decay,
           const std::vector<float>& ratios = {1.f, 2.f, 3.01f, 4.17f, 5.43f}) {
    float v = 0.f, w = 1.f;
    for (size_t k = 0; k < ratios.size(); ++k) {
        v += w * std::sin(kTwoPi * freq * ratios[k] * t) * std::exp(-t * (1.f + k) / decay);
        w *= 0.55f;
    }
    return v * std::min(1.f, t / 0.002f);
}

// A sine whose pitch glides exponentially from f0 to f1 with time constant `glide`.
struct Sweep {
    float phase = 0.f;
    float Step(float t, float f0, float f1, float glide, int rate) {
        const float f = f1 + (f0 - f1) * std::exp(-t / glide);
        phase += kTwoPi * f / rate;
        if (phase > kTwoPi) phase -= kTwoPi;
        return std::sin(phase);
    }
};

// A band of noise: white noise through a band-pass at `centre`.
struct NoiseBand {
    platform::Rng rng;
    Svf filter;
    NoiseBand(int rate, uint64_t seed, float q = 1.2f) : rng(seed), filter(rate, q) {}
    Svf::Out Step(float centre) { return filter.Step(rng.Range(-1.f, 1.f), centre); }
};

// Simple room: a few feedback combs blended in, so effects do not sound bone dry.
void Room(Track& t, float mix, float size = 1.f) {
    const float delays[] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    std::vector<float> wet(t.s.size(), 0.f);
    for (float d : delays) {
        const int len = std::max(1, static_cast<int>(d * size * t.rate));
        std::vector<float> line(static_cast<size_t>(len), 0.f);
        int pos = 0;
        float damp = 0.f;
        const int total = t.wrap ? t.n() * 2 : t.n();  // loops: run twice to settle the tail
        for (int i = 0; i < total; ++i) {
            const int at = i % t.n();
            const float out = line[static_cast<size_t>(pos)];
            damp = 0.7f * out + 0.3f * damp;
            line[static_cast<size_t>(pos)] = t.s[static_cast<size_t>(at)] + damp * 0.78f;
            pos = (pos + 1) % len;
            if (!t.wrap || i >= t.n()) wet[static_cast<size_t>(at)] += out * 0.25f;
        }
    }
    for (size_t i = 0; i < t.s.size(); ++i) t.s[i] += mix * wet[i];
}

// --- effects --------------------------------------------------------------------------------

// The blade: a bright swish of noise sweeping down, a ring of steel and a thunk as it lands.
Track DominoCut() {
    Track t(kEffectRate, 0.34f);
    NoiseBand noise(t.rate, 11);
    Sweep thunk;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float swishEnv =
            std::min(1.f, x / 0.05f) * std::exp(-std::max(0.f, x - 0.05f) / 0.04f);
        const float swish = noise.Step(7500.f - 5500.f * std::min(1.f, x / 0.12f)).band * swishEnv;
        const float ring = Bell(std::max(0.f, x - 0.045f), 2350.f, 0.09f, {1.f, 2.76f, 5.40f}) *
                           (x > 0.045f ? 1.f : 0.f);
        const float tx = x - 0.05f;
        const float knock =
            tx > 0.f ? thunk.Step(tx, 240.f, 70.f, 0.03f, t.rate) * Env(tx, 0.001f, 0.05f) : 0.f;
        t.s[static_cast<size_t>(i)] = 0.9f * swish + 0.22f * ring + 0.8f * knock;
    }
    Room(t, 0.18f);
    return t;
}

// Wood splitting: a dry knock with a hollow body and a splintering crackle.
Track CutWood() {
    Track t(kEffectRate, 0.32f);
    NoiseBand body(t.rate, 21, 4.f);
    platform::Rng rng(22);
    Sweep tone;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float knock = body.Step(650.f).band * Env(x, 0.0005f, 0.035f);
        const float hollow = tone.Step(x, 210.f, 160.f, 0.05f, t.rate) * Env(x, 0.001f, 0.07f);
        const float splinter =
            (rng.Value() > 0.985f ? rng.Range(-1.f, 1.f) : 0.f) * Env(x, 0.01f, 0.06f);
        t.s[static_cast<size_t>(i)] = 1.2f * knock + 0.6f * hollow + 0.9f * splinter;
    }
    Room(t, 0.2f);
    return t;
}

// Sheet metal sliced: a clang of inharmonic partials over a scrape of noise.
Track CutMetal() {
    Track t(kEffectRate, 0.7f);
    NoiseBand scrape(t.rate, 31, 2.f);
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float clang = Bell(x, 523.f, 0.22f, {1.f, 2.32f, 4.25f, 6.63f, 9.38f}) +
                            0.6f * Bell(x, 731.f, 0.16f, {1.f, 2.9f, 5.1f});
        const float grind =
            scrape.Step(3200.f + 1500.f * std::sin(40.f * x)).band * Env(x, 0.002f, 0.06f);
        t.s[static_cast<size_t>(i)] = 0.5f * clang * Env(x, 0.001f, 0.25f, 0.7f) + 0.8f * grind;
    }
    Room(t, 0.25f, 1.3f);
    return t;
}

// A cartoon opponent popped: a rubbery falling bloop and a soft puff.
Track CutEnemy() {
    Track t(kEffectRate, 0.36f);
    NoiseBand puff(t.rate, 41, 0.8f);
    Sweep pop;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float bloop =
            std::tanh(2.5f * pop.Step(x, 620.f, 120.f, 0.07f, t.rate)) * Env(x, 0.002f, 0.09f);
        const float air = puff.Step(900.f).low * Env(x, 0.004f, 0.07f);
        t.s[static_cast<size_t>(i)] = 0.7f * bloop + 0.9f * air;
    }
    Room(t, 0.15f);
    return t;
}

// A trunk giving way: a crack, a creak that falls in pitch and a deep thud.
Track CutTree() {
    Track t(kEffectRate, 0.6f);
    NoiseBand crack(t.rate, 51, 1.5f);
    platform::Rng rng(52);
    Sweep creak, thud;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float snap = crack.Step(1800.f).band * Env(x, 0.0005f, 0.03f);
        const float crackle =
            (rng.Value() > 0.99f ? rng.Range(-1.f, 1.f) : 0.f) * Env(x, 0.02f, 0.15f);
        const float cx = x - 0.04f;
        const float groan = cx > 0.f ? std::tanh(3.f * creak.Step(cx, 330.f, 180.f, 0.2f, t.rate)) *
                                           Env(cx, 0.03f, 0.12f, 0.4f) *
                                           (0.6f + 0.4f * std::sin(kTwoPi * 23.f * cx))
                                     : 0.f;
        const float tx = x - 0.12f;
        const float boom =
            tx > 0.f ? thud.Step(tx, 120.f, 48.f, 0.05f, t.rate) * Env(tx, 0.003f, 0.12f) : 0.f;
        t.s[static_cast<size_t>(i)] = 1.1f * snap + 0.8f * crackle + 0.18f * groan + 0.9f * boom;
    }
    Room(t, 0.2f);
    return t;
}

// Hit by an obstacle: a heavy body thud with a short smack on top.
Track Hit() {
    Track t(kEffectRate, 0.4f);
    NoiseBand smack(t.rate, 61, 0.9f);
    Sweep body;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float low =
            std::tanh(2.f * body.Step(x, 150.f, 45.f, 0.04f, t.rate)) * Env(x, 0.001f, 0.12f);
        const float top = smack.Step(1400.f).low * Env(x, 0.0005f, 0.02f);
        t.s[static_cast<size_t>(i)] = 0.9f * low + 1.4f * top;
    }
    Room(t, 0.12f);
    return t;
}

// A heart lost: two falling chime notes, the second a minor third lower.
Track HeartLost() {
    Track t(kEffectRate, 0.8f);
    t.Render(
        0.f, 0.8f, [](float x) { return Bell(x, 1318.5f, 0.35f); }, 0.5f);
    t.Render(
        0.13f, 0.67f, [](float x) { return Bell(x, 1108.7f, 0.4f); }, 0.45f);
    Room(t, 0.3f, 1.4f);
    return t;
}

// The runner goes down: a sinking, wobbling brass tone over a low boom.
Track Death() {
    Track t(kEffectRate, 1.2f);
    Svf lp(t.rate, 1.5f);
    Sweep boom;
    float phase = 0.f;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float f = 392.f * std::exp(-x * 1.6f) * (1.f + 0.02f * std::sin(kTwoPi * 6.f * x));
        phase += f / t.rate;
        phase -= std::floor(phase);
        const float saw = 2.f * phase - 1.f;
        const float brass =
            lp.Step(saw, 300.f + 2400.f * std::exp(-x * 2.f)).low * Env(x, 0.02f, 0.6f, 1.2f);
        const float low = boom.Step(x, 90.f, 38.f, 0.1f, t.rate) * Env(x, 0.002f, 0.3f);
        t.s[static_cast<size_t>(i)] = 0.7f * brass + 0.7f * low;
    }
    Room(t, 0.3f, 1.5f);
    return t;
}

// A star picked up: a quick rising arpeggio of bells with glitter above it.
Track Pickup() {
    Track t(kEffectRate, 0.5f);
    const float notes[] = {1046.5f, 1318.5f, 1568.f, 2093.f};
    for (int k = 0; k < 4; ++k)
        t.Render(
            0.045f * k, 0.5f - 0.045f * k, [&](float x) { return Bell(x, notes[k], 0.12f); },
            0.35f);
    platform::Rng rng(71);
    for (int k = 0; k < 10; ++k) {
        const float at = rng.Range(0.05f, 0.35f), f = rng.Range(3500.f, 6500.f);
        t.Render(
            at, 0.06f, [f](float x) { return std::sin(kTwoPi * f * x) * Env(x, 0.001f, 0.015f); },
            0.12f);
    }
    Room(t, 0.25f);
    return t;
}

// A blade on a wall that holds: a hard, dull knock.
Track WallHit() {
    Track t(kEffectRate, 0.3f);
    NoiseBand stone(t.rate, 81, 2.5f);
    Sweep body;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float knock = stone.Step(420.f).band * Env(x, 0.0005f, 0.04f);
        const float low = body.Step(x, 130.f, 85.f, 0.03f, t.rate) * Env(x, 0.001f, 0.06f);
        const float click = (i < 40 ? 1.f - i / 40.f : 0.f) * (i % 2 ? 1.f : -1.f);
        t.s[static_cast<size_t>(i)] = 1.3f * knock + 0.8f * low + 0.3f * click;
    }
    Room(t, 0.2f);
    return t;
}

// The wall gives: a boom, a burst of rubble and debris that patters down after it.
Track WallBreak() {
    Track t(kEffectRate, 1.1f);
    NoiseBand burst(t.rate, 91, 0.7f);
    Sweep boom;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float crash =
            burst.Step(4000.f * std::exp(-x * 4.f) + 300.f).low * Env(x, 0.001f, 0.18f);
        const float low = boom.Step(x, 110.f, 40.f, 0.06f, t.rate) * Env(x, 0.002f, 0.25f);
        t.s[static_cast<size_t>(i)] = 1.0f * crash + 0.9f * low;
    }
    platform::Rng rng(92);
    for (int k = 0; k < 45; ++k) {
        const float at = 0.03f + 0.8f * std::pow(rng.Value(), 1.6f);
        const float f = rng.Range(600.f, 2600.f);
        const float g = 0.5f * (1.f - at) * rng.Range(0.4f, 1.f);
        NoiseBand piece(t.rate, 100 + k, 3.f);
        t.Render(
            at, 0.05f, [&](float x) { return piece.Step(f).band * Env(x, 0.0005f, 0.012f); }, g);
    }
    Room(t, 0.25f, 1.3f);
    return t;
}

// Fire mode lights: a rising whoosh of air with a tone climbing inside it.
Track FireStart() {
    Track t(kEffectRate, 0.8f);
    NoiseBand air(t.rate, 101, 1.6f);
    Sweep tone;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float swell =
            std::sin(kPi * std::min(1.f, x / 0.8f)) * std::min(1.f, (0.8f - x) / 0.05f);
        const float whoosh = air.Step(250.f + 3500.f * std::pow(x / 0.8f, 1.5f)).band;
        const float rise = tone.Step(0.8f - x, 220.f, 880.f, 0.3f, t.rate);
        t.s[static_cast<size_t>(i)] = swell * (1.2f * whoosh + 0.18f * rise);
    }
    Room(t, 0.2f);
    return t;
}

// Fire mode burning: a soft roar with crackles, two seconds that loop without a seam.
Track FireLoop() {
    Track t(kEffectRate, 2.f);
    t.wrap = true;
    NoiseBand roar(t.rate, 111, 0.6f);
    const int fade = t.rate / 10;  // the roar's last 0.1 s fades into its first: no seam
    std::vector<float> tail(static_cast<size_t>(fade));
    for (int i = -t.rate / 4; i < t.n() + fade; ++i) {  // a quarter second to settle first
        const float x = static_cast<float>(i) / t.rate;
        const float v = 0.9f * roar.Step(500.f + 150.f * std::sin(kTwoPi * 0.5f * x)).low;
        if (i >= t.n())
            tail[static_cast<size_t>(i - t.n())] = v;
        else if (i >= 0)
            t.s[static_cast<size_t>(i)] = v;
    }
    for (int i = 0; i < fade; ++i) {
        const float w = static_cast<float>(i) / fade;
        t.s[static_cast<size_t>(i)] =
            w * t.s[static_cast<size_t>(i)] + (1.f - w) * tail[static_cast<size_t>(i)];
    }
    platform::Rng rng(112);
    for (int k = 0; k < 55; ++k) {
        const float at = rng.Range(0.f, 2.f), f = rng.Range(1500.f, 5000.f);
        const float g = rng.Range(0.1f, 0.45f);
        NoiseBand pop(t.rate, 200 + k, 2.f);
        t.Render(
            at, 0.03f, [&](float x) { return pop.Step(f).band * Env(x, 0.0003f, 0.006f); }, g);
    }
    return t;
}

// A button: a soft, short tick.
Track Click() {
    Track t(kEffectRate, 0.07f);
    NoiseBand tick(t.rate, 121, 3.f);
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        t.s[static_cast<size_t>(i)] =
            0.6f * std::sin(kTwoPi * 1500.f * x) * Env(x, 0.0008f, 0.012f, 0.07f) +
            0.5f * tick.Step(3000.f).band * Env(x, 0.0003f, 0.006f);
    }
    return t;
}

// A brassy note: detuned saws through a low-pass that opens on the attack.
float Brass(float x, float f, float length, float& p1, float& p2, Svf& lp, int rate) {
    p1 += f / rate;
    p2 += f * 1.006f / rate;
    p1 -= std::floor(p1);
    p2 -= std::floor(p2);
    const float saw = (2.f * p1 - 1.f) + (2.f * p2 - 1.f);
    const float cutoff = 600.f + 3200.f * std::exp(-x / 0.12f) + 900.f;
    const float a = std::min(1.f, x / 0.02f);
    const float r = std::clamp((length - x) / 0.06f, 0.f, 1.f);
    return lp.Step(saw, cutoff).low * a * r * (0.85f + 0.15f * std::exp(-x / 0.1f));
}

void BrassNote(Track& t, float start, float length, float freq, float gain) {
    float p1 = 0.f, p2 = 0.37f;
    Svf lp(t.rate, 0.9f);
    t.Render(
        start, length, [&](float x) { return Brass(x, freq, length, p1, p2, lp, t.rate); }, gain);
}

// The level won: a short fanfare ending on a held major chord with a cymbal.
Track Win() {
    Track t(kEffectRate, 1.45f);
    BrassNote(t, 0.f, 0.12f, 392.f, 0.3f);
    BrassNote(t, 0.12f, 0.12f, 523.25f, 0.3f);
    BrassNote(t, 0.24f, 0.12f, 659.25f, 0.3f);
    for (float f : {523.25f, 659.25f, 783.99f, 1046.5f}) BrassNote(t, 0.36f, 1.0f, f, 0.2f);
    NoiseBand cymbal(t.rate, 131, 0.5f);
    t.Render(
        0.36f, 1.1f, [&](float x) { return cymbal.Step(9000.f).high * Env(x, 0.001f, 0.35f); },
        0.12f);
    Room(t, 0.3f, 1.5f);
    return t;
}

// The level lost: a falling "wah wah wah-waah" on a muted horn.
Track Lose() {
    Track t(kEffectRate, 1.45f);
    const float notes[] = {392.f, 369.99f, 349.23f, 329.63f};
    for (int k = 0; k < 4; ++k) {
        const float len = k == 3 ? 0.8f : 0.2f;
        float p1 = 0.f, p2 = 0.2f;
        Svf lp(t.rate, 2.f);
        const float f = notes[k];
        t.Render(
            0.22f * k, len,
            [&](float x) {
                const float vib = k == 3 ? 1.f + 0.025f * std::sin(kTwoPi * 5.5f * x) : 1.f;
                p1 += f * vib / t.rate;
                p2 += f * vib * 1.004f / t.rate;
                p1 -= std::floor(p1);
                p2 -= std::floor(p2);
                const float saw = (2.f * p1 - 1.f) + (2.f * p2 - 1.f);
                const float wah = 500.f + 900.f * std::sin(kPi * std::min(1.f, x / len));
                return lp.Step(saw, wah).low * std::min(1.f, x / 0.02f) *
                       std::clamp((len - x) / 0.05f, 0.f, 1.f);
            },
            0.35f);
    }
    Room(t, 0.25f, 1.4f);
    return t;
}

// Countdown: a clean beep for 3, 2, 1, and a brighter, fuller tone for "Go".
Track Beep() {
    Track t(kEffectRate, 0.2f);
    t.Render(0.f, 0.2f, [](float x) {
        const float w = kTwoPi * 880.f * x;
        return (std::sin(w) + 0.25f * std::sin(2.f * w)) * Env(x, 0.003f, 0.08f, 0.2f);
    });
    return t;
}

Track Go() {
    Track t(kEffectRate, 0.55f);
    for (float f : {1046.5f, 1318.5f, 1568.f}) {
        t.Render(
            0.f, 0.55f,
            [f](float x) {
                const float w = kTwoPi * f * x;
                return (std::sin(w) + 0.3f * std::sin(2.f * w) + 0.1f * std::sin(3.f * w)) *
                       Env(x, 0.004f, 0.22f, 0.55f);
            },
            0.4f);
    }
    Room(t, 0.2f);
    return t;
}

// The path-switch zone: a springy upward hop with a breath of air.
Track Jump() {
    Track t(kEffectRate, 0.3f);
    NoiseBand air(t.rate, 141, 1.f);
    float phase = 0.f;
    for (int i = 0; i < t.n(); ++i) {
        const float x = static_cast<float>(i) / t.rate;
        const float f = 280.f + 620.f * std::pow(x / 0.3f, 0.5f);
        phase += kTwoPi * f / t.rate;
        const float tone =
            (std::sin(phase) + 0.3f * std::sin(2.f * phase)) * Env(x, 0.004f, 0.1f, 0.3f);
        const float breath = air.Step(1200.f + 4000.f * x).band * Env(x, 0.01f, 0.06f);
        t.s[static_cast<size_t>(i)] = 0.6f * tone + 0.5f * breath;
    }
    Room(t, 0.15f);
    return t;
}

// --- music ----------------------------------------------------------------------------------

float Midi(int note) {
    return 440.f * std::pow(2.f, static_cast<float>(note - 69) / 12.f);
}

struct Theme {
    const char* name;
    float bpm;
    std::vector<std::vector<int>> chords;  // one chord (MIDI notes, root first) per bar
    enum Lead { Pluck, Bells, Reed } lead;
    enum Beat { Soft, Drive, Hand, Sleigh } beat;
    uint64_t seed;
};

// One Karplus-Strong string: a plucked, guitar-like tone.
void Pluck(Track& t, float start, float freq, float length, float gain, uint64_t seed) {
    const int period = std::max(2, static_cast<int>(t.rate / freq));
    std::vector<float> line(static_cast<size_t>(period));
    platform::Rng rng(seed);
    for (float& v : line) v = rng.Range(-1.f, 1.f);
    int pos = 0;
    const int i0 = static_cast<int>(start * t.rate), count = static_cast<int>(length * t.rate);
    float prev = 0.f;
    for (int k = 0; k < count; ++k) {
        const float cur = line[static_cast<size_t>(pos)];
        const float next = line[static_cast<size_t>((pos + 1) % period)];
        line[static_cast<size_t>(pos)] = 0.996f * 0.5f * (cur + next);
        pos = (pos + 1) % period;
        const float out = 0.5f * (cur + prev);  // a gentler top
        prev = cur;
        t.Add(i0 + k, gain * out * std::clamp((count - k) / 200.f, 0.f, 1.f));
    }
}

void Kick(Track& t, float at, float gain) {
    Sweep s;
    t.Render(
        at, 0.3f,
        [&](float x) {
            return s.Step(x, 140.f, 45.f, 0.03f, t.rate) * Env(x, 0.001f, 0.12f, 0.3f);
        },
        gain);
}
void Snare(Track& t, float at, float gain, uint64_t seed) {
    NoiseBand n(t.rate, seed, 0.8f);
    t.Render(
        at, 0.2f,
        [&](float x) {
            return n.Step(2200.f).band * Env(x, 0.001f, 0.05f) +
                   0.4f * std::sin(kTwoPi * 190.f * x) * Env(x, 0.001f, 0.03f);
        },
        gain);
}
void Hat(Track& t, float at, float gain, float decay, uint64_t seed) {
    NoiseBand n(t.rate, seed, 0.7f);
    t.Render(
        at, decay * 5.f, [&](float x) { return n.Step(7000.f).high * Env(x, 0.0005f, decay); },
        gain);
}
void HandDrum(Track& t, float at, float pitch, float gain, uint64_t seed) {
    NoiseBand n(t.rate, seed, 3.f);
    Sweep s;
    t.Render(
        at, 0.25f,
        [&](float x) {
            return s.Step(x, pitch * 1.5f, pitch, 0.01f, t.rate) * Env(x, 0.001f, 0.08f) +
                   0.5f * n.Step(pitch * 4.f).band * Env(x, 0.0005f, 0.015f);
        },
        gain);
}

Track Music(const Theme& th) {
    const float beat = 60.f / th.bpm;
    const float bar = 4.f * beat;
    const int bars = static_cast<int>(th.chords.size());
    Track t(kMusicRate, bar * bars);
    t.wrap = true;  // tails of the last bar ring into the first: the loop has no seam
    platform::Rng rng(th.seed);

    for (int b = 0; b < bars; ++b) {
        const auto& chord = th.chords[static_cast<size_t>(b)];
        const float t0 = b * bar;
        // Pad: the chord held softly under everything.
        for (size_t k = 1; k < chord.size(); ++k) {
            const float f = Midi(chord[k]);
            Svf lp(t.rate, 0.7f);
            float p = rng.Value(), q = rng.Value();
            t.Render(
                t0, bar,
                [&](float x) {
                    p += f / t.rate;
                    q += f * 1.004f / t.rate;
                    p -= std::floor(p);
                    q -= std::floor(q);
                    const float env =
                        std::min(1.f, x / 0.25f) * std::clamp((bar - x) / 0.2f, 0.f, 1.f);
                    return lp.Step((2.f * p - 1.f) + (2.f * q - 1.f), 900.f).low * env;
                },
                0.05f);
        }
        // Bass: root on the beats (a push on the off-beat for the driving themes).
        const float root = Midi(chord[0] - 12);
        for (int s = 0; s < 4; ++s) {
            const bool off = th.beat == Theme::Drive;
            const float at = t0 + s * beat + (off ? beat * 0.5f : 0.f);
            const float len = off ? beat * 0.45f : beat * 0.9f;
            Svf lp(t.rate, 1.f);
            float p = 0.f;
            t.Render(
                at, len,
                [&](float x) {
                    p += root / t.rate;
                    p -= std::floor(p);
                    const float tri = 4.f * std::abs(p - 0.5f) - 1.f;
                    return (0.8f * tri + 0.4f * lp.Step(2.f * p - 1.f, 500.f).low) *
                           Env(x, 0.005f, 0.4f, len);
                },
                0.32f);
        }
        // Lead: an arpeggio over the chord with a little melodic freedom from the theme's seed.
        const int steps = th.lead == Theme::Reed ? 4 : 8;
        for (int s = 0; s < steps; ++s) {
            if (th.lead == Theme::Reed && rng.Value() < 0.2f) continue;
            const float step = bar / steps;
            int note = chord[1 + static_cast<size_t>((s + (rng.Value() < 0.3f ? 1 : 0)) %
                                                     (chord.size() - 1))] +
                       12;
            if (s == steps - 1 && rng.Value() < 0.5f) note += 12;
            const float f = Midi(note), at = t0 + s * step;
            switch (th.lead) {
                case Theme::Pluck:
                    Pluck(t, at, f, step * 2.f, 0.28f, th.seed + b * 16 + s);
                    break;
                case Theme::Bells:
                    t.Render(
                        at, step * 3.f,
                        [f](float x) {
                            return Bell(x, f, 0.5f, {1.f, 2.f, 3.f, 4.2f});
                        },
                        0.12f);
                    break;
                case Theme::Reed: {
                    float p = 0.f;
                    Svf lp(t.rate, 1.2f);
                    const float len = step * 0.95f;
                    t.Render(
                        at, len,
                        [&](float x) {
                            p += f * (1.f + 0.01f * std::sin(kTwoPi * 5.f * x)) / t.rate;
                            p -= std::floor(p);
                            const float sq = p < 0.5f ? 1.f : -1.f;
                            return lp.Step(sq, 1800.f).low * std::min(1.f, x / 0.03f) *
                                   std::clamp((len - x) / 0.04f, 0.f, 1.f);
                        },
                        0.12f);
                    break;
                }
            }
        }
        // Drums.
        for (int s = 0; s < 8; ++s) {
            const float at = t0 + s * beat * 0.5f;
            const uint64_t seed = th.seed * 977 + b * 8 + s;
            switch (th.beat) {
                case Theme::Soft:
                    if (s == 0 || s == 5) Kick(t, at, 0.45f);
                    if (s == 4) Snare(t, at, 0.18f, seed);
                    if (s % 2 == 1) Hat(t, at, 0.06f, 0.02f, seed);
                    break;
                case Theme::Drive:
                    if (s % 2 == 0) Kick(t, at, 0.55f);
                    if (s == 2 || s == 6) Snare(t, at, 0.3f, seed);
                    Hat(t, at, s % 2 ? 0.1f : 0.05f, 0.018f, seed);
                    Hat(t, at + beat * 0.25f, 0.04f, 0.012f, seed + 1);
                    break;
                case Theme::Hand:
                    if (s == 0 || s == 3 || s == 6) HandDrum(t, at, 90.f, 0.5f, seed);
                    if (s == 2 || s == 5 || s == 7) HandDrum(t, at, 190.f, 0.3f, seed);
                    Hat(t, at + beat * 0.25f, 0.04f, 0.03f, seed + 1);
                    break;
                case Theme::Sleigh:
                    if (s == 0) Kick(t, at, 0.35f);
                    Hat(t, at, 0.05f, 0.05f, seed);
                    Hat(t, at + beat * 0.25f, 0.035f, 0.04f, seed + 1);
                    break;
            }
        }
    }
    Room(t, 0.2f, 1.6f);
    return t;
}

std::vector<Theme> Themes() {
    // G: G D Em C; city: Am F C G; desert: D phrygian-dominant vamp; snow: Cmaj7 Am7 Fmaj7 G.
    const std::vector<int> G{55, 67, 71, 74}, D{50, 66, 69, 74}, Em{52, 67, 71, 76},
        C{48, 64, 67, 72};
    const std::vector<int> Am{57, 69, 72, 76}, F{53, 65, 69, 72}, Gm{55, 67, 71, 74};
    const std::vector<int> Dd{50, 62, 66, 69}, Eb{51, 63, 67, 70}, Cm{48, 60, 63, 67};
    const std::vector<int> C7{48, 64, 67, 71}, Am7{57, 67, 72, 76}, F7{53, 64, 69, 72},
        Gs{55, 62, 67, 71};
    return {
        {"meadow", 112.f, {G, D, Em, C, G, D, C, D}, Theme::Pluck, Theme::Soft, 1001},
        {"city", 124.f, {Am, F, C, Gm, Am, F, C, Gm}, Theme::Reed, Theme::Drive, 2002},
        {"desert", 100.f, {Dd, Eb, Dd, Cm, Dd, Eb, Cm, Dd}, Theme::Reed, Theme::Hand, 3003},
        {"snow", 96.f, {C7, Am7, F7, Gs, C7, Am7, F7, Gs}, Theme::Bells, Theme::Sleigh, 4004},
    };
}

// --- output ---------------------------------------------------------------------------------

std::shared_ptr<platform::AudioClip> ToClip(const std::string& name, Track t, float peakTo) {
    if (!t.wrap) {  // a one-shot ends in silence, whatever its room tail was doing
        const int fade = std::min(t.n(), t.rate / 100);
        for (int i = 0; i < fade; ++i)
            t.s[static_cast<size_t>(t.n() - 1 - i)] *= static_cast<float>(i) / fade;
    }
    float peak = 0.f;
    for (float s : t.s) peak = std::max(peak, std::abs(s));
    const float gain = peak > 0.f ? peakTo / peak : 0.f;
    std::vector<uint8_t> pcm;
    pcm.reserve(t.s.size() * 2);
    for (float s : t.s) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s * gain, -1.f, 1.f) * 32767.f));
        pcm.push_back(static_cast<uint8_t>(v & 0xFF));
        pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return std::make_shared<platform::AudioClip>(name, 1, t.rate, 16, std::move(pcm));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "--help" || argv[1][0] == '-'))) {
        std::fprintf(stderr, "usage: make-sounds [OUTPUT_DIR]\n");
        return 2;
    }
    const std::filesystem::path dir = argc == 2
                                          ? std::filesystem::path(argv[1])
                                          : std::filesystem::path(TWINBLADE_ASSETS_DIR) / "sounds";
    struct Effect {
        const char* name;
        Track (*make)();
    };
    const Effect effects[] = {
        {"DominoCut", DominoCut}, {"CutWood", CutWood},     {"CutMetal", CutMetal},
        {"CutEnemy", CutEnemy},   {"CutTree", CutTree},     {"Hit", Hit},
        {"HeartLost", HeartLost}, {"Death", Death},         {"Pickup", Pickup},
        {"WallHit", WallHit},     {"WallBreak", WallBreak}, {"FireStart", FireStart},
        {"FireLoop", FireLoop},   {"Click", Click},         {"Win", Win},
        {"Lose", Lose},           {"Beep", Beep},           {"Go", Go},
        {"Jump", Jump},
    };
    auto write = [&](const std::shared_ptr<platform::AudioClip>& clip) {
        const auto file = dir / (clip->name + ".wav");
        if (!platform::Files::WriteAtomic(file, clip->EncodeWav())) {
            std::fprintf(stderr, "make-sounds: cannot write %s\n", file.string().c_str());
            return false;
        }
        std::printf("%s: %.2f s\n", file.string().c_str(), clip->length());
        return true;
    };
    for (const Effect& e : effects)
        if (!write(ToClip(e.name, e.make(), 0.89f))) return 1;
    for (const Theme& th : Themes())
        if (!write(ToClip(std::string("Music_") + th.name, Music(th), 0.8f))) return 1;
    return 0;
}
