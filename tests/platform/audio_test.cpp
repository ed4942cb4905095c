// Audio: WAV decoding and its errors, clips as named assets, and AudioSource plays as the
// service records them (overlapping one-shots, replacing Play, loops, Stop, the voice pool).
#include "platform/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// `seconds` of a 1 kHz mono clip at 8 kHz, 16 bits.
std::shared_ptr<AudioClip> Tone(const std::string& name, float seconds) {
    // The fraction of a sample is cut off, so 0.25 s gives 2000 samples and 4000 bytes, two for
    // each sample.
    const int n = static_cast<int>(seconds * 8000);
    std::vector<uint8_t> pcm(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        // Four samples high and four low make a square wave with a period of 8 samples, which at
        // 8000 Hz is 1 kHz.
        const auto v = static_cast<int16_t>(i % 8 < 4 ? 8000 : -8000);
        // The low byte goes first, as WAV stores samples: -8000 is 0xE0C0 and becomes C0 E0.
        pcm[2 * i] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    return std::make_shared<AudioClip>(name, 1, 8000, 16, std::move(pcm));
}

// Overwrites two bytes in place, low byte first. The vector must already reach at + 1, since
// operator[] neither grows it nor checks the index.
void Set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low half first and then the high half, so 40 becomes 28 00 00 00 in hex, the byte
// order of RIFF sizes.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Set16(b, at, static_cast<uint16_t>(v));
    Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

TEST(WavTest, DecodesEveryPcmLayoutItWrites) {
    struct Layout {
        int channels, bits, rate;
    };
    for (const Layout& l :
         {Layout{1, 8, 11025}, Layout{2, 8, 22050}, Layout{1, 16, 44100}, Layout{2, 16, 48000}}) {
        SCOPED_TRACE(std::to_string(l.channels) + "ch " + std::to_string(l.bits) + "bit");
        // An odd count of frames makes the mono 8-bit clip 301 bytes long, the one layout here
        // whose data chunk has an odd size. A padding byte taken for a sample would show up in the
        // sample count below.
        std::vector<uint8_t> pcm(static_cast<size_t>(l.channels * l.bits / 8) * 301);
        // The product wraps at 256, and as 7 is odd the first 256 bytes take every value once,
        // including those that are negative as signed samples.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
        AudioClip clip("x", l.channels, l.rate, l.bits, pcm);
        auto back = AudioClip::ParseWav(clip.EncodeWav(), "sounds/Odd.wav");
        // The name comes from the path without folder and extension; the "x" given to the clip
        // does not survive the round trip.
        EXPECT_EQ(back->name, "Odd");
        EXPECT_EQ(back->channels, l.channels);
        EXPECT_EQ(back->bitsPerSample, l.bits);
        EXPECT_EQ(back->frequency, l.rate);
        EXPECT_EQ(back->samples(), 301);
        EXPECT_FLOAT_EQ(back->length(), 301.f / l.rate);
        EXPECT_EQ(back->data, pcm);
    }
}

TEST(WavTest, SkipsUnknownChunksAndReadsExtensiblePcm) {
    // 20 bytes of mono 16-bit data are 10 frames, the count expected again once the extra chunk is
    // in.
    auto wav = AudioClip("x", 1, 8000, 16, std::vector<uint8_t>(20, 1)).EncodeWav();
    // A LIST chunk of odd size (padded) between fmt and data, as editors write.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Byte 36 is the end of the fmt chunk: 12 bytes of RIFF header, 8 of chunk head and 16 of
    // fields. The list chunk states 3 bytes but takes up 4, so a reader that ignores the padding
    // would look for the data chunk one byte early.
    wav.insert(wav.begin() + 36, list.begin(), list.end());
    auto clip = AudioClip::ParseWav(wav, "a.wav");
    EXPECT_EQ(clip->samples(), 10);

    // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
    std::vector<uint8_t> ext = AudioClip("x", 2, 8000, 16, std::vector<uint8_t>(40, 2)).EncodeWav();
    std::vector<uint8_t> fmt(40, 0);
    // The 16 classic fields start at byte 20 and keep their places in the 40-byte form; the zeros
    // after them are filled in below.
    std::memcpy(fmt.data(), ext.data() + 20, 16);
    // This tag says that the real encoding stands in the sub-format, so the parser has to look
    // there before it refuses the file.
    Set16(fmt, 0, 0xFFFE);
    Set16(fmt, 16, 22);  // cbSize
    Set16(fmt, 24, 1);   // sub-format GUID starts with the PCM tag
    std::vector<uint8_t> out(ext.begin(),
                             ext.begin() + 20);  // RIFF header and "fmt " with its size
    // The size of the fmt chunk has to grow from 16 to 40 with its body, or the next chunk would
    // be sought in the middle of it.
    Set32(out, 16, 40);
    out.insert(out.end(), fmt.begin(), fmt.end());
    out.insert(out.end(), ext.begin() + 36, ext.end());
    // The RIFF size leaves out the first 8 bytes: 20 + 40 + 48 bytes make 108 in all, so 100 is
    // written.
    Set32(out, 4, static_cast<uint32_t>(out.size() - 8));
    auto stereo = AudioClip::ParseWav(out, "b.wav");
    EXPECT_EQ(stereo->channels, 2);
    EXPECT_EQ(stereo->samples(), 10);
}

TEST(WavTest, MalformedFilesRaiseErrorsNamingThePartAtFault) {
    // The valid base file has 144 bytes: 44 of headers, then 100 of data, which is 50 frames of
    // silence.
    const auto good = AudioClip("x", 1, 8000, 16, std::vector<uint8_t>(100, 0)).EncodeWav();
    // Edits a copy, so each case starts from the valid file and its own fault is the one that gets
    // reported. The parameter is auto because every lambda passed in has a type of its own.
    auto with = [&](auto edit) {
        auto b = good;
        edit(b);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The place inside the file that the error must name, compared with jsonPath() although no
        // JSON is involved.
        const char* path;
        const char* message;
    };
    // The edits address header fields by byte: 16 fmt size, 20 encoding, 22 channels, 24 sample
    // rate, 32 block align, 34 bits and 40 data size. Cutting 30 bytes off the end leaves 70 of
    // the 100 promised. The garbage chunk reads its size from FF FF FF 7F, low byte first, which
    // is 2147483647, the largest positive 32-bit integer.
    const std::vector<Case> cases = {
        {"empty", {}, "RIFF", "not a RIFF WAVE file"},
        {"ogg", with([](auto& b) { std::memcpy(b.data(), "OggS", 4); }), "RIFF",
         "not a RIFF WAVE file"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 30), "data",
         "chunk of 100 bytes, but only 70 left in the file (truncated?)"},
        {"no data", std::vector<uint8_t>(good.begin(), good.begin() + 36), "data", "no data chunk"},
        {"no fmt", with([](auto& b) { std::memcpy(b.data() + 12, "junk", 4); }), "fmt ",
         "no fmt chunk"},
        {"short fmt", with([](auto& b) {
             b.erase(b.begin() + 34, b.begin() + 36);  // no bitsPerSample
             // The stated size must shrink with the body, so that the data chunk is still found
             // and the short fmt chunk is the sole fault.
             Set32(b, 16, 14);
         }),
         "fmt ", "fmt chunk of 14 bytes (need 16)"},
        {"garbage chunk",
         with([](auto& b) { std::memcpy(b.data() + 36, "\x01\x02\xff\xff\xff\xff\xff\x7f", 8); }),
         "chunk at byte 36",
         "chunk of 2147483647 bytes, but only 100 left in the file (truncated?)"},
        {"float samples", with([](auto& b) { Set16(b, 20, 3); }), "fmt /audioFormat",
         "unsupported encoding 3 (only PCM, 1, is read)"},
        {"surround", with([](auto& b) { Set16(b, 22, 6); }), "fmt /channels",
         "6 channels (only mono or stereo)"},
        {"24-bit", with([](auto& b) { Set16(b, 34, 24); }), "fmt /bitsPerSample",
         "24 bits per sample (only 8 or 16)"},
        {"no rate", with([](auto& b) { Set32(b, 24, 0); }), "fmt /sampleRate",
         "sample rate 0 Hz is out of range"},
        {"bad block align", with([](auto& b) { Set16(b, 32, 3); }), "fmt /blockAlign",
         "block align 3 does not match 1 channels of 16 bits"},
        {"half a frame", with([](auto& b) { Set32(b, 40, 99); }), "data",
         "99 bytes is not a whole number of 2-byte frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            AudioClip::ParseWav(c.bytes, "sounds/Bad.wav");
            // Reached when nothing was thrown. It records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << "parsed";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "sounds/Bad.wav");
            EXPECT_EQ(e.jsonPath(), c.path);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(WavTest, ShippedEffectsLoadAsNamedClips) {
    for (const char* name : {"DominoCut", "Win", "Jump"}) {
        SCOPED_TRACE(name);
        auto clip = Resources::Load<AudioClip>(std::string("sounds/") + name);
        // The next lines dereference the clip, so a null one has to end the test here.
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->name, name);
        EXPECT_GT(clip->length(), 0.1f);
        EXPECT_LT(clip->length(), 1.5f);  // short effects
    }
}

class AudioSourceTest : public ::testing::Test {
  protected:
    AudioEngine& audio() { return engine.Service<AudioEngine>(); }
    AudioSource& MakeSource(const std::string& name = "Speaker") {
        return engine.CreateGameObject(name).AddComponent<AudioSource>();
    }
    // Members are destroyed in reverse order, so the capture declared first outlives the engine.
    LogCapture log;
    Engine engine;
};

TEST_F(AudioSourceTest, OneShotsOverlapAndEndWithTheirClip) {
    AudioSource& src = MakeSource();
    src.outputAudioMixerGroup = "Sfx";
    auto clip = Tone("Knock", 0.25f);
    src.volume = 0.6f;
    src.pitch = 1.1f;
    src.PlayOneShot(clip);
    // Moves on one frame between the two plays, which the frame check below relies on.
    engine.Step();
    src.volume = 0.3f;
    // The scale multiplies the source's volume at the time of the call: 0.3 * 0.5 = 0.15. The
    // first play keeps the 0.6 it was started with.
    src.PlayOneShot(clip, 0.5f);
    EXPECT_EQ(audio().activeVoices(), 2);
    EXPECT_TRUE(src.isPlaying());

    const auto& plays = audio().plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].clip, "Knock");
    EXPECT_EQ(plays[0].object, "Speaker");
    EXPECT_EQ(plays[0].group, "Sfx");
    EXPECT_FLOAT_EQ(plays[0].volume, 0.6f);
    EXPECT_FLOAT_EQ(plays[0].pitch, 1.1f);
    EXPECT_TRUE(plays[0].oneShot);
    EXPECT_FLOAT_EQ(plays[1].volume, 0.15f);
    EXPECT_EQ(plays[1].frame, plays[0].frame + 1);

    // At pitch 1.1 the clip lasts 0.227 s: both are over after a quarter second more.
    engine.RunSeconds(0.25f);
    EXPECT_FALSE(src.isPlaying());
    EXPECT_EQ(audio().activeVoices(), 0);
}

