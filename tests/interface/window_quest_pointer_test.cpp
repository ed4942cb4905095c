// Pointer window: aims on and off screen on a 1080-wide canvas with a border of 100, the border
// line, targets behind the camera, one pointer re-aimed per frame while all ease, removal through
// the tracked object, a target destroyed without telling the window, the names asset, and how
// targets come to know the shared window.
#include "interface/window_quest_pointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "interface/quest_pointer_target.h"
#include "platform/camera.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace twinblade {
namespace {

using platform::GameObject;
using platform::RectTransform;
using TargetPointer = Window_QuestPointer::TargetPointer;

class QuestPointerTest : public ::testing::Test {
  protected:
    QuestPointerTest() {
        cameraObject.tag = "MainCamera";
        camera = &cameraObject.AddComponent<platform::Camera>();
        canvasObject.AddComponent<platform::Canvas>();
        canvas = &canvasObject.AddComponent<RectTransform>();
        window = &canvasObject.AddComponent<Window_QuestPointer>();
        window->_canvasRectT = canvas;
        window->targetPointers.reserve(8);  // the tests hold references to pointers
    }

    RectTransform& Element(const std::string& name) {
        GameObject& g = engine.CreateGameObject(name, &canvasObject.transform());
        auto& rt = g.AddComponent<RectTransform>();
        rt.anchorMin = rt.anchorMax = {0.f, 0.f};
        return rt;
    }
    // A pointer at a new target object placed at `at`.
    TargetPointer& Track(const Vector3& at, bool withTarget = false) {
        const std::string n = std::to_string(window->targetPointers.size());
        GameObject& t = engine.CreateGameObject("Enemy" + n);
        t.transform().SetPosition(at);
        if (withTarget) t.AddComponent<QuestPointerTarget>();
        TargetPointer p;
        p.target = &t.transform();
        p.pointerRectTransformArrow = &Element("Arrow" + n);
        p.pointerRectTransformText = &Element("Label" + n);
        window->targetPointers.push_back(p);
        return window->targetPointers.back();
    }
    // The world point at viewport (x, 0.5), 10 units in front of the camera.
    Vector3 AtViewportX(float x) { return camera->ViewportToWorldPoint({x, 0.5f, 10.f}); }
    static float ZAngle(const Quaternion& q) {
        const Vector3 r = q * platform::vec3::right;
        return std::atan2(r.y, r.x) * platform::Rad2Deg;
    }

