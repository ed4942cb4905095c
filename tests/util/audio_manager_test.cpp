// AudioManager: registration (first name wins, a later manager hands over and goes), the three
// entry points with their warnings and the enabled switch, and the per-play variance ranges.
#include "util/audio_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/audio.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "support/test_dir.h"

namespace twinblade {
namespace {

using platform::AudioPlay;
using platform::LogType;

// Each test gets its own engine and log, loads a manager from JSON text and then judges it by the
// engine's record of plays and the warnings captured. Tests that load twice share one engine,
// which is how a second manager meets the first.
class AudioManagerTest : public ::testing::Test {
  protected:
    // Builds a scene with one manager object from the JSON of its components' fields.
    AudioManager& Load(const std::string& objectName, const std::string& managerFields) {
        // The fields go in unescaped straight after a comma, so they must be a non-empty run of
        // JSON members without a trailing comma.
        const std::string text = R"({"objects": [{"name": ")" + objectName +
                                 R"(", "components": [{"type": "AudioManager", )" + managerFields +
                                 "}]}]}";
        // The object name doubles as the file name, so "Audio" is reported as "Audio.json" in
        // content errors. Those errors pass through to the calling test.
        auto roots = platform::LoadSceneDocument(
            engine, platform::ParseJson(text, objectName + ".json"), objectName + ".json");
        // The engine owns the component; the reference returned here is good just as long as its
        // object lives.
        return *roots.at(0)->GetComponent<AudioManager>();
    }
    // A reference to the engine's running record, so it grows as effects start. A test that
    // compares against an earlier moment has to copy the size first.
    const std::vector<AudioPlay>& plays() {
        return engine.Service<platform::AudioEngine>().plays();
    }
    // A registered effect shows up as one audio source on an object, so this count tells which
    // manager's object holds the effects.
    size_t SourcesOn(const AudioManager& m) {
        std::vector<platform::AudioSource*> v;
        m.gameObject().GetComponents(v);
        return v.size();
    }

    // Declared ahead of the engine so that it is built first and destroyed last, and messages
    // logged while the engine comes up or goes down still land in it.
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
    // Three records carry two distinct names, so two sources and two table entries are expected.
    EXPECT_EQ(SourcesOn(m), 2u);
    ASSERT_EQ(AudioManager::listSound.size(), 2u);
    EXPECT_EQ(AudioManager::listSound.at("Jump"), m.sounds[0]);
    EXPECT_TRUE(m.sounds[0]->source);
    // The losing record stays in the manager's list but gets no source. Its clip and volume of 0.9
    // would show in the plays below if it had replaced the first.
    EXPECT_FALSE(m.sounds[1]->source);

