// Reward icons: the gold flight from the view's centre to its counter with its pulses and the
// counter's animation, a hidden counter, two flights at once, the crown flight's rest on its
// target, and world points mapped to canvas units from the centre.
#include "interface/ui_particle_parent.h"

#include <gtest/gtest.h>

#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/haptics.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "util/move_to_position.h"

namespace twinblade {
namespace {

using platform::GameObject;
using platform::RectTransform;
using platform::Vector2;
using platform::Vector3;

// Runs a UiParticleParent through whole reward flights on a headless engine and reads back what it
// leaves: child icons, haptic pulses, the counter's clip player and the remembered start. The
// constructor wires by hand the fields a scene would author; each test then requests icons and
// steps the engine. A frame lasts 0.25 s, so a 1 s flight ends on the fourth, and the frame counts
// in the fixture's tests depend on that. Member order matters: the engine is built before the
// objects created from it, and the log capture outlives them.
class RewardIconTest : public ::testing::Test {
  protected:
    RewardIconTest() : engine(platform::EngineOptions{.headlessFrameTime = 0.25f}) {
        cameraObject.tag = "MainCamera";
        cameraObject.AddComponent<platform::Camera>();
        cameraObject.transform().SetPosition({0.f, 0.f, -10.f});
        canvasObject.AddComponent<platform::Canvas>();
        auto& canvas = canvasObject.AddComponent<RectTransform>();

        GameObject& s = engine.CreateGameObject("Particles", &canvasObject.transform());
        auto& rt = s.AddComponent<RectTransform>();
        // Anchors at opposite corners with no size delta stretch the spawner over the whole
        // canvas, so its centre is the canvas centre.
        rt.anchorMin = {0.f, 0.f};
        rt.anchorMax = {1.f, 1.f};
        rt.sizeDelta = {0.f, 0.f};
        spawner = &s.AddComponent<UiParticleParent>();
        spawner->_canvasRectT = &canvas;
        spawner->goldIcon = &Icon("GoldIcon");
        spawner->crownIcon = &Icon("CrownIcon");
        spawner->goldTarget = &Counter("Gold", {-150.f, -100.f});
        spawner->scoreTarget = &Counter("Score", {150.f, -100.f});
        // The clip ends at 0.6 s, so after a landing it is still playing when that frame is
        // checked. Only the gold counter gets a player, which lets the crown test see that it
        // stays idle.
        auto clip = std::make_shared<platform::AnimationClip>();
        clip->curves.push_back(
            {"",
             platform::ClipProperty::LocalScale,
             {{0.f, Vector3(1.f)}, {0.3f, Vector3(1.3f)}, {0.6f, Vector3(1.f)}}});
        landing = &spawner->goldTarget->gameObject().AddComponent<platform::ClipPlayer>();
        landing->clip = clip;
    }
    GameObject& Icon(const std::string& name) {
        GameObject& t = engine.CreateTemplate(name);
        t.AddComponent<RectTransform>().sizeDelta = {90.f, 90.f};
        GameObject& label = engine.CreateGameObject("Amount", &t.transform());
        label.AddComponent<RectTransform>();
        label.AddComponent<platform::Text>();
        return t;
    }
    RectTransform& Counter(const std::string& name, Vector2 at) {
        GameObject& g = engine.CreateGameObject(name, &canvasObject.transform());
        auto& rt = g.AddComponent<RectTransform>();
        // Both anchors sit at the middle of the top edge, so {-150, -100} puts the gold counter at
        // (540 - 150, 1920 - 100) = (390, 1820) in canvas units.
        rt.anchorMin = rt.anchorMax = {0.5f, 1.f};
        rt.anchoredPosition = at;
        return rt;
    }
    std::vector<int> pulses() { return engine.Service<platform::Haptics>().pulses(); }
    int icons() { return spawner->transform().childCount(); }
    GameObject& icon(int i) { return spawner->transform().GetChild(i)->gameObject(); }

