// A scripted pointer: presses, drags and releases at canvas positions on given frames, fed to
// the pointer input as a finger would. End-to-end tests replay games with it, and a player's bug
// report can be replayed with `twinblade --script FILE`.
//
// Script file, one step per line ('#' starts a comment):
//   FRAME press X Y [POINTER]       FRAME release X Y [POINTER]
//   FRAME drag X Y [POINTER]        FRAME swipe X0 Y0 X1 Y1 FRAMES [POINTER]
// FRAME is the frame count (the first frame is 1); X, Y are canvas units of the first canvas
// (1080 wide on the reference, from the bottom-left corner). A swipe presses at frame F, drags in
// FRAMES even steps and releases at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/loop.h"
#include "platform/math.h"

namespace platform {

class InputScript : public EngineService {
  public:
    enum class Action { Press, Drag, Release };
    struct Step {
        int64_t frame = 0;
        Action action = Action::Press;
        Vector2 canvas{0.f};
        int pointer = 0;
    };

    void Press(int64_t frame, Vector2 canvas, int pointer = 0);
    void Drag(int64_t frame, Vector2 canvas, int pointer = 0);
    void Release(int64_t frame, Vector2 canvas, int pointer = 0);
    // Press at `frame`, `frames` drags evenly to `to`, release on the frame after the last drag.
    void Swipe(int64_t frame, Vector2 from, Vector2 to, int frames, int pointer = 0);

    // Reads a script's text; a bad line is a ContentError naming the file and "line N".
    void Parse(const std::string& text, const std::string& file);
    // Adds the steps of a script file to the engine's script.
    static InputScript& Load(Engine& engine, const std::string& path);

    // The pixel position of a canvas point on the current screen (first canvas's scale).
    static Vector2 CanvasToScreen(Engine& engine, Vector2 canvas);

    const std::vector<Step>& steps() const { return _steps; }
    size_t pending() const { return _steps.size() - _next; }
    void OnFrameBegin() override;

  private:
    void Add(Step s);
    std::vector<Step> _steps;  // in frame order
    size_t _next = 0;
};

}  // namespace platform
