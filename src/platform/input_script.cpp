// Scripted pointer steps: parsing, ordering and feeding them to the pointer input.
#include "platform/input_script.h"

#include <algorithm>
#include <sstream>

#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/files.h"

namespace platform {

// Turns press, drag, release and swipe calls, or the lines of a script file, into steps in one
// list sorted by frame, which OnFrameBegin plays forward from _next, scaling canvas units to
// pixels as it goes. New steps are placed here among those still waiting: the search starts at
// _next, so played steps keep their places and the index stays valid.
void InputScript::Add(Step s) {
    // Stable: steps of one frame keep the order they were given in.
    auto at = std::upper_bound(_steps.begin() + static_cast<std::ptrdiff_t>(_next), _steps.end(), s,
                               [](const Step& a, const Step& b) { return a.frame < b.frame; });
    _steps.insert(at, s);
}

void InputScript::Press(int64_t frame, Vector2 canvas, int pointer) {
    Add({frame, Action::Press, canvas, pointer});
}
void InputScript::Drag(int64_t frame, Vector2 canvas, int pointer) {
    Add({frame, Action::Drag, canvas, pointer});
}
void InputScript::Release(int64_t frame, Vector2 canvas, int pointer) {
    Add({frame, Action::Release, canvas, pointer});
}

// For frame 10 and frames 4 this adds a press at 10, drags at 11 to 14 covering 1/4, 2/4, 3/4 and
// all of the way, and a release at 15. A count below 1 becomes one drag, which also keeps the
// division defined.
void InputScript::Swipe(int64_t frame, Vector2 from, Vector2 to, int frames, int pointer) {
    frames = std::max(1, frames);
    Press(frame, from, pointer);
    for (int i = 1; i <= frames; ++i)
        Drag(frame + i, from + (to - from) * (static_cast<float>(i) / frames), pointer);
    Release(frame + frames + 1, to, pointer);
}

// Steps are added as lines are read, so when a bad line throws, those of the lines before it stay
// in the script.
void InputScript::Parse(const std::string& text, const std::string& file) {
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        long long frame = 0;
        std::string action;
        if (!(in >> frame)) {
            // The number read fails on a blank line too, so blank or comment-only lines are
            // skipped here; \r covers files with CRLF endings.
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            throw ContentError(file, "line " + std::to_string(n), "expected a frame number");
        }
        auto fail = [&](const std::string& why) {
            throw ContentError(file, "line " + std::to_string(n), why);
        };
        if (frame < 1) fail("frames count from 1");
        if (!(in >> action)) fail("expected press, drag, release or swipe");
        Vector2 a;
        if (!(in >> a.x >> a.y)) fail("expected the canvas position X Y");
        int pointer = 0;
        if (action == "swipe") {
            Vector2 b;
            int frames = 0;
            if (!(in >> b.x >> b.y >> frames) || frames < 1)
                fail("a swipe needs X1 Y1 and a number of frames of at least 1");
            in >> pointer;
            // The pointer is optional: with nothing left on the line, the failed read leaves it at
            // 0.
            Swipe(frame, a, b, frames, pointer);
        } else {
            in >> pointer;
            if (action == "press")
                Press(frame, a, pointer);
            else if (action == "drag")
                Drag(frame, a, pointer);
            else if (action == "release")
                Release(frame, a, pointer);
            else
                fail("unknown action '" + action + "' (press, drag, release or swipe)");
        }
        std::string extra;
        // A missing pointer leaves the stream failed, and clear() lets this read look for leftover
        // words. In "5 press 10 20 x" the x is not a number, so it is reported here.
        if (in.clear(), in >> extra) fail("unexpected '" + extra + "'");
    }
}

InputScript& InputScript::Load(Engine& engine, const std::string& path) {
    auto text = Files::ReadText(path);
    if (!text) throw ContentError(path, "", "cannot read the script");
    // Service creates the script on first use and returns the same one later, so loading several
    // files merges their steps.
    InputScript& script = engine.Service<InputScript>();
    script.Parse(*text, path);
    return script;
}

Vector2 InputScript::CanvasToScreen(Engine& engine, Vector2 canvas) {
    Canvas* first = engine.FindObjectOfType<Canvas>();
    // Without an active canvas, units count as pixels. With a scale of 0.5, canvas point (100,
    // 200) becomes pixel (50, 100).
    const float scale = first ? first->scaleFactor() : 1.f;
    return canvas * scale;
}

void InputScript::OnFrameBegin() {
    Engine* engine = Engine::Current();
    if (!engine) return;
    const int64_t frame = Time::frameCount();
    PointerInput* input = nullptr;
    // At frame 10 with steps waiting for 8, 10 and 12, the first is dropped, the second is played
    // and the third stays.
    while (_next < _steps.size() && _steps[_next].frame <= frame) {
        const Step& s = _steps[_next++];
        if (s.frame < frame) continue;  // added too late for its frame
        // Fetched once per call, and only when a step is due, so an idle script does not create
        // the pointer input.
        if (!input) input = &engine->Service<PointerInput>();
        const Vector2 px = CanvasToScreen(*engine, s.canvas);
        switch (s.action) {
            case Action::Press:
                input->Press(px, s.pointer);
                break;
            case Action::Drag:
                input->Drag(px, s.pointer);
                break;
            case Action::Release:
                input->Release(px, s.pointer);
                break;
        }
    }
}

}  // namespace platform
