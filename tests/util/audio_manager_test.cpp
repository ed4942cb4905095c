// AudioManager: registration (first name wins, a later manager hands over and goes), the three
// entry points with their warnings and the enabled switch, and the per-play variance ranges.
#include "util/audio_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio.h"
#include "platform/content.h"
#include "platform/log.h"
#include "platform/random.h"

namespace twinblade {
namespace {

using platform::AudioPlay;
using platform::LogType;

// Loads managers from scene JSON into a live engine and judges them by the audio service's list of
// plays, the captured log and the manager's static state. Loading fills that state, so each test
// loads a manager before it plays anything. Assigning a name to AudioManager::play looks it up
// among the registered effects, m.Play(name) searches the instance's own list, and
// AudioManager::Play(record) takes a record directly. The tests compare these routes, which differ
// in what they find, when they warn and when they see the enabled switch.
class AudioManagerTest : public ::testing::Test {
  protected:
    // Builds a scene with one manager object from the JSON of its components' fields.
    AudioManager& Load(const std::string& objectName, const std::string& managerFields) {
        // managerFields is pasted in as raw JSON right after a comma, so it must hold at least one
        // "key": value pair and no comma of its own at either end.
        const std::string text = R"({"objects": [{"name": ")" + objectName +
                                 R"(", "components": [{"type": "AudioManager", )" + managerFields +
                                 "}]}]}";
        auto roots = platform::LoadSceneDocument(
            engine, platform::ParseJson(text, objectName + ".json"), objectName + ".json");
        return *roots.at(0)->GetComponent<AudioManager>();
    }
    const std::vector<AudioPlay>& plays() {
        return engine.Service<platform::AudioEngine>().plays();
    }
    // A registered effect gets its own AudioSource, so this count shows how many records a
    // manager's object took on.
    size_t SourcesOn(const AudioManager& m) {
        std::vector<platform::AudioSource*> v;
        m.gameObject().GetComponents(v);
        return v.size();
    }

    // Declared before the engine so that it is destroyed after it: the capture is still in place
    // while the engine shuts down.
    platform::LogCapture log;
    platform::Engine engine;
};

TEST_F(AudioManagerTest, TheFirstOfTwoRecordsWithOneNameWins) {
    AudioManager& m = Load("Audio", R"("mixerGroup": "Sfx", "sounds": [
        {"name": "Jump", "clip": "sounds/Jump", "volume": 0.5, "volumeVariance": 0,
         "pitchVariance": 0},
        {"name": "Jump", "clip": "sounds/Win", "volume": 0.9},
        {"name": "Win", "clip": "sounds/Win"}])");
    EXPECT_EQ(AudioManager::instance.get(), &m);
    // Three records but two names: the duplicate "Jump" gets neither a source nor an entry in
    // listSound.
    EXPECT_EQ(SourcesOn(m), 2u);
    ASSERT_EQ(AudioManager::listSound.size(), 2u);
    EXPECT_EQ(AudioManager::listSound.at("Jump"), m.sounds[0]);
    EXPECT_TRUE(m.sounds[0]->source);
    EXPECT_FALSE(m.sounds[1]->source);

    m.Play("Jump");
    // The assignment itself plays the effect, so together with the call above there are two plays
    // to compare.
    AudioManager::play = "Jump";
    ASSERT_EQ(plays().size(), 2u);
    for (const AudioPlay& p : plays()) {
        EXPECT_EQ(p.clip, "Jump");
        // With both variances at 0 nothing is drawn into the result, so volume is the authored 0.5
        // and pitch its default of 1.
        EXPECT_FLOAT_EQ(p.volume, 0.5f);
        EXPECT_FLOAT_EQ(p.pitch, 1.f);
        EXPECT_EQ(p.group, "Sfx");
        EXPECT_EQ(p.object, "Audio");
        EXPECT_TRUE(p.oneShot);
    }
}

TEST_F(AudioManagerTest, ALaterManagerHandsItsEffectsOverAndRemovesItself) {
    AudioManager& first = Load("Audio", R"("mixerGroup": "Master", "sounds": [
        {"name": "Win", "clip": "sounds/Win", "volumeVariance": 0, "pitchVariance": 0}])");
    engine.Step();
    engine.UnloadSceneObjects();  // a scene change: the first manager stays
    ASSERT_EQ(AudioManager::instance.get(), &first);

