// Start-up: the resource loader walks its list one resource at a time and reports whether all
// ended up loaded; the start-up scene shows the placeholder resource's texts and then moves on
// to the demo menu; missing references and failed loads raise their messages; the demo's crash
// tester raises its errors and play goes on.
#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/resources.h"
#include "platform/scenes.h"
#include "shell/required_resource_loader.h"

namespace Orn::Core::StartApplication {
namespace {

using platform::LogType;

// A resource that takes `frames` frames to load; `stubborn` ones still need loading after.
class FrameResource : public IRequiredResource {
  public:
    // The log is kept by reference and shared between resources, which is what shows their order
    // relative to each other. It has to outlive any load still running.
    FrameResource(std::vector<std::string>& log, std::string id, int frames, bool stubborn = false)
        : _log(log), _id(std::move(id)), _frames(frames), _stubborn(stubborn) {}
    bool NeedToBeLoaded() override {
        // Counts each question, including those asked after loading, so tests can tell how often
        // the loader checked.
        ++asked;
        return !_loaded || _stubborn;
    }
    // A coroutine: "begin" is logged when it starts, then it gives up control once per frame. The
    // text is written only at the end, so the label names the last resource to finish. With 0
    // frames it runs through without waiting.
    platform::Routine Load(platform::Ref<platform::Text> statusText) override {
        _log.push_back("begin " + _id);
        for (int i = 0; i < _frames; ++i) co_await platform::wait::NextFrame();
        statusText->text = _id;
        _loaded = true;
        _log.push_back("end " + _id);
    }
    int asked = 0;

  private:
    std::vector<std::string>& _log;
    std::string _id;
    int _frames;
    bool _loaded = false, _stubborn;
};

// Records the label's text after each frame's updates, as it would be drawn.
class LabelProbe : public platform::Component {
  public:
    platform::Ref<platform::Text> label;
    // Not owned. It must be set before the first LateUpdate that finds a label.
    std::vector<std::pair<std::string, int>>* shown = nullptr;
    void LateUpdate() override {
        // The label goes away with its scene while the probe may live on, so an empty reference
        // just ends the recording.
        if (!label) return;
        // A new entry starts only when the text differs from the last one: "", "a", "a" is kept as
        // "" for 1 frame and "a" for 2. A text that comes back later gets an entry of its own.
        if (shown->empty() || shown->back().first != label->text)
            shown->push_back({label->text, 0});
        ++shown->back().second;
    }
};

class StartupTest : public ::testing::Test {
  protected:
    RequiredResourceLoader& Loader() {
        auto& go = engine.CreateGameObject("Loader");
        // Components added in a batch wake when it ends, by which time the status text is set.
        // Added outside one, the loader would raise its "Status text cannot be null." error at
        // once.
        engine.BeginBatch();
        auto& loader = go.AddComponent<RequiredResourceLoader>();
        loader.InternalStatusText = &go.AddComponent<platform::Text>();
        engine.EndBatch();
        return loader;
    }
    // Declared before the engine, so it is built first and destroyed last and also catches
    // messages from the engine's own start and end.
    platform::LogCapture logs;
    platform::Engine engine;
    std::vector<std::string> order;
};

TEST_F(StartupTest, ResourcesLoadOneAfterTheOther) {
    auto& loader = Loader();
    auto a = std::make_shared<FrameResource>(order, "A", 3);
    auto b = std::make_shared<FrameResource>(order, "B", 2);
    std::vector<int> results;
    int finishedFrame = -1;
    // The callback's bool is stored as an int, so 1 stands for success. The list's size also shows
    // that the callback came exactly once.
    loader.Load({a, b}, [&](bool ok) { results.push_back(ok); });
    for (int i = 0; i < 10; ++i) engine.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"begin A", "end A", "begin B", "end B"}));
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_EQ(loader.InternalStatusText->text, "B");
    // Loaded resources are skipped by a second load, which succeeds after one frame.
    results.clear();
    order.clear();
    const int64_t before = platform::Time::frameCount();
    // Measured in frames from the call: a load with nothing left to do still reports on the next
    // frame, not from inside Load.
    loader.Load({a, b}, [&](bool ok) {
        results.push_back(ok);
        finishedFrame = static_cast<int>(platform::Time::frameCount() - before);
    });
    engine.Step();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_EQ(finishedFrame, 1);
}

TEST_F(StartupTest, EmptyListSucceedsOneFrameLater) {
    auto& loader = Loader();
    std::vector<int> results;
    loader.Load({}, [&](bool ok) { results.push_back(ok); });
    // The callback must not run before Load returns, even with nothing to load, so callers can
    // rely on it coming later.
    EXPECT_TRUE(results.empty());
    engine.Step();
    EXPECT_EQ(results, std::vector<int>{1});
}

