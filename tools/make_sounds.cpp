// Synthesises the game's three sound effects ("DominoCut", "Win", "Jump") into WAV files under
// assets/sounds/, so the shipped sounds can be rebuilt and tuned from code.
//   make-sounds [OUTPUT_DIR]     (default: the source tree's assets/sounds)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/random.h"

namespace {

constexpr int kRate = 22050;
constexpr float kTwoPi = 6.28318530718f;

// A tiny attack and a release at the end keep every sound free of clicks.
float Envelope(float t, float length, float attack, float decayRate) {
    const float a = std::min(1.f, t / attack);
    const float release = std::clamp((length - t) / 0.01f, 0.f, 1.f);
    return a * std::exp(-decayRate * t) * release;
}

std::vector<float> DominoCut() {
    // A bright swish of filtered noise over a short falling knock: a blade going through wood.
    const float length = 0.24f;
    const int n = static_cast<int>(length * kRate);
    std::vector<float> out(n);
    platform::Rng rng(20240611);
    float low = 0.f, band = 0.f, phase = 0.f;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // State-variable filter sweeping down from 6 kHz to 1.5 kHz.
        const float cutoff = 6000.f - 4500.f * (t / length);
        const float f = 2.f * std::sin(3.14159265f * cutoff / kRate);
        const float noise = rng.Range(-1.f, 1.f);
        low += f * band;
        const float high = noise - low - 0.5f * band;
        band += f * high;
        const float swish = band * Envelope(t, length, 0.002f, 22.f);
        const float freq = 420.f * std::exp(-9.f * t) + 110.f;
        phase += kTwoPi * freq / kRate;
        const float knock = std::sin(phase) * Envelope(t, length, 0.001f, 30.f);
        out[i] = 0.55f * swish + 0.8f * knock;
    }
    return out;
}

std::vector<float> Win() {
    // A rising C major arpeggio ending on a held octave, with a soft bell-like timbre.
    const float notes[] = {523.25f, 659.25f, 783.99f, 1046.50f};
    const float step = 0.12f, last = 0.6f;
    const float length = 3 * step + last;
    const int n = static_cast<int>(length * kRate);
    std::vector<float> out(n, 0.f);
    for (int k = 0; k < 4; ++k) {
        const float start = k * step;
        const float dur = k == 3 ? last : step * 2.2f;  // notes ring into the next one
        const int i0 = static_cast<int>(start * kRate);
        const int i1 = std::min(n, static_cast<int>((start + dur) * kRate));
        for (int i = i0; i < i1; ++i) {
            const float t = static_cast<float>(i - i0) / kRate;
            const float w = kTwoPi * notes[k] * t;
            const float tone = std::sin(w) + 0.35f * std::sin(2.f * w) + 0.12f * std::sin(3.f * w);
            out[i] += 0.5f * tone * Envelope(t, dur, 0.004f, k == 3 ? 4.f : 9.f);
        }
    }
    return out;
}

std::vector<float> Jump() {
    // A quick upward sweep, rounded square wave: the cartoon hop.
    const float length = 0.28f;
    const int n = static_cast<int>(length * kRate);
    std::vector<float> out(n);
    float phase = 0.f;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const float freq = 260.f + 700.f * std::pow(t / length, 0.6f);
        phase += kTwoPi * freq / kRate;
        const float s = std::tanh(3.f * std::sin(phase));  // soft-clipped sine
        out[i] = 0.6f * s * Envelope(t, length, 0.003f, 7.f);
    }
    return out;
}

std::shared_ptr<platform::AudioClip> ToClip(const std::string& name, std::vector<float> samples) {
    float peak = 0.f;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    const float gain = peak > 0.f ? 0.85f / peak : 0.f;
    std::vector<uint8_t> pcm;
    pcm.reserve(samples.size() * 2);
    for (float s : samples) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s * gain, -1.f, 1.f) * 32767.f));
        pcm.push_back(static_cast<uint8_t>(v & 0xFF));
        pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return std::make_shared<platform::AudioClip>(name, 1, kRate, 16, std::move(pcm));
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
        std::vector<float> (*make)();
    };
    const Effect effects[] = {{"DominoCut", DominoCut}, {"Win", Win}, {"Jump", Jump}};
    for (const Effect& e : effects) {
        auto clip = ToClip(e.name, e.make());
        const auto file = dir / (std::string(e.name) + ".wav");
        if (!platform::Files::WriteAtomic(file, clip->EncodeWav())) return 1;
        std::printf("%s: %.2f s\n", file.string().c_str(), clip->length());
    }
    return 0;
}
