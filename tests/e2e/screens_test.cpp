// The screens of the real game scene, headless: opponents' name tags over their heads on a
// winding road and side by side (portrait and landscape), the level-group track after NEXT and
// after a lose, the countdown that plays out before the runner moves, and the vibration icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/road_fixture.h"
#include "game/autoplay.h"
#include "interface/quest_pointer_target.h"
#include "interface/ui_layers.h"
#include "interface/window_quest_pointer.h"
#include "platform/camera.h"

namespace twinblade::testing {
namespace {

using platform::Rect;
using platform::Vector2;
using platform::Vector3;
using TargetPointer = Window_QuestPointer::TargetPointer;

// The window's pixels, the screen facts and every camera's pixels, as the app publishes them.
void SetShape(platform::Engine& engine, int width, int height) {
    platform::Screen::SetSize(width, height);
    for (auto* c : engine.FindObjectsOfType<platform::Camera>(true)) {
        c->pixelWidth = width;
        c->pixelHeight = height;
    }
}

float Overlap(const Rect& a, const Rect& b) {
    return std::min(std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x),
                    std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
}

struct ShownTag {
    const TargetPointer* pointer;
    Rect box;   // canvas units
    Vector2 head;  // the head's projection, canvas units
};

// The tags on screen now, each with its head's projection through the main camera.
std::vector<ShownTag> ShownTags(Window_QuestPointer& window) {
    std::vector<ShownTag> out;
    const platform::Camera* camera = platform::Camera::main();
    for (const TargetPointer& p : window.targetPointers) {
        auto* label = p.pointerRectTransformText.get();
        if (!p.overHead || !label || !label->gameObject().activeInHierarchy() || !p.target) continue;
        const Vector3 v = camera->WorldToViewportPoint(Window_QuestPointer::HeadOf(*p.target));
        out.push_back({&p, label->canvasRect(),
                       {v.x * window.screenWidth(), v.y * window.screenHeight()}});
    }
    return out;
}

// What holds of every tag on screen: centred over its head, its bottom the gap above it unless
// it was lifted onto a nearer tag, and no two running into each other beyond the allowance.
void ExpectTagsTrue(Window_QuestPointer& window, const std::vector<ShownTag>& tags,
                    const std::string& where) {
    const float tolerance = 2.f;  // canvas units: under 1.5 pixels at 720 wide
    for (const ShownTag& t : tags) {
        EXPECT_NEAR(t.box.center().x, t.head.x, tolerance) << where;
        const float above = t.box.y - t.head.y;
        EXPECT_GE(above, window.labelGap - tolerance) << where;
        if (above > window.labelGap + tolerance) {
            // Lifted: it sits on another tag's top.
            const bool resting = std::any_of(tags.begin(), tags.end(), [&](const ShownTag& o) {
                return &o != &t &&
                       std::fabs(t.box.y - (o.box.y + o.box.height - window.labelOverlap)) < 0.5f;
            });
            EXPECT_TRUE(resting) << where << ": a tag floats " << above << " above its head";
        }
        for (const ShownTag& o : tags) {
            if (&o == &t) continue;
            EXPECT_LE(Overlap(t.box, o.box), window.labelOverlap + 0.01f) << where;
        }
    }
}

class ScreensTest : public RoadTest {
  protected:
    Window_QuestPointer& Window() { return *platform::FindObjectOfType<Window_QuestPointer>(); }
    // The marker sprites of a level-group widget, as "done", "current" or "off".
    static std::vector<std::string> Markers(UIEnvironmentProgression& widget) {
        std::vector<std::string> out;
        for (const auto& m : widget.progressionbarUIGroup->sprits) {
            const auto& sprite = m.sprit->image->sprite;
            out.push_back(sprite == widget.currentSpt       ? "current"
                          : sprite == m.sprit->enableSpt    ? "done"
                          : sprite == m.sprit->disableSpt   ? "off"
                                                            : "?");
        }
        return out;
    }
    static std::vector<std::string> Numbers(UIEnvironmentProgression& widget) {
        std::vector<std::string> out;
        for (const auto& m : widget.progressionbarUIGroup->sprits) out.push_back(m.tMP_Text_n->text);
        return out;
    }
    platform::GameObject& Ui(const std::string& path) {
        platform::Transform* t = ui->transform().parent();  // the canvas
        for (size_t start = 0; t && start <= path.size();) {
            const size_t slash = path.find('/', start);
            t = t->Find(
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        EXPECT_NE(t, nullptr) << path;
        return t->gameObject();
    }
    // Presses, and steps until the runner has been released.
    void PressAndRun() {
        script().Press(platform::Time::frameCount() + 1, Vector2(540.f, 700.f));
        ASSERT_TRUE(StepUntil([&] { return player()->startMove(); }, 5.f));
    }
};

TEST_F(ScreensTest, TwoOpponentsSideBySideKeepTheirTagsOverTheirHeadsAndOffEachOther) {
    struct Shape {
        int width, height;
    };
    for (const Shape shape : {Shape{720, 1280}, Shape{1280, 720}}) {
        SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height);
        Ready();
        SetShape(*engine, shape.width, shape.height);
        // A shoulder apart across the road, one a step farther along it; a third farther up.
        platform::GameObject& nearer = Place("Enemy", 16.f, -0.45f);
        platform::GameObject& farther = Place("Enemy", 16.6f, 0.45f);
        Place("Enemy", 30.f, 0.f);
        engine->RunFrames(4);
        Window_QuestPointer& window = Window();
        const auto tags = ShownTags(window);
        ASSERT_EQ(tags.size(), 3u) << "all three tagged";
        ExpectTagsTrue(window, tags, "standing");
        auto of = [&](platform::GameObject& g) {
            return *std::find_if(tags.begin(), tags.end(), [&](const ShownTag& t) {
                return t.pointer->target.get() == &g.transform();
            });
        };
        // At their heads the pair's tags would cover each other: the nearer one stays just above
        // its head (within a pixel or two), the farther one is lifted clear of it.
        const float pixel = window.screenWidth() / static_cast<float>(shape.width);
        const ShownTag a = of(nearer), b = of(farther);
        EXPECT_NEAR(a.box.y - a.head.y, window.labelGap, 2.f * pixel);
        EXPECT_GT(b.box.y - b.head.y, window.labelGap + a.box.height * 0.5f);
        EXPECT_LE(Overlap(a.box, b.box), window.labelOverlap + 0.01f);
    }
}

TEST_F(ScreensTest, TagsFollowTheOpponentsHeadsEveryFrameOnAWindingRoad) {
    Start();
    engine->RunFrames(3);
    SetShape(*engine, 720, 1280);
    // A level whose road bends with opponents on it.
    auto opponents = [&] { return platform::FindObjectsOfType<Enemy>().size(); };
    for (int level = 1; level <= 24 && opponents() < 3; ++level) {
        GameManager::Level(level);
        gm->ReplayLevel();
        engine->RunFrames(3);
    }
    ASSERT_GE(opponents(), 3u);
    AutoplayBot bot;
    Window_QuestPointer& window = Window();
    int framesWithTags = 0, framesWithPairs = 0, framesOnABend = 0;
    for (int frame = 0; frame < 60 * 25 && GameManager::GameStart(); ++frame) {
        bot.BeforeFrame(*engine);
        engine->Step();
        if (!player() || !player()->startMove()) continue;
        const auto tags = ShownTags(window);
        if (tags.empty()) continue;
        ++framesWithTags;
        framesWithPairs += tags.size() >= 2;
        // Heading off the world's z: the camera looks along a bend.
        framesOnABend += std::fabs(platform::Camera::main()->transform().forward().x) > 0.2f;
        ExpectTagsTrue(window, tags, "frame " + std::to_string(frame));
        if (HasFailure()) break;
    }
    EXPECT_GT(framesWithTags, 60);
    EXPECT_GT(framesWithPairs, 0);
    EXPECT_GT(framesOnABend, 0) << "the road winds";
}

TEST_F(ScreensTest, TheCountdownPlaysOutBeforeTheRunnerMoves) {
    Ready();
    platform::GameObject& countdown = ui->animation123Go->gameObject();
    const platform::Text& label = *countdown.GetComponent<platform::Text>();
    EXPECT_FALSE(countdown.activeSelf());
    script().Press(platform::Time::frameCount() + 1, Vector2(540.f, 700.f));
    engine->Step();
    const float pressed = platform::Time::time();
    ASSERT_TRUE(countdown.activeInHierarchy());
    std::vector<std::string> seen;
    float ended = -1.f;
    while (!player()->startMove()) {
        const bool playing = ui->animation123Go->isPlaying() && countdown.activeInHierarchy();
        if (playing && (seen.empty() || seen.back() != label.text)) seen.push_back(label.text);
        if (!playing && ended < 0.f) ended = platform::Time::time();
        ASSERT_LT(platform::Time::time() - pressed, 5.f) << "the runner never started";
        engine->Step();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "2", "1", "Go"}));
    ASSERT_GT(ended, 0.f) << "the runner moved while the countdown played";
    EXPECT_GE(ended - pressed, 2.f) << "long enough to read";
    EXPECT_LE(platform::Time::time() - ended, 0.3f) << "and the run follows at once";
    EXPECT_FALSE(countdown.activeSelf());
    // The level-group track leaves the head bar for the run.
    EXPECT_FALSE(ui->uiHead->environmentProgression->gameObject().activeSelf());
}

TEST_F(ScreensTest, TheLevelGroupTrackShowsTheLevelInPlayAsCurrentAfterNextAndAfterALose) {
    Ready();
    UIEnvironmentProgression& head = *ui->uiHead->environmentProgression;
    UIEnvironmentProgression& lose = *ui->uiLose->environmentProgression;
    using V = std::vector<std::string>;
    EXPECT_EQ(Markers(head), (V{"current", "off", "off", "off", "off", "off"}));
    // Win level 1 and press NEXT: level 2 is in play, level 1 done.
    PressAndRun();
    player()->pathFollower->distanceTravelled = lm->levelLenght() - 5.f;
    ASSERT_TRUE(StepUntil([&] { return ui->uiWin->gameObject().activeInHierarchy(); }, 3.f));
    Tap(Ui("Win/Panel/Next"));
    Seconds(ui->_animationBlackFlashT->length() * 0.5f + 1.1f);
    ASSERT_EQ(GameManager::Level(), 2);
    ASSERT_TRUE(head.gameObject().activeInHierarchy());
    EXPECT_EQ(Markers(head), (V{"done", "current", "off", "off", "off", "off"}));
    EXPECT_EQ(Numbers(head), (V{"1", "2", "3", "4", "5", "6"}));
    // Lose level 2: the lose card shows it still to be won.
    engine->RunFrames(3);
    PressAndRun();
    gm->Lose(true);
    Seconds(0.5f);
    ASSERT_TRUE(ui->uiLose->gameObject().activeInHierarchy());
    EXPECT_EQ(Markers(lose), (V{"done", "current", "off", "off", "off", "off"}));
    // The level changing under a widget that shows redraws it (here: straight to level 7).
    GameManager::Level(7);
    engine->Step();
    EXPECT_EQ(Markers(lose), (V{"current", "off", "off", "off", "off", "off"}));
    EXPECT_EQ(Numbers(lose), (V{"7", "8", "9", "10", "11", "12"}));
}

TEST_F(ScreensTest, TheVibrationButtonShowsAnIconForOnAndOff) {
    Ready();
    platform::GameObject& button = Ui("Vibration");
    const auto& icon = *Ui("Vibration/Icon").GetComponent<SpritEnable>();
    EXPECT_EQ(button.GetComponentInChildren<platform::Text>(true), nullptr) << "no caption";
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        EXPECT_EQ(icon.IsEnable(), GameManager::IsVibration());
        EXPECT_EQ(icon.image->sprite,
                  GameManager::IsVibration() ? icon.enableSpt : icon.disableSpt);
        const bool before = GameManager::IsVibration();
        Tap(button);
        EXPECT_NE(GameManager::IsVibration(), before);
    }
}

}  // namespace
}  // namespace twinblade::testing
