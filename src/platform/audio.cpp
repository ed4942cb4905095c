// WAV decoding, AudioSource and the OpenAL Soft voice pool behind it. Voices end by the engine's
// clock (clip length / pitch), not by polling the device, so a silent run and a run with a device
// agree on what is playing, frame for frame.
#include "platform/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace platform {
namespace {

// Turns WAV bytes into clips and plays them through a fixed pool of voices. AudioSource methods
// hold no playback state: they pass the request to the current engine's AudioEngine, where Start
// logs the play, claims a voice, computes its end time and, if the voice has an AL source,
// attaches the clip's shared buffer and plays it. OnFrameBegin retires voices whose time is up.
// Voice state is kept with or without a device, so each AL call on a voice is guarded by its
// alSource, which is 0 when silent.
constexpr double kForever = std::numeric_limits<double>::infinity();

// Gives the path used in error messages, relative to the resource root: a file sfx/jump.wav under
// the root is shown like that. A file outside the root would start with "..", so only its file
// name is shown, as it is when no relative path can be made.
std::string DisplayName(const std::filesystem::path& file) {
    std::error_code ec;
    auto rel = std::filesystem::relative(file, Resources::Root(), ec);
    if (ec || rel.empty() || *rel.begin() == "..") return file.filename().string();
    return rel.generic_string();
}

// The bool exists only so that its initialiser runs during static initialisation, which registers
// the .wav loader and the AudioSource fields without an explicit call. The strings are the field
// names content uses, so renaming one breaks existing content.
const bool kRegistered = [] {
    Resources::RegisterType<AudioClip>("audio clip", {".wav"}, &AudioClip::LoadFile);
    RegisterComponent<AudioSource>("AudioSource", [](Fields<AudioSource>& f) {
        f.Field("clip", &AudioSource::clip);
        f.Field("loop", &AudioSource::loop);
        f.Field("volume", &AudioSource::volume);
        f.Field("pitch", &AudioSource::pitch);
        f.Field("outputAudioMixerGroup", &AudioSource::outputAudioMixerGroup);
    });
    return true;
}();

// Assembles the value byte by byte, so it works at odd addresses and on any host byte order: 0x44
// 0xAC gives 0xAC44, which is 44100. The caller must have checked that two bytes are there.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}
void PutTag(std::vector<uint8_t>& o, const char* tag) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(tag[i]));
}

// Clamped so AL accepts it and a clip's duration stays finite.
float SafePitch(float p) {
    // A zero or negative pitch becomes 0.01, so a one-second clip then lasts 100 seconds; NaN and
    // infinity become normal pitch.
    return std::isfinite(p) ? std::clamp(p, 0.01f, 100.f) : 1.f;
}
// Negative and non-finite gains become silence. There is no upper limit here, so a volume above 1
// is passed on to AL.
float SafeGain(float g) {
    return std::isfinite(g) ? std::max(0.f, g) : 0.f;
}

// ALSA prints every step of a failed open to stderr through its own error handler, which the
// OpenAL Soft backend leaves alone: a machine without a sound card gets eight lines of noise
// before OpenAL's own. ALSA is reached by name (OpenAL loads it the same way), so nothing links it.
void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

// Has to run before alcOpenDevice, since both the log level and the ALSA handler must be in place
// when the device is opened.
void QuietAudioLibraries() {
    if (std::getenv("ALSOFT_LOGLEVEL")) return;  // someone is asking for the libraries' details
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);  // kept for the run
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&SilentAlsaHandler);
}

}  // namespace

// --- AudioClip ------------------------------------------------------------------------------

AudioClip::AudioClip(std::string name_, int channels_, int frequency_, int bitsPerSample_,
                     std::vector<uint8_t> data_)
    : name(std::move(name_)),
      channels(channels_),
      frequency(frequency_),
      bitsPerSample(bitsPerSample_),
      data(std::move(data_)) {}

