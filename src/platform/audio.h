// Sound: clips decoded from WAV files, AudioSource components that play them (one-shot plays
// overlap), and the audio service over OpenAL Soft. Without an output device the game runs
// silent; every play is still recorded, so tests and tools can read what would have sounded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop.h"
#include "platform/scene.h"

namespace platform {

// PCM sound data as loaded: 8-bit samples are unsigned, 16-bit signed little-endian; channels
// interleaved.
class AudioClip {
  public:
    std::string name;
    int channels = 1;
    int frequency = 44100;
    int bitsPerSample = 16;
    std::vector<uint8_t> data;

    AudioClip() = default;
    AudioClip(std::string name, int channels, int frequency, int bitsPerSample,
              std::vector<uint8_t> data);

    // Sample frames (one sample per channel each).
    int samples() const;
    // Seconds at pitch 1.
    float length() const;

    // Parses a RIFF WAVE file (PCM, 8 or 16 bits, mono or stereo). A malformed file throws
    // ContentError naming `displayName` and the part of the file at fault.
    static std::shared_ptr<AudioClip> ParseWav(const std::vector<uint8_t>& bytes,
                                               const std::string& displayName);
    static std::shared_ptr<AudioClip> LoadFile(const std::filesystem::path& file,
                                               const std::string& name);
    // The clip as a canonical 44-byte-header WAV file.
    std::vector<uint8_t> EncodeWav() const;
};

// Plays clips from an object. Mixer groups are named; the source's group is recorded with each
// play. Volume and pitch are read when a play starts.
class AudioSource final : public Component {
  public:
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    float volume = 1.f;
    float pitch = 1.f;
    std::string outputAudioMixerGroup;

    // Plays `clip` from the start, replacing this source's previous Play (one-shots go on).
    void Play();
    // Stops every sound of this source, one-shots included.
    void Stop();
    // Plays `c` once over whatever this source is playing; never loops.
    void PlayOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale = 1.f);
    // True while any sound of this source is playing.
    bool isPlaying() const;
    // Sets `volume` and applies it at once to what this source is playing (a fade, a duck).
    void SetVolume(float v);

    void OnDisable() override { Stop(); }
};

// One play, as recorded.
struct AudioPlay {
    std::string clip;    // clip name
    std::string object;  // name of the source's object
    std::string group;   // mixer group
    float volume = 0.f;  // source volume × one-shot scale
    float pitch = 1.f;
    float time = 0.f;  // scaled game time of the play
    int64_t frame = 0;
    bool oneShot = false;
    bool loop = false;
};

// The audio service of an engine (created on first use). Opens the default output device when
// there is one (ALSOFT_DRIVERS=null gives a device that outputs nothing); runs silent otherwise,
// after one info line saying so: the audio libraries' own complaints are kept off the console
// (ALSOFT_LOGLEVEL set by the user still applies).
class AudioEngine final : public EngineService {
  public:
    static constexpr int kMaxVoices = 32;
    static constexpr size_t kMaxRecordedPlays = 4096;

    AudioEngine();
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // The current engine's service; null without an engine.
    static AudioEngine* Get();

    bool hasDevice() const { return _device != nullptr; }
    // The most recent plays, oldest first (the oldest are dropped beyond kMaxRecordedPlays).
    const std::vector<AudioPlay>& plays() const { return _plays; }
    void ClearPlays() { _plays.clear(); }
    int activeVoices() const;

    void OnFrameBegin() override;
    void OnComponentDestroyed(Component& c) override;

  private:
    friend class AudioSource;
    struct Voice {
        Ref<AudioSource> owner;
        std::shared_ptr<AudioClip> clip;
        double endTime = 0.0;  // realtime at which it is over (infinite while looping)
        uint64_t serial = 0;   // start order, to steal the oldest
        float scale = 1.f;     // one-shot volume scale, kept for live volume changes
        unsigned alSource = 0;
        bool active = false;
        bool main = false;  // the source's Play, as opposed to a one-shot
    };

    void Start(AudioSource& src, const std::shared_ptr<AudioClip>& clip, float volumeScale,
               bool main);
    void StopVoices(const AudioSource& src, bool mainOnly);
    bool IsPlaying(const AudioSource& src) const;
    void ApplyVolume(const AudioSource& src);
    void Retire(Voice& v);
    unsigned BufferFor(const std::shared_ptr<AudioClip>& clip);
    Voice& FreeVoice();
    void Record(const AudioSource& src, const AudioClip& clip, float volume, bool main);

    struct Buffer {
        std::weak_ptr<AudioClip> clip;
        const AudioClip* key = nullptr;
        unsigned id = 0;
    };
    void* _device = nullptr;   // ALCdevice*
    void* _context = nullptr;  // ALCcontext*
    std::vector<Voice> _voices;
    std::vector<Buffer> _buffers;
    std::vector<AudioPlay> _plays;
    uint64_t _serial = 0;
};

}  // namespace platform
