// The picture a player sees: the level scene rendered offscreen (no display server) and the real
// window on an X server (Xvfb) read back from the screen, each checked at the pixels that must
// show the sky gradient and the road; and the one-line refusal without any display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "support/run_game.h"

// Xlib last: its macros (None, Bool, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using platform::Color;
using testing_support::RunGame;

std::filesystem::path TempDir(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() /
             ("twinblade-window-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// Sky: blue clearly above red. Road: a mid grey, channels close together.
bool IsSky(const Color& c) {
    return c.b - c.r > 0.08f && c.b > 0.7f;
}
bool IsRoad(const Color& c) {
    const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return hi - lo < 0.1f && hi > 0.25f && hi < 0.65f;
}

TEST(Screenshot, TheLevelSceneShowsItsTitleOverTheSkyGradientAboveTheRoad) {
    const auto dir = TempDir("shot");
    const auto file = dir / "level.png";
    // A fixed seed: the level's objects are scattered at random, and a run must be repeatable.
    auto r = RunGame("--scene level --seed 1 --screenshot " + file.string() +
                     " --frames 10 --data-dir " + dir.string());
    ASSERT_EQ(r.code, 0) << r.output;
    auto image = platform::Texture2D::LoadFile(file, "level");
    ASSERT_EQ(image->width(), 720);
    ASSERT_EQ(image->height(), 1280);
    // Rows count from the bottom. The top of the sky is a deeper blue than its lower part.
    const Color top = image->GetPixel(360, 1275), lower = image->GetPixel(360, 1000);
    EXPECT_TRUE(IsSky(top)) << top.r << " " << top.g << " " << top.b;
    EXPECT_TRUE(IsSky(lower)) << lower.r << " " << lower.g << " " << lower.b;
    EXPECT_GT(lower.r - top.r, 0.12f) << "no gradient: the top should be deeper blue";
    // The canvas title ("LEVEL 1", white, in the shipped font) near the top: white strokes with
    // the sky between them, not a filled box and not nothing.
    int white = 0, sky = 0;
    for (int y = 1094; y < 1207; ++y)
        for (int x = 150; x < 570; ++x) {
            const Color c = image->GetPixel(x, y);
            if (c.r > 0.93f && c.g > 0.93f && c.b > 0.93f)
                ++white;
            else if (IsSky(c))
                ++sky;
        }
    EXPECT_GT(white, 1500) << "no title drawn";
    EXPECT_GT(sky, 15000) << "the title is not lettering";
    // Beside the title there is only sky.
    EXPECT_TRUE(IsSky(image->GetPixel(40, 1150)));
    // The road fills the lower middle of the portrait view; an obstacle or a car may stand on
    // it, so most of each row's middle, not every pixel, is road.
    for (int y : {80, 200, 320}) {
        int road = 0;
        for (int x = 240; x < 480; ++x) road += IsRoad(image->GetPixel(x, y)) ? 1 : 0;
        EXPECT_GT(road, 160) << "y " << y << ": " << road << " of 240 road pixels";
    }
    // Without the interface the same frame has sky where the title was.
    const auto bare = dir / "bare.png";
    r = RunGame("--scene level --seed 1 --no-interface --screenshot " + bare.string() +
                " --frames 10 --data-dir " + dir.string());
    ASSERT_EQ(r.code, 0) << r.output;
    auto world = platform::Texture2D::LoadFile(bare, "bare");
    int lettering = 0;
    for (int y = 1094; y < 1207; ++y)
        for (int x = 150; x < 570; ++x) lettering += IsSky(world->GetPixel(x, y)) ? 0 : 1;
    EXPECT_EQ(lettering, 0) << "the title is still drawn";
}

TEST(Screenshot, WindowSizeAndBadSizes) {
    const auto dir = TempDir("size");
    const auto file = dir / "small.png";
    auto r = RunGame("--scene level --window 180x320 --screenshot " + file.string() +
                     " --frames 2 --data-dir " + dir.string());
    ASSERT_EQ(r.code, 0) << r.output;
    auto image = platform::Texture2D::LoadFile(file, "small");
    EXPECT_EQ(image->width(), 180);
    EXPECT_EQ(image->height(), 320);
    for (const char* bad :
         {"--window 720", "--window 0x100", "--window axb", "--window 10x99999"}) {
        auto b = RunGame(std::string("--headless ") + bad);
        EXPECT_EQ(b.code, 2) << bad;
        EXPECT_NE(b.output.find("--window needs a size WxH"), std::string::npos) << b.output;
    }
}

TEST(LevelPreview, ShowsTheRoadFromAboveWithObjectsInTheirGroupsColours) {
    const auto dir = TempDir("preview");
    const auto file = dir / "preview.png";
    auto r = RunGame("--generate-level " + std::string(TWINBLADE_SOURCE_DIR) +
                         "/assets/levels/sample_pool.json --seed 3 --preview " + file.string(),
                     true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("\"objects\""), std::string::npos) << "the summary is still printed";
    auto image = platform::Texture2D::LoadFile(file, "preview");
    ASSERT_GT(image->height(), image->width()) << "the road runs up the picture";
    int road = 0, obstacles = 0, enemies = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const Color c = image->GetPixel(x, y);
            road += IsRoad(c);
            obstacles += c.r > 0.8f && c.g < 0.25f && c.b < 0.25f;             // Obstacle: red
            enemies += c.r > 0.5f && c.r < 0.7f && c.g < 0.3f && c.b > 0.75f;  // Enemy: purple
        }
    EXPECT_GT(road, 5000);
    EXPECT_GT(obstacles, 20);
    EXPECT_GT(enemies, 20);
    auto bad = RunGame("--preview " + file.string());
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.output.find("--preview draws the level of --generate-level"), std::string::npos);
}

