// AudioManager: plays the game's short sound effects by name, each play a little louder or
// softer and higher or lower than the last. The first manager survives scene loads; a later one
// hands its effects over to it and removes itself.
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

    // The live manager, and the registered effects of every manager met so far by name.
    static inline platform::Ref<AudioManager> instance;
    static inline std::unordered_map<std::string, std::shared_ptr<Sound>> listSound;
    static constexpr AudioManagerPlay play{};

    AudioManager() = default;
    // Copies get records of their own, not yet registered.
    AudioManager(const AudioManager& other);

    // Plays the first of this manager's own effects named `sound`.
    void Play(const std::string& sound);
    // Plays a record; logs "Sound: null!" for none.
    static void Play(Sound* s);
    static void Play(const std::shared_ptr<Sound>& s) { Play(s.get()); }

    void Awake() override;
    void OnDestroy() override;

  private:
    void RegisterSounds(AudioManager& owner);
    static void PlayRecord(Sound& s, const std::shared_ptr<platform::AudioClip>& clip);
};

}  // namespace twinblade