int AudioClip::samples() const {
    // Bytes in one frame: stereo at 16 bits gives 4, so 176400 bytes are 44100 frames. Leftover
    // bytes of a partial frame are not counted, and a clip with no channels or bits yields 0
    // instead of a division by zero.
    const int frameBytes = channels * bitsPerSample / 8;
    return frameBytes > 0 ? static_cast<int>(data.size() / frameBytes) : 0;
}

float AudioClip::length() const {
    return frequency > 0 ? static_cast<float>(samples()) / static_cast<float>(frequency) : 0.f;
}

std::shared_ptr<AudioClip> AudioClip::ParseWav(const std::vector<uint8_t>& bytes,
                                               const std::string& file) {
    // Throws, so the code after each check may rely on what was checked.
    auto fail = [&](const std::string& where, const std::string& what) {
        throw ContentError(file, where, what);
    };
    // Twelve bytes cover the RIFF tag, the size field and the WAVE tag. The size field itself is
    // not compared with the real length; the chunk walk below measures against the bytes actually
    // present.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        fail("RIFF", "not a RIFF WAVE file");

    const uint8_t* fmt = nullptr;
    uint32_t fmtSize = 0;
    const uint8_t* pcm = nullptr;
    uint32_t pcmSize = 0;
    size_t pos = 12;
    // Walks the chunks in file order and remembers where fmt and data lie; both are judged only
    // after the walk, so their order does not matter and unknown chunks are skipped. Fewer than 8
    // trailing bytes cannot hold a chunk header and are ignored.
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        std::string id(reinterpret_cast<const char*>(chunk), 4);
        if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            id = "chunk at byte " + std::to_string(pos);  // garbage: say where it is
        const uint32_t size = U32(chunk + 4);
        // Cannot wrap below zero, because the loop condition guarantees the 8 header bytes.
        // Comparing the size with what is left also avoids adding an untested size to a position.
        const size_t left = bytes.size() - pos - 8;
        if (size > left) {
            fail(id, "chunk of " + std::to_string(size) + " bytes, but only " +
                         std::to_string(left) + " left in the file (truncated?)");
        }
        // The first fmt and the first data chunk win; later duplicates are stepped over, though
        // their sizes are still checked.
        if (id == "fmt " && !fmt) {
            fmt = chunk + 8;
            fmtSize = size;
        } else if (id == "data" && !pcm) {
            pcm = chunk + 8;
            pcmSize = size;
        }
        // A chunk of 5 bytes advances by 8 + 5 + 1 = 14. If the last chunk lacks its padding byte,
        // the position lands one past the end and the loop simply stops.
        pos += 8 + static_cast<size_t>(size) + (size & 1);  // chunks are padded to even sizes
    }
    if (!fmt) fail("fmt ", "no fmt chunk");
    // The fields read below reach up to byte 15 of the chunk, so this test has to come before
    // them.
    if (fmtSize < 16) fail("fmt ", "fmt chunk of " + std::to_string(fmtSize) + " bytes (need 16)");
    if (!pcm) fail("data", "no data chunk");

    uint16_t format = U16(fmt);
    const uint16_t channels = U16(fmt + 2);
    const uint32_t rate = U32(fmt + 4);
    const uint16_t blockAlign = U16(fmt + 12);
    const uint16_t bits = U16(fmt + 14);
    // WAVE_FORMAT_EXTENSIBLE names the real encoding in its sub-format GUID.
    if (format == 0xFFFE && fmtSize >= 40) format = U16(fmt + 24);
    if (format != 1)
        fail("fmt /audioFormat",
             "unsupported encoding " + std::to_string(format) + " (only PCM, 1, is read)");
    if (channels != 1 && channels != 2)
        fail("fmt /channels", std::to_string(channels) + " channels (only mono or stereo)");
    if (bits != 8 && bits != 16)
        fail("fmt /bitsPerSample", std::to_string(bits) + " bits per sample (only 8 or 16)");
    if (rate < 1000 || rate > 384000)
        fail("fmt /sampleRate", "sample rate " + std::to_string(rate) + " Hz is out of range");
    // Together with the channel and bit checks this leaves only 1, 2 or 4, so the modulo below
    // never divides by zero.
    if (blockAlign != channels * bits / 8)
        fail("fmt /blockAlign", "block align " + std::to_string(blockAlign) + " does not match " +
                                    std::to_string(channels) + " channels of " +
                                    std::to_string(bits) + " bits");
    if (pcmSize % blockAlign != 0)
        fail("data", std::to_string(pcmSize) + " bytes is not a whole number of " +
                         std::to_string(blockAlign) + "-byte frames");

    std::string name = std::filesystem::path(file).stem().string();
    return std::make_shared<AudioClip>(std::move(name), channels, static_cast<int>(rate), bits,
                                       std::vector<uint8_t>(pcm, pcm + pcmSize));
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& file,
                                               const std::string& name) {
    const std::string display = DisplayName(file);
    auto bytes = Files::ReadAll(file);
    if (!bytes) throw ContentError(display, "", "cannot read sound file");
    auto clip = ParseWav(*bytes, display);
    // ParseWav names the clip after the file's stem; a loaded resource takes the last part of its
    // resource name instead, with anything after a dot kept. This name is what ends up in the
    // recorded plays.
    clip->name = std::filesystem::path(name).filename().string();
    return clip;
}

