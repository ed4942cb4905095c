// What the window's SDL events become for the game: pause and quit notifications (once per
// change), pointer events in screen pixels from the bottom left, and the pause and screenshot
// keys. An offscreen window stands in for the desktop's.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gl/window.h"

namespace {

using namespace platform;
using platform::gl::GameWindow;
using platform::gl::PointerPhase;

// Feeds hand-made SDL events to an offscreen GameWindow and compares what reaches the engine's
// components and the window's hooks with an exact list. A Lifecycle component writes pause, resume
// and quit into the fixture's log, and the pointer hook writes pointer events as text into a
// second list, so an unwanted extra event fails a test as surely as a missing one. Feed hands
// events straight to HandleEvent, while the quit and resize tests go through PumpEvents and SDL's
// own queue.
class Lifecycle : public Component {
  public:
    // Borrowed from the fixture. SetUp sets it right after AddComponent, and it must be set before
    // a notification arrives, because the callbacks use it unchecked.
    std::vector<std::string>* log = nullptr;
    void OnApplicationPause(bool paused) override { log->push_back(paused ? "pause" : "resume"); }
    void OnApplicationQuit() override { log->push_back("quit"); }
};

SDL_Event WindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    return e;
}

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, so the coordinates must go into the member that matches the type. The
    // motion event's button mask stays 0, so a drag can only be recognised from a press the window
    // saw earlier.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
    }
    return e;
}

// SDL gives touch positions as fractions of the window from 0 to 1, not in pixels like the mouse,
// with y growing downwards in both.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event Key(SDL_Keycode key, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

class WindowEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gl::WindowOptions o;
        o.width = 720;
        o.height = 1280;
        o.offscreen = true;
        std::string error;
        window = GameWindow::Open(o, error);
        ASSERT_NE(window, nullptr) << error;
        engine = std::make_unique<Engine>();
        engine->CreateGameObject("App").AddComponent<Lifecycle>().log = &log;
        window->hooks.pointer = [this](PointerPhase phase, Vector2 at, int id) {
            // Indexed by the phase's numeric value, so the names must stay in the order of the
            // PointerPhase enumerators. Positions are cut to whole pixels, which gives entries
            // like "press 100,1080 #0".
            const char* names[] = {"press", "drag", "release"};
            pointers.push_back(std::string(names[int(phase)]) + " " + std::to_string(int(at.x)) +
                               "," + std::to_string(int(at.y)) + " #" + std::to_string(id));
        };
    }
    void TearDown() override {
        // The engine goes before the window, the reverse of SetUp. Resetting it here also matters
        // because log is declared after engine and would otherwise be destroyed first, while the
        // Lifecycle component still points to it.
        engine.reset();
        window.reset();
    }
    void Feed(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& e : events) window->HandleEvent(e, *engine);
    }

    std::unique_ptr<GameWindow> window;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> log, pointers;
};

TEST_F(WindowEventsTest, FocusAndMinimisePauseOncePerChange) {
    struct Case {
        const char* name;
        std::vector<SDL_WindowEventID> events;
        std::vector<std::string> heard;
    };
    // In the second case the focus loss pauses, minimising changes nothing more, restoring is not
    // enough while focus is still missing, and only the focus gain resumes: one pause and one
    // resume from four events.
    const std::vector<Case> cases = {
        {"focus lost and back",
         {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED},
         {"pause", "resume"}},
        {"minimised after losing focus pauses once",
         {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
          SDL_WINDOWEVENT_FOCUS_GAINED},
         {"pause", "resume"}},
        {"restored without focus stays paused",
         {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_RESTORED},
         {"pause"}},
        {"a second focus gain says nothing",
         {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_GAINED},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus and minimised state carry over between events, so each case needs a new window and
        // engine. The log is cleared after the old engine is gone and before the new one starts.
        TearDown();
        log.clear();
        SetUp();
        for (SDL_WindowEventID id : c.events) Feed({WindowEvent(id)});
        EXPECT_EQ(log, c.heard);
    }
}

TEST_F(WindowEventsTest, ClosingSendsQuitOnceThroughTheEventQueue) {
    SDL_Event close = WindowEvent(SDL_WINDOWEVENT_CLOSE);
    // SDL itself posts SDL_QUIT after the last window is closed, so both events are queued here as
    // they would arrive on a desktop, and together they may produce only one quit.
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(window->PumpEvents(*engine));
    EXPECT_TRUE(window->closeRequested());
    window->Quit(*engine);  // the loop's own end does not repeat it
    EXPECT_EQ(log, std::vector<std::string>{"quit"});
}

TEST_F(WindowEventsTest, MouseAndTouchBecomePointerEventsInPixelsFromTheBottomLeft) {
    Feed({Mouse(SDL_MOUSEMOTION, 5, 5),  // no button held: not a drag
          Mouse(SDL_MOUSEBUTTONDOWN, 100, 200), Mouse(SDL_MOUSEMOTION, 110, 230),
          Mouse(SDL_MOUSEBUTTONUP, 120, 240), Mouse(SDL_MOUSEBUTTONDOWN, 1, 1, SDL_BUTTON_RIGHT),
          Finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f), Finger(SDL_FINGERDOWN, 78, 0.f, 1.f),
          Finger(SDL_FINGERMOTION, 77, 0.5f, 0.5f), Finger(SDL_FINGERUP, 77, 0.5f, 0.5f),
          Finger(SDL_FINGERMOTION, 77, 0.1f, 0.1f)});  // after its release: ignored
    // Mouse y is flipped against the height of 1280: 200 becomes 1080. The finger at (0.5, 0.25)
    // lands at 0.5 * 720 = 360 and 0.75 * 1280 = 960. The mouse has id 0, and the SDL finger ids
    // 77 and 78 become 1 and 2 in order of touch. The right button gives no entry.
    const std::vector<std::string> expected = {
        "press 100,1080 #0", "drag 110,1050 #0", "release 120,1040 #0", "press 360,960 #1",
        "press 0,0 #2",      "drag 360,640 #1",  "release 360,640 #1",
    };
    EXPECT_EQ(pointers, expected);
}

TEST_F(WindowEventsTest, AResizedWindowReportsItsNewPixelSizeAndMapsPointersWithIt) {
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 360, 640);
    // The pump lets the window take in its new size before a pointer is mapped: 640 - 40 = 600,
    // where the old height would give 1240.
    window->PumpEvents(*engine);
    EXPECT_EQ(window->pixelWidth(), 360);
    EXPECT_EQ(window->pixelHeight(), 640);
    Feed({Mouse(SDL_MOUSEBUTTONDOWN, 10, 40)});
    EXPECT_EQ(pointers, std::vector<std::string>{"press 10,600 #0"});
}

TEST_F(WindowEventsTest, EscapeAndF12ReachTheirHooksOncePerPress) {
    int pauses = 0, shots = 0;
    window->hooks.pauseKey = [&] { ++pauses; };
    window->hooks.screenshotKey = [&] { ++shots; };
    // The second Escape is marked as a key repeat, as SDL does while a key is held, so it must not
    // count. The letter key must reach neither hook.
    Feed({Key(SDLK_ESCAPE), Key(SDLK_ESCAPE, true), Key(SDLK_F12), Key(SDLK_a)});
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(shots, 1);
}

}  // namespace