    platform::LogCapture log;
    platform::Engine engine;
    GameObject& cameraObject = engine.CreateGameObject("Main Camera");
    GameObject& canvasObject = engine.CreateGameObject("Canvas");
    platform::Camera* camera = nullptr;
    RectTransform* canvas = nullptr;
    Window_QuestPointer* window = nullptr;
};

TEST_F(QuestPointerTest, AimsOnAndOffScreen) {
    ASSERT_FLOAT_EQ(window->screenWidth(), 1080.f);
    ASSERT_FLOAT_EQ(window->screenHeight(), 1920.f);
    struct Case {
        const char* what;
        float cameraHeight;
        Vector3 target;
        bool offScreen;
        Vector2 aim;
        float angle;
    };
    const Case cases[] = {
        {"centre (height ignored)",
         0.f,
         AtViewportX(0.5f) + Vector3(0.f, 7.f, 0.f),
         false,
         {540.f, 960.f},
         0.f},
        {"right of the view", 0.f, AtViewportX(1.2f), true, {980.f, 960.f}, 0.f},
        {"on the border line", 0.f, AtViewportX(100.f / 1080.f), true, {100.f, 960.f}, 180.f},
        {"just inside the border", 0.f, AtViewportX(101.f / 1080.f), false, {101.f, 960.f}, 180.f},
        {"below the view", 3.f, {0.f, 0.f, 2.f}, true, {540.f, 100.f}, -90.f},
        {"behind the camera", 0.f, {3.f, 0.f, -20.f}, true, {980.f, 960.f}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cameraObject.transform().SetPosition({0.f, c.cameraHeight, 0.f});
        window->targetPointers.clear();
        TargetPointer& p = Track(c.target);
        engine.Step();
        EXPECT_NEAR(p.nextPosition.x, c.aim.x, 0.05f);
        EXPECT_NEAR(p.nextPosition.y, c.aim.y, 0.05f);
        EXPECT_EQ(p.nextPosition.z, 0.f);
        EXPECT_NEAR(std::remainder(ZAngle(p.nextRoatation) - c.angle, 360.f), 0.f, 0.01f);
        EXPECT_EQ(p.pointerRectTransformArrow->gameObject().activeSelf(), c.offScreen);
        EXPECT_EQ(p.pointerRectTransformText->gameObject().activeSelf(), !c.offScreen);
    }
}

TEST_F(QuestPointerTest, ATargetBehindTheCameraIsAimedAsIfAtTheCamerasZ) {
    cameraObject.transform().SetPosition({0.f, 2.f, 5.f});
    TargetPointer& behind = Track({4.f, 1.f, -30.f});
    TargetPointer& level = Track({4.f, 0.f, 5.f});
    engine.RunFrames(2);
    EXPECT_EQ(behind.nextPosition, level.nextPosition);
    EXPECT_EQ(behind.nextRoatation, level.nextRoatation);
    EXPECT_TRUE(behind.pointerRectTransformArrow->gameObject().activeSelf());
}

TEST_F(QuestPointerTest, OnePointerIsReAimedPerFrameWhileAllEase) {
    TargetPointer* p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = &Track(AtViewportX(0.3f + 0.2f * i));
        p[i]->pointerRectTransformArrow->anchoredPosition = {500.f, 500.f};
    }
    // Aims are refreshed in turn: pointer 0 on frame 1, 1 on frame 2, 2 on frame 3, 0 again on 4.
    for (int frame = 1; frame <= 3; ++frame) {
        Vector2 before[3];
        for (int i = 0; i < 3; ++i) before[i] = p[i]->pointerRectTransformArrow->anchoredPosition;
        engine.Step();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " pointer " << i);
            EXPECT_EQ(p[i]->nextPosition != Vector3(0.f), i < frame);
            const Vector2 now = p[i]->pointerRectTransformArrow->anchoredPosition;
            EXPECT_NE(now, before[i]);  // every arrow eases every frame
            EXPECT_EQ(p[i]->pointerRectTransformText->anchoredPosition, now);
        }
    }
    const Vector3 first = p[0]->nextPosition;
    p[0]->target->SetPosition(AtViewportX(0.6f));
    engine.Step();
    EXPECT_NE(p[0]->nextPosition, first);
    EXPECT_EQ(window->index, 1);
    // The easing step: a fifth of a second's worth (dt x 5) of the way toward the aim.
    const Vector2 from = p[1]->pointerRectTransformArrow->anchoredPosition;
    engine.Step();
    const Vector2 expected = from + (Vector2(p[1]->nextPosition) - from) * (5.f / 60.f);
    EXPECT_NEAR(p[1]->pointerRectTransformArrow->anchoredPosition.x, expected.x, 1e-3f);
    EXPECT_NEAR(p[1]->pointerRectTransformArrow->anchoredPosition.y, expected.y, 1e-3f);
}

