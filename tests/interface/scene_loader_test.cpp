// Scene loaders: waiting for a control when not started on their first frame, the delay before
// the load, the callbacks and the active scene on completion, the progress shown on a bar, and
// the loading screen removed three seconds after the load.
#include <gtest/gtest.h>

#include "interface/loade_scene.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/scenes.h"

namespace twinblade {
namespace {

using platform::GameObject;
using platform::LoadSceneMode;

// A bar that remembers every value written to it.
class RecordingBar : public FloatValue {
  public:
    float value() const override { return values.empty() ? 0.f : values.back(); }
    void value(float v) override { values.push_back(v); }
    std::vector<float> values;
};

class SceneLoaderTest : public ::testing::Test {
  protected:
    SceneLoaderTest() {
        scenes().SetBuildList({"level", "demo"});
        marker = &engine.CreateGameObject("Marker");
        bar = &engine.CreateGameObject("Bar").AddComponent<RecordingBar>();
    }
    platform::SceneManager& scenes() { return engine.Service<platform::SceneManager>(); }
    // Hides the marker: the authored callback.
    platform::OperationList HideMarker() {
        platform::OperationList list;
        platform::BoundOperation op;
        op.target = marker;
        op.method = "GameObject.SetActive";
        op.argument = false;
        list.operations.push_back(op);
        return list;
    }
    // Steps until one more scene is loaded; the number of seconds that took.
    float SecondsUntilLoaded(float limit = 10.f) {
        float t = 0.f;
        const size_t n = scenes().loadedScenes().size();
        while (scenes().loadedScenes().size() == n && t < limit) {
            engine.Step();
            t += 1.f / 60.f;
        }
        return t;
    }
    platform::LogCapture logs;
    platform::Engine engine;
    GameObject* marker = nullptr;
    RecordingBar* bar = nullptr;
};

TEST_F(SceneLoaderTest, EachLoaderWaitsForItsControlThenLoadsAfterItsDelay) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        marker->SetActive(true);
        GameObject& go = engine.CreateGameObject("Loader " + std::to_string(kind));
        std::function<void()> start;
        if (kind < 2) {
            LoadeScene& l =
                kind == 0 ? go.AddComponent<LoadeScene>() : go.AddComponent<LoadeSceneBar>();
            l.sceneName = "demo";
            l.mode = LoadSceneMode::Additive;
            l.endAction = HideMarker();
            if (kind == 1) static_cast<LoadeSceneBar&>(l).progressValue = bar;
            start = [&l] { l.LoadScene(); };
        } else {
            auto& l = go.AddComponent<LoadSceneBarIndex>();
            l.indexScene = 1;
            l.mode = LoadSceneMode::Additive;
            l.endAction = HideMarker();
            start = [&l] { l.LoadScene(); };
        }
        EXPECT_GE(SecondsUntilLoaded(3.f), 3.f);  // loadOnstar false: nothing happens
        const size_t loaded = scenes().loadedScenes().size();
        start();
        const float took = SecondsUntilLoaded();
        EXPECT_NEAR(took, 2.f, 0.1f);  // timeToStar, then two frames of loading
        EXPECT_EQ(scenes().loadedScenes().size(), loaded + 1);
        EXPECT_FALSE(marker->activeSelf());
        EXPECT_EQ(scenes().GetActiveScene().name, "demo");
    }
    EXPECT_EQ(logs.Count(platform::LogType::Error), 0u);
}

TEST_F(SceneLoaderTest, BarShowsTheProgressPlusATenth) {
    auto& l = engine.CreateGameObject("Loader").AddComponent<LoadeSceneBar>();
    l.sceneName = "demo";
    l.mode = LoadSceneMode::Additive;
    l.timeToStar = 0.f;
    l.loadOnstar = true;
    l.progressValue = bar;
    SecondsUntilLoaded();
    // The load reads the file on its first frame (progress 0, then 0.9) and builds it on the
    // next: the bar shows each progress seen before completion plus 0.1, never the done state.
    ASSERT_EQ(bar->values.size(), 2u);
    EXPECT_FLOAT_EQ(bar->values[0], 0.1f);
    EXPECT_FLOAT_EQ(bar->values[1], 1.0f);
}

TEST_F(SceneLoaderTest, IndexLoaderWithoutBarRemovesItsScreenThreeSecondsLater) {
    GameObject& screen = engine.CreateGameObject("Loading Screen");
    auto& l = screen.AddComponent<LoadSceneBarIndex>();
    l.indexScene = 1;
    l.mode = LoadSceneMode::Additive;
    l.timeToStar = 0.5f;
    l.loadOnstar = true;
    l.root = &screen;
    platform::Ref<GameObject> root = &screen;
    SecondsUntilLoaded();
    engine.Step();  // the routine sees the load done
    for (int i = 0; i < 170; ++i) engine.Step();
    EXPECT_TRUE(root);
    for (int i = 0; i < 20; ++i) engine.Step();
    EXPECT_FALSE(root);
    EXPECT_TRUE(bar->values.empty());
}

}  // namespace
}  // namespace twinblade
