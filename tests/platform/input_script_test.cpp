// Scripted pointer steps: the script format with its errors, swipes, and events reaching the
// element under a canvas position on their frames whatever the screen size.
#include "platform/input_script.h"

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/content.h"

namespace platform {
namespace {

TEST(InputScriptFormat, StepsInFrameOrderAndSwipesSpreadOverTheirFrames) {
    InputScript s;
    // The lines stand in frame order 12, 10, 11, so the expected list comes out only if the parser
    // sorts. The blank line and both comments, one after a step, must add nothing.
    s.Parse(
        "# a comment\n\n12 release 100 200\n10 press 100 200 1   # finger 1\n"
        "11 swipe 0 0 30 60 3\n",
        "taps.txt");
    std::vector<std::string> got;
    // Each step becomes frame:action@x,y#pointer, with the action as its enum number: 0 press, 1
    // drag, 2 release. Renumbering the enum changes the expected strings below.
    for (const auto& step : s.steps())
        got.push_back(std::to_string(step.frame) + ":" + std::to_string(int(step.action)) + "@" +
                      std::to_string(int(step.canvas.x)) + "," +
                      std::to_string(int(step.canvas.y)) + "#" + std::to_string(step.pointer));
    // A swipe over N frames makes N + 2 steps: a press on its first frame, N evenly spaced drags
    // on the frames after it, and a release one frame later at the end point. Here frame 11
    // presses at 0,0, frames 12 to 14 drag by 10,20 each, and frame 15 releases at 30,60. On frame
    // 12 the release comes before the drag because its line stands earlier in the script. A line
    // without a pointer uses pointer 0.
    EXPECT_EQ(got, (std::vector<std::string>{"10:0@100,200#1", "11:0@0,0#0", "12:2@100,200#0",
                                             "12:1@10,20#0", "13:1@20,40#0", "14:1@30,60#0",
                                             "15:2@30,60#0"}));
}

TEST(InputScriptFormat, ABadLineNamesTheFileAndTheLine) {
    struct Case {
        const char* text;
        const char* says;
    };
    for (const Case& c :
         {Case{"5 press 1\n", "canvas position"}, Case{"x press 1 2\n", "frame"},
          Case{"0 press 1 2\n", "from 1"}, Case{"3 tap 1 2\n", "unknown action 'tap'"},
          Case{"3 swipe 1 2 3 4 0\n", "at least 1"}, Case{"3 press 1 2 0 9\n", "'9'"}}) {
        InputScript s;
        try {
            s.Parse(std::string("1 press 0 0\n") + c.text, "bug.txt");
            ADD_FAILURE() << c.text;
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "bug.txt");
            // For a script, the path field of the error carries the line number.
            EXPECT_EQ(e.jsonPath(), "line 2") << c.text;
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Values a script could use to take gigabytes or hours (a swipe over two billion frames, a
// frame or a finger past any counter): a bad line naming the field, and nothing is added.
TEST(InputScriptFormat, ValuesPastTheirBoundsAreBadLines) {
    struct Case {
        std::string text;
        const char* says;
    };
    // The swipe from frame 999999999 has a start and a length within their bounds, so the error
    // must name finger 10, although the swipe would run past frame 1000000000. In the last case
    // only the first surplus word, 7, has to be named, however much space precedes it.
    for (const Case& c : {
             Case{"60 swipe 540 600 700 600 2000000000\n", "FRAMES: a swipe needs a number of "
                                                          "frames of at least 1 and at most 100000"},
             Case{"60 swipe 540 600 700 600 100001\n", "FRAMES"},
             Case{"60 swipe 540 600 700 600 99999999999999999999999\n", "FRAMES"},
             Case{"60 swipe 540 600 700 600 -3\n", "FRAMES"},
             Case{"1000000001 press 1 2\n", "FRAME: frames count from 1 to 1000000000"},
             Case{"99999999999999999999999 press 1 2\n", "FRAME: frames count from 1"},
             Case{"-4 press 1 2\n", "FRAME: frames count from 1"},
             Case{"999999999 swipe 1 2 3 4 100000 10\n", "POINTER: fingers are numbered 0 to 9"},
             Case{"3 press 1 2 2147483648\n", "POINTER"},
             Case{"3 drag 1 2 -1\n", "POINTER"},
             Case{"3 press nan 2\n", "canvas position"},
             Case{"3 press 1 1e999\n", "canvas position"},
             Case{"3 release 1 2 0" + std::string(100000, ' ') + "7 8 9 10 11 12\n", "'7'"},
         }) {
        InputScript s;
        try {
            s.Parse(std::string("1 press 0 0\n") + c.text, "bug.txt");
            // Messages are cut to 60 characters because one case is over 100000 characters long.
            ADD_FAILURE() << c.text.substr(0, 60);
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "bug.txt");
            EXPECT_EQ(e.jsonPath(), "line 2") << c.text.substr(0, 60);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // The good first line is dropped too: a script that fails to parse adds none of its steps.
        EXPECT_TRUE(s.steps().empty()) << c.text.substr(0, 60);
    }
    // The longest swipes are fine alone, but a script holds a million steps at most.
    std::string many;
    for (int i = 0; i < 10; ++i) many += std::to_string(1 + i * 200000) + " swipe 0 0 9 9 100000\n";
    InputScript s;
    try {
        s.Parse(many, "long.txt");
        ADD_FAILURE() << "ten swipes of 100000 frames";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.jsonPath(), "line 10");
        EXPECT_NE(std::string(e.what()).find("more than 1000000 steps"), std::string::npos)
            << e.what();
    }
    // The search starts before the final newline and so finds the end of line nine, which leaves
    // the first nine swipes. The same object is parsed into again, so the exact count also shows
    // that the failed parse left nothing behind.
    s.Parse(many.substr(0, many.rfind("\n", many.size() - 2) + 1), "long.txt");
    EXPECT_EQ(s.steps().size(), 9u * 100002u);
}

// A script given in any order plays in frame order; steps already given come first on their
// frame, and the script's own steps of one frame keep their order.
TEST(InputScriptFormat, ScriptsMergeWithStepsAlreadyGiven) {
    InputScript s;
    s.Press(5, {1, 1}, 2);
    std::string text;
    for (int f = 400; f >= 1; --f) text += std::to_string(f) + " drag " + std::to_string(f) + " 0\n";
    text += "5 release 7 7 2\n";
    s.Parse(text, "backwards.txt");
    // One press given beforehand, 400 drags and one release. This must hold before the fixed
    // indices below are read.
    ASSERT_EQ(s.steps().size(), 402u);
    for (size_t i = 1; i < s.steps().size(); ++i)
        EXPECT_LE(s.steps()[i - 1].frame, s.steps()[i].frame) << i;
    // Frames 1 to 4 fill indices 0 to 3, so frame 5 starts at index 4: the press given beforehand,
    // then the script's drag, then its release, which was the last line of the text.
    EXPECT_EQ(s.steps()[4].action, InputScript::Action::Press);
    EXPECT_EQ(s.steps()[5].action, InputScript::Action::Drag);
    EXPECT_EQ(s.steps()[6].action, InputScript::Action::Release);
    EXPECT_EQ(s.steps()[6].pointer, 2);
}

// Notes each pointer event as frame, kind, x and x movement, cut to whole numbers. The y values
// are not recorded, so nothing here checks them.
struct PadRecorder : Component, IPointerDownHandler, IDragHandler, IPointerUpHandler {
    std::vector<std::string> seen;
    void OnPointerDown(const PointerEventData& e) override { Add("down", e); }
    void OnDrag(const PointerEventData& e) override { Add("drag", e); }
    void OnPointerUp(const PointerEventData& e) override { Add("up", e); }
    void Add(const char* what, const PointerEventData& e) {
        seen.push_back(std::to_string(Time::frameCount()) + " " + what + " " +
                       std::to_string(int(e.position.x)) + " " + std::to_string(int(e.delta.x)));
    }
};

TEST(InputScriptPlayback, EventsReachTheElementAtTheirCanvasPositionOnTheirFrames) {
    for (auto [w, h] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        Engine engine;
        Screen::SetSize(w, h);
        auto& canvas = engine.CreateGameObject("Canvas");
        canvas.AddComponent<Canvas>();
        canvas.AddComponent<RectTransform>();
        auto& pad = engine.CreateGameObject("Pad", &canvas.transform());
        auto& rt = pad.AddComponent<RectTransform>();
        // Anchors at opposite corners with no extra size stretch the pad over its whole parent, so
        // it lies under every scripted position at both screen sizes.
        rt.anchorMin = {0, 0};
        rt.anchorMax = {1, 1};
        rt.sizeDelta = {0, 0};
        pad.AddComponent<Image>();
        auto& rec = pad.AddComponent<PadRecorder>();
        auto& script = engine.Service<InputScript>();
        script.Press(3, {100, 500});
        script.Drag(4, {300, 500});
        script.Release(6, {300, 500});
        // Eight frames run past the last step on frame 6. Frame 5 has no step and must produce no
        // event.
        engine.RunFrames(8);
        // k is 1 or 2 and counts half pixels per canvas unit, which keeps the sums in whole
        // numbers: canvas x 300 is pixel 150 on the 540 wide screen and 300 on the 1080 wide one.
        const int k = w / 540;  // pixels per canvas unit: 0.5 or 1
        auto px = [&](int canvasX) { return std::to_string(canvasX * k / 2); };
        // Events carry screen pixels, not canvas units. The drag's movement is 300 - 100 = 200
        // canvas units; the release happens where the drag ended, so its movement is 0.
        EXPECT_EQ(rec.seen, (std::vector<std::string>{"3 down " + px(100) + " 0",
                                                      "4 drag " + px(300) + " " + px(200),
                                                      "6 up " + px(300) + " 0"}))
            << w;
        EXPECT_EQ(script.pending(), 0u);
    }
}

}  // namespace
}  // namespace platform
