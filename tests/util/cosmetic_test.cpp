// Cosmetic randomisers and lifetime behaviours, authored in content as the templates use them:
// shared material picks, scale ranges, the shuffle's fairness, detached children during play
// and at quit, delayed destruction and objects kept across loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "game/game_manager.h"
#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/files.h"
#include "platform/loop.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "util/lifetime.h"
#include "util/list_utility.h"
#include "util/random_group_material.h"

namespace twinblade {
namespace {

using platform::GameObject;
using platform::Vector3;

// Builds small scenes in a live engine, steps it and reads back what the behaviours did to
// materials, colours, scales and object lifetimes. Timing matters: scales are set when an object's
// batch ends, materials and colours are picked on the first Step, and Destroy and
// UnloadSceneObjects are followed by a Step before survivors are checked. Where an object may be
// gone, a Ref is asked instead of a pointer. Time scale, resource root and persistent data path
// are process-wide, so the tests that change them set them back at the end.
class CosmeticTest : public ::testing::Test {
  protected:
    // Twelve fair picks from three choices miss one of them in about 2 percent of runs, so without
    // a fixed seed the tests that expect every choice to turn up would sometimes fail.
    void SetUp() override { platform::Random::InitState(77); }
    // `objects` must be a complete JSON array, brackets included. The roots come back in document
    // order, which is why tests can address them by index.
    std::vector<GameObject*> Load(const std::string& objects) {
        return platform::LoadSceneDocument(
            engine, platform::ParseJson(R"({"objects": )" + objects + "}", "scene.json"),
            "scene.json");
    }
    // Returns one child object without a trailing comma, so callers join several themselves. The
    // material name "authored" marks a renderer whose material has not been replaced.
    static std::string Renderer(const std::string& name, const std::string& colour) {
        return R"({"name": ")" + name +
               R"(", "components": [{"type": "MeshRenderer", "material": {"name": "authored", "color": ")" +
               colour + R"("}}]})";
    }
    platform::Engine engine;
};

TEST_F(CosmeticTest, AGroupSharesOneRandomMaterialAndAnEmptyListKeepsTheAuthoredOne) {
    std::set<std::string> picks;
    for (int run = 0; run < 12; ++run) {
        auto roots = Load(R"([{"name": "Car", "components": [{"type": "RandomGroupMaterial",
            "meshRenderers": ["Car/Body", "Car/Door", "Car/Roof"],
            "materialRandoms": [{"name": "red"}, {"name": "blue"}, {"name": "green"}]}],
          "children": [)" +
                          Renderer("Body", "#FFFFFF") + "," + Renderer("Door", "#FFFFFF") + "," +
                          Renderer("Roof", "#FFFFFF") + "]}]");
        auto* group = roots[0]->GetComponent<RandomGroupMaterial>();
        EXPECT_EQ(group->material, nullptr);  // picked on the first frame
        engine.Step();
        ASSERT_NE(group->material, nullptr);
        picks.insert(group->material->name);
        // Pointers are compared, not names: all three renderers must hold the very same material,
        // so a separate pick for each part would fail even if the colours happened to match.
        for (auto* r : roots[0]->GetComponentsInChildren<platform::MeshRenderer>())
            EXPECT_EQ(r->sharedMaterial(), group->material);
        // The renderer paths start at the root's name, so the old "Car" is removed before the next
        // run loads another one.
        engine.Destroy(roots[0]);
        engine.Step();
    }
    EXPECT_EQ(picks, (std::set<std::string>{"red", "blue", "green"}));

    // Nothing to pick from: the authored materials stay (a single renderer too).
    auto roots = Load(R"([{"name": "Car", "components": [
          {"type": "RandomGroupMaterial", "meshRenderers": ["Car/Body"], "materialRandoms": []}],
          "children": [)" +
                      Renderer("Body", "#FF0000") + R"(]},
        {"name": "Sign", "components": [{"type": "MeshRenderer", "material": {"name": "authored"}},
          {"type": "RandomMaterial", "materialRandoms": []}]},
        {"name": "Tree", "components": [{"type": "MeshRenderer", "material": {"name": "authored"}},
          {"type": "RandomMaterial", "materialRandoms": [{"name": "autumn"}]}]}])");
    engine.Step();
    EXPECT_EQ(roots[0]->GetComponent<RandomGroupMaterial>()->material, nullptr);
    EXPECT_EQ(roots[0]->GetComponentInChildren<platform::MeshRenderer>()->sharedMaterial()->name,
              "authored");
    EXPECT_EQ(roots[1]->GetComponent<platform::MeshRenderer>()->sharedMaterial()->name, "authored");
    // A list of one makes the pick certain, which shows that RandomMaterial does act and that
    // "Sign" kept its material because its list was empty.
    EXPECT_EQ(roots[2]->GetComponent<platform::MeshRenderer>()->sharedMaterial()->name, "autumn");
}

