// One authored sound effect of the audio manager: its clip, base volume and pitch, the random
// spread applied to each play, and the audio source it plays on once registered.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/scene.h"

namespace twinblade {

struct Sound {
    std::string name;  // the effect's key; compared exactly
    std::shared_ptr<platform::AudioClip> clip;
    float volume = 0.75f;
    float volumeVariance = 0.1f;  // relative spread of the volume per play
    float pitch = 1.f;
    float pitchVariance = 0.1f;  // relative spread of the pitch per play
    bool loop = false;
    std::string mixerGroup;  // authored but unused: the registering manager's group applies
    // Set when the effect is registered; lives on the first manager's object.
    platform::Ref<platform::AudioSource> source;
};

}  // namespace twinblade