    platform::LogCapture log;
    platform::Engine engine;
    GameObject& cameraObject = engine.CreateGameObject("Main Camera");
    GameObject& canvasObject = engine.CreateGameObject("Canvas");
    UiParticleParent* spawner = nullptr;
    platform::ClipPlayer* landing = nullptr;
};

TEST_F(RewardIconTest, GoldFliesFromTheViewCentreAndLandsAfterItsFlightTime) {
    // The camera stands at z = -10 and this point lies on its axis, so it maps to the view's
    // centre whatever its depth.
    spawner->CreateGoldScoreIU(125, {0.f, 0.f, 20.f});
    EXPECT_EQ(pulses(), (std::vector<int>{50}));
    ASSERT_EQ(icons(), 1);
    GameObject& flying = icon(0);
    EXPECT_EQ(flying.GetComponentInChildren<platform::Text>()->text, "125");
    EXPECT_EQ(flying.GetComponent<RectTransform>()->anchoredPosition, Vector2(0.f, 0.f));
    EXPECT_EQ(spawner->_oldScenesPosition, Vector3(0.f));
    const auto* move = flying.GetComponent<MoveToPosition>();
    ASSERT_NE(move, nullptr);
    // Canvas units: the view's centre is the canvas centre; the counter hangs from the top.
    const Vector3 start(540.f, 960.f, 0.f), end(540.f - 150.f, 1920.f - 100.f, 0.f);
    EXPECT_EQ(move->starPosition, start);
    EXPECT_EQ(move->endPosition, end);
    EXPECT_FLOAT_EQ(move->duration, 1.f);

    engine.RunFrames(3);  // 0.75 s: three quarters of the way, nothing landed yet
    ASSERT_EQ(icons(), 1);
    // The motion is linear: 0.75 of (-150, 860) from the start puts the icon at (427.5, 1605).
    EXPECT_LT(platform::Distance(flying.transform().position(), start + (end - start) * 0.75f),
              1e-3f);
    EXPECT_FALSE(landing->isPlaying());
    EXPECT_EQ(pulses(), (std::vector<int>{50}));

    engine.Step();  // 1 s: the counter's animation plays, the landing pulse, the icon goes
    EXPECT_TRUE(landing->isPlaying());
    EXPECT_EQ(pulses(), (std::vector<int>{50, 100}));
    EXPECT_EQ(icons(), 0);
    // A further second outlasts the clip and shows that the landing ran once; a routine count of
    // zero means no flight was left waiting.
    engine.RunFrames(4);
    EXPECT_EQ(pulses(), (std::vector<int>{50, 100}));
    EXPECT_EQ(engine.routineCount(), 0u);
}

TEST_F(RewardIconTest, TheShippedIconsCarryTheirAmount) {
    spawner->goldIcon = &platform::Resources::LoadTemplate(engine, "GoldIcon");
    spawner->crownIcon = &platform::Resources::LoadTemplate(engine, "CrownIcon");
    spawner->CreateGoldScoreIU(125, {0.f, 0.f, 20.f});
    spawner->CreateMultipleScoreUI(2, {0.f, 0.f, 20.f});
    ASSERT_EQ(icons(), 2);
    EXPECT_EQ(icon(0).GetComponentInChildren<platform::Text>()->text, "125");
    EXPECT_EQ(icon(1).GetComponentInChildren<platform::Text>()->text, "2");
    EXPECT_EQ(icon(0).GetComponent<RectTransform>()->anchoredPosition, Vector2(0.f, 0.f));
}

TEST_F(RewardIconTest, AHiddenCounterVibratesOnceAndCreatesNothing) {
    // The start pulse of 50 does not depend on the counter. The 2 s run below outlasts a flight,
    // so a landing pulse of 100 would have shown up.
    spawner->goldTarget->gameObject().SetActive(false);
    spawner->CreateGoldScoreIU(125, {0.f, 0.f, 20.f});
    EXPECT_EQ(icons(), 0);
    engine.RunFrames(8);
    EXPECT_EQ(pulses(), (std::vector<int>{50}));
    EXPECT_EQ(icons(), 0);
}

TEST_F(RewardIconTest, TwoFlightsInOneFrameFlyIndependently) {
    spawner->CreateGoldScoreIU(125, {0.f, 0.f, 20.f});
    // This point lies off the camera's axis, so its start differs from the centre and
    // _oldScenesPosition ends up non-zero.
    spawner->CreateGoldScoreIU(7, {3.f, 2.f, 20.f});
    ASSERT_EQ(icons(), 2);
    EXPECT_EQ(icon(1).GetComponentInChildren<platform::Text>()->text, "7");
    EXPECT_NE(icon(0).transform().position(), icon(1).transform().position());
    EXPECT_NE(spawner->_oldScenesPosition, Vector3(0.f));  // the last start is remembered
    engine.RunFrames(4);
    EXPECT_EQ(icons(), 0);
    // Both flights start in one frame and land in one frame, hence two pulses of 50 and then two
    // of 100.
    EXPECT_EQ(pulses(), (std::vector<int>{50, 50, 100, 100}));
}

TEST_F(RewardIconTest, TheCrownRestsOnItsTargetWithoutPulses) {
    spawner->CreateMultipleScoreUI(3, {0.f, 0.f, 20.f});
    ASSERT_EQ(icons(), 1);
    EXPECT_EQ(icon(0).GetComponentInChildren<platform::Text>()->text, "3");
    // The rest ends at 1 + 0.3 = 1.3 s, between the frames at 1.25 s and 1.5 s. Another frame time
    // would need other counts here.
    engine.RunFrames(5);  // landed at 1 s, still resting at 1.25 s
    ASSERT_EQ(icons(), 1);
    EXPECT_LT(platform::Distance(icon(0).transform().position(),
                                 spawner->scoreTarget->transform().position()),
              1e-3f);
    engine.Step();  // 1.5 s: past the 0.3 s rest
    EXPECT_EQ(icons(), 0);
    EXPECT_TRUE(pulses().empty());
    EXPECT_FALSE(landing->isPlaying());
}

TEST_F(RewardIconTest, WorldPointsMapToCanvasUnitsFromTheCentre) {
    const auto* camera = cameraObject.GetComponent<platform::Camera>();
    struct Case {
        Vector3 viewport;
        Vector2 expected;
    };
    // Expected values are (viewport - 0.5) times the 1080 x 1920 canvas: 0.75 gives 0.25 * 1080 =
    // 270, and 0.25 gives -0.25 * 1920 = -480. The depth in z must not affect them.
    const Case cases[] = {{{0.5f, 0.5f, 5.f}, {0.f, 0.f}},
                          {{0.75f, 0.25f, 5.f}, {270.f, -480.f}},
                          {{1.5f, -0.5f, 8.f}, {1080.f, -1920.f}}};  // off the view: not clamped
    for (const Case& c : cases) {
        const Vector2 got =
            spawner->WordPointToScenesPosition(camera->ViewportToWorldPoint(c.viewport));
        EXPECT_NEAR(got.x, c.expected.x, 0.05f);
        EXPECT_NEAR(got.y, c.expected.y, 0.05f);
    }
}

TEST(RewardIconContent, TheSpawnerIsAuthoredWithTheShippedIcons) {
    platform::LogCapture log;
    platform::Engine engine;
    // This scene has no camera and its counter has no clip player, so creating and landing an icon
    // must work without either.
    const char* text = R"({"objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
       "children": [
        {"name": "HeadBar", "children": [
          {"name": "Gold", "components": [{"type": "RectTransform", "anchorMin": [0.5, 1],
                                           "anchorMax": [0.5, 1]}]}]},
        {"name": "Particles", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          {"type": "UiParticleParent", "goldIcon": {"template": "GoldIcon"},
           "crownIcon": {"template": "CrownIcon"}, "goldTarget": "Canvas/HeadBar/Gold",
           "scoreTarget": "Canvas/HeadBar/Gold", "crownTarget": "Canvas/HeadBar/Gold",
           "_canvasRectT": "Canvas", "diamondFxDuration": 0.5}]}]}]})";
    auto roots =
        platform::LoadSceneDocument(engine, platform::ParseJson(text, "hud.json"), "hud.json");
    auto* spawner = roots.at(0)->GetComponentInChildren<UiParticleParent>();
    ASSERT_NE(spawner, nullptr);
    EXPECT_FLOAT_EQ(spawner->diamondFxDuration, 0.5f);
    spawner->CreateGoldScoreIU(125, {0.f, 0.f, 0.f});
    ASSERT_EQ(spawner->transform().childCount(), 1);
    // At the default 1/60 s a frame this is about 0.67 s: enough for the authored 0.5 s flight but
    // not for the 1 s one of the fixture's tests, so the authored duration has to take effect.
    engine.RunFrames(40);
    EXPECT_EQ(spawner->transform().childCount(), 0);
}

}  // namespace
}  // namespace twinblade
