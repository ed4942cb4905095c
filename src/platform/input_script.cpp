// Scripted pointer steps: parsing, ordering and feeding them to the pointer input.
#include "platform/input_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/canvas.h"
#include "platform/content.h"

namespace platform {

// Searches only the steps from _next on, so a new step never lands among those already played,
// where the cursor would miss it. With 5, 5 and 8 pending, another step for frame 5 goes just
// before the 8. A step for a frame already past goes to the front of the pending ones, and
// OnFrameBegin then drops it.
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

namespace {

// Press at `frame`, `frames` drags evenly to `to`, release on the frame after the last drag.
void AppendSwipe(std::vector<InputScript::Step>& out, int64_t frame, Vector2 from, Vector2 to,
                 int frames, int pointer) {
    using Action = InputScript::Action;
    // At least one drag, which also keeps the division below away from zero. From x 0 to 100 at
    // frame 10 with 4 frames: press on 10, drags on 11 to 14 at 25, 50, 75 and 100, release on 15.
    frames = std::max(1, frames);
    out.push_back({frame, Action::Press, from, pointer});
    for (int i = 1; i <= frames; ++i)
        out.push_back({frame + i, Action::Drag,
                       from + (to - from) * (static_cast<float>(i) / frames), pointer});
    out.push_back({frame + frames + 1, Action::Release, to, pointer});
}

// A whole word as a finite number.
bool ParseNumber(const std::string& word, float& out) {
    const char* end = word.data() + word.size();
    auto [p, ec] = std::from_chars(word.data(), end, out);
    // Requiring p == end refuses trailing characters such as "12px"; isfinite refuses "inf" and
    // "nan", which from_chars accepts.
    return ec == std::errc() && p == end && std::isfinite(out);
}

// A whole word as an integer; digits too many for one read as the largest (or smallest) one,
// so that they fail the range checks rather than read as no number.
bool ParseInteger(const std::string& word, long long& out) {
    // from_chars takes a minus sign but no plus, so a leading '+' is stepped over; a lone "+" is
    // left in place and fails.
    const char* begin = word.data() + (word.size() > 1 && word[0] == '+' ? 1 : 0);
    const char* end = word.data() + word.size();
    auto [p, ec] = std::from_chars(begin, end, out);
    // Also holds for a number out of range: from_chars still moves p past all its digits but
    // leaves `out` unset, hence the limits filled in below. An empty word passes this test, since
    // p equals end, and is refused by the last branch.
    if (p != end) return false;
    if (ec == std::errc::result_out_of_range)
        out = *begin == '-' ? std::numeric_limits<long long>::min()
                            : std::numeric_limits<long long>::max();
    else if (ec != std::errc())
        return false;
    return true;
}

}  // namespace

void InputScript::Merge(std::vector<Step> steps) {
    // Stable on both sides: steps of one frame keep the order they were given in, and the ones
    // given earlier come first.
    const auto byFrame = [](const Step& a, const Step& b) { return a.frame < b.frame; };
    // The steps can come in any order, as the lines of a script need not be sorted by frame and
    // swipes of two fingers may overlap.
    std::stable_sort(steps.begin(), steps.end(), byFrame);
    std::vector<Step> merged;
    merged.reserve(_steps.size() + steps.size());
    const auto pendingBegin = _steps.begin() + static_cast<std::ptrdiff_t>(_next);
    // Played steps are copied first and unchanged, so _next still marks the same place in the new
    // list.
    merged.insert(merged.end(), _steps.begin(), pendingBegin);
    // On equal frames std::merge takes from its first range, here the steps already pending. One
    // pass serves the whole batch, where inserting step by step would shift the tail each time.
    std::merge(pendingBegin, _steps.end(), steps.begin(), steps.end(), std::back_inserter(merged),
               byFrame);
    _steps = std::move(merged);
}

void InputScript::Swipe(int64_t frame, Vector2 from, Vector2 to, int frames, int pointer) {
    std::vector<Step> steps;
    AppendSwipe(steps, frame, from, to, frames, pointer);
    Merge(std::move(steps));
}

void InputScript::Parse(const std::string& text, const std::string& file) {
    // Steps gather here and reach _steps only through the Merge at the end, so a throw on any line
    // leaves the script as it was.
    std::vector<Step> parsed;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> words;
    for (int n = 1; std::getline(lines, line); ++n) {
        // A comment may follow a step on its line. A line left blank is skipped below but still
        // counted, so error messages give the line number of the file.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        words.clear();
        std::istringstream in(line);
        // The longest step has eight words: one more is an error, whatever follows it.
        for (std::string w; words.size() < 9 && in >> w;) words.push_back(std::move(w));
        if (words.empty()) continue;
        // Always throws; the code after each call relies on the condition having been ruled out.
        auto fail = [&](const std::string& why) {
            throw ContentError(file, "line " + std::to_string(n), why);
        };
        long long frame = 0;
        if (!ParseInteger(words[0], frame))
            fail("expected a frame number, got '" + words[0] + "'");
        if (frame < 1 || frame > kMaxFrame)
            fail("FRAME: frames count from 1 to " + std::to_string(kMaxFrame) + ", got " +
                 words[0]);
        if (words.size() < 2) fail("expected press, drag, release or swipe");
        const std::string& action = words[1];
        const bool swipe = action == "swipe";
        if (!swipe && action != "press" && action != "drag" && action != "release")
            fail("unknown action '" + action + "' (press, drag, release or swipe)");
        Vector2 a, b;
        if (words.size() < 4 || !ParseNumber(words[2], a.x) || !ParseNumber(words[3], a.y))
            fail("expected the canvas position X Y");
        // Index of the first word after the required ones: 4 for a single step, 7 for a swipe.
        // Only an optional POINTER may stand there.
        size_t next = 4;
        long long frames = 0;
        if (swipe) {
            if (words.size() < 7 || !ParseNumber(words[4], b.x) || !ParseNumber(words[5], b.y) ||
                !ParseInteger(words[6], frames))
                fail("a swipe needs X1 Y1 and a number of frames of at least 1");
            if (frames < 1 || frames > kMaxSwipeFrames)
                fail("FRAMES: a swipe needs a number of frames of at least 1 and at most " +
                     std::to_string(kMaxSwipeFrames) + ", got " + words[6]);
            next = 7;
        }
        long long pointer = 0;
        // A word that is no integer is not consumed here, so the check for leftover words reports
        // it. Without a POINTER the finger is 0.
        if (next < words.size() && ParseInteger(words[next], pointer)) {
            if (pointer < 0 || pointer > kMaxPointer)
                fail("POINTER: fingers are numbered 0 to " + std::to_string(kMaxPointer) +
                     ", got " + words[next]);
            ++next;
        }
        if (next < words.size()) fail("unexpected '" + words[next] + "'");
        // A swipe adds a press and a release around its drags: 10 frames make 12 steps. The limit
        // is checked before they are built, and counts pending and newly parsed steps but not
        // those already played.
        const size_t adds = swipe ? static_cast<size_t>(frames) + 2 : 1;
        if (pending() + parsed.size() + adds > kMaxSteps)
            fail("the script holds more than " + std::to_string(kMaxSteps) + " steps");
        if (swipe)
            AppendSwipe(parsed, frame, a, b, static_cast<int>(frames), static_cast<int>(pointer));
        else
            parsed.push_back({frame,
                              action == "press"  ? Action::Press
                              : action == "drag" ? Action::Drag
                                                 : Action::Release,
                              a, static_cast<int>(pointer)});
    }
    Merge(std::move(parsed));
}

std::optional<std::string> InputScript::ReadFile(const std::string& path, std::string& why) {
    // Non-blocking, so that opening a pipe with no writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    // Closes the descriptor on every way out, including an exception while the text grows.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks below describe the very file
    // that is read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a folder";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        why = "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    // Reads until end of file instead of trusting st_size, as the file may change size after the
    // check.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is simply repeated; this must come before the general
        // error test.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes) {  // grew while being read
            why = "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
            return std::nullopt;
        }
    }
    return text;
}

