// A scripted pointer: presses, drags and releases at canvas positions on given frames, fed to
// the pointer input as a finger would. End-to-end tests replay games with it, and a player's bug
// report can be replayed with `twinblade --script FILE`.
//
// Script file, one step per line ('#' starts a comment):
//   FRAME press X Y [POINTER]       FRAME release X Y [POINTER]
//   FRAME drag X Y [POINTER]        FRAME swipe X0 Y0 X1 Y1 FRAMES [POINTER]
// FRAME is the frame count (the first frame is 1); X, Y are canvas units of the first canvas
// (1080 wide on the reference, from the bottom-left corner). A swipe presses at frame F, drags in
// FRAMES even steps and releases at the end. POINTER is the finger, 0 to 9 as on a touch screen.
// A script is read whole and held in memory, so its values are bounded: frames up to
// kMaxFrame, swipes of at most kMaxSwipeFrames, kMaxSteps steps in all, files of kMaxFileBytes.
#pragma once

#include <cstdint>
#include <optional>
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

    static constexpr int64_t kMaxFrame = 1'000'000'000;  // over 190 days at 60 frames a second
    static constexpr int kMaxSwipeFrames = 100'000;
    static constexpr int kMaxPointer = 9;
    static constexpr size_t kMaxSteps = 1'000'000;
    static constexpr uint64_t kMaxFileBytes = 16u << 20;

    void Press(int64_t frame, Vector2 canvas, int pointer = 0);
    void Drag(int64_t frame, Vector2 canvas, int pointer = 0);
    void Release(int64_t frame, Vector2 canvas, int pointer = 0);
    // Press at `frame`, `frames` drags evenly to `to`, release on the frame after the last drag.
    void Swipe(int64_t frame, Vector2 from, Vector2 to, int frames, int pointer = 0);

    // Reads a script's text; a bad line is a ContentError naming the file, "line N" and the
    // field, and then none of the text's steps are added.
    void Parse(const std::string& text, const std::string& file);
    // The text of a script file; nothing, with the reason in `why`, when it is no regular file
    // (a folder, a pipe, a device), cannot be read or is over kMaxFileBytes. Never blocks.
    static std::optional<std::string> ReadFile(const std::string& path, std::string& why);
    // Adds the steps of a script file to the engine's script; a file that cannot be read is a
    // ContentError too.
    static InputScript& Load(Engine& engine, const std::string& path);

    // The pixel position of a canvas point on the current screen (first canvas's scale).
    static Vector2 CanvasToScreen(Engine& engine, Vector2 canvas);

    const std::vector<Step>& steps() const { return _steps; }
    size_t pending() const { return _steps.size() - _next; }
    void OnFrameBegin() override;

  private:
    void Add(Step s);
    void Merge(std::vector<Step> steps);  // adds steps in any order to the pending ones
    std::vector<Step> _steps;  // in frame order
    size_t _next = 0;
};

}  // namespace platform
