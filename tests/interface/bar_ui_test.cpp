// Value bars: widths from the value, markers at their thresholds, fills and percentage texts.
#include "interface/bar_ui.h"

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/loop.h"

namespace twinblade {
namespace {

using platform::GameObject;

// Loads small JSON scenes, writes values to the bars in them and checks the widths, marker
// sprites, texts and fills that follow. Load wraps the given objects in a Canvas, which is why
// paths inside the scenes start with "Canvas/", and Get fetches a component by its object's name.
// No engine step runs between a write and its check, so a bar has to update what it shows during
// the write itself.
class BarTest : public ::testing::Test {
  protected:
    // A canvas with the bars of `objects` under it.
    void Load(const std::string& objects) {
        platform::LoadSceneDocument(
            engine,
            platform::ParseJson(R"({"objects": [{"name": "Canvas", "components": [
                {"type": "Canvas"}, {"type": "RectTransform"}], "children": [)" +
                                    objects + "]}]}",
                                "bars.json"),
            "bars.json");
    }
    template <class T>
    T& Get(const std::string& name) {
        // The object must be in the scene the test has loaded and must carry a T, since neither
        // lookup is checked.
        return *engine.Find(name)->GetComponent<T>();
    }
    platform::Engine engine;
};

TEST_F(BarTest, ABarsWidthFollowsTheClampedValueAndReadsBackWhatWasWritten) {
    // Both anchors sit at the same point, so the rect's size is exactly sizeDelta: the bar sets
    // the width, and the height must stay at the authored 30. The key spellings are the ones the
    // component reads.
    Load(R"({"name": "Bar", "components": [{"type": "RectTransform", "anchorMin": [0, 0.5],
             "anchorMax": [0, 0.5], "sizeDelta": [10, 30]}, {"type": "BarUI", "minWidht": 0,
             "maxWidht": 200}]})");
    auto& bar = Get<BarUI>("Bar");
    FloatValue& driven = bar;  // drivers only know the value
    struct Case {
        float value, width;
    };
    // The width runs from 0 to 200, so 0.25 gives 50. Only the width is clamped: 1.5 stops at 200
    // and -1 at 0, yet value() still returns 1.5 and -1.
    for (const Case& c :
         {Case{0.25f, 50}, Case{1.5f, 200}, Case{-1, 0}, Case{0, 0}, Case{1, 200}}) {
        driven.value(c.value);
        EXPECT_FLOAT_EQ(bar.rectTransform()->rect().width, c.width) << c.value;
        EXPECT_FLOAT_EQ(driven.value(), c.value);
        EXPECT_FLOAT_EQ(bar.rectTransform()->rect().height, 30.f);
    }
}

TEST_F(BarTest, MarkersAreOnFromTheirThresholdsOfTheUnclampedValue) {
    // Each marker is referenced by path from the group, and each SpritEnable names the Image on
    // its own object, so a renamed object needs its paths changed too.
    Load(R"({"name": "Group", "components": [{"type": "RectTransform"},
             {"type": "BarUIGroup", "maxWidht": 300, "sprits": [
               {"sprit": "Canvas/Group/M0", "enableOnValue": 0},
               {"sprit": "Canvas/Group/M1", "enableOnValue": 0.5},
               {"sprit": "Canvas/Group/M2", "enableOnValue": 1}]}],
             "children": [
               {"name": "M0", "components": [{"type": "RectTransform"}, {"type": "Image"},
                 {"type": "SpritEnable", "enableSpt": "sprites/marker_on",
                  "disableSpt": "sprites/marker_off", "image": "Canvas/Group/M0"}]},
               {"name": "M1", "components": [{"type": "RectTransform"}, {"type": "Image"},
                 {"type": "SpritEnable", "enableSpt": "sprites/marker_on",
                  "disableSpt": "sprites/marker_off", "image": "Canvas/Group/M1"}]},
               {"name": "M2", "components": [{"type": "RectTransform"}, {"type": "Image"},
                 {"type": "SpritEnable", "enableSpt": "sprites/marker_on",
                  "disableSpt": "sprites/marker_off", "image": "Canvas/Group/M2"}]}]})");
    auto& group = Get<BarUIGroup>("Group");
    auto on = [&](const char* n) { return Get<SpritEnable>(n).IsEnable(); };
    struct Case {
        float value;
        bool m0, m1, m2;
    };
    // A threshold is inclusive: 0.5 turns M1 on and 0.49 does not. The order also checks that
    // markers go off again, as 0.49 follows 0.5 and -0.1 follows 1. The value -0.1 tells raw from
    // clamped input: clamped to 0 it would reach M0's threshold and leave it on.
    for (const Case& c : {Case{0.5f, true, true, false}, Case{0.49f, true, false, false},
                          Case{1.f, true, true, true}, Case{-0.1f, false, false, false},
                          Case{2.f, true, true, true}}) {
        group.value(c.value);
        EXPECT_EQ(on("M0"), c.m0) << c.value;
        EXPECT_EQ(on("M1"), c.m1) << c.value;
        EXPECT_EQ(on("M2"), c.m2) << c.value;
    }
    // The last value written was 2, so the width is held at maxWidht although the markers compare
    // the raw value.
    EXPECT_FLOAT_EQ(group.rectTransform()->rect().width, 300.f);
    auto& marker = Get<SpritEnable>("M1");
    // M1 is already on at this point, so this write repeats its state, and the image must still
    // show the enabled sprite.
    marker.IsEnable(true);
    EXPECT_TRUE(marker.IsEnable());
    EXPECT_EQ(Get<platform::Image>("M1").sprite, marker.enableSpt);
}

TEST_F(BarTest, AFillWithTextShowsThePercentWithTwoDigitsAndWithoutTextOnlyFills) {
    // Fill refers to Canvas/Label, which comes later in the document, so its path can only be
    // resolved once that object exists. Plain leaves tMP_textvalue out.
    Load(R"({"name": "Fill", "components": [{"type": "RectTransform"},
             {"type": "Image", "imageType": "Filled"},
             {"type": "BarFillUIText", "_fillImage": "Canvas/Fill", "endText": "%",
              "tMP_textvalue": "Canvas/Label"}]},
            {"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
            {"name": "Plain", "components": [{"type": "RectTransform"},
             {"type": "Image", "imageType": "Filled"},
             {"type": "BarFillUIText", "_fillImage": "Canvas/Plain"}]})");
    auto& bar = Get<BarFillUIText>("Fill");
    struct Case {
        float value;
        const char* text;
        float fill;
    };
    // The percentage is cut, not rounded, so 0.999 shows "99%", and it is padded to two digits, so
    // 0.05 shows "05%". At 1.5 the text goes on to "150%" while the fill stops at 1.
    for (const Case& c :
         {Case{0.5f, "50%", 0.5f}, Case{0.05f, "05%", 0.05f}, Case{0.999f, "99%", 0.999f},
          Case{1.f, "100%", 1.f}, Case{1.5f, "150%", 1.f}}) {
        bar.value(c.value);
        EXPECT_EQ(Get<platform::Text>("Label").text, c.text) << c.value;
        EXPECT_FLOAT_EQ(Get<platform::Image>("Fill").fillAmount, c.fill);
        EXPECT_FLOAT_EQ(bar.value(), c.value);
    }
    // With no text assigned, the write must skip the label and still set the fill.
    Get<BarFillUIText>("Plain").value(0.3f);
    EXPECT_FLOAT_EQ(Get<platform::Image>("Plain").fillAmount, 0.3f);
}

}  // namespace
}  // namespace twinblade