TEST_F(CosmeticTest, AnImageTakesOneOfItsColoursAndAnEmptyListKeepsItsOwn) {
    std::set<std::string> picks;
    for (int run = 0; run < 12; ++run) {
        auto roots =
            Load(R"([{"name": "Badge", "components": [{"type": "Image", "color": "#000000"},
            {"type": "RandomImageColor", "colorsRandoms": ["#FF0000", "#00FF00", "#0000FF"]}]},
          {"name": "Plain", "components": [{"type": "Image", "color": "#123456"},
            {"type": "RandomImageColor", "colorsRandoms": []}]}])");
        engine.Step();
        const platform::Color c = roots[0]->GetComponent<platform::Image>()->color;
        // Each colour on offer has exactly one full channel, so the sum is 1; the authored black
        // would give 0 and reveal that nothing was picked.
        EXPECT_EQ(c.r + c.g + c.b, 1.f);
        picks.insert(std::to_string(c.r) + std::to_string(c.g) + std::to_string(c.b));
        const platform::Color kept = roots[1]->GetComponent<platform::Image>()->color;
        // Hex channels are stored as fractions of 255, so the untouched colour is compared with a
        // small tolerance.
        EXPECT_NEAR(kept.r, 0x12 / 255.f, 1e-6f);
        EXPECT_NEAR(kept.b, 0x56 / 255.f, 1e-6f);
        engine.UnloadSceneObjects();
        engine.Step();
    }
    EXPECT_EQ(picks.size(), 3u);
}

TEST_F(CosmeticTest, RandomScaleAddsARandomPartOfItsRangeToTheMinimumPerAxis) {
    struct Case {
        // The second vector goes into maxScale but acts as a width, not an upper limit: a minimum
        // of 2 with a range of 1 gives scales from 2 to 3.
        Vector3 min, range;
    };
    for (const Case& c : {Case{{1, 1, 1}, {0, 0, 0}}, Case{{1, 1, 1}, {2, 2, 2}},
                          Case{{0.5f, 2, 1}, {0, 1, 0.25f}}}) {
        Vector3 lowest(1e9f), highest(-1e9f);
        bool axesDiffer = false;
        for (int i = 0; i < 200; ++i) {
            auto& go = engine.CreateGameObject("Tree");
            engine.BeginBatch();  // fields first, then Awake
            auto& s = go.AddComponent<RandomScale>();
            s.minScale = c.min;
            s.maxScale = c.range;
            engine.EndBatch();
            const Vector3 scale = go.transform().localScale;  // set at creation
            lowest = glm::min(lowest, scale);
            highest = glm::max(highest, scale);
            axesDiffer |= c.range.x > 0 && scale.x != scale.y;
            // Removed at once, so the 200 samples do not pile up in the engine and no Step is
            // needed between them.
            engine.DestroyImmediate(&go);
        }
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            EXPECT_GE(lowest[a], c.min[a]);
            EXPECT_LE(highest[a], c.min[a] + c.range[a]);
            // An axis without a range must equal its minimum exactly, as nothing is added to it.
            if (c.range[a] == 0.f) {
                EXPECT_EQ(lowest[a], c.min[a]);
                EXPECT_EQ(highest[a], c.min[a]);
            } else {
                // For a minimum of 1 and a range of 2, some sample must fall below 1.2 and some
                // above 2.8, so a draw that covers only part of the range fails.
                EXPECT_LT(lowest[a], c.min[a] + 0.1f * c.range[a]);
                EXPECT_GT(highest[a], c.min[a] + 0.9f * c.range[a]);
            }
        }
        // Only the middle case has a range on x. One number shared by all axes would keep x and y
        // equal there and leave the flag false.
        EXPECT_EQ(axesDiffer, c.range.x > 0);  // each axis draws its own number
    }
}

