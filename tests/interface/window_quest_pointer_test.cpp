// Pointer window: aims on and off screen on a 1080-wide canvas with a border of 100, the border
// line, targets behind the camera, one pointer re-aimed per frame while all ease, removal through
// the tracked object, a target destroyed without telling the window, the names asset, and how
// targets come to know the shared window. Name tags added during play: over the head's projection
// every frame from a turned camera, hidden behind it or far away, an arrow off to a side, and tags
// side by side kept off each other.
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

// Places targets around a camera, steps the engine and reads what Window_QuestPointer writes into
// each TargetPointer and its two graphics. Track pairs a new target with an arrow and a label and
// appends the entry to the window's list. Each frame the window refreshes one entry's aim and
// eases the arrows toward theirs, so a test needs as many steps as there are pointers before all
// aims are fresh. Removal goes through QuestPointerTarget, which reaches the window by a static
// reference that the tests share.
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
        // Anchored at the canvas's lower left corner, so anchoredPosition has the same origin and
        // units as nextPosition.
        rt.anchorMin = rt.anchorMax = {0.f, 0.f};
        return rt;
    }
    // A pointer at a new target object placed at `at`.
    TargetPointer& Track(const Vector3& at, bool withTarget = false) {
        const std::string n = std::to_string(window->targetPointers.size());
        GameObject& t = engine.CreateGameObject("Enemy" + n);
        t.transform().SetPosition(at);
        // Without this component nothing tells the window that the object is gone, which the
        // vanished-target test relies on.
        if (withTarget) t.AddComponent<QuestPointerTarget>();
        TargetPointer p;
        p.target = &t.transform();
        p.pointerRectTransformArrow = &Element("Arrow" + n);
        p.pointerRectTransformText = &Element("Label" + n);
        window->targetPointers.push_back(p);
        // The reference holds while the list stays within its 8 reserved entries and nothing at or
        // before it is erased; a ninth push_back could reallocate and leave it dangling.
        return window->targetPointers.back();
    }
    // The world point at viewport (x, 0.5), 10 units in front of the camera.
    Vector3 AtViewportX(float x) { return camera->ViewportToWorldPoint({x, 0.5f, 10.f}); }
    // Turns the rotation back into degrees by rotating the right-hand axis and measuring where it
    // points: 0 is right, 90 is up, 180 or -180 is left.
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
    // Off-screen aims are held on the border, so the right side stops at x = 1080 - 100 = 980. A
    // target at viewport 100/1080 falls exactly on x = 100 and already counts as off screen, while
    // 101/1080 gives x = 101 and does not. The target's height has no effect: raising it by 7
    // leaves the aim at the centre, and to get a target below the view the camera is raised
    // instead.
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
        // Clearing keeps the reserved capacity, so the reference from Track stays valid, and with
        // one entry in the list a single step refreshes it.
        window->targetPointers.clear();
        TargetPointer& p = Track(c.target);
        engine.Step();
        EXPECT_NEAR(p.nextPosition.x, c.aim.x, 0.05f);
        EXPECT_NEAR(p.nextPosition.y, c.aim.y, 0.05f);
        EXPECT_EQ(p.nextPosition.z, 0.f);
        // The remainder folds whole turns away, so -180 matches an expected 180: the difference of
        // -360 becomes 0.
        EXPECT_NEAR(std::remainder(ZAngle(p.nextRoatation) - c.angle, 360.f), 0.f, 0.01f);
        EXPECT_EQ(p.pointerRectTransformArrow->gameObject().activeSelf(), c.offScreen);
        EXPECT_EQ(p.pointerRectTransformText->gameObject().activeSelf(), !c.offScreen);
    }
}