    AudioManager& second = Load("Audio2", R"("mixerGroup": "Effects", "sounds": [
        {"name": "Win", "clip": "sounds/Jump", "volume": 0.2},
        {"name": "Jump", "clip": "sounds/Jump", "volume": 0.4, "volumeVariance": 0,
         "pitchVariance": 0}])");
    // The manager is gone after the next Step and `second` then dangles; the Ref turns false
    // instead, so it can still be asked.
    platform::Ref<AudioManager> secondRef(&second);
    EXPECT_EQ(AudioManager::instance.get(), &first);
    EXPECT_EQ(SourcesOn(first), 2u);  // "Jump" joined; the second "Win" did not
    EXPECT_EQ(SourcesOn(second), 0u);
    engine.Step();
    EXPECT_FALSE(secondRef);
    EXPECT_FALSE(engine.Find("Audio2"));

    // The instance's own list has no "Jump"; the registered effects have it.
    first.Play("Jump");
    EXPECT_TRUE(log.Has(LogType::Warning, "Sound: Jump not found!"));
    EXPECT_TRUE(plays().empty());
    AudioManager::play = "Jump";
    AudioManager::play = "Win";
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[0].clip, "Jump");
    EXPECT_EQ(plays()[0].object, "Audio");   // played on the first manager's object
    EXPECT_EQ(plays()[0].group, "Effects");  // routed to the second manager's group
    EXPECT_FLOAT_EQ(plays()[0].volume, 0.4f);
    EXPECT_EQ(plays()[1].clip, "Win");  // the first "Win" still wins
    EXPECT_EQ(plays()[1].group, "Master");
    // The first "Win" names no volume, so 0.75 is the default. A value of 0.2 here would mean the
    // second manager's record had replaced it.
    EXPECT_FLOAT_EQ(plays()[1].volume, 0.75f);
}

TEST_F(AudioManagerTest, MissingAndAbsentEffectsWarnAndPlayNothing) {
    AudioManager& m =
        Load("Audio", R"("sounds": [{"name": "DominoCut", "clip": "sounds/DominoCut"}])");
    AudioManager::play = "Boom";
    m.Play("Boom");
    m.Play("dominocut");  // names compare exactly
    AudioManager::Play(nullptr);
    // The whole list is compared in order: four calls, four warnings, with the same text for
    // "Boom" from both by-name routes.
    EXPECT_EQ(log.Messages(LogType::Warning),
              (std::vector<std::string>{"Sound: Boom not found!", "Sound: Boom not found!",
                                        "Sound: dominocut not found!", "Sound: null!"}));
    EXPECT_TRUE(plays().empty());
}

TEST_F(AudioManagerTest, DisabledSoundSilencesEveryEntryPointButNotTheLookup) {
    AudioManager& m = Load("Audio", R"("soundEnabled": false, "sounds": [
        {"name": "DominoCut", "clip": "sounds/DominoCut"}])");
    m.Play("DominoCut");
    m.Play("Boom");  // the instance checks the switch first: no warning either
    AudioManager::play = "DominoCut";
    AudioManager::Play(m.sounds[0]);
    AudioManager::Play(nullptr);
    EXPECT_TRUE(plays().empty());
    EXPECT_TRUE(log.Messages(LogType::Warning).empty());
    // This is the only warning in the log, which also proves that the silent calls above left none
    // behind.
    AudioManager::play = "Boom";  // the name is looked up before the switch is seen
    EXPECT_EQ(log.Messages(LogType::Warning), (std::vector<std::string>{"Sound: Boom not found!"}));
}

TEST_F(AudioManagerTest, RepeatedPlaysOverlapOnTheEffectsSource) {
    AudioManager& m =
        Load("Audio", R"("sounds": [{"name": "DominoCut", "clip": "sounds/DominoCut"}])");
    m.Play("DominoCut");
    m.Play("DominoCut");
    m.Play("DominoCut");
    // No Step runs between the plays, so all three voices are still sounding on one source; a
    // restart of the clip would leave just one.
    EXPECT_EQ(engine.Service<platform::AudioEngine>().activeVoices(), 3);
    EXPECT_TRUE(m.sounds[0]->source->isPlaying());
}

// `fields` is appended inside the sound record after "clip", so it is either empty, to test the
// defaults, or starts with a comma.
struct VarianceCase {
    const char* fields;
    float volumeLow, volumeHigh, pitchLow, pitchHigh;
};

class AudioManagerVariance : public AudioManagerTest,
                             public ::testing::WithParamInterface<VarianceCase> {};