TEST_F(AudioSourceTest, PlayRestartsTheMainSoundWhileLoopsGoOnUntilStopped) {
    AudioSource& src = MakeSource();
    src.clip = Tone("Engine", 0.1f);
    src.loop = true;
    src.Play();
    src.Play();  // replaces, does not add
    EXPECT_EQ(audio().activeVoices(), 1);
    // A one-shot takes a voice beside the main sound, where a second Play took over the first
    // one's.
    src.PlayOneShot(Tone("Horn", 0.1f));
    EXPECT_EQ(audio().activeVoices(), 2);
    // Two seconds are twenty rounds of the 0.1 s loop, while the horn is long over.
    engine.RunSeconds(2.f);
    EXPECT_TRUE(src.isPlaying());  // the loop
    EXPECT_EQ(audio().activeVoices(), 1);
    // The replaced Play still counts in the record: two plays and one one-shot.
    ASSERT_EQ(audio().plays().size(), 3u);
    EXPECT_TRUE(audio().plays()[0].loop);
    // The source's loop flag is still set here, but a one-shot does not take it over.
    EXPECT_FALSE(audio().plays()[2].loop);

    src.Stop();
    EXPECT_FALSE(src.isPlaying());
    EXPECT_EQ(audio().activeVoices(), 0);
    src.clip = nullptr;
    src.Play();  // nothing to play
    src.PlayOneShot(nullptr);
    EXPECT_EQ(audio().plays().size(), 3u);
}

