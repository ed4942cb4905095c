// What a player hears in the real game scene, headless: every moment of a run plays its own
// effect once and nothing else, the theme's music loops under them, and the built game without an
// output device says so in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "e2e/game_scene_fixture.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/resources.h"
#include "runner/cuttable.h"
#include "runner/star_triger.h"
#include "runner/wall_triger.h"
#include "support/run_game.h"
#include "util/audio_manager.h"

namespace twinblade::testing {
namespace {

using platform::Vector3;
using Clips = std::vector<std::string>;

// Plays one continuous run in the game scene by calling gameplay objects directly, and compares
// the effects the audio engine logs around each call. The helpers place an object ahead of the
// runner or find the part to trigger, and Heard cuts the matching stretch out of the log. Order
// matters within the run: the mute is lifted again before fire mode is listened for, and fire mode
// has run out before the hearts are lost. A separate test runs the built executable without a
// sound device and reads its error stream.
class SoundMomentsTest : public GameSceneTest {
  protected:
    // Refers to the engine's own growing list, so each call also sees the plays added since the
    // last one.
    const std::vector<platform::AudioPlay>& plays() const {
        return platform::AudioEngine::Get()->plays();
    }
    // The effects (not the music) that `action` plays, sorted.
    template <class F>
    Clips Heard(F&& action) {
        // The log is not cleared between moments; its length marks where this action begins. With
        // 7 entries before and 9 after, only indices 7 and 8 are looked at.
        const size_t before = plays().size();
        action();
        Clips out;
        for (size_t i = before; i < plays().size(); ++i)
            if (plays()[i].group != "Music") out.push_back(plays()[i].clip);
        // Sorting frees the comparison from the order in which one action starts its effects, so
        // expected lists must be written in alphabetical order. Duplicates stay, so an effect
        // played twice still fails.
        std::sort(out.begin(), out.end());
        return out;
    }
    platform::GameObject& PlaceAhead(const std::string& name, float ahead) {
        const platform::Transform& root = player()->transform();
        // The body can be shifted sideways from the root, so the position comes from the body,
        // while direction and rotation come from the root.
        const Vector3 at = player()->body()->position() + root.forward() * ahead;
        auto& g = platform::Instantiate(platform::Resources::LoadTemplate(*engine, name), at,
                                        root.rotation());
        // These frames pass before the caller enters Heard, so a sound made while the object
        // starts is not counted.
        engine->RunFrames(2);  // its Start
        return g;
    }
    // A level-swing cut through the middle of a placed template.
    void Cut(platform::GameObject& g) {
        auto* c = g.GetComponentInChildren<Cuttable>();
        // A fatal assertion leaves only this helper; the test goes on and then fails by comparing
        // an empty list.
        ASSERT_NE(c, nullptr) << g.name;
        // The three points set below share one height, 0.8 above the part's origin, and do not lie
        // on one line, so the plane through them is horizontal.
        const Vector3 at = c->transform().position() + Vector3(0.f, 0.8f, 0.f);
        c->startCutPosition = at + Vector3(-1.f, 0.f, 0.f);
        c->endCutPosition = at + Vector3(1.f, 0.f, 0.f);
        c->swordFistPosition = at + Vector3(0.f, 0.f, -1.5f);
        c->Cut(0, Vector3(0.f), Vector3(0.f));
    }
    platform::Collider& Tagged(platform::GameObject& root, const std::string& tag) {
        for (auto* col : root.GetComponentsInChildren<platform::Collider>(true))
            if (col->CompareTag(tag)) return *col;
        // This records the failure without returning, so a collider must still be handed back; the
        // root needs at least one.
        ADD_FAILURE() << root.name << " has no collider tagged " << tag;
        return *root.GetComponentInChildren<platform::Collider>(true);
    }
    platform::Button& CanvasButton(const std::string& name) {
        auto* t = ui->transform().parent()->Find(name);
        EXPECT_NE(t, nullptr) << name;
        return *t->gameObject().GetComponent<platform::Button>();
    }
};

TEST_F(SoundMomentsTest, EveryMomentOfARunPlaysItsOwnEffectOnce) {
    Start();
    engine->RunFrames(5);
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(plays().front().clip, "Music_meadow");  // the music starts with the scene
    EXPECT_TRUE(AudioManager::instance->musicSource()->isPlaying());

    EXPECT_EQ(Heard([&] {
                  ui->Show123Go();
                  // The time runs inside the measured action so that sounds started by later
                  // frames are counted too.
                  Seconds(2.2f);
              }),
              (Clips{"Beep", "Beep", "Beep", "Go"}));
    struct CutCase {
        const char* what;
        const char* kind;
    };
    for (const CutCase& c : {CutCase{"CrateStack", "CutWood"}, CutCase{"Car", "CutMetal"},
                             CutCase{"Enemy", "CutEnemy"}, CutCase{"Tree", "CutTree"}}) {
        auto& g = PlaceAhead(c.what, 12.f);
        // Every kind's name starts with "Cut" and so sorts before "DominoCut"; one expected order
        // fits all four cases.
        EXPECT_EQ(Heard([&] { Cut(g); }), (Clips{c.kind, "DominoCut"})) << c.what;
    }
    auto& star = PlaceAhead("Star", 10.f);
    auto* pickup = star.GetComponentInChildren<StarTriger>();
    ASSERT_NE(pickup, nullptr);
    platform::Collider& body = Tagged(player()->gameObject(), "Player");
    EXPECT_EQ(Heard([&] { pickup->OnTriggerEnter(body); }), (Clips{"Pickup"}));
    EXPECT_EQ(Heard([&] { pickup->OnTriggerEnter(body); }), Clips{});  // collected once

    auto& wallObject = PlaceAhead("Wall", 14.f);
    auto* wall = wallObject.GetComponentInChildren<WallTriger>();
    ASSERT_NE(wall, nullptr);
    const int knocks = wall->NumberHitsDestroy;
    // With fewer than two knocks the loop below would not run and "WallHit" would go unchecked.
    // With 3, hits 1 and 2 knock and the third breaks the wall.
    ASSERT_GE(knocks, 2);
    for (int i = 1; i < knocks; ++i) {
        EXPECT_EQ(Heard([&] { wall->Hit(wall->transform().position()); }), (Clips{"WallHit"}));
        Seconds(0.2f);
    }
    EXPECT_EQ(Heard([&] { wall->Hit(wall->transform().position()); }), (Clips{"WallBreak"}));

    EXPECT_EQ(Heard([&] { CanvasButton("Vibration").Click(); }), (Clips{"Click"}));
    EXPECT_EQ(Heard([&] { CanvasButton("Mute").Click(); }), Clips{});  // muted: silent
    EXPECT_TRUE(AudioManager::Muted());
    EXPECT_FALSE(AudioManager::instance->musicSource()->isPlaying());
    // The press that lifts the mute is heard, so sound is back on before the button's own click
    // plays.
    EXPECT_EQ(Heard([&] { CanvasButton("Mute").Click(); }), (Clips{"Click"}));
    EXPECT_TRUE(AudioManager::instance->musicSource()->isPlaying());

    Player* p = player();
    // The bound ends the loop even if fire mode never starts: for a count of 10, at most 30 cuts
    // are added.
    EXPECT_EQ(Heard([&] {
                  // Cuts fill the gauge; a full gauge starts fire mode.
                  for (int i = 0; i < 3 * static_cast<int>(p->fmCutsCount) && !p->isInvulnerable();
                       ++i)
                      p->cutsCount(p->cutsCount() + 1.f);
              }),
              (Clips{"FireLoop", "FireStart"}));
    platform::AudioSource* loop = AudioManager::listSound.at("FireLoop")->source.get();
    // Checked halfway and half a second past the end: for a duration of 5 seconds, at 2.5 and at
    // 5.5.
    Seconds(p->fmDuration * 0.5f);
    EXPECT_TRUE(loop->isPlaying());
    Seconds(p->fmDuration * 0.5f + 0.5f);
    EXPECT_FALSE(p->isInvulnerable());
    EXPECT_FALSE(loop->isPlaying());

    for (int heart = 3; heart >= 1; --heart) {
        auto& crate = PlaceAhead("CrateStack", 20.f);
        const Clips expected =
            heart > 1 ? Clips{"HeartLost", "Hit"} : Clips{"Death", "Hit", "Lose"};
        // The contact is handed over directly, so no frames have to pass until the runner reaches
        // the crate.
        EXPECT_EQ(Heard([&] { p->OnTriggerEnter(Tagged(crate, "Obstacle")); }), expected)
            << heart << " hearts";
        if (heart > 1) Seconds(3.f);  // past the grace second and the slow motion
    }
    EXPECT_TRUE(GameManager::IsLose() || !GameManager::GameStart());

    Start();
    engine->RunFrames(5);
    EXPECT_EQ(Heard([&] { gm->Win(1); }), (Clips{"Win"}));
}

TEST(GameExecutableSound, WithoutAnOutputDeviceOneLineSaysSoAndTheGameRunsSilent) {
    // ALSA with no sound card: the open fails deep in the library, which would say so in many
    // lines of its own.
    const auto shot = std::filesystem::temp_directory_path() /
                      ("twinblade-nodevice-" + std::to_string(::getpid()) + ".png");
    // The order of the redirections matters: the error stream goes to the captured output first,
    // and only then is standard output discarded.
    auto r = testing_support::RunCommand(
        "env -u ALSOFT_LOGLEVEL ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH=/nonexistent " +
        std::string(TWINBLADE_BINARY_DIR) + "/twinblade --scene game --offline --seed 1 " +
        "--window 180x320 --screenshot " + shot.string() + " 2>&1 >/dev/null");
    // Removed before the assertions, so a failing run leaves no picture behind.
    std::filesystem::remove(shot);
    ASSERT_EQ(r.code, 0) << r.output;
    int audioLines = 0;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("ALSA"), std::string::npos) << line;
        EXPECT_EQ(line.find("AL lib"), std::string::npos) << line;
        // Adds 0 or 1 per line, so a line that says "audio" twice counts once.
        audioLines += line.find("audio") != std::string::npos;
    }
    EXPECT_EQ(audioLines, 1) << r.output;
    EXPECT_NE(r.output.find("audio: no output device; running silent"), std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace twinblade::testing