std::vector<uint8_t> AudioClip::EncodeWav() const {
    std::vector<uint8_t> o;
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bitsPerSample / 8);
    const uint32_t size = static_cast<uint32_t>(data.size());
    o.reserve(44 + data.size() + 1);
    PutTag(o, "RIFF");
    // Counts everything after the first 8 bytes, padding included. For 5 data bytes it is 36 + 5 +
    // 1 = 42 and the file is 50 bytes long, while the data chunk's own size stays 5.
    Put32(o, 36 + size + (size & 1));
    PutTag(o, "WAVE");
    PutTag(o, "fmt ");
    Put32(o, 16);
    Put16(o, 1);
    Put16(o, static_cast<uint32_t>(channels));
    Put32(o, static_cast<uint32_t>(frequency));
    Put32(o, static_cast<uint32_t>(frequency) * blockAlign);
    Put16(o, blockAlign);
    Put16(o, static_cast<uint32_t>(bitsPerSample));
    PutTag(o, "data");
    Put32(o, size);
    o.insert(o.end(), data.begin(), data.end());
    if (size & 1) o.push_back(0);
    return o;
}

// --- AudioSource ----------------------------------------------------------------------------

void AudioSource::Play() {
    AudioEngine* a = AudioEngine::Get();
    if (!a) return;
    // Runs before the clip is tested, so Play with no clip still ends the previous Play.
    a->StopVoices(*this, /*mainOnly=*/true);
    if (clip) a->Start(*this, clip, 1.f, /*main=*/true);
}

void AudioSource::Stop() {
    if (AudioEngine* a = AudioEngine::Get()) a->StopVoices(*this, /*mainOnly=*/false);
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale) {
    if (!c) return;
    if (AudioEngine* a = AudioEngine::Get()) a->Start(*this, c, volumeScale, /*main=*/false);
}

void AudioSource::SetVolume(float v) {
    volume = v;
    if (AudioEngine* a = AudioEngine::Get()) a->ApplyVolume(*this);
}

// Asks through FindService and treats a missing audio service as not playing.
bool AudioSource::isPlaying() const {
    Engine* e = Engine::Current();
    if (!e) return false;
    const AudioEngine* a = e->FindService<AudioEngine>();
    return a && a->IsPlaying(*this);
}

// --- AudioEngine ----------------------------------------------------------------------------

AudioEngine* AudioEngine::Get() {
    Engine* e = Engine::Current();
    return e ? &e->Service<AudioEngine>() : nullptr;
}