TEST_F(AudioSourceTest, SoundsEndWithTheirSource) {
    AudioSource& a = MakeSource("A");
    AudioSource& b = MakeSource("B");
    a.clip = Tone("Hum", 0.1f);
    a.loop = true;
    a.Play();
    // Five seconds are far more than one step, so this voice can't end by itself before the
    // checks.
    b.PlayOneShot(Tone("Beep", 5.f));
    engine.Destroy(&a.gameObject());
    // Destroy is followed by a step before the count is read, whereas SetActive below has to
    // silence its source at once.
    engine.Step();
    EXPECT_EQ(audio().activeVoices(), 1);
    b.gameObject().SetActive(false);  // a hidden source stops too
    EXPECT_EQ(audio().activeVoices(), 0);
}

TEST_F(AudioSourceTest, AFullVoicePoolStealsTheOldestOneShotButRecordsEveryPlay) {
    AudioSource& loop = MakeSource("Music");
    loop.clip = Tone("Theme", 1.f);
    loop.loop = true;
    loop.Play();
    AudioSource& src = MakeSource();
    auto clip = Tone("Tick", 3.f);
    // No step runs in between, so no tick can end and free its voice. With the loop there are
    // kMaxVoices + 9 plays for kMaxVoices voices, and nine ticks lose theirs. The loop is the
    // oldest sound of all and would go first if age alone decided.
    for (int i = 0; i < AudioEngine::kMaxVoices + 8; ++i) src.PlayOneShot(clip);
    EXPECT_EQ(audio().activeVoices(), AudioEngine::kMaxVoices);
    EXPECT_EQ(audio().plays().size(), static_cast<size_t>(AudioEngine::kMaxVoices + 9));
    EXPECT_TRUE(loop.isPlaying());  // the looping sound kept its voice
}

