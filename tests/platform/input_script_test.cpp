// Scripted pointer steps: the script format with its errors, swipes, and events reaching the
// element under a canvas position on their frames whatever the screen size.
#include "platform/input_script.h"

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/content.h"

namespace platform {
namespace {

// Steps come out sorted by frame although the text gives 12, 10, 11. Steps on one frame keep their
// order in the text: on frame 12 the release precedes the swipe's first drag.
TEST(InputScriptFormat, StepsInFrameOrderAndSwipesSpreadOverTheirFrames) {
    InputScript s;
    s.Parse(
        "# a comment\n\n12 release 100 200\n10 press 100 200 1   # finger 1\n"
        "11 swipe 0 0 30 60 3\n",
        "taps.txt");
    std::vector<std::string> got;
    // Each step becomes "frame:action@x,y#pointer", where the action numbers are 0 for press, 1
    // for drag and 2 for release. The pointer is 0 when the line names none.
    for (const auto& step : s.steps())
        got.push_back(std::to_string(step.frame) + ":" + std::to_string(int(step.action)) + "@" +
                      std::to_string(int(step.canvas.x)) + "," +
                      std::to_string(int(step.canvas.y)) + "#" + std::to_string(step.pointer));
    // The swipe over 3 frames presses at its start on frame 11, drags by thirds on 12, 13 and 14,
    // namely (10, 20), (20, 40) and (30, 60), and releases on 15, one frame after arriving.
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
            // For scripts, the error's path slot carries the line number.
            EXPECT_EQ(e.jsonPath(), "line 2") << c.text;
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Logs each event as "frame kind x dx", with both lengths cut to whole numbers, so one comparison
// covers timing, order and position.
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
    // The same canvas positions are played at two screen sizes; only the pixel values received may
    // differ.
    for (auto [w, h] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        Engine engine;
        Screen::SetSize(w, h);
        auto& canvas = engine.CreateGameObject("Canvas");
        canvas.AddComponent<Canvas>();
        canvas.AddComponent<RectTransform>();
        auto& pad = engine.CreateGameObject("Pad", &canvas.transform());
        auto& rt = pad.AddComponent<RectTransform>();
        // Anchors at opposite corners with no extra size stretch the pad over the whole canvas, so
        // every scripted position hits it.
        rt.anchorMin = {0, 0};
        rt.anchorMax = {1, 1};
        rt.sizeDelta = {0, 0};
        pad.AddComponent<Image>();
        auto& rec = pad.AddComponent<PadRecorder>();
        auto& script = engine.Service<InputScript>();
        script.Press(3, {100, 500});
        script.Drag(4, {300, 500});
        script.Release(6, {300, 500});
        // Eight frames run past the last step, on frame 6.
        engine.RunFrames(8);
        const int k = w / 540;  // pixels per canvas unit: 0.5 or 1
        // Multiplying before halving keeps this in whole numbers: canvas x 300 is pixel 150 on the
        // narrow screen and 300 on the wide one.
        auto px = [&](int canvasX) { return std::to_string(canvasX * k / 2); };
        // Deltas are in pixels as well: the drag from 100 to 300 reports 100 or 200. Frame 5 has
        // no step and sends no event.
        EXPECT_EQ(rec.seen, (std::vector<std::string>{"3 down " + px(100) + " 0",
                                                      "4 drag " + px(300) + " " + px(200),
                                                      "6 up " + px(300) + " 0"}))
            << w;
        EXPECT_EQ(script.pending(), 0u);
    }
}

}  // namespace
}  // namespace platform