TEST_P(AudioManagerVariance, EveryPlayStaysWithinTheSpreadAndUsesIt) {
    const VarianceCase& c = GetParam();
    // A fixed seed gives the same draws on each run, so the range checks below cannot fail now and
    // then by chance.
    platform::Random::InitState(12345);
    AudioManager& m =
        Load("Audio",
             std::string(R"("sounds": [{"name": "Jump", "clip": "sounds/Jump")") + c.fields + "}]");
    for (int i = 0; i < 300; ++i) {
        // The three entry points take turns, 100 plays each, so a route that skipped or widened
        // the variance would show in the pooled extremes.
        if (i % 3 == 0)
            m.Play("Jump");
        else if (i % 3 == 1)
            AudioManager::play = "Jump";
        else
            AudioManager::Play(m.sounds[0]);
    }
    ASSERT_EQ(plays().size(), 300u);
    float vLo = 1e9f, vHi = -1e9f, pLo = 1e9f, pHi = -1e9f;
    for (const AudioPlay& p : plays()) {
        vLo = std::min(vLo, p.volume);
        vHi = std::max(vHi, p.volume);
        pLo = std::min(pLo, p.pitch);
        pHi = std::max(pHi, p.pitch);
    }
    // Absorbs float rounding. For the case without variance, low equals high and this is the only
    // slack left.
    const float eps = 1e-5f;
    EXPECT_GE(vLo, c.volumeLow - eps);
    EXPECT_LE(vHi, c.volumeHigh + eps);
    EXPECT_GE(pLo, c.pitchLow - eps);
    EXPECT_LE(pHi, c.pitchHigh + eps);
    // 300 uniform draws reach within 5% of both ends of their range.
    EXPECT_LE(vLo, c.volumeLow + 0.05f * (c.volumeHigh - c.volumeLow) + eps);
    // For volumes from 0.4 to 0.6 the margin is 0.05 * 0.2 = 0.01, so the highest must reach 0.59
    // and the lowest 0.41. The chance that 300 draws all miss one such end is 0.95^300, about 2 in
    // 10 million.
    EXPECT_GE(vHi, c.volumeHigh - 0.05f * (c.volumeHigh - c.volumeLow) - eps);
    EXPECT_LE(pLo, c.pitchLow + 0.05f * (c.pitchHigh - c.pitchLow) + eps);
    EXPECT_GE(pHi, c.pitchHigh - 0.05f * (c.pitchHigh - c.pitchLow) - eps);
}

// The bounds are value * (1 - variance / 2) to value * (1 + variance / 2). A volume of 0.5 with
// variance 0.4 gives 0.5 * 0.8 = 0.4 to 0.5 * 1.2 = 0.6, and a pitch of 2 with variance 0.5 gives
// 1.5 to 2.5.
INSTANTIATE_TEST_SUITE_P(
    Spreads, AudioManagerVariance,
    ::testing::Values(VarianceCase{"", 0.7125f, 0.7875f, 0.95f, 1.05f},
                      VarianceCase{R"(, "volume": 0.5, "volumeVariance": 0.4, "pitch": 2,
                                    "pitchVariance": 0.5)",
                                   0.4f, 0.6f, 1.5f, 2.5f},
                      VarianceCase{R"(, "volume": 0.3, "volumeVariance": 0, "pitch": 0.8,
                                    "pitchVariance": 0)",
                                   0.3f, 0.3f, 0.8f, 0.8f}));

TEST_F(AudioManagerTest, ADestroyedManagerLeavesNoStatics) {
    AudioManager& m = Load("Audio", R"("sounds": [{"name": "Win", "clip": "sounds/Win"}])");
    // Destroyed at once, without a Step, so the statics must be cleared by the destruction itself;
    // `m` must not be used from here on.
    engine.DestroyImmediate(&m.gameObject());
    EXPECT_FALSE(AudioManager::instance);
    EXPECT_TRUE(AudioManager::listSound.empty());
    // With no manager left the assignment must still be harmless: the lookup in the empty list
    // ends in the usual warning.
    AudioManager::play = "Win";
    EXPECT_TRUE(log.Has(LogType::Warning, "Sound: Win not found!"));
}

TEST_F(AudioManagerTest, MalformedSoundRecordsAreContentErrors) {
    try {
        Load("Audio",
             R"("sounds": [{"name": "Win", "clip": "sounds/Win"}, {"name": "X", "gain": 2}])");
        FAIL() << "loaded";
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.file(), "Audio.json");
        // Indices count from zero, so sounds/1 is the second record, and the path goes down to the
        // offending field itself.
        EXPECT_EQ(e.jsonPath(), "/objects/0/components/0/sounds/1/gain");
        EXPECT_EQ(e.message(), "unknown field 'gain' of Sound");
    }
    try {
        Load("Audio", R"("sounds": [{"name": "X", "clip": "sounds/Nothing"}])");
        FAIL() << "loaded";
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.message(), "no audio clip named 'sounds/Nothing'");
    }
}

}  // namespace
}  // namespace twinblade
