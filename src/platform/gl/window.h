// The desktop window (SDL2) with its GL ES 3 context, and the translation of its events into
// what the engine hears: pointer press / drag / release in screen pixels (origin at the bottom
// left, like every screen position of the engine), focus and minimise as application pause,
// closing as quit, Esc and F12 as the pause and screenshot keys. Offscreen windows (SDL's
// offscreen driver over EGL, no display server) serve screenshots and tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/loop.h"
#include "platform/math.h"

union SDL_Event;

namespace platform::gl {

struct WindowOptions {
    std::string title = "Twinblade";
    int width = 720;  // in window points; high-DPI screens get more pixels
    int height = 1280;
    bool offscreen = false;  // no display needed (screenshots)
    bool vsync = true;
};

enum class PointerPhase { Press, Drag, Release };

// Where the window's events go; unset hooks drop theirs.
struct WindowHooks {
    std::function<void(PointerPhase, Vector2 pixels, int pointerId)> pointer;
    std::function<void()> pauseKey;       // Esc
    std::function<void()> screenshotKey;  // F12
};

class GameWindow {
  public:
    // Opens the window and makes its context current. Returns null and sets `error` (one line)
    // when there is no display to open a window on, or no GL ES 3 context.
    static std::unique_ptr<GameWindow> Open(const WindowOptions& options, std::string& error);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    WindowHooks hooks;

    // Handles every waiting event: pause and quit notifications go to `engine` at once (pause
    // once per change: focus loss and minimising together pause once; quit once, when the window
    // is asked to close). Returns false once it was.
    bool PumpEvents(Engine& engine);
    // One event (PumpEvents' body; tests feed events through it).
    void HandleEvent(const SDL_Event& event, Engine& engine);

    bool closeRequested() const { return _closeRequested; }
    // Sends the quit notification unless closing the window already did.
    void Quit(Engine& engine);
    bool paused() const { return _paused; }
    bool minimised() const { return _minimised; }
    // Framebuffer size in pixels (larger than the window's points on high-DPI screens).
    int pixelWidth() const { return _pixelWidth; }
    int pixelHeight() const { return _pixelHeight; }
    bool vsync() const { return _vsync; }
    const std::string& videoDriver() const { return _driver; }

    void SwapBuffers();
    // Blocks until an event arrives (while minimised nothing is drawn).
    void WaitEvent(int timeoutMs);

  private:
    GameWindow() = default;
    void RefreshSize();
    void SetPaused(Engine& engine, bool paused);
    Vector2 ToPixels(float windowX, float windowY) const;

    void* _window = nullptr;   // SDL_Window
    void* _context = nullptr;  // SDL_GLContext
    std::string _driver;
    int _pixelWidth = 0, _pixelHeight = 0;
    int _pointWidth = 0, _pointHeight = 0;
    bool _vsync = false;
    bool _closeRequested = false;
    bool _quitSent = false;
    bool _paused = false;
    bool _focusLost = false;
    bool _minimised = false;
    bool _mouseDown = false;
};

}  // namespace platform::gl
