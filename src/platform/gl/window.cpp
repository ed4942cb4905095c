// SDL2 window, GL ES 3 context and event translation.
#include "platform/gl/window.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

// Leak checks (sanitizer builds) skip the D-Bus connection SDL keeps open for the desktop
// session until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace platform::gl {
namespace {

// Fingers keep a small id for as long as they touch; the mouse is pointer 0.
std::array<SDL_FingerID, 10> g_fingers{};
std::array<bool, 10> g_fingerUsed{};

// Finds the slot of a finger that is already down or, with `create`, claims the lowest free one.
// Returns -1 for an unknown finger or when all ten slots are taken, so an eleventh finger gets no
// slot and its later motion and lift are ignored as well.
int FingerSlot(SDL_FingerID id, bool create) {
    for (size_t i = 0; i < g_fingers.size(); ++i)
        if (g_fingerUsed[i] && g_fingers[i] == id) return static_cast<int>(i);
    if (!create) return -1;
    for (size_t i = 0; i < g_fingers.size(); ++i)
        if (!g_fingerUsed[i]) {
            // The used flag decides whether a slot counts, because a stale or zero id left in
            // g_fingers could equal a real finger id.
            g_fingerUsed[i] = true;
            g_fingers[i] = id;
            return static_cast<int>(i);
        }
    return -1;
}

// The GL driver (Mesa's EGL vendor library and its DRI module) stays loaded until the process
// ends. Unloaded at context teardown, its allocations would show up in leak checks as ours from
// an unknown module.
void PinGlDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The name can be empty, as it commonly is for the main program; an empty one matches
            // none of the patterns below.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string::npos ||
                name.find("libEGL_mesa") != std::string::npos ||
                name.find("libGLX_mesa") != std::string::npos)
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero keeps the walk going, since several driver libraries may need pinning.
            return 0;
        },
        nullptr);
}

}  // namespace

// Checks for a display, starts SDL, then makes the window and its context in that order. On
// failure it fills `error` and returns null; once the GameWindow object exists, its destructor
// undoes whatever was set up so far.
std::unique_ptr<GameWindow> GameWindow::Open(const WindowOptions& options, std::string& error) {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as no choice, here and in `set` below.
    const bool driverChosen = requested && *requested;
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const char* kNoDisplay =
        "no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?); run with "
        "--headless, or --screenshot for a picture without a display";
    if (!options.offscreen && !driverChosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        error = kNoDisplay;
        return nullptr;
    }
    // Must come before SDL_Init, which reads the variable; the final 1 replaces a value that is
    // already there.
    if (options.offscreen) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Touch and mouse each report once: no mouse events made up from touches, nor the reverse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no display to open a window on (") + SDL_GetError() +
                "); run with --headless, or --screenshot for a picture without a display";
        return nullptr;
    }
    // From here on an early return runs the destructor and so SDL_Quit; its null checks cover a
    // window or context not made yet.
    auto window = std::unique_ptr<GameWindow>(new GameWindow());
    window->_driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // Without a display SDL falls back to drivers that show nothing; a player asking for a window
    // must hear that instead of a game running unseen.
    if (!options.offscreen && !driverChosen &&
        (window->_driver == "offscreen" || window->_driver == "dummy")) {
        error = kNoDisplay;
        return nullptr;
    }

    // SDL applies these attributes when the window and context are created, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    int w = std::max(options.width, 1), h = std::max(options.height, 1);
    // With high DPI allowed, the drawable can have more pixels than the window has points, which
    // is why RefreshSize keeps both sizes.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!options.offscreen) {
        flags |= SDL_WINDOW_RESIZABLE;
        // A portrait window taller than the screen is scaled down to fit, keeping its shape.
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.w > 0) {
            // The 1 keeps a window that fits from growing. A 1080x1920 request on a usable area of
            // 1920x1040 gives 0.92 * 1040 / 1920, about 0.498, and so a window of 538x956.
            const float fit =
                std::min({1.f, 0.92f * usable.h / float(h), 0.92f * usable.w / float(w)});
            w = std::max(1, int(w * fit));
            h = std::max(1, int(h * fit));
        }
    }
    SDL_Window* sdlWindow = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                             SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!sdlWindow) {
        error = std::string("cannot open a window: ") + SDL_GetError() + "; run with --headless";
        return nullptr;
    }
    // Stored at once, so that a failed context creation below still destroys the window.
    window->_window = sdlWindow;
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    if (!context) {
        error = std::string("cannot create an OpenGL ES 3.0 context: ") + SDL_GetError() +
                "; run with --headless";
        return nullptr;
    }
    window->_context = context;
    // Runs after context creation because the walk only finds libraries that are already loaded.
    PinGlDriver();
    SDL_GL_MakeCurrent(sdlWindow, context);
    // The swap interval belongs to the current context, so this follows SDL_GL_MakeCurrent.
    // Offscreen rendering never waits for a display refresh.
    if (options.vsync && !options.offscreen) {
        // Adaptive vsync where the driver has it, plain vsync otherwise.
        window->_vsync = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    } else {
        SDL_GL_SetSwapInterval(0);
    }
    window->RefreshSize();
    return window;
}

