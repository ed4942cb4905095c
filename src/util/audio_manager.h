// AudioManager: plays the game's short sound effects by name, each play a little louder or
// softer and higher or lower than the last. The first manager survives scene loads; a later one
// hands its effects over to it and removes itself. It also plays one music loop per theme, lowered
// under every effect and raised again after, and keeps the player's mute switch (the stored
// setting "mute": 1 silences effects and music alike).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/scene.h"
#include "util/sound.h"

namespace twinblade {

// The write-only `play` property: `AudioManager::play = "Win";` plays a registered effect.
struct AudioManagerPlay {
    void operator=(const std::string& name) const;
};

class AudioManager : public platform::Component {
  public:
    std::string mixerGroup;  // output group of every source this manager creates
    std::vector<std::shared_ptr<Sound>> sounds;
    bool soundEnabled = true;  // false: nothing plays
    // Music loops, one per theme: each record's name is its theme ("meadow", "city", ...).
    std::vector<std::shared_ptr<Sound>> music;
    std::string musicGroup = "Music";  // output group of the music source
    float duckLevel = 0.4f;            // share of the music's volume kept under an effect
    float duckAttack = 0.1f;           // seconds to lower the music when an effect starts
    float duckRelease = 0.5f;          // seconds to raise it again once the effect is over
    float duckHoldMax = 0.6f;          // a long effect holds the music down at most this long

    static constexpr const char* kMuteKey = "mute";
    static constexpr const char* kDefaultTheme = "meadow";

    // The live manager, and the registered effects of every manager met so far by name.
    static inline platform::Ref<AudioManager> instance;
    static inline std::unordered_map<std::string, std::shared_ptr<Sound>> listSound;
    // The music of every manager met so far, by theme (the first of a theme wins).
    static inline std::unordered_map<std::string, std::shared_ptr<Sound>> listMusic;
    static constexpr AudioManagerPlay play{};

    AudioManager() = default;
    // Copies get records of their own, not yet registered.
    AudioManager(const AudioManager& other);

    // Plays the first of this manager's own effects named `sound`.
    void Play(const std::string& sound);
    // Plays a record; logs "Sound: null!" for none.
    static void Play(Sound* s);
    static void Play(const std::shared_ptr<Sound>& s) { Play(s.get()); }

    // Plays a registered effect as `play` does, but says nothing when it is not registered (a
    // scene that ships only some of the game's effects).
    static void Cue(const std::string& name);
    // Starts (true) or stops (false) a registered looping effect on its own source (silent when
    // it is not registered).
    static void Loop(const std::string& name, bool on);
    // Plays the theme's music loop (the default theme's when it has none); the same theme
    // already playing goes on without a restart.
    static void PlayMusic(const std::string& theme);
    // The theme asked for last, playing or not (muted).
    static std::string musicTheme();
    // The stored mute switch; switching it stops or restarts everything at once.
    static bool Muted();
    static void Muted(bool muted);
    static void ToggleMute() { Muted(!Muted()); }

    platform::AudioSource* musicSource() const { return _music.get(); }
    // The music's volume now: its record's volume lowered by the duck.
    float musicVolume() const;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void RegisterSounds(AudioManager& owner);
    static void PlayRecord(Sound& s, const std::shared_ptr<platform::AudioClip>& clip);
    // Lowers the music for `seconds` of an effect.
    void Duck(float seconds);
    void StartMusic();
    void StopAll();

    platform::Ref<platform::AudioSource> _music;
    std::shared_ptr<Sound> _musicRecord;  // the record playing, null when silent
    std::string _theme = kDefaultTheme;
    float _duck = 1.f;        // factor on the music's volume, duckLevel..1
    float _duckUntil = -1.f;  // unscaled time until which the music stays lowered
};

}  // namespace twinblade