AudioEngine::AudioEngine() {
    // The pool is filled before any early return, so a silent engine has all its voice slots too.
    // It is not resized afterwards, which keeps the references handed out by FreeVoice valid.
    _voices.resize(kMaxVoices);
    _plays.reserve(256);
    // A simulation nobody watches has nobody listening either: no device, no mixing thread.
    if (const Engine* e = Engine::Current(); e && !e->options().presentation) return;
    QuietAudioLibraries();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        Log::Info("audio: no output device; running silent");
        return;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        Log::Warning("audio: cannot start the output device; running silent");
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return;
    }
    // Stored only once the context is current: a non-null device tells the destructor that there
    // is a full device and context to tear down.
    _device = device;
    _context = context;
    // AL keeps an error until it is read, so an old one is cleared here or the first source would
    // be taken for a failure.
    alGetError();
    for (Voice& v : _voices) {
        ALuint id = 0;
        alGenSources(1, &id);
        if (alGetError() != AL_NO_ERROR) break;      // fewer hardware voices: the rest stay silent
        alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);  // the game's effects are not positional
        alSource3f(id, AL_POSITION, 0.f, 0.f, 0.f);
        v.alSource = id;
    }
}

AudioEngine::~AudioEngine() {
    // Tears down from the inside out: AL refuses to delete a buffer still attached to a source,
    // and the context must be released and destroyed before its device can close.
    if (!_device) return;
    for (Voice& v : _voices)
        if (v.alSource) {
            alSourceStop(v.alSource);
            alSourcei(v.alSource, AL_BUFFER, 0);
            alDeleteSources(1, &v.alSource);
        }
    for (Buffer& b : _buffers) alDeleteBuffers(1, &b.id);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(_context));
    alcCloseDevice(static_cast<ALCdevice*>(_device));
}

int AudioEngine::activeVoices() const {
    return static_cast<int>(
        std::count_if(_voices.begin(), _voices.end(), [](const Voice& v) { return v.active; }));
}

// Returns a voice to the pool but keeps its AL source for the next sound. Detaching the buffer
// matters, since BufferFor may delete it once the clip's last holder, possibly this voice, lets
// go.
void AudioEngine::Retire(Voice& v) {
    if (v.alSource) {
        alSourceStop(v.alSource);
        alSourcei(v.alSource, AL_BUFFER, 0);
    }
    v.active = false;
    v.owner.Reset();
    v.clip.reset();
}

AudioEngine::Voice& AudioEngine::FreeVoice() {
    Voice* oldest = nullptr;
    for (Voice& v : _voices) {
        // An idle voice ends the search at once, so the choice below counts only when the pool is
        // full. With a Play of serial 1 and one-shots of serials 5 and 3, serial 3 is taken; a
        // Play is stolen only if every voice holds one, and then the oldest.
        if (!v.active) return v;
        // A full pool steals the oldest one-shot; looping sounds are kept while there are any.
        if (!oldest || (oldest->main && !v.main) ||
            (oldest->main == v.main && v.serial < oldest->serial))
            oldest = &v;
    }
    Retire(*oldest);
    return *oldest;
}