TEST_F(QuestPointerTest, DisablingOrDestroyingATrackedObjectRemovesItsPointer) {
    Track(AtViewportX(0.5f), true);
    Track(AtViewportX(0.4f), true);
    Track(AtViewportX(0.6f), true);
    engine.Step();
    ASSERT_EQ(QuestPointerTarget::window_QuestPointer.get(), window);
    const Ref<GameObject> arrow =
        &window->targetPointers[0].pointerRectTransformArrow->gameObject();
    const Ref<GameObject> label = &window->targetPointers[0].pointerRectTransformText->gameObject();
    GameObject& first = window->targetPointers[0].target->gameObject();
    GameObject& second = window->targetPointers[1].target->gameObject();
    first.SetActive(false);
    ASSERT_EQ(window->targetPointers.size(), 2u);
    EXPECT_EQ(window->targetPointers[0].target.get(), &second.transform());
    engine.Step();
    EXPECT_FALSE(arrow);
    EXPECT_FALSE(label);
    first.SetActive(true);             // re-enabling does not bring it back
    engine.DestroyImmediate(&second);  // disable, then destroy: removed once
    EXPECT_EQ(window->targetPointers.size(), 1u);
    window->RemovePointerTarget(&first.transform());  // no pointer: nothing changes
    EXPECT_EQ(window->targetPointers.size(), 1u);
    engine.RunFrames(3);
    EXPECT_EQ(window->targetPointers.size(), 1u);
    engine.DestroyImmediate(&canvasObject);  // the shared window is forgotten with it
    EXPECT_FALSE(QuestPointerTarget::window_QuestPointer.WasAssigned());
    engine.DestroyImmediate(&first);
}

TEST_F(QuestPointerTest, APointerWhoseTargetVanishedUntoldIsDroppedAtItsRefresh) {
    Track(AtViewportX(0.5f));
    TargetPointer& lost = Track(AtViewportX(0.4f));
    Track(AtViewportX(0.6f));
    const Ref<GameObject> arrow = &lost.pointerRectTransformArrow->gameObject();
    engine.DestroyImmediate(&lost.target->gameObject());
    engine.Step();  // pointer 0 re-aimed; the lost one waits for its turn
    EXPECT_EQ(window->targetPointers.size(), 3u);
    engine.Step();  // its turn: dropped with its graphics
    ASSERT_EQ(window->targetPointers.size(), 2u);
    EXPECT_FALSE(arrow);
    engine.Step();  // the next one takes its place in the turn
    EXPECT_NE(window->targetPointers[1].nextPosition, Vector3(0.f));
    EXPECT_FALSE(log.Contains(platform::LogType::Error, ""));
}

TEST_F(QuestPointerTest, NamesComeFromTheTextAssetOnePerLine) {
    engine.BeginBatch();
    GameObject& other = engine.CreateGameObject("Window2");
    auto& w = other.AddComponent<Window_QuestPointer>();
    w._aiNamesPointer =
        std::make_shared<platform::TextAsset>(platform::TextAsset{"names", "Ana\nBo\n\nCy\n"});
    engine.EndBatch();
    EXPECT_EQ(w._pseudos, (std::vector<std::string>{"Ana", "Bo", "", "Cy", ""}));
    EXPECT_FLOAT_EQ(Window_QuestPointer::GetAngleFromVectorFloat({0.f, 1.f, 0.f}), 90.f);

    // The shipped names, and the arrow and label templates a scene authors its pointers from.
    auto names = platform::Resources::Load<platform::TextAsset>("PointerNames");
    ASSERT_TRUE(names);
    EXPECT_GE(std::count(names->text.begin(), names->text.end(), '\n'), 20);
    for (const char* t : {"PointerArrow", "PointerLabel"}) {
        const GameObject& g = platform::Resources::LoadTemplate(engine, t);
        ASSERT_NE(g.GetComponent<RectTransform>(), nullptr) << t;
        EXPECT_EQ(g.GetComponent<RectTransform>()->anchorMin, Vector2(0.f, 0.f)) << t;
    }
}

