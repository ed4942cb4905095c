// AudioManager: registration of effects onto the first manager's object, the varied plays, the
// music with its duck under effects, the mute switch, and the content bindings of the manager and
// its Sound records.
#include "util/audio_manager.h"

#include <algorithm>

#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/settings.h"

namespace twinblade {
namespace {

// Plays named effects and one looping piece of music through a single live manager. The first
// manager to wake becomes the instance and survives scene changes; a later one hands its records
// over and destroys its own object. Records sit in static maps by name, and an effect's record
// holds the audio source it plays on. Playing an effect pushes back a deadline, and Update lowers
// the music until that passes and then raises it. The mute switch is kept in the settings and
// mirrored in soundEnabled.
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
            f.Field("music", &AudioManager::music);
            f.Field("musicGroup", &AudioManager::musicGroup);
            f.Field("duckLevel", &AudioManager::duckLevel);
            f.Field("duckAttack", &AudioManager::duckAttack);
            f.Field("duckRelease", &AudioManager::duckRelease);
            f.Field("duckHoldMax", &AudioManager::duckHoldMax);
        });
    // Bound from content on any object: {"method": "Sound.Play", "argument": "Click"} plays a
    // registered effect (a button's click), "Sound.ToggleMute" flips the mute switch.
    platform::RegisterObjectOperation(
        "Sound.Play", platform::detail::ArgKind::String,
        [](platform::GameObject&, const platform::OperationArgument& a) {
            if (const auto* name = std::get_if<std::string>(&a)) AudioManager::play = *name;
        });
    platform::RegisterObjectOperation(
        "Sound.ToggleMute", platform::detail::ArgKind::None,
        [](platform::GameObject&, const platform::OperationArgument&) {
            AudioManager::ToggleMute();
        });
    return true;
}();