    m.Play("Jump");
    // Assigning a name to play starts the effect at once, so the two lines here make two plays.
    AudioManager::play = "Jump";
    ASSERT_EQ(plays().size(), 2u);
    for (const AudioPlay& p : plays()) {
        EXPECT_EQ(p.clip, "Jump");
        // With both variances at zero the volume is exactly the record's, and the pitch is the
        // default of 1.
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
    // The plain reference dangles once the second manager is gone, so the check after the step
    // goes through this Ref, which turns false when its target is destroyed.
    platform::Ref<AudioManager> secondRef(&second);
    EXPECT_EQ(AudioManager::instance.get(), &first);
    EXPECT_EQ(SourcesOn(first), 2u);  // "Jump" joined; the second "Win" did not
    // The source made for the second manager's "Jump" sits on the first manager's object, so it
    // survives the second object's removal.
    EXPECT_EQ(SourcesOn(second), 0u);
    // The handover is complete as soon as the scene has loaded, but the second object is checked
    // for removal after a frame has run.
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
    // 0.75 is the default volume, which the first "Win" record leaves unset. The second record
    // would have given about 0.2 and the clip "Jump".
    EXPECT_FLOAT_EQ(plays()[1].volume, 0.75f);
}

TEST_F(AudioManagerTest, MissingAndAbsentEffectsWarnAndPlayNothing) {
    AudioManager& m =
        Load("Audio", R"("sounds": [{"name": "DominoCut", "clip": "sounds/DominoCut"}])");
    AudioManager::play = "Boom";
    m.Play("Boom");
    m.Play("dominocut");  // names compare exactly
    AudioManager::Play(nullptr);
    // Comparing the whole list checks the order too, and that each of the four calls warns exactly
    // once.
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
    AudioManager::play = "Boom";  // the name is looked up before the switch is seen
    // One entry in the whole list also confirms that the calls above, the null one included, added
    // nothing.
    EXPECT_EQ(log.Messages(LogType::Warning), (std::vector<std::string>{"Sound: Boom not found!"}));
}

TEST_F(AudioManagerTest, RepeatedPlaysOverlapOnTheEffectsSource) {
    AudioManager& m =
        Load("Audio", R"("sounds": [{"name": "DominoCut", "clip": "sounds/DominoCut"}])");
    m.Play("DominoCut");
    m.Play("DominoCut");
    m.Play("DominoCut");
    // Three voices on one source: a new one-shot neither cuts off nor replaces those still
    // sounding.
    EXPECT_EQ(engine.Service<platform::AudioEngine>().activeVoices(), 3);
    EXPECT_TRUE(m.sounds[0]->source->isPlaying());
}

// The fields are spliced in behind the clip of a "Jump" record, so they are either empty or start
// with a comma. The four numbers are the ends of the ranges the plays must fall in.
struct VarianceCase {
    const char* fields;
    float volumeLow, volumeHigh, pitchLow, pitchHigh;
};

class AudioManagerVariance : public AudioManagerTest,
                             public ::testing::WithParamInterface<VarianceCase> {};

TEST_P(AudioManagerVariance, EveryPlayStaysWithinTheSpreadAndUsesIt) {
    const VarianceCase& c = GetParam();
    // A fixed seed makes the 300 draws the same on each run, so the check on how far they reach
    // cannot fail now and then.
    platform::Random::InitState(12345);
    AudioManager& m =
        Load("Audio",
             std::string(R"("sounds": [{"name": "Jump", "clip": "sounds/Jump")") + c.fields + "}]");
    for (int i = 0; i < 300; ++i) {
        // The three entry points take turns, 100 plays each, and all are measured against the same
        // range.
        if (i % 3 == 0)
            m.Play("Jump");
        else if (i % 3 == 1)
            AudioManager::play = "Jump";
        else
            AudioManager::Play(m.sounds[0]);
    }
    ASSERT_EQ(plays().size(), 300u);
    // Both extremes start far outside the possible values, so the first play replaces them.
    float vLo = 1e9f, vHi = -1e9f, pLo = 1e9f, pHi = -1e9f;
    for (const AudioPlay& p : plays()) {
        vLo = std::min(vLo, p.volume);
        vHi = std::max(vHi, p.volume);
        pLo = std::min(pLo, p.pitch);
        pHi = std::max(pHi, p.pitch);
    }
    // Leaves room for float rounding. In the case without variance low equals high, and this is
    // then the whole tolerance.
    const float eps = 1e-5f;
    EXPECT_GE(vLo, c.volumeLow - eps);
    EXPECT_LE(vHi, c.volumeHigh + eps);
    EXPECT_GE(pLo, c.pitchLow - eps);
    EXPECT_LE(pHi, c.pitchHigh + eps);
    // 300 uniform draws reach within 5% of both ends of their range.
    EXPECT_LE(vLo, c.volumeLow + 0.05f * (c.volumeHigh - c.volumeLow) + eps);
    // For the range 0.4 to 0.6 the loudest play must reach 0.59 and the quietest 0.41. The chance
    // that 300 uniform draws all miss one such end is 0.95 to the power of 300, about 2 in 10
    // million.
    EXPECT_GE(vHi, c.volumeHigh - 0.05f * (c.volumeHigh - c.volumeLow) - eps);
    EXPECT_LE(pLo, c.pitchLow + 0.05f * (c.pitchHigh - c.pitchLow) + eps);
    EXPECT_GE(pHi, c.pitchHigh - 0.05f * (c.pitchHigh - c.pitchLow) - eps);
}

// A variance is the full width of the spread as a share of the base value, half to each side.
// Volume 0.5 with variance 0.4 gives 0.5 * (1 - 0.2) = 0.4 up to 0.5 * (1 + 0.2) = 0.6, and pitch
// 2 with 0.5 gives 1.5 to 2.5. The first case uses the defaults: volume 0.75 and pitch 1, each 5 %
// either way.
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
    // The object goes within this call, so m must not be used below; the checks go through the
    // statics.
    engine.DestroyImmediate(&m.gameObject());
    EXPECT_FALSE(AudioManager::instance);
    EXPECT_TRUE(AudioManager::listSound.empty());
    // Assigning a name must stay harmless without an instance: the lookup finds an empty table and
    // warns.
    AudioManager::play = "Win";
    EXPECT_TRUE(log.Has(LogType::Warning, "Sound: Win not found!"));
}

TEST_F(AudioManagerTest, MalformedSoundRecordsAreContentErrors) {
    try {
        Load("Audio",
             R"("sounds": [{"name": "Win", "clip": "sounds/Win"}, {"name": "X", "gain": 2}])");
        // Reached when nothing was thrown; without it a load that accepts the bad record would
        // pass unnoticed.
        FAIL() << "loaded";
    } catch (const platform::ContentError& e) {
        EXPECT_EQ(e.file(), "Audio.json");
        // Indexes in the path count from zero. The valid record in front makes the bad one number
        // 1, which shows that the path names the record at fault.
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

// The music, its duck under effects, the looping effects and the mute switch, over a data folder
// of the test's own (the switch is a stored setting).
class AudioMusicTest : public AudioManagerTest {
  protected:
    // Runs before a test loads its manager, which matters because the stored mute is taken up
    // during the load.
    void SetUp() override {
        dir = testing_support::FreshTestDir("twinblade-audio");
        std::filesystem::create_directories(dir);
        platform::Files::SetPersistentDataPath(dir);
    }
    // The order counts: settings are saved while the data path still points at the test's folder,
    // then the path is reset, and the folder is deleted last.
    void TearDown() override {
        platform::Settings::Save();
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(dir);
    }
    // "Hit" has no variance, so its plays are exact, while "FireLoop" keeps the default variances.
    // Both themes have volume 0.5, which the duck figures below rest on.
    AudioManager& LoadGame() {
        return Load("Audio", R"("sounds": [
            {"name": "Hit", "clip": "sounds/Hit", "volumeVariance": 0, "pitchVariance": 0},
            {"name": "FireLoop", "clip": "sounds/FireLoop", "loop": true, "volume": 0.3}],
          "music": [{"name": "meadow", "clip": "sounds/Music_meadow", "volume": 0.5},
                    {"name": "city", "clip": "sounds/Music_city", "volume": 0.5}])");
    }
    // Returns a fresh copy on each call, so a test has to call it again to see music started
    // since.
    std::vector<AudioPlay> MusicPlays() {
        std::vector<AudioPlay> out;
        for (const AudioPlay& p : plays())
            if (p.group == "Music") out.push_back(p);
        return out;
    }
    std::filesystem::path dir;
};

TEST_F(AudioMusicTest, TheThemesMusicLoopsAndSwitchesOnlyForAnotherTheme) {
    AudioManager& m = LoadGame();
    ASSERT_EQ(MusicPlays().size(), 1u);
    EXPECT_EQ(MusicPlays()[0].clip, "Music_meadow");  // the default theme
    EXPECT_TRUE(MusicPlays()[0].loop);
    EXPECT_FALSE(MusicPlays()[0].oneShot);
    EXPECT_FLOAT_EQ(MusicPlays()[0].volume, 0.5f);
    engine.RunSeconds(m.musicSource()->clip->length() * 2.f + 1.f);  // past its end, twice
    EXPECT_TRUE(m.musicSource()->isPlaying());
    EXPECT_EQ(MusicPlays().size(), 1u);  // looping, not restarted

    AudioManager::PlayMusic("city");
    AudioManager::PlayMusic("city");
    AudioManager::PlayMusic("volcano");  // a theme without music has the default theme's
    // The opening meadow, then city, then meadow again for "volcano". The repeated request for
    // city adds no play.
    ASSERT_EQ(MusicPlays().size(), 3u);
    EXPECT_EQ(MusicPlays()[1].clip, "Music_city");
    EXPECT_EQ(MusicPlays()[2].clip, "Music_meadow");
    // The theme remembered is the one asked for, not the default whose music stands in for it.
    EXPECT_EQ(AudioManager::musicTheme(), "volcano");
    // One voice after two switches means that the earlier music was stopped, not left running
    // underneath.
    EXPECT_EQ(engine.Service<platform::AudioEngine>().activeVoices(), 1);
}

TEST_F(AudioMusicTest, MusicDropsUnderAnEffectWithinATenthOfASecondAndComesBackInHalfASecond) {
    AudioManager& m = LoadGame();
    engine.RunFrames(3);
    EXPECT_FLOAT_EQ(m.musicSource()->volume, 0.5f);
    AudioManager::play = "Hit";
    // The music stays down for the length of the effect, but no longer than duckHoldMax.
    const float hold = std::min(m.listSound.at("Hit")->clip->length(), m.duckHoldMax);
    engine.RunSeconds(0.05f);
    // Half of the tenth of a second has passed, so the volume lies between the full 0.5 and the
    // ducked 0.2. The margin of 0.01 rules out both ends.
    EXPECT_GT(m.musicSource()->volume, 0.2f + 0.01f);  // on its way down
    EXPECT_LT(m.musicSource()->volume, 0.5f - 0.01f);
    engine.RunSeconds(0.06f);
    EXPECT_NEAR(m.musicSource()->volume, 0.2f, 1e-4f);  // 40 % of 0.5
    // 0.11 seconds have run since the effect began, so this stops 0.05 seconds short of the end of
    // the hold.
    engine.RunSeconds(hold - 0.11f - 0.05f);
    EXPECT_NEAR(m.musicSource()->volume, 0.2f, 1e-4f);  // held while the effect sounds
    // The first part finishes the hold and the second covers half of the half-second rise, so the
    // volume should be near the middle, about 0.35.
    engine.RunSeconds(0.05f + 0.25f);
    EXPECT_GT(m.musicSource()->volume, 0.25f);  // on its way up
    EXPECT_LT(m.musicSource()->volume, 0.45f);
    // Now 0.55 seconds past the hold, just beyond the end of the rise.
    engine.RunSeconds(0.3f);
    EXPECT_FLOAT_EQ(m.musicSource()->volume, 0.5f);
    EXPECT_FLOAT_EQ(m.musicVolume(), 0.5f);
    // A paused game (time scale 0) still ducks: the duck runs on real time.
    platform::Time::SetTimeScale(0.f);
    AudioManager::play = "Hit";
    engine.RunSeconds(0.12f);
    EXPECT_NEAR(m.musicSource()->volume, 0.2f, 1e-4f);
    platform::Time::SetTimeScale(1.f);
}

TEST_F(AudioMusicTest, ALoopingEffectRunsUntilStopped) {
    AudioManager& m = LoadGame();
    AudioManager::Loop("FireLoop", true);
    platform::AudioSource* src = m.listSound.at("FireLoop")->source.get();
    ASSERT_TRUE(src);
    ASSERT_EQ(plays().back().clip, "FireLoop");
    EXPECT_TRUE(plays().back().loop);
    // Exactly 0.3 although the record leaves its variances at the default: a loop starts at its
    // plain volume, without a random spread.
    EXPECT_FLOAT_EQ(plays().back().volume, 0.3f);
    engine.RunSeconds(5.f);
    EXPECT_TRUE(src->isPlaying());
    AudioManager::Loop("FireLoop", false);
    EXPECT_FALSE(src->isPlaying());
    // Differs from assigning to play, which warns about an unknown name.
    AudioManager::Loop("Nothing", true);  // not registered: silent, no warning
    AudioManager::Cue("Nothing");
    EXPECT_TRUE(log.Messages(LogType::Warning).empty());
}

TEST_F(AudioMusicTest, MuteIsStoredSilencesEverythingAndComesBackWithTheMusic) {
    AudioManager& m = LoadGame();
    AudioManager::Loop("FireLoop", true);
    AudioManager::Muted(true);
    EXPECT_EQ(platform::Settings::GetInt(AudioManager::kMuteKey, 0), 1);
    EXPECT_FALSE(m.musicSource()->isPlaying());
    EXPECT_FALSE(m.listSound.at("FireLoop")->source->isPlaying());
    // Muting stops what sounds but keeps the record of plays, so silence is checked by the count
    // not growing.
    const size_t before = plays().size();
    AudioManager::play = "Hit";
    AudioManager::Cue("Hit");
    AudioManager::Loop("FireLoop", true);
    // Makes no sound now, but the request is remembered and decides which music starts after the
    // unmute.
    AudioManager::PlayMusic("city");
    EXPECT_EQ(plays().size(), before);
    AudioManager::ToggleMute();
    EXPECT_FALSE(AudioManager::Muted());
    EXPECT_EQ(plays().back().clip, "Music_city");  // the theme asked for while muted
    EXPECT_TRUE(m.musicSource()->isPlaying());
    AudioManager::play = "Hit";
    EXPECT_EQ(plays().back().clip, "Hit");
}

TEST_F(AudioMusicTest, AStoredMuteStartsTheGameSilent) {
    // Stored before the load, because the manager must come up with the switch already off.
    platform::Settings::SetInt(AudioManager::kMuteKey, 1);
    AudioManager& m = LoadGame();
    EXPECT_FALSE(m.soundEnabled);
    AudioManager::play = "Hit";
    // The list would also hold the default theme's music, so its being empty shows that the music
    // did not start either.
    EXPECT_TRUE(plays().empty());
}

TEST_F(AudioMusicTest, ButtonsClickAndTheSoundToggleFlipsTheSwitch) {
    LoadGame();
    // The entries of onClick run in the order listed. The mute button toggles first and plays
    // afterwards, so its click is heard or not according to the new state.
    const std::string text = R"({"objects": [
        {"name": "Ok", "components": [{"type": "Button", "onClick": [
            {"method": "Sound.Play", "argument": "Hit"}]}]},
        {"name": "Mute", "components": [{"type": "Button", "onClick": [
            {"method": "Sound.ToggleMute"}, {"method": "Sound.Play", "argument": "Hit"}]}]}]})";
    auto roots =
        platform::LoadSceneDocument(engine, platform::ParseJson(text, "ui.json"), "ui.json");
    // The index follows the order of the objects in the text: 0 is "Ok" and 1 is "Mute".
    auto click = [&](int i) {
        roots.at(static_cast<size_t>(i))->GetComponent<platform::Button>()->Click();
    };
    click(0);
    EXPECT_EQ(plays().back().clip, "Hit");
    const size_t before = plays().size();
    click(1);  // muted: its own click is silent
    EXPECT_TRUE(AudioManager::Muted());
    EXPECT_EQ(plays().size(), before);
    click(1);  // back on: the music comes back, then the click
    EXPECT_FALSE(AudioManager::Muted());
    ASSERT_EQ(plays().size(), before + 2);
    EXPECT_EQ(plays()[before].clip, "Music_meadow");
    EXPECT_EQ(plays()[before + 1].clip, "Hit");
}

}  // namespace
}  // namespace twinblade