// Targets never look for the window (a generated level starts thousands of them at once): a
// window enabled after they started becomes theirs, and when the shared window goes another live
// one takes over.
TEST(QuestPointerShared, AWindowMadeAfterItsTargetsStartedGetsTheirPointersAndHandsOver) {
    platform::LogCapture log;
    platform::Engine engine;
    GameObject& cameraObject = engine.CreateGameObject("Main Camera");
    cameraObject.tag = "MainCamera";
    cameraObject.AddComponent<platform::Camera>();
    const GameObject& arrow = platform::Resources::LoadTemplate(engine, "PointerArrow");
    const GameObject& label = platform::Resources::LoadTemplate(engine, "PointerLabel");
    auto target = [&](const char* name, float z) -> GameObject& {
        GameObject& g = engine.CreateGameObject(name);
        g.transform().SetPosition({0.f, 0.f, z});
        g.AddComponent<QuestPointerTarget>().addPointer = true;
        return g;
    };
    auto window = [&](const char* name) -> Window_QuestPointer& {
        GameObject& g = engine.CreateGameObject(name);
        g.AddComponent<platform::Canvas>();
        auto& w = g.AddComponent<Window_QuestPointer>();
        w._canvasRectT = &g.AddComponent<RectTransform>();
        w._pointerObjGenerator = &arrow;
        w._pointerNameObjGenerator = &label;
        return w;
    };
    target("Enemy0", 10.f);
    target("Enemy1", 20.f);
    engine.RunFrames(2);  // started and updated with no window anywhere
    EXPECT_EQ(QuestPointerTarget::window_QuestPointer.get(), nullptr);

    Window_QuestPointer& first = window("Canvas");
    Window_QuestPointer& second = window("Canvas2");
    EXPECT_EQ(QuestPointerTarget::window_QuestPointer.get(), &first);  // the first enabled
    engine.Step();
    EXPECT_EQ(first.targetPointers.size(), 2u);
    EXPECT_TRUE(second.targetPointers.empty());

    engine.DestroyImmediate(&first.gameObject());
    EXPECT_EQ(QuestPointerTarget::window_QuestPointer.get(), &second);
    target("Enemy2", 30.f);
    engine.RunFrames(2);
    ASSERT_EQ(second.targetPointers.size(), 1u);
    EXPECT_EQ(second.targetPointers[0].target->gameObject().name, "Enemy2");
    engine.DestroyImmediate(&second.gameObject());
    EXPECT_FALSE(QuestPointerTarget::window_QuestPointer.WasAssigned());
    EXPECT_FALSE(log.Contains(platform::LogType::Error, ""));
}

TEST(QuestPointerContent, AWindowAndItsPointersAreAuthoredInAScene) {
    platform::LogCapture log;
    platform::Engine engine;
    const char* text = R"({"objects": [
      {"name": "Enemy", "position": [0, 0, 10], "components": [{"type": "QuestPointerTarget"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"},
        {"type": "Window_QuestPointer", "_canvasRectT": "Canvas", "borderSize": 80,
         "_aiNamesPointer": "PointerNames", "_colorsPointer": ["#FF4D4D"],
         "targetPointers": [{"target": "Enemy", "pointerRectTransformArrow": "Canvas/Arrow",
                             "pointerRectTransformText": "Canvas/Label"}]}],
       "children": [
        {"name": "Arrow", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
                                          "anchorMax": [0, 0]}]},
        {"name": "Label", "components": [{"type": "RectTransform", "anchorMin": [0, 0],
                                          "anchorMax": [0, 0]}]}]}]})";
    auto roots =
        platform::LoadSceneDocument(engine, platform::ParseJson(text, "hud.json"), "hud.json");
    auto* w = roots.at(1)->GetComponent<Window_QuestPointer>();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->targetPointers.size(), 1u);
    EXPECT_EQ(w->targetPointers[0].target.get(), &roots.at(0)->transform());
    EXPECT_FLOAT_EQ(w->borderSize, 80.f);
    EXPECT_FALSE(w->_pseudos.empty());
    engine.RunFrames(2);
    EXPECT_EQ(QuestPointerTarget::window_QuestPointer.get(), w);
    EXPECT_FALSE(w->targetPointers[0].pointerRectTransformText->gameObject().activeSelf() ==
                 w->targetPointers[0].pointerRectTransformArrow->gameObject().activeSelf());
    roots.at(0)->SetActive(false);
    EXPECT_TRUE(w->targetPointers.empty());
}

}  // namespace
}  // namespace twinblade