TEST_F(CosmeticTest, ShuffleReturnsTheSameListAndMakesEveryOrderEquallyLikely) {
    std::vector<int> one{7};
    // Addresses are compared, to show that the list is shuffled in place and returned by reference
    // rather than copied.
    EXPECT_EQ(&ListUtility::Shuffle(one), &one);
    EXPECT_EQ(one, std::vector<int>{7});
    std::vector<std::string> none;
    EXPECT_TRUE(ListUtility::Shuffle(none).empty());

    std::map<std::vector<int>, int> orders;
    // A fair shuffle gives 27000 / 6 = 4500 of each order. The biased swap has 27 equally likely
    // paths, so an order gets 4 or 5 of them: 4000 or 5000 runs. The tolerance of 250 lies between
    // that error and the normal scatter of about 61.
    constexpr int kRuns = 27000;  // a biased swap (j from 0) would be 500 off
    for (int i = 0; i < kRuns; ++i) {
        std::vector<int> v{1, 2, 3};
        ++orders[ListUtility::Shuffle(v)];
    }
    // The loop below sees only orders that occurred, so a missing one has to be caught here.
    ASSERT_EQ(orders.size(), 6u);
    for (const auto& [order, count] : orders) EXPECT_NEAR(count, kRuns / 6, 250);
}

class ChildrenDetachTest : public CosmeticTest {
  protected:
    // A moving holder with two listed children and one child it keeps.
    GameObject& Holder(bool autoDestroy) {
        auto roots = Load(R"([{"name": "Parent", "children": [
            {"name": "Holder", "position": [0, 0, 5], "components": [{"type": "ChildrenDetach",
              "Children": ["Parent/Holder/Wheel", "Parent/Holder/Smoke"], "autoDestroy": )" +
                          std::string(autoDestroy ? "true" : "false") + R"(}],
             "children": [{"name": "Wheel", "position": [1, 0, 0]}, {"name": "Smoke"},
                          {"name": "Kept"}]}]}])");
        // The engine owns the objects and `roots` holds just pointers, so the reference stays
        // valid after the vector is gone.
        return roots[0]->transform().Find("Holder")->gameObject();
    }
};

TEST_F(ChildrenDetachTest, OnItsFirstFrameTheListedChildrenBecomeSiblingsThatStayPut) {
    GameObject& holder = Holder(false);
    // Taken before the Step, because afterwards the wheel is no longer found under the holder.
    platform::Ref<GameObject> wheel(&holder.transform().Find("Wheel")->gameObject());
    engine.Step();
    EXPECT_EQ(wheel->transform().parent(), holder.transform().parent());
    EXPECT_EQ(holder.transform().Find("Smoke"), nullptr);
    EXPECT_NE(holder.transform().Find("Kept"), nullptr);
    const Vector3 at = wheel->transform().position();
    // The wheel's local (1, 0, 0) plus the holder's (0, 0, 5): detaching keeps the world position.
    // Moving the holder afterwards shows that the link is really cut.
    EXPECT_EQ(at, Vector3(1, 0, 5));
    holder.transform().SetPosition({0, 0, 50});
    EXPECT_EQ(wheel->transform().position(), at);
    engine.Destroy(&holder);  // without autoDestroy the released children stay
    engine.Step();
    EXPECT_TRUE(wheel);
}

TEST_F(ChildrenDetachTest, WithAutoDestroyTheChildrenGoWithItDuringPlayButNotAtQuit) {
    enum class When { Play, Quit, GameQuitting };
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's data.
    const auto data = std::filesystem::temp_directory_path() /
                      ("twinblade_children_detach-" + std::to_string(::getpid()));
    platform::Files::SetPersistentDataPath(data);
    for (When when : {When::Play, When::Quit, When::GameQuitting}) {
        SCOPED_TRACE(static_cast<int>(when));
        GameObject& holder = Holder(true);
        platform::Ref<GameObject> wheel(&holder.transform().Find("Wheel")->gameObject());
        platform::Ref<GameObject> smoke(&holder.transform().Find("Smoke")->gameObject());
        // Detaches the children first. From here on they are outside the holder's hierarchy, so
        // only autoDestroy can take them along when it is destroyed.
        engine.Step();
        if (when == When::Quit) engine.SendApplicationQuit();
        if (when == When::GameQuitting)  // the game controller's flag alone
            engine.CreateGameObject("Game").AddComponent<GameManager>().gameQuit = true;
        engine.Destroy(&holder);
        engine.Step();
        const bool kept = when != When::Play;
        // EXPECT rather than ASSERT, so a failure does not return early and skip the clean-up of
        // the data path and folder below.
        EXPECT_EQ(static_cast<bool>(wheel), kept);
        EXPECT_EQ(static_cast<bool>(smoke), kept);
        // Clears the children that survived, and the "Game" object, before the next case builds
        // its own "Parent".
        engine.UnloadSceneObjects();
        engine.Step();
    }
    platform::Files::SetPersistentDataPath({});
    std::filesystem::remove_all(data);
}