TEST_F(QuestPointerTest, ATargetBehindTheCameraIsAimedAsIfAtTheCamerasZ) {
    cameraObject.transform().SetPosition({0.f, 2.f, 5.f});
    // Both targets are 4 to the right of the camera. Raising z from -30 to the camera's 5 and
    // ignoring the height of 1 turns the first into the second, so the results are compared
    // exactly.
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
        // Viewport 0.3, 0.5 and 0.7 give aims at x = 324, 540 and 756, none of them the arrows'
        // start of 500, so easing shows as movement.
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
            // An aim is zero until its first refresh, so on frame n exactly the pointers with an
            // index below n have one. The others ease toward zero meanwhile, which is why they
            // move too.
            EXPECT_EQ(p[i]->nextPosition != Vector3(0.f), i < frame);
            const Vector2 now = p[i]->pointerRectTransformArrow->anchoredPosition;
            EXPECT_NE(now, before[i]);  // every arrow eases every frame
            EXPECT_EQ(p[i]->pointerRectTransformText->anchoredPosition, now);
        }
    }
    const Vector3 first = p[0]->nextPosition;
    // The move is noticed on the next step because frame 4 is pointer 0's turn again: its aim goes
    // from x = 324 to 648. The index then names the pointer due next, 1.
    p[0]->target->SetPosition(AtViewportX(0.6f));
    engine.Step();
    EXPECT_NE(p[0]->nextPosition, first);
    EXPECT_EQ(window->index, 1);
    // The easing step: a fifth of a second's worth (dt x 5) of the way toward the aim.
    const Vector2 from = p[1]->pointerRectTransformArrow->anchoredPosition;
    // Pointer 1 is refreshed in this step, but its target has not moved, so aiming before or after
    // easing gives the same result. At 1/60 s a frame the arrow covers 5/60 = 1/12 of the gap,
    // such as 10 units out of 120.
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
    // The graphics are reached through an entry that is about to be erased, so references to them
    // are taken first; they turn false once the objects are destroyed.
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
    // The reference is static and would outlive this engine, so it has to be reset along with its
    // window. Destroying the first target afterwards shows that its shutdown copes with having no
    // window.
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
    // Erasing moves the third entry into slot 1, where the turn still stands, so it is aimed on
    // the following frame and not skipped for a round. The reference named lost must not be read
    // after this step.
    engine.Step();  // its turn: dropped with its graphics
    ASSERT_EQ(window->targetPointers.size(), 2u);
    EXPECT_FALSE(arrow);
    engine.Step();  // the next one takes its place in the turn
    EXPECT_NE(window->targetPointers[1].nextPosition, Vector3(0.f));
    EXPECT_FALSE(log.Contains(platform::LogType::Error, ""));
}

// Name tags of opponents spawned during play, made from the shipped templates.
class NameTagTest : public QuestPointerTest {
  protected:
    NameTagTest() {
        window->_pointerObjGenerator = &platform::Resources::LoadTemplate(engine, "PointerArrow");
        window->_pointerNameObjGenerator =
            &platform::Resources::LoadTemplate(engine, "PointerLabel");
        window->_pointerObjGenerator->SetActive(false);
        window->_pointerNameObjGenerator->SetActive(false);
        window->_pseudos = {"Ana", "ReZeoNova", "Bo", "Cyrielle", "Dax", "Eloïse"};
        window->_colorsPointer = {platform::Color(1.f, 0.3f, 0.6f, 1.f)};
        // Seen from above and behind, turned as on a bend of the road.
        cameraObject.transform().SetPosition({1.f, 5.f, -7.f});
        cameraObject.transform().SetRotation(platform::Euler(25.f, 20.f, 0.f));
    }
    // An opponent whose head (its own position here) stands at `at`.
    TargetPointer& Opponent(const Vector3& at) {
        GameObject& t = engine.CreateGameObject("Opponent");
        t.transform().SetPosition(at);
        t.AddComponent<QuestPointerTarget>().headClearance = 0.f;
        window->AddPointerTarget(t.transform());
        return window->targetPointers.back();
    }
    // The world point that projects to canvas (x, y) at `depth` in front of the camera.
    Vector3 AtCanvas(float x, float y, float depth) {
        return camera->ViewportToWorldPoint({x / 1080.f, y / 1920.f, depth});
    }
    Vector2 Head(const TargetPointer& p) {
        const Vector3 v = camera->WorldToViewportPoint(Window_QuestPointer::HeadOf(*p.target));
        return {v.x * 1080.f, v.y * 1920.f};
    }
    static bool Shown(const TargetPointer& p) {
        return p.pointerRectTransformText->gameObject().activeInHierarchy();
    }
    static platform::Rect Box(const TargetPointer& p) {
        return p.pointerRectTransformText->canvasRect();
    }
    static float Overlap(const platform::Rect& a, const platform::Rect& b) {
        return std::min(std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x),
                        std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    }
};

