// AudioManager: registration of effects onto the first manager's object, the varied plays, and
// the content bindings of the manager and its Sound records.
#include "util/audio_manager.h"

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"

namespace twinblade {
namespace {

const bool kRegistered = [] {
    platform::RegisterRecord<Sound>("Sound", [](platform::Fields<Sound>& f) {
        f.Field("name", &Sound::name);
        f.Field("clip", &Sound::clip);
        f.Field("volume", &Sound::volume);
        f.Field("volumeVariance", &Sound::volumeVariance);
        f.Field("pitch", &Sound::pitch);
        f.Field("pitchVariance", &Sound::pitchVariance);
        f.Field("loop", &Sound::loop);
        f.Field("mixerGroup", &Sound::mixerGroup);
    });
    platform::RegisterComponent<AudioManager>(
        "AudioManager", [](platform::Fields<AudioManager>& f) {
            f.Field("mixerGroup", &AudioManager::mixerGroup);
            f.Field("sounds", &AudioManager::sounds);
            f.Field("soundEnabled", &AudioManager::soundEnabled);
        });
    return true;
}();

}  // namespace

void AudioManagerPlay::operator=(const std::string& name) const {
    auto it = AudioManager::listSound.find(name);
    if (it == AudioManager::listSound.end()) {
        platform::Log::Warning("Sound: " + name + " not found!");
        return;
    }
    AudioManager::Play(it->second.get());
}

AudioManager::AudioManager(const AudioManager& other)
    : Component(other), mixerGroup(other.mixerGroup), soundEnabled(other.soundEnabled) {
    sounds.reserve(other.sounds.size());
    for (const auto& s : other.sounds) {
        if (!s) {
            sounds.push_back(nullptr);
            continue;
        }
        auto copy = std::make_shared<Sound>(*s);
        copy->source.Reset();
        sounds.push_back(std::move(copy));
    }
}

void AudioManager::Awake() {
    AudioManager* live = instance.get();
    if (live && live != this) {
        // A later scene's manager: its effects join the first one's, then it goes.
        RegisterSounds(*live);
        platform::Destroy(&gameObject());
        return;
    }
    instance = this;
    listSound.clear();
    gameObject().engine().DontDestroyOnLoad(gameObject());
    RegisterSounds(*this);
}

void AudioManager::OnDestroy() {
    // Statics must not outlive the manager (nor the engine whose handles they hold).
    if (instance.get() == this) {
        instance.Reset();
        listSound.clear();
    }
}

void AudioManager::RegisterSounds(AudioManager& owner) {
    for (const auto& s : sounds) {
        if (!s || listSound.count(s->name)) continue;  // the first effect of a name wins
        auto& src = owner.gameObject().AddComponent<platform::AudioSource>();
        src.clip = s->clip;
        src.loop = s->loop;
        src.volume = s->volume;
        src.pitch = s->pitch;
        src.outputAudioMixerGroup = mixerGroup;  // this manager's group, not the owner's
        s->source = &src;
        listSound.emplace(s->name, s);
    }
}

void AudioManager::Play(const std::string& sound) {
    if (!soundEnabled) return;
    for (const auto& s : sounds) {
        if (s && s->name == sound) {
            // A skipped duplicate has no source and so plays nothing.
            platform::AudioSource* src = s->source.get();
            PlayRecord(*s, src ? src->clip : nullptr);
            return;
        }
    }
    platform::Log::Warning("Sound: " + sound + " not found!");
}

void AudioManager::Play(Sound* s) {
    if (AudioManager* m = instance.get(); m && !m->soundEnabled) return;
    if (!s) {
        platform::Log::Warning("Sound: null!");
        return;
    }
    PlayRecord(*s, s->clip);
}

void AudioManager::PlayRecord(Sound& s, const std::shared_ptr<platform::AudioClip>& clip) {
    platform::AudioSource* src = s.source.get();
    if (!src) return;
    const float r1 = platform::Random::Range(-s.volumeVariance / 2.f, s.volumeVariance / 2.f);
    src->volume = s.volume * (1.f + r1);
    const float r2 = platform::Random::Range(-s.pitchVariance / 2.f, s.pitchVariance / 2.f);
    src->pitch = s.pitch * (1.f + r2);
    src->PlayOneShot(clip);
}

}  // namespace twinblade