TEST_F(CosmeticTest, AutoDestroyRemovesItsObjectAfterItsDelayInScaledTime) {
    auto roots = Load(R"([{"name": "Piece", "components": [{"type": "AutoDestroy", "time": 1}]}])");
    platform::Ref<GameObject> piece(roots[0]);
    platform::Time::SetTimeScale(0.5f);
    engine.RunSeconds(1.9f);  // 0.95 scaled seconds
    EXPECT_TRUE(piece);
    // Brings the total to 2.1 real seconds, or 1.05 scaled, just past the delay of 1. Counted in
    // real time, the piece would already have been gone at the check above.
    engine.RunSeconds(0.2f);
    EXPECT_FALSE(piece);
    platform::Time::SetTimeScale(1.f);
}

TEST_F(CosmeticTest, DontDestroyKeepsItsObjectAcrossSceneLoads) {
    auto roots = Load(R"([{"name": "Music", "components": [{"type": "DontDestroy"}]},
                          {"name": "Level"}])");
    platform::Ref<GameObject> music(roots[0]), level(roots[1]);
    // No Step has run since loading, so the object must already be marked as kept before its first
    // frame.
    engine.UnloadSceneObjects();
    engine.Step();
    EXPECT_TRUE(music);
    EXPECT_FALSE(level);
}

TEST_F(CosmeticTest, TheShippedCarsTreesAndBuildingsComeOutVaried) {
    platform::Resources::SetRoot(std::filesystem::path(TWINBLADE_SOURCE_DIR) / "assets");
    struct Case {
        const char* templateName;
        const char* painted;  // a descendant whose colour is picked ("A/B": B under A)
        bool scaled;
    };
    for (const Case& c : {Case{"Car", "Body", false}, Case{"Tree", "Crown/Foliage", true},
                          Case{"Building", "Walls", true}}) {
        SCOPED_TRACE(c.templateName);
        const GameObject& source = platform::Resources::LoadTemplate(engine, c.templateName);
        std::set<std::string> looks;
        for (int i = 0; i < 10; ++i) {
            GameObject& copy = engine.Instantiate(source);
            engine.Step();
            platform::Transform* t = &copy.transform();
            // Walks the path one name at a time: "Crown/Foliage" finds "Crown", leaves "Foliage",
            // finds that and ends with an empty rest. A name that is not found makes t null, which
            // stops the loop and fails the assertion after it.
            for (std::string_view rest = c.painted; t && !rest.empty();) {
                const size_t slash = rest.find('/');
                t = t->Find(rest.substr(0, slash));
                rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
            }
            ASSERT_NE(t, nullptr);
            auto* r = t->gameObject().GetComponent<platform::MeshRenderer>();
            const platform::Color col = r->sharedMaterial()->color;
            const Vector3 scale = copy.transform().localScale;
            // A look is the colour, plus the height where the template is scaled. Cars are told
            // apart by colour alone.
            looks.insert(std::to_string(col.r) + std::to_string(col.g) + std::to_string(col.b) +
                         (c.scaled ? std::to_string(scale.y) : ""));
            // Works both ways: trees and buildings must differ from the unit scale, and cars must
            // keep it exactly.
            EXPECT_EQ(scale != Vector3(1.f), c.scaled);
            engine.Destroy(&copy);
        }
        // Ten copies may repeat a look by chance, so the bar is set at four different ones rather
        // than ten.
        EXPECT_GE(looks.size(), 4u);
    }
    platform::Resources::SetRoot({});
}

}  // namespace
}  // namespace twinblade