unsigned AudioEngine::BufferFor(const std::shared_ptr<AudioClip>& clip) {
    // Drop buffers of clips nobody holds any more (no voice can be using them).
    for (size_t i = 0; i < _buffers.size();) {
        // The last entry moves into the gap and the index stays put, so that the moved entry is
        // tested as well.
        if (_buffers[i].clip.expired()) {
            alDeleteBuffers(1, &_buffers[i].id);
            _buffers[i] = _buffers.back();
            _buffers.pop_back();
        } else {
            ++i;
        }
    }
    // With expired entries gone, a matching address belongs to a live clip, so overlapping plays
    // of one clip share a single buffer.
    for (Buffer& b : _buffers)
        if (b.key == clip.get()) return b.id;
    // Returning 0 means nothing to attach: Start then skips the AL calls, but the voice still
    // occupies its slot until its end time.
    if (clip->data.empty() || clip->frequency <= 0) return 0;
    const ALenum format = clip->channels == 2
                              ? (clip->bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                              : (clip->bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
    alGetError();
    ALuint id = 0;
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR) return 0;
    // AL copies the samples, so changing the clip's data after this upload is not heard.
    alBufferData(id, format, clip->data.data(), static_cast<ALsizei>(clip->data.size()),
                 clip->frequency);
    // A failed upload is not cached, so the next play of the clip tries again.
    if (alGetError() != AL_NO_ERROR) {
        Log::Warning("audio: cannot upload clip '" + clip->name + "'");
        alDeleteBuffers(1, &id);
        return 0;
    }
    _buffers.push_back({clip, clip.get(), id});
    return id;
}

// Shared by Play and PlayOneShot; `main` tells them apart and is required for looping. The clip
// must not be null, which both callers check.
void AudioEngine::Start(AudioSource& src, const std::shared_ptr<AudioClip>& clip, float volumeScale,
                        bool main) {
    const float gain = SafeGain(src.volume * volumeScale);
    const float pitch = SafePitch(src.pitch);
    const bool loop = main && src.loop;
    // Records the requested volume and pitch before clamping, and whether or not the sound will
    // reach a device.
    Record(src, *clip, src.volume * volumeScale, main);

    Voice& v = FreeVoice();
    v.active = true;
    v.main = main;
    v.owner = Ref<AudioSource>(&src);
    v.clip = clip;
    v.serial = ++_serial;
    v.scale = volumeScale;
    // A 2-second clip at pitch 2 started at 10 s ends at 11 s. The end is fixed here, so a later
    // change of the source's pitch does not move it.
    v.endTime = loop ? kForever
                     : static_cast<double>(Time::realtimeSinceStartup()) + clip->length() / pitch;
    if (v.alSource) {
        if (unsigned buffer = BufferFor(clip)) {
            alSourcei(v.alSource, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcef(v.alSource, AL_GAIN, gain);
            alSourcef(v.alSource, AL_PITCH, pitch);
            alSourcei(v.alSource, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
            alSourcePlay(v.alSource);
        }
    }
}

void AudioEngine::Record(const AudioSource& src, const AudioClip& clip, float volume, bool main) {
    // Drops the older half in one go so that the costly shift happens rarely: at 4096 entries 2048
    // go, and the new play becomes number 2049. Positions in plays() change when this happens.
    if (_plays.size() >= kMaxRecordedPlays)
        _plays.erase(_plays.begin(), _plays.begin() + kMaxRecordedPlays / 2);
    AudioPlay p;
    p.clip = clip.name;
    p.object = src.gameObject().name;
    p.group = src.outputAudioMixerGroup;
    p.volume = volume;
    p.pitch = src.pitch;
    p.time = Time::time();
    p.frame = Time::frameCount();
    p.oneShot = !main;
    p.loop = main && src.loop;
    _plays.push_back(std::move(p));
}

void AudioEngine::StopVoices(const AudioSource& src, bool mainOnly) {
    for (Voice& v : _voices)
        if (v.active && v.owner.get() == &src && (v.main || !mainOnly)) Retire(v);
}

// Uses each voice's own scale, so with a volume of 0.5 a one-shot started at 0.8 gets a gain of
// 0.4. End times are untouched: a source faded to zero is still playing.
void AudioEngine::ApplyVolume(const AudioSource& src) {
    for (Voice& v : _voices)
        if (v.active && v.alSource && v.owner.get() == &src)
            alSourcef(v.alSource, AL_GAIN, SafeGain(src.volume * v.scale));
}

bool AudioEngine::IsPlaying(const AudioSource& src) const {
    const double now = Time::realtimeSinceStartup();
    // Being active is not enough: voices are retired only at the start of a frame, so one that
    // ends mid-frame is already reported as finished here while activeVoices still counts it.
    for (const Voice& v : _voices)
        if (v.active && v.owner.get() == &src && now < v.endTime) return true;
    return false;
}

// Frees voices that have reached their end or lost their owner. A looping voice ends at infinity,
// so only the owner test can retire it here.
void AudioEngine::OnFrameBegin() {
    const double now = Time::realtimeSinceStartup();
    for (Voice& v : _voices)
        if (v.active && (now >= v.endTime || !v.owner)) Retire(v);
}

void AudioEngine::OnComponentDestroyed(Component& c) {
    auto* src = dynamic_cast<AudioSource*>(&c);
    if (!src) return;
    for (Voice& v : _voices)
        if (v.active && v.owner.get() == src) Retire(v);
}

}  // namespace platform