// The context goes before its window, and SDL shuts down last. The finger table is shared by the
// whole file, so it is cleared to keep held fingers from taking up slots in a later window.
GameWindow::~GameWindow() {
    if (_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
    if (_window) SDL_DestroyWindow(static_cast<SDL_Window*>(_window));
    g_fingerUsed.fill(false);
    SDL_Quit();
}

// Reads the size in points, the unit of mouse events, and in pixels, the unit of drawing. If SDL
// reports no drawable size, the two are taken as equal, a scale of 1.
void GameWindow::RefreshSize() {
    auto* w = static_cast<SDL_Window*>(_window);
    SDL_GetWindowSize(w, &_pointWidth, &_pointHeight);
    SDL_GL_GetDrawableSize(w, &_pixelWidth, &_pixelHeight);
    if (_pixelWidth <= 0 || _pixelHeight <= 0) {
        _pixelWidth = _pointWidth;
        _pixelHeight = _pointHeight;
    }
}

// Scales window points to framebuffer pixels and flips y, since SDL counts down from the top and
// the result counts up from the bottom. With 400x800 points and 800x1600 pixels, (100, 200)
// becomes (200, 1200).
Vector2 GameWindow::ToPixels(float x, float y) const {
    const float sx = _pointWidth > 0 ? float(_pixelWidth) / float(_pointWidth) : 1.f;
    const float sy = _pointHeight > 0 ? float(_pixelHeight) / float(_pointHeight) : 1.f;
    return {x * sx, float(_pixelHeight) - y * sy};
}

void GameWindow::SetPaused(Engine& engine, bool paused) {
    // Several events can report the same state, so the engine hears only of changes: losing focus
    // and then being minimised sends a single pause.
    if (paused == _paused) return;
    _paused = paused;
    engine.SendApplicationPause(paused);
}

bool GameWindow::PumpEvents(Engine& engine) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e, engine);
    return !_closeRequested;
}

void GameWindow::WaitEvent(int timeoutMs) {
    // The null event leaves whatever arrives in the queue, so the next PumpEvents still handles
    // it.
    SDL_WaitEventTimeout(nullptr, timeoutMs);
}

// Translates one SDL event into window state, engine calls or hook calls. Hooks that are not set
// are skipped.
void GameWindow::HandleEvent(const SDL_Event& e, Engine& engine) {
    auto pointer = [&](PointerPhase phase, Vector2 at, int id) {
        if (hooks.pointer) hooks.pointer(phase, at, id);
    };
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            _closeRequested = true;
            Quit(engine);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            _minimised = true;
            SetPaused(engine, true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            _minimised = false;
            // Returning to the foreground does not resume a window that still lacks focus.
            SetPaused(engine, _focusLost);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    _closeRequested = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    _focusLost = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    _focusLost = false;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    _minimised = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    _minimised = false;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    RefreshSize();
                    break;
                default:
                    break;
            }
            // Recomputed after every window event from both flags, so a restored window stays
            // paused until it has focus again.
            SetPaused(engine, _focusLost || _minimised);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            _mouseDown = true;
            pointer(PointerPhase::Press, ToPixels(float(e.button.x), float(e.button.y)), 0);
            break;
        case SDL_MOUSEMOTION:
            // Motion counts only while a left press is held, so hovering sends nothing.
            if (e.motion.which == SDL_TOUCH_MOUSEID || !_mouseDown) break;
            pointer(PointerPhase::Drag, ToPixels(float(e.motion.x), float(e.motion.y)), 0);
            break;
        case SDL_MOUSEBUTTONUP:
            // A release without a recorded press is dropped, so each mouse Release follows a
            // Press.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                !_mouseDown)
                break;
            _mouseDown = false;
            pointer(PointerPhase::Release, ToPixels(float(e.button.x), float(e.button.y)), 0);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Only a touch-down may claim a slot; motion or lift of a finger without one ends at
            // the check below.
            const int slot = FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (slot < 0) break;
            // Finger positions are fractions of the window, so they scale straight to pixels
            // without ToPixels; y is flipped as it is there.
            const Vector2 at{e.tfinger.x * float(_pixelWidth),
                             (1.f - e.tfinger.y) * float(_pixelHeight)};
            const PointerPhase phase = e.type == SDL_FINGERDOWN ? PointerPhase::Press
                                       : e.type == SDL_FINGERUP ? PointerPhase::Release
                                                                : PointerPhase::Drag;
            // Slots 0 to 9 become pointers 1 to 10, leaving 0 to the mouse.
            pointer(phase, at, slot + 1);
            // Freed after the hook has run, so the Release still carries the finger's own id; the
            // next touch may then reuse it.
            if (e.type == SDL_FINGERUP) g_fingerUsed[size_t(slot)] = false;
            break;
        }
        case SDL_KEYDOWN:
            // Holding a key makes SDL repeat the event, which would otherwise fire the hook again
            // and again.
            if (e.key.repeat) break;
            if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_AC_BACK) {
                if (hooks.pauseKey) hooks.pauseKey();
            } else if (e.key.keysym.sym == SDLK_F12) {
                if (hooks.screenshotKey) hooks.screenshotKey();
            }
            break;
        default:
            break;
    }
}

void GameWindow::Quit(Engine& engine) {
    // The flag is set before the engine is called, so a repeated or nested quit sends nothing
    // more.
    if (_quitSent) return;
    _quitSent = true;
    engine.SendApplicationQuit();
}

void GameWindow::SwapBuffers() {
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(_window));
}

}  // namespace platform::gl