TEST_F(StartupTest, StubbornResourceFailsAndEveryOneIsAskedAgain) {
    auto& loader = Loader();
    auto stubborn = std::make_shared<FrameResource>(order, "S", 1, true);
    auto fine = std::make_shared<FrameResource>(order, "F", 1);
    std::vector<int> results;
    loader.Load({stubborn, fine}, [&](bool ok) { results.push_back(ok); });
    for (int i = 0; i < 6; ++i) engine.Step();
    EXPECT_EQ(results, std::vector<int>{0});
    // Once before its load and once for the final verdict, where it still says it needs loading
    // and so makes the result false.
    EXPECT_EQ(stubborn->asked, 2);
    EXPECT_EQ(fine->asked, 2);  // asked after the failing one too
}

TEST_F(StartupTest, MissingReferencesRaiseTheirMessages) {
    auto& go = engine.CreateGameObject("Shell");
    // No batch here: both components wake inside AddComponent with nothing assigned, so the
    // messages are there without a single engine step.
    go.AddComponent<RequiredResourceLoader>();
    go.AddComponent<Demo::StartApplicationDemoController>();
    EXPECT_TRUE(logs.Contains(LogType::Error, "Status text cannot be null."));
    EXPECT_TRUE(logs.Contains(LogType::Error, "Resource Loader cannot be null."));
}

TEST_F(StartupTest, ControllerRaisesWhenResourcesFail) {
    auto& go = engine.CreateGameObject("Shell");
    engine.BeginBatch();
    auto& loader = go.AddComponent<RequiredResourceLoader>();
    loader.InternalStatusText = &go.AddComponent<platform::Text>();
    auto& controller = go.AddComponent<Demo::StartApplicationDemoController>();
    controller.InternalResourceLoader = &loader;
    engine.EndBatch();
    // Waking has already filled the controller's list with one resource. The list is replaced
    // before the first step, so the load that follows gets the stubborn one.
    ASSERT_EQ(controller._requiredResources.size(), 1u);
    controller._requiredResources = {std::make_shared<FrameResource>(order, "S", 1, true)};
    for (int i = 0; i < 6; ++i) engine.Step();
    EXPECT_TRUE(logs.Contains(LogType::Error, "Required resources failed"));
    // No scene was opened by this test, so a valid active scene would mean the controller had
    // moved on despite the failure.
    EXPECT_FALSE(engine.Service<platform::SceneManager>().GetActiveScene().IsValid());
}

TEST_F(StartupTest, ThePlaceholderControllerShowsTheDummyResourceThenMovesToTheDemoMenu) {
    // The placeholder controller in a start-up scene of its own (the shipped start-up scene
    // loads the game's content instead).
    auto& scenes = engine.Service<platform::SceneManager>();
    auto& go = engine.CreateGameObject("StartApplication");
    engine.BeginBatch();
    auto& loader = go.AddComponent<RequiredResourceLoader>();
    loader.InternalStatusText = &go.AddComponent<platform::Text>();
    go.AddComponent<Demo::StartApplicationDemoController>().InternalResourceLoader = &loader;
    engine.EndBatch();
    platform::Ref<platform::Text> status = loader.InternalStatusText;
    ASSERT_TRUE(status);
    // The texts the label shows as each frame is drawn, until the start-up scene is gone.
    std::vector<std::pair<std::string, int>> shown;  // text, frames it stayed
    auto& probe = engine.CreateGameObject("Probe").AddComponent<LabelProbe>();
    probe.label = status;
    probe.shown = &shown;
    for (int frame = 0; frame < 120 && status; ++frame) engine.Step();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, "");
    EXPECT_EQ(shown[1].first, "Dummy Resource ID#1 loading...");
    EXPECT_NEAR(shown[1].second, 60, 2);  // one second
    EXPECT_EQ(shown[2].first, "Dummy Resource ID#1 loaded!");
    EXPECT_EQ(scenes.GetActiveScene().name, Demo::StartApplicationDemoController::kMainDemoScene);
    EXPECT_EQ(logs.Count(LogType::Error), 0u);
}

}  // namespace
}  // namespace Orn::Core::StartApplication

namespace twinblade_demo {
namespace {

TEST(CrashTesterTest, RaisesAnErrorEvery500FramesAndPlayGoesOn) {
    platform::LogCapture logs;
    platform::Engine engine;
    ASSERT_TRUE(engine.Service<platform::SceneManager>().Open("Orn/Core/Demo/CrashTesterScene"));
    // One frame past the second error at 1000 and well short of 1500, so exactly two errors are
    // due.
    engine.RunFrames(1001);
    const auto errors = logs.Messages(platform::LogType::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Crash tester: error 1 at frame 500"), std::string::npos);
    EXPECT_NE(errors[1].find("Crash tester: error 2 at frame 1000"), std::string::npos);
    bool shown = false;
    // Any text in the scene may carry the counter, so the test does not depend on the label's
    // name.
    for (auto* t : engine.FindObjectsOfType<platform::Text>())
        shown = shown || t->text == "Errors raised: 2";
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace twinblade_demo