TEST_F(AudioSourceTest, ContentAuthorsSourcesWithNamedClips) {
    const Json doc = ParseJson(R"({"objects": [{"name": "Radio", "components": [
        {"type": "AudioSource", "clip": "sounds/Jump", "loop": true, "volume": 0.4,
         "pitch": 1.5, "outputAudioMixerGroup": "Music"}]}]})",
                               "radio.json");
    auto roots = LoadSceneDocument(engine, doc, "radio.json");
    auto* src = roots.at(0)->GetComponent<AudioSource>();
    ASSERT_TRUE(src && src->clip);
    EXPECT_EQ(src->clip->name, "Jump");
    src->Play();
    // Exactly one play also shows that loading a looping source does not start it.
    ASSERT_EQ(audio().plays().size(), 1u);
    EXPECT_EQ(audio().plays()[0].group, "Music");
    EXPECT_FLOAT_EQ(audio().plays()[0].pitch, 1.5f);
}

TEST(AudioAssetTest, AMalformedSoundAssetNamesItsFile) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path root =
        fs::temp_directory_path() / ("twinblade-audio-" + std::to_string(::getpid()));
    fs::create_directories(root / "sounds");
    // The length is given because the text holds zero bytes, at which a plain string conversion
    // would stop after 5. The 16 bytes end right after the fmt id, before any chunk size.
    Files::WriteAtomic(root / "sounds" / "Broken.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    Resources::SetRoot(root);
    try {
        Resources::Load<AudioClip>("sounds/Broken");
        ADD_FAILURE() << "loaded";
    } catch (const ContentError& e) {
        // The error names the path relative to the root, with the extension that the caller left
        // out.
        EXPECT_EQ(e.file(), "sounds/Broken.wav");
        EXPECT_EQ(e.jsonPath(), "fmt ");
    }
    // The root is shared by the whole process, so it must be reset before another test loads an
    // asset.
    Resources::SetRoot({});
    fs::remove_all(root);
}

}  // namespace
}  // namespace platform