InputScript& InputScript::Load(Engine& engine, const std::string& path) {
    std::string why;
    auto text = ReadFile(path, why);
    if (!text) throw ContentError(path, "", "cannot read the script: " + why);
    // Fetched only after the file was read, so an unreadable file does not create the service.
    // Loading a second file adds to the same script.
    InputScript& script = engine.Service<InputScript>();
    script.Parse(*text, path);
    return script;
}

Vector2 InputScript::CanvasToScreen(Engine& engine, Vector2 canvas) {
    Canvas* first = engine.FindObjectOfType<Canvas>();
    // Without an active canvas, canvas units count as pixels. At a scale of 0.5, (540, 900)
    // becomes (270, 450).
    const float scale = first ? first->scaleFactor() : 1.f;
    return canvas * scale;
}

void InputScript::OnFrameBegin() {
    Engine* engine = Engine::Current();
    if (!engine) return;
    const int64_t frame = Time::frameCount();
    PointerInput* input = nullptr;
    // Also walks over steps of earlier frames, so that they cannot hold up the ones behind them.
    // Steps of one frame are all fed in the same call, in list order.
    while (_next < _steps.size() && _steps[_next].frame <= frame) {
        const Step& s = _steps[_next++];
        if (s.frame < frame) continue;  // added too late for its frame
        if (!input) input = &engine->Service<PointerInput>();
        // Converted when the step is played, not when it was added, so it follows the canvas scale
        // of that moment.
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
