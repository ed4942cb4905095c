// Cameras: world, viewport and screen points whose answers are known, the GL matrices agreeing
// with them, the main camera, and the virtual camera placing the main camera.
#include "platform/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/content.h"

namespace platform {
namespace {

// Compares axis by axis with an absolute tolerance, so large values such as pixels need a wider
// one from the caller.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tol = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tol) << "x";
    EXPECT_NEAR(actual.y, expected.y, tol) << "y";
    EXPECT_NEAR(actual.z, expected.z, tol) << "z";
}

// One row of the table. Viewport x and y run from 0 at the lower left to 1 at the upper right and
// may lie outside that range; z is the depth along the camera's view direction, negative behind
// it.
struct ViewCase {
    const char* what;
    Vector3 position;
    Vector3 euler;  // degrees
    float fov;
    int width, height;
    Vector3 world;
    Vector3 viewport;  // expected
};

// Lets the test framework print a failing row by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const ViewCase& c) { return os << c.what; }

class WorldToViewport : public ::testing::TestWithParam<ViewCase> {
protected:
    Engine engine;
    Camera& Make(const ViewCase& c) {
        GameObject& g = engine.CreateGameObject("Camera");
        g.transform().SetPosition(c.position);
        g.transform().SetRotation(Euler(c.euler));
        auto& cam = g.AddComponent<Camera>();
        cam.fieldOfView = c.fov;
        // The size is set on the camera itself, so its aspect ratio comes from the row and not
        // from the screen.
        cam.pixelWidth = c.width;
        cam.pixelHeight = c.height;
        return cam;
    }
};

TEST_P(WorldToViewport, GivesTheKnownPoint) {
    const ViewCase& c = GetParam();
    Camera& cam = Make(c);
    ExpectNear(cam.WorldToViewportPoint(c.world), c.viewport);
    // Viewport errors are multiplied by up to 1920 pixels here, hence the wider tolerance.
    ExpectNear(cam.WorldToScreenPoint(c.world),
               {c.viewport.x * c.width, c.viewport.y * c.height, c.viewport.z}, 1e-2f);
    // A point behind the camera is checked one way only; the way back and the matrices are
    // compared for points in front.
    if (c.viewport.z > 0.f) {
        // Back again, and the GL matrices put the point at the same place.
        ExpectNear(cam.ViewportToWorldPoint(c.viewport), c.world, 1e-3f);
        ExpectNear(cam.ScreenToWorldPoint(cam.WorldToScreenPoint(c.world)), c.world, 1e-3f);
        // The matrices apply from right to left: world to camera, then camera to clip space.
        // Dividing by w gives -1 to 1, which the next lines map to 0 to 1: on the right edge 10 /
        // 10 = 1 becomes (1 + 1) / 2 = 1. The w part itself is the depth.
        const Vector4 clip = cam.projectionMatrix() * cam.worldToCameraMatrix() * Vector4(c.world, 1.f);
        EXPECT_NEAR((clip.x / clip.w + 1.f) * 0.5f, c.viewport.x, 1e-4f);
        EXPECT_NEAR((clip.y / clip.w + 1.f) * 0.5f, c.viewport.y, 1e-4f);
        EXPECT_NEAR(clip.w, c.viewport.z, 1e-4f);
    }
}

// Half of a 60 degree field of view: at depth 10 the upper edge lies 5.77 above the centre line.
const float kTan30 = std::tan(30.f * Deg2Rad);

// At 90 degrees the half height equals the depth. On the 200x100 screen the half width at depth 10
// is therefore 20, and x = 10 lands at 0.5 + 0.5 * 10 / 20 = 0.75. A yaw of 90 turns the camera's
// right to -z, and a pitch of 90 turns its up to +z. Behind the camera the division by a negative
// depth flips the side: 5 / -10 gives 0.25 instead of 0.75.
INSTANTIATE_TEST_SUITE_P(
    Table, WorldToViewport,
    ::testing::Values(
        ViewCase{"straight_ahead", {0, 0, 0}, {0, 0, 0}, 90, 100, 100, {0, 0, 10}, {0.5f, 0.5f, 10}},
        ViewCase{"right_edge", {0, 0, 0}, {0, 0, 0}, 90, 100, 100, {10, 0, 10}, {1, 0.5f, 10}},
        ViewCase{"top_edge", {0, 0, 0}, {0, 0, 0}, 90, 100, 100, {0, 10, 10}, {0.5f, 1, 10}},
        ViewCase{"lower_left_quarter", {0, 0, 0}, {0, 0, 0}, 90, 100, 100, {-5, -5, 10}, {0.25f, 0.25f, 10}},
        ViewCase{"off_screen_right", {0, 0, 0}, {0, 0, 0}, 90, 100, 100, {20, 0, 10}, {1.5f, 0.5f, 10}},
        ViewCase{"wide_screen", {0, 0, 0}, {0, 0, 0}, 90, 200, 100, {10, 0, 10}, {0.75f, 0.5f, 10}},
        ViewCase{"portrait_phone", {0, 0, 0}, {0, 0, 0}, 60, 1080, 1920, {0, 10 * kTan30, 10}, {0.5f, 1, 10}},
        ViewCase{"moved_camera", {3, 5, -10}, {0, 0, 0}, 60, 1080, 1920, {3, 5, 0}, {0.5f, 0.5f, 10}},
        ViewCase{"turned_to_plus_x", {0, 0, 0}, {0, 90, 0}, 90, 100, 100, {10, 0, -10}, {1, 0.5f, 10}},
        ViewCase{"looking_down", {0, 10, 0}, {90, 0, 0}, 90, 100, 100, {0, 0, 10}, {0.5f, 1, 10}},
        ViewCase{"pitched_follow_camera", {0, 5, -8}, {30, 0, 0}, 60, 1080, 1920,
                 Vector3(0, 5, -8) + Vector3(0, -0.5f, std::sqrt(0.75f)) * 12.f, {0.5f, 0.5f, 12}},
        ViewCase{"behind_comes_out_mirrored", {0, 0, 0}, {0, 0, 0}, 90, 100, 100, {5, 0, -10}, {0.25f, 0.5f, -10}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CameraProjection, OrthographicAndRays) {
    Engine engine;
    auto& cam = engine.CreateGameObject("Camera").AddComponent<Camera>();
    cam.pixelWidth = cam.pixelHeight = 100;
    cam.orthographic = true;
    // This is half the visible height, so the square view spans -5 to 5 both ways, whatever the
    // depth.
    cam.orthographicSize = 5;
    ExpectNear(cam.WorldToViewportPoint({5, -5, 42}), {1, 0, 42});
    ExpectNear(cam.ViewportToWorldPoint({0, 1, 3}), {-5, 5, 3});
    cam.orthographic = false;
    cam.fieldOfView = 90;
    Vector3 origin, direction;
    // At 90 degrees and aspect 1 the right edge lies 45 degrees off the view direction, hence
    // equal x and z. The ray starts at the camera's own position.
    cam.ViewportPointToRay({1, 0.5f}, origin, direction);
    ExpectNear(origin, {0, 0, 0});
    ExpectNear(direction, Normalize(Vector3(1, 0, 1)));
    // An aspect set by hand wins over the 100x100 pixels until it is reset.
    cam.SetAspect(2.f);
    EXPECT_FLOAT_EQ(cam.aspect(), 2.f);
    cam.ResetAspect();
    EXPECT_FLOAT_EQ(cam.aspect(), 1.f);
}

TEST(MainCamera, IsTheEnabledCameraTaggedMainCameraElseTheFirst) {
    Engine engine;
    EXPECT_EQ(Camera::main(), nullptr);
    auto& ui = engine.CreateGameObject("UiCamera").AddComponent<Camera>();
    // With no tagged camera around, the first one stands in.
    EXPECT_EQ(Camera::main(), &ui);
    GameObject& mainObject = engine.CreateGameObject("Main Camera");
    mainObject.tag = "MainCamera";
    auto& main = mainObject.AddComponent<Camera>();
    // The tag wins although this camera was made later.
    EXPECT_EQ(Camera::main(), &main);
    // Switching off the component and, further down, its whole object must both hand over to the
    // other camera, and switching back on must return the role.
    main.SetEnabled(false);
    EXPECT_EQ(Camera::main(), &ui);
    main.SetEnabled(true);
    mainObject.SetActive(false);
    EXPECT_EQ(Camera::main(), &ui);
    mainObject.SetActive(true);
    EXPECT_EQ(Camera::main(), &main);
    // The object is gone at once, without a step, so the reference to its camera must not be used
    // after this.
    engine.DestroyImmediate(&mainObject);
    EXPECT_EQ(Camera::main(), &ui);
}

class VirtualCameraTest : public ::testing::Test {
protected:
    Engine engine;
    // Plain pointers into objects that the engine owns; they are set anew for each test.
    Camera* main = nullptr;
    GameObject* runner = nullptr;

    void SetUp() override {
        GameObject& m = engine.CreateGameObject("Main Camera");
        m.tag = "MainCamera";
        main = &m.AddComponent<Camera>();
        runner = &engine.CreateGameObject("Runner");
    }
    // Every rig follows and looks at the same runner from 5 above and 8 behind, so rigs differ by
    // priority and by what a test changes afterwards.
    VirtualCamera& Rig(int priority = 10) {
        auto& v = engine.CreateGameObject("CM vcam").AddComponent<VirtualCamera>();
        v.follow = &runner->transform();
        v.lookAt = &runner->transform();
        v.followOffset = {0, 5, -8};
        v.priority = priority;
        return v;
    }
};

TEST_F(VirtualCameraTest, PlacesTheMainCameraBehindTheTargetLookingAtIt) {
    VirtualCamera& v = Rig();
    v.lens.fieldOfView = 55;
    runner->transform().SetPosition({2, 0, 40});
    runner->transform().SetRotation(Euler(0, 90, 0));  // running along +x: the offset turns too
    engine.Step();
    // The yaw of 90 turns the offset (0, 5, -8) into (-8, 5, 0), which is added to the runner at
    // (2, 0, 40).
    ExpectNear(main->transform().position(), {2 - 8, 5, 40});
    // The runner sits in the middle of the view, at a depth equal to the length of the offset: the
    // root of 25 + 64.
    ExpectNear(main->WorldToViewportPoint(runner->transform().position()), {0.5f, 0.5f, std::sqrt(89.f)});
    EXPECT_FLOAT_EQ(main->fieldOfView, 55.f);
    // The hurt routine zooms by writing the lens: the camera follows on the next frame.
    v.lens.fieldOfView -= 1.f;
    engine.Step();
    EXPECT_FLOAT_EQ(main->fieldOfView, 54.f);
    EXPECT_TRUE(v.isLive());
}

TEST_F(VirtualCameraTest, DampsMovesButSnapsToANewTarget) {
    VirtualCamera& v = Rig();
    v.damping = {0, 0, 1};  // one second to close most of a gap along the road
    // In world binding the offset does not turn with the target, so the whole move stays on the
    // damped z axis.
    v.binding = FollowBinding::World;
    engine.Step();  // the first placement snaps
    ExpectNear(main->transform().position(), {0, 5, -8});
    runner->transform().SetPosition({0, 0, 10});
    engine.Step();
    const float z = main->transform().position().z;
    EXPECT_GT(z, -8.f);
    // The goal is 10 - 8 = 2, starting from -8. The bound of -3 means that one frame covers less
    // than half of the gap.
    EXPECT_LT(z, 2.f - 5.f);  // well short of the 10 units moved
    engine.RunFrames(120);
    EXPECT_NEAR(main->transform().position().z, 2.f, 1e-2f);
    // A new runner: no sweep across the level.
    GameObject& next = engine.CreateGameObject("Runner 2");
    next.transform().SetPosition({0, 0, -100});
    // Changing the target, not the distance, triggers the snap: damping alone would leave the
    // camera near z = 2 after one step. The new place is -100 - 8 = -108.
    v.follow = &next.transform();
    v.lookAt = &next.transform();
    engine.Step();
    ExpectNear(main->transform().position(), {0, 5, -108});
}

TEST_F(VirtualCameraTest, TheHighestPriorityDrives) {
    VirtualCamera& low = Rig(5);
    VirtualCamera& high = Rig(20);
    high.followOffset = {0, 20, 0};
    engine.Step();
    EXPECT_TRUE(high.isLive());
    EXPECT_FALSE(low.isLive());
    ExpectNear(main->transform().position(), {0, 20, 0});
    // The choice is made anew in the next step, which gives the role to the remaining rig.
    high.gameObject().SetActive(false);
    engine.Step();
    EXPECT_EQ(VirtualCamera::Live(), &low);
    ExpectNear(main->transform().position(), {0, 5, -8});
}

TEST(CameraContent, CamerasAndRigsComeFromContent) {
    Engine engine;
    const Json doc = Json::parse(R"({"objects": [
        {"name": "Main Camera", "tag": "MainCamera", "components": [
            {"type": "Camera", "fieldOfView": 50, "farClipPlane": 400}]},
        {"name": "Runner", "position": [0, 0, 5]},
        {"name": "Rig", "components": [
            {"type": "VirtualCamera", "follow": "Runner", "lookAt": "Runner", "priority": 3,
             "lens": {"fieldOfView": 62}, "followOffset": [0, 4, -6], "binding": "World",
             "damping": [0.5, 0.5, 0.5]}]}]})");
    LoadSceneDocument(engine, doc, "scenes/rig.json");
    Camera* main = Camera::main();
    ASSERT_NE(main, nullptr);
    // Checked before the first step, so this is the camera's own value as read from content.
    EXPECT_FLOAT_EQ(main->farClipPlane, 400.f);
    auto* rig = engine.Find("Rig")->GetComponent<VirtualCamera>();
    EXPECT_EQ(rig->follow.get(), &engine.Find("Runner")->transform());
    EXPECT_EQ(rig->binding, FollowBinding::World);
    engine.Step();
    // The offset is added unturned: 5 - 6 = -1. Despite the damping the rig is there after one
    // step, since a first placement snaps.
    ExpectNear(main->transform().position(), {0, 4, -1});
    // The lens of the live rig replaces the 50 degrees that content gave the camera.
    EXPECT_FLOAT_EQ(main->fieldOfView, 62.f);
}

}  // namespace
}  // namespace platform