TEST(Window, WithoutADisplayTheGameSaysSoInOneLineAndExits2) {
    const auto dir = TempDir("nodisplay");
    auto r =
        testing_support::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                    std::string(TWINBLADE_BINARY_DIR) +
                                    "/twinblade --frames 1 --data-dir " + dir.string() + " 2>&1");
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("--headless"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

// A child process with extra environment entries; returns its pid (or -1).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            int stdoutFd = -1) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// An X server of its own for the test; stopped when the fixture ends.
class XvfbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        _server =
            Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "800x1400x24", "-nolisten", "tcp"},
                  {}, fds[1]);
        ::close(fds[1]);
        if (_server < 0) {
            ::close(fds[0]);
            GTEST_SKIP() << "Xvfb cannot run here (install it with scripts/setup)";
        }
        std::string number;
        char ch;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
        display = ":" + number;
    }
    void TearDown() override {
        if (_server > 0) {
            ::kill(_server, SIGTERM);
            ::waitpid(_server, nullptr, 0);
        }
    }
    std::string display;

  private:
    pid_t _server = -1;
};

TEST_F(XvfbTest, ThePlayedWindowShowsTheRoadUnderTheSkyAndClosesCleanly) {
    const auto dir = TempDir("xvfb");
    const pid_t game = Spawn({std::string(TWINBLADE_BINARY_DIR) + "/twinblade", "--scene", "level",
                              "--data-dir", dir.string(), "--window", "360x640"},
                             {"DISPLAY=" + display, "ALSOFT_DRIVERS=null"});
    ASSERT_GT(game, 0);
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    // The window opens centred on the 800x1400 screen; read the screen until it shows the game.
    int sky = 0, road = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && (sky < 1500 || road < 1500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        XImage* img = XGetImage(x, DefaultRootWindow(x), 220, 380, 360, 640, AllPlanes, ZPixmap);
        if (!img) continue;
        sky = road = 0;
        for (int py = 0; py < 640; py += 4)
            for (int px = 0; px < 360; px += 4) {
                const unsigned long p = XGetPixel(img, px, py);
                const Color c{((p & img->red_mask) >> 16) / 255.f,
                              ((p & img->green_mask) >> 8) / 255.f, (p & img->blue_mask) / 255.f};
                // Upper half sky, lower half road.
                if (py < 200 && IsSky(c)) ++sky;
                if (py > 440 && IsRoad(c)) ++road;
            }
        XDestroyImage(img);
    }
    XCloseDisplay(x);
    EXPECT_GT(sky, 1500);
    EXPECT_GT(road, 1500);
    // A window manager's close arrives as SDL_QUIT, as SIGTERM does.
    ::kill(game, SIGTERM);
    int status = 0;
    ::waitpid(game, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