// Each record is duplicated, so a copied manager does not share them with its original. Null
// entries are kept, so positions match.
std::vector<std::shared_ptr<Sound>> CopyRecords(const std::vector<std::shared_ptr<Sound>>& from) {
    std::vector<std::shared_ptr<Sound>> out;
    out.reserve(from.size());
    for (const auto& s : from) {
        if (!s) {
            out.push_back(nullptr);
            continue;
        }
        auto copy = std::make_shared<Sound>(*s);
        // The source belongs to the original's registration; the copy gets one when it is
        // registered itself.
        copy->source.Reset();
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace

void AudioManagerPlay::operator=(const std::string& name) const {
    auto it = AudioManager::listSound.find(name);
    if (it == AudioManager::listSound.end()) {
        platform::Log::Warning("Sound: " + name + " not found!");
        return;
    }
    AudioManager::Play(it->second.get());
}

// Takes over the bound fields alone. The music source, the current record and the duck state are
// not copied, so a copy cannot drive the original's music.
AudioManager::AudioManager(const AudioManager& other)
    : Component(other),
      mixerGroup(other.mixerGroup),
      sounds(CopyRecords(other.sounds)),
      soundEnabled(other.soundEnabled),
      music(CopyRecords(other.music)),
      musicGroup(other.musicGroup),
      duckLevel(other.duckLevel),
      duckAttack(other.duckAttack),
      duckRelease(other.duckRelease),
      duckHoldMax(other.duckHoldMax) {}

void AudioManager::Awake() {
    AudioManager* live = instance.get();
    if (live && live != this) {
        // A later scene's manager: its effects join the first one's, then it goes.
        RegisterSounds(*live);
        live->StartMusic();  // music it brings for the theme in play starts now
        platform::Destroy(&gameObject());
        return;
    }
    instance = this;
    listSound.clear();
    listMusic.clear();
    gameObject().engine().DontDestroyOnLoad(gameObject());
    // A stored mute switches sound off, but its absence does not switch on a manager that content
    // disabled. This must come before StartMusic, which tests the flag.
    if (platform::Settings::GetInt(kMuteKey, 0) == 1) soundEnabled = false;
    RegisterSounds(*this);
    StartMusic();
}

// A later manager that destroyed itself in Awake is not the instance, so its end leaves the shared
// lists alone.
void AudioManager::OnDestroy() {
    // Statics must not outlive the manager (nor the engine whose handles they hold).
    if (instance.get() == this) {
        instance.Reset();
        listSound.clear();
        listMusic.clear();
    }
}

// Sources are added to the owner's object, because a later manager's own object is about to be
// destroyed and would take them with it. The lists share ownership of the records, so these
// outlive the manager that brought them.
void AudioManager::RegisterSounds(AudioManager& owner) {
    for (const auto& m : music)
        if (m && !listMusic.count(m->name)) listMusic.emplace(m->name, m);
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

// Searches this manager's own records, not the shared list.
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
    // The variance is the full width of the spread: volume 0.5 with variance 0.2 gives a factor
    // from 0.9 to 1.1, so a volume from 0.45 to 0.55.
    const float r1 = platform::Random::Range(-s.volumeVariance / 2.f, s.volumeVariance / 2.f);
    src->volume = s.volume * (1.f + r1);
    const float r2 = platform::Random::Range(-s.pitchVariance / 2.f, s.pitchVariance / 2.f);
    src->pitch = s.pitch * (1.f + r2);
    src->PlayOneShot(clip);
    if (clip)
        if (AudioManager* m = instance.get()) m->Duck(clip->length());
}

// Like assigning to play, but an unknown name is passed over without a warning.
void AudioManager::Cue(const std::string& name) {
    auto it = listSound.find(name);
    if (it != listSound.end()) Play(it->second.get());
}

void AudioManager::Loop(const std::string& name, bool on) {
    auto it = listSound.find(name);
    if (it == listSound.end()) return;
    platform::AudioSource* src = it->second->source.get();
    if (!src) return;
    // Stopping comes before the mute test, so a loop can be ended while sound is off.
    if (!on) {
        src->Stop();
        return;
    }
    if (AudioManager* m = instance.get(); m && !m->soundEnabled) return;
    const Sound& s = *it->second;
    src->volume = s.volume;
    src->pitch = s.pitch;
    src->Play();
    // Ducks for the attack time and not for the clip's length, so a long loop makes the music dip
    // and come back.
    if (AudioManager* m = instance.get(); m && src->clip) m->Duck(m->duckAttack);
}

// The deadline can move later but not earlier. With a hold limit of 2, a 5 second clip at time 10
// sets it to 12, and a half-second clip at 11 leaves it there. The inner max keeps the clamp's
// bounds in order if the limit is negative.
void AudioManager::Duck(float seconds) {
    if (!_musicRecord) return;
    _duckUntil = std::max(_duckUntil, platform::Time::unscaledTime() +
                                          std::clamp(seconds, 0.f, std::max(0.f, duckHoldMax)));
}

float AudioManager::musicVolume() const {
    return _musicRecord ? _musicRecord->volume * _duck : 0.f;
}

void AudioManager::Update() {
    platform::AudioSource* src = _music.get();
    if (!src || !_musicRecord) return;
    // The duck moves by real time: a paused or slowed game still lowers and raises its music.
    const float dt = platform::Time::unscaledDeltaTime();
    // Attack and release are the times for the whole way between 1 and duckLevel. With level 0.4,
    // attack 0.2 and frames of 0.05, each frame takes off 0.15, so the level is reached in four. A
    // time of zero or less jumps there at once, which also avoids dividing by zero.
    const float range = 1.f - duckLevel;
    if (platform::Time::unscaledTime() < _duckUntil)
        _duck = duckAttack > 0.f ? std::max(duckLevel, _duck - range * dt / duckAttack) : duckLevel;
    else
        _duck = duckRelease > 0.f ? std::min(1.f, _duck + range * dt / duckRelease) : 1.f;
    src->SetVolume(musicVolume());
}

void AudioManager::PlayMusic(const std::string& theme) {
    AudioManager* m = instance.get();
    if (!m) return;
    // The same theme is tried again if no music record is active, as after a mute or a missing
    // clip.
    if (m->_theme == theme && m->_musicRecord) return;
    m->_theme = theme;
    m->StartMusic();
}

// Gives the theme asked for, even when the default's music plays in its place.
std::string AudioManager::musicTheme() {
    AudioManager* m = instance.get();
    return m ? m->_theme : std::string(kDefaultTheme);
}

void AudioManager::StartMusic() {
    auto it = listMusic.find(_theme);
    if (it == listMusic.end()) it = listMusic.find(kDefaultTheme);
    std::shared_ptr<Sound> record = it != listMusic.end() ? it->second : nullptr;
    platform::AudioSource* src = _music.get();
    if (!soundEnabled || !record || !record->clip) {
        if (src) src->Stop();
        // With no record, Duck and Update do nothing and the next PlayMusic makes a fresh attempt.
        _musicRecord.reset();
        return;
    }
    if (!src) {  // the music's own source, made when there is music to play
        src = &gameObject().AddComponent<platform::AudioSource>();
        src->loop = true;
        src->outputAudioMixerGroup = musicGroup;
        _music = src;
    }
    // Compares records, not theme names, so two themes that both fall back to the default keep one
    // unbroken loop.
    if (record == _musicRecord && src->isPlaying()) return;  // the same loop goes on
    _musicRecord = record;
    // The record and the duck must both be set before musicVolume multiplies them below.
    _duck = 1.f;
    src->clip = record->clip;
    src->pitch = record->pitch;
    src->volume = musicVolume();
    src->Play();
}

void AudioManager::StopAll() {
    for (const auto& [name, s] : listSound)
        if (platform::AudioSource* src = s->source.get()) src->Stop();
    if (platform::AudioSource* src = _music.get()) src->Stop();
    _musicRecord.reset();
}

bool AudioManager::Muted() {
    return platform::Settings::GetInt(kMuteKey, 0) == 1;
}

// The setting is written first, so the choice holds without a live manager and the next one reads
// it in Awake. Unmuting restarts the music for the remembered theme, but not looped effects.
void AudioManager::Muted(bool muted) {
    platform::Settings::SetInt(kMuteKey, muted ? 1 : 0);
    AudioManager* m = instance.get();
    if (!m) return;
    m->soundEnabled = !muted;
    if (muted)
        m->StopAll();
    else
        m->StartMusic();
}

}  // namespace twinblade