TEST_F(NameTagTest, ATagStandsJustAboveItsHeadEveryFrameAndHidesBehindOrFarAway) {
    struct Case {
        const char* what;
        Vector3 head;
        bool tag, arrow;
    };
    const Case cases[] = {
        {"near, left of the centre", AtCanvas(300.f, 700.f, 12.f), true, false},
        {"far up the road", AtCanvas(640.f, 1300.f, 40.f), true, false},
        {"beyond the tag distance", AtCanvas(540.f, 1200.f, 60.f), false, false},
        {"behind the camera", cameraObject.transform().position() -
                                  cameraObject.transform().forward() * 3.f,
         false, false},
        {"off to the right, ahead", AtCanvas(1400.f, 900.f, 15.f), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TargetPointer& p = Opponent(c.head);
        engine.Step();
        EXPECT_EQ(Shown(p), c.tag);
        EXPECT_EQ(p.pointerRectTransformArrow->gameObject().activeSelf(), c.arrow);
        if (c.tag) {
            // Centred over the head, its bottom edge the gap above it, wide enough for the name.
            const platform::Rect r = Box(p);
            const Vector2 head = Head(p);
            EXPECT_NEAR(r.center().x, head.x, 0.5f);
            EXPECT_NEAR(r.y, head.y + window->labelGap, 0.5f);
            auto* name = p.pointerRectTransformText->GetComponentInChildren<platform::Text>();
            EXPECT_GE(r.width, name->preferredSize().x);
        }
        if (c.arrow) {
            const Vector2 at = p.pointerRectTransformArrow->anchoredPosition;
            EXPECT_FLOAT_EQ(at.x, 1080.f - window->borderSize);
        }
        window->RemovePointerTarget(p.target.get());
    }

    // Every frame, not in turn and without easing: the tag keeps up with a running opponent and
    // with the camera that follows the runner.
    TargetPointer& a = Opponent(AtCanvas(400.f, 800.f, 14.f));
    TargetPointer& b = Opponent(AtCanvas(800.f, 1000.f, 20.f));
    for (int frame = 0; frame < 10; ++frame) {
        a.target->SetPosition(a.target->position() + Vector3(-0.1f, 0.05f, 0.4f));
        b.target->SetPosition(b.target->position() + Vector3(0.15f, 0.f, 0.3f));
        cameraObject.transform().SetPosition(cameraObject.transform().position() +
                                             Vector3(0.1f, 0.f, 0.3f));
        engine.Step();
        for (const TargetPointer* p : {&a, &b}) {
            ASSERT_TRUE(Shown(*p));
            EXPECT_NEAR(Box(*p).center().x, Head(*p).x, 0.5f) << "frame " << frame;
            EXPECT_NEAR(Box(*p).y, Head(*p).y + window->labelGap, 0.5f) << "frame " << frame;
        }
    }
    // It fades in over a moment instead of popping up.
    const auto* group = a.pointerRectTransformText->GetComponent<platform::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_FLOAT_EQ(group->alpha, 1.f);
    // Each tag takes its colour on its backing; the name stays white.
    const auto* name = a.pointerRectTransformText->GetComponentInChildren<platform::Text>();
    EXPECT_EQ(name->color, platform::Color::White());
    for (const auto* image :
         a.pointerRectTransformText->gameObject().GetComponentsInChildren<platform::Image>(true))
        EXPECT_EQ(image->color, window->_colorsPointer[0]);
}

TEST_F(NameTagTest, TagsOfOpponentsSideBySideNeverCoverEachOther) {
    // Two opponents a shoulder apart, the right one a little farther: the nearer keeps its tag
    // on its head, the farther one's tag is lifted just clear of it, still over its own head.
    TargetPointer& nearer = Opponent(AtCanvas(520.f, 900.f, 16.f));
    TargetPointer& farther = Opponent(AtCanvas(580.f, 905.f, 16.5f));
    engine.Step();
    ASSERT_TRUE(Shown(nearer));
    ASSERT_TRUE(Shown(farther));
    EXPECT_NEAR(Box(nearer).y, Head(nearer).y + window->labelGap, 0.5f);
    EXPECT_NEAR(Box(farther).center().x, Head(farther).x, 0.5f);
    EXPECT_LE(Overlap(Box(nearer), Box(farther)), window->labelOverlap + 0.01f);
    EXPECT_GT(Box(farther).y, Box(nearer).y);

    // A crowd: every tag shown stays off every other; the ones that would end up far above
    // their heads hide instead of piling up.
    for (int i = 0; i < 8; ++i)
        Opponent(AtCanvas(450.f + 25.f * (i % 4), 880.f + 6.f * i, 17.f + 0.4f * i));
    engine.Step();
    int shown = 0;
    for (const TargetPointer& p : window->targetPointers) {
        if (!Shown(p)) continue;
        ++shown;
        const platform::Rect r = Box(p);
        EXPECT_NEAR(r.center().x, Head(p).x, 0.5f);
        EXPECT_GE(r.y, Head(p).y + window->labelGap - 0.5f);
        EXPECT_LE(r.y, Head(p).y + window->labelGap + window->labelMaxLift * r.height + 0.5f);
        for (const TargetPointer& q : window->targetPointers) {
            if (&q == &p || !Shown(q)) continue;
            EXPECT_LE(Overlap(r, Box(q)), window->labelOverlap + 0.01f);
        }
    }
    EXPECT_GE(shown, 2);
    EXPECT_LT(shown, 10);
}

TEST_F(NameTagTest, AuthoredPointersKeepTheirTurnAmongTags) {
    Opponent(AtCanvas(300.f, 700.f, 12.f));
    TargetPointer& authored = Track(AtViewportX(0.5f));
    Opponent(AtCanvas(700.f, 700.f, 12.f));
    engine.Step();
    EXPECT_NE(authored.nextPosition, Vector3(0.f)) << "the tags do not take the first turn";
    EXPECT_TRUE(authored.pointerRectTransformText->gameObject().activeSelf());
}

TEST_F(QuestPointerTest, NamesComeFromTheTextAssetOnePerLine) {
    engine.BeginBatch();
    GameObject& other = engine.CreateGameObject("Window2");
    auto& w = other.AddComponent<Window_QuestPointer>();
    // The asset is assigned while the batch is open, so the window has it by the time EndBatch
    // returns with the names split.
    w._aiNamesPointer =
        std::make_shared<platform::TextAsset>(platform::TextAsset{"names", "Ana\nBo\n\nCy\n"});
    engine.EndBatch();
    // Empty lines are kept: four line breaks give five entries, the last one empty because the
    // text ends in a break.
    EXPECT_EQ(w._pseudos, (std::vector<std::string>{"Ana", "Bo", "", "Cy", ""}));
    EXPECT_FLOAT_EQ(Window_QuestPointer::GetAngleFromVectorFloat({0.f, 1.f, 0.f}), 90.f);

    // The shipped names, and the arrow and label templates a scene authors its pointers from.
    auto names = platform::Resources::Load<platform::TextAsset>("PointerNames");
    ASSERT_TRUE(names);
    EXPECT_GE(std::count(names->text.begin(), names->text.end(), '\n'), 20);
    for (const char* t : {"PointerArrow", "PointerLabel"}) {
        const GameObject& g = platform::Resources::LoadTemplate(engine, t);
        ASSERT_NE(g.GetComponent<RectTransform>(), nullptr) << t;
        // Positions are written from the lower left corner, so a template anchored elsewhere would
        // show its pointer displaced.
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
    // The window refers to graphics that are its own children and come later in the text, so
    // references can be resolved only once those objects exist. A borderSize of 80 differs from
    // the 100 the fixture's tests run with, so a field left unread would show.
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
    // The scene has no camera, so the test leaves open which graphic shows and asks only that
    // exactly one does.
    EXPECT_FALSE(w->targetPointers[0].pointerRectTransformText->gameObject().activeSelf() ==
                 w->targetPointers[0].pointerRectTransformArrow->gameObject().activeSelf());
    roots.at(0)->SetActive(false);
    EXPECT_TRUE(w->targetPointers.empty());
}

}  // namespace
}  // namespace twinblade
