// Start-up: the resource loader walks its list one resource at a time and reports whether all
// ended up loaded; the start-up scene shows the placeholder resource's texts and then moves on
// to the demo menu; missing references and failed loads raise their messages.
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
    FrameResource(std::vector<std::string>& log, std::string id, int frames, bool stubborn = false)
        : _log(log), _id(std::move(id)), _frames(frames), _stubborn(stubborn) {}
    bool NeedToBeLoaded() override {
        ++asked;
        return !_loaded || _stubborn;
    }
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

class StartupTest : public ::testing::Test {
  protected:
    RequiredResourceLoader& Loader() {
        auto& go = engine.CreateGameObject("Loader");
        engine.BeginBatch();
        auto& loader = go.AddComponent<RequiredResourceLoader>();
        loader.InternalStatusText = &go.AddComponent<platform::Text>();
        engine.EndBatch();
        return loader;
    }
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
    loader.Load({a, b}, [&](bool ok) { results.push_back(ok); });
    for (int i = 0; i < 10; ++i) engine.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"begin A", "end A", "begin B", "end B"}));
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_EQ(loader.InternalStatusText->text, "B");
    // Loaded resources are skipped by a second load, which succeeds after one frame.
    results.clear();
    order.clear();
    const int64_t before = platform::Time::frameCount();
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
    EXPECT_EQ(stubborn->asked, 2);
    EXPECT_EQ(fine->asked, 2);  // asked after the failing one too
}

TEST_F(StartupTest, MissingReferencesRaiseTheirMessages) {
    auto& go = engine.CreateGameObject("Shell");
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
    ASSERT_EQ(controller._requiredResources.size(), 1u);
    controller._requiredResources = {std::make_shared<FrameResource>(order, "S", 1, true)};
    for (int i = 0; i < 6; ++i) engine.Step();
    EXPECT_TRUE(logs.Contains(LogType::Error, "Required resources failed"));
    EXPECT_FALSE(engine.Service<platform::SceneManager>().GetActiveScene().IsValid());
}

TEST_F(StartupTest, StartupSceneShowsTheDummyResourceThenMovesToTheDemoMenu) {
    auto& scenes = engine.Service<platform::SceneManager>();
    ASSERT_TRUE(scenes.Open("startup"));
    auto* status = engine.FindObjectOfType<RequiredResourceLoader>()->InternalStatusText.get();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, "");
    engine.Step();  // Start: the load begins after a frame
    engine.Step();
    EXPECT_EQ(status->text, "Dummy Resource ID#1 loading...");
    engine.RunFrames(50);  // under a second at 60 frames per second
    EXPECT_EQ(status->text, "Dummy Resource ID#1 loading...");
    engine.RunFrames(12);
    EXPECT_EQ(status->text, "Dummy Resource ID#1 loaded!");
    engine.RunFrames(3);
    EXPECT_EQ(scenes.GetActiveScene().name, Demo::StartApplicationDemoController::kMainDemoScene);
    EXPECT_EQ(logs.Count(LogType::Error), 0u);
}

}  // namespace
}  // namespace Orn::Core::StartApplication
