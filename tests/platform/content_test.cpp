// Content loader and packaged resources: every value form a field binds, references by path and
// to templates, the exact messages of malformed files, and the order and kinds of resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/loop.h"
#include "platform/resources.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The values leave a gap between 1 and 5, so 2 is a plausible integer that still names no gait.
// The BadEnumValue case relies on that gap to show that a number is checked against the registered
// values, not just against a range.
enum class TestGait { Walk = 0, Run = 1, Crawl = 5 };

// One record is used in three ways: nested in a component as `stats`, as an element of the
// `stages` list, and as the whole content of a data file through `Resources::LoadData`.
struct TestStats {
    int hp = 0;
    float speed = 0.f;
    std::vector<int> levels;
};

// The counter is shared by the walkers of one process, so `SetUp` has to zero it or counts from an
// earlier test would leak into the next.
int g_awakes = 0;  // TestWalker wake-ups, to see that a failed load woke nobody

// It is never passed to `RegisterComponent`, yet `TestWalker::rider` is a reference to it. A scene
// can therefore ask for a `TestRider`, but no object built from a file can have one, which gives
// the "has no TestRider component" message.
class TestRider : public Component {};  // a component type content cannot name

// The fields cover the value forms that content can bind. A new form needs a member here, a
// `Field` line in the registration below, and a value and a check in `SceneBindsEveryValueForm`.
class TestWalker : public Component {
public:
    float speed = 0.f;
    int laps = 0;
    int64_t distance = 0;
    double precise = 0.0;
    bool loop = false;
    std::string label;
    TestGait gait = TestGait::Walk;
    // A second enum field lets one scene bind the same enum both ways: `gait` by name ("Run") and
    // `fallback` by number (5, which is Crawl).
    TestGait fallback = TestGait::Walk;
    Vector2 size{0.f};
    Vector3 offset{0.f};
    Quaternion tilt = kIdentity;
    // The three colours take three spellings in the scene: `tint` a list of floats, `accent` a
    // six-digit hex string and `shade` an eight-digit one that carries alpha.
    Color tint = Color::Black();
    Color accent = Color::Black();
    Color shade = Color::Black();
    std::vector<float> weights;
    std::vector<TestStats> stages;
    std::array<int, 3> slots{};
    TestStats stats;
    Ref<GameObject> target;
    Ref<Transform> anchor;
    Ref<TestWalker> buddy;
    Ref<TestRider> rider;
    Ref<GameObject> prefab;
    std::vector<Ref<GameObject>> waypoints;
    std::shared_ptr<TextAsset> notes;

    // Starting at -1 keeps "Awake never ran" apart from "Awake ran before the field was bound",
    // which would leave the default speed of 0 here.
    float speedAtAwake = -1.f;
    bool targetAtAwake = false;
    // Takes a snapshot of two fields at wake time, one plain value and one reference. Looking at
    // the fields after the load could not show whether they were already set when `Awake` ran.
    void Awake() override {
        ++g_awakes;
        speedAtAwake = speed;
        targetAtAwake = static_cast<bool>(target);
    }
};

// These registrations run as initialisers of namespace-scope constants, so they are done before a
// test body needs the names. Within this file they run from top to bottom: the enum, the record,
// then the component that uses both. The order Walk, Run, Crawl is also the order in which the
// BadEnumName message lists the choices.
const bool kGait = RegisterEnum<TestGait>("TestGait", {{"Walk", 0}, {"Run", 1}, {"Crawl", 5}});
// The strings given to `Field` are the JSON keys. They also turn up in error paths such as
// /stages/1/mana, and the record name appears in "unknown field 'mana' of TestStats", so renaming
// one changes expected messages below.
const bool kStats = RegisterRecord<TestStats>("TestStats", [](Fields<TestStats>& f) {
    f.Field("hp", &TestStats::hp);
    f.Field("speed", &TestStats::speed);
    f.Field("levels", &TestStats::levels);
});
// The type name is what a scene writes under "type", and it is quoted back in errors such as
// "unknown field 'sped' of TestWalker".
const bool kWalker = RegisterComponent<TestWalker>("TestWalker", [](Fields<TestWalker>& f) {
    f.Field("speed", &TestWalker::speed);
    f.Field("laps", &TestWalker::laps);
    f.Field("distance", &TestWalker::distance);
    f.Field("precise", &TestWalker::precise);
    f.Field("loop", &TestWalker::loop);
    f.Field("label", &TestWalker::label);
    f.Field("gait", &TestWalker::gait);
    f.Field("fallback", &TestWalker::fallback);
    f.Field("size", &TestWalker::size);
    f.Field("offset", &TestWalker::offset);
    f.Field("tilt", &TestWalker::tilt);
    f.Field("tint", &TestWalker::tint);
    f.Field("accent", &TestWalker::accent);
    f.Field("shade", &TestWalker::shade);
    f.Field("weights", &TestWalker::weights);
    f.Field("stages", &TestWalker::stages);
    f.Field("slots", &TestWalker::slots);
    f.Field("stats", &TestWalker::stats);
    f.Field("target", &TestWalker::target);
    f.Field("anchor", &TestWalker::anchor);
    f.Field("buddy", &TestWalker::buddy);
    f.Field("rider", &TestWalker::rider);
    f.Field("prefab", &TestWalker::prefab);
    f.Field("waypoints", &TestWalker::waypoints);
    f.Field("notes", &TestWalker::notes);
});

// A scratch assets folder as the resources root, removed afterwards.
class ContentTest : public ::testing::Test {
protected:
    // `mkdtemp` overwrites the X's in place, which is why the pattern is a writable string passed
    // through `data()`. The root must be set before a test loads anything, since scene, template
    // and text names are looked up under it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "twinblade-content-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        Resources::SetRoot(root);
        g_awakes = 0;
    }
    // The root is process-wide state, so it is cleared before the folder goes away; otherwise it
    // would go on pointing at a deleted folder after the test.
    void TearDown() override {
        Resources::SetRoot({});
        fs::remove_all(root);
    }
    // Creates missing parent folders, so a test can name a nested path straight away. Binary mode
    // keeps the bytes as given, which the text asset comparisons depend on.
    void Write(const std::string& rel, const std::string& text) {
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the loader can read the full file right afterwards.
        std::ofstream(p, std::ios::binary) << text;
    }
    // The message of the ContentError a scene load raises ("" when it loads).
    std::string LoadError(const std::string& scene) {
        // Only `ContentError` is caught; another exception type escapes and fails the test. On
        // success the loaded objects stay in `engine`, so a caller that loads again must reckon
        // with them.
        try {
            Resources::LoadScene(engine, scene);
        } catch (const ContentError& e) {
            return e.what();
        }
        return "";
    }
    size_t TemplateCount() const {
        // `templateRoot()` is called through a `const_cast` because `engine` is const inside this
        // const method; nothing is modified. Only direct children are counted, so a template with
        // children of its own still counts as one.
        return const_cast<Engine&>(engine).templateRoot().children().size();
    }

    fs::path root;
    // GoogleTest builds a new fixture object for each test, so each starts with its own engine and
    // no objects from the one before.
    Engine engine;
};

// --- value forms -------------------------------------------------------------------------------

TEST_F(ContentTest, SceneBindsEveryValueForm) {
    // The line break, the dash and the accented letter are there to show that a text asset arrives
    // byte for byte, which the check of `notes->text` confirms.
    Write("texts/notes.txt", "Run, jump,\nslice — café\n");
    Write("templates/Coin.json", R"({"name": "Coin", "tag": "Pickup", "children": [{"name": "Glow"}]})");
    // Runner refers to Partner, which is written after it, so a path can't be resolved while its
    // component is being read: the target doesn't exist yet. The numbers are chosen for edges too:
    // `laps` is written 3.0 but is an integer field, and `distance` at 5000000000 doesn't fit in
    // 32 bits.
    Write("scenes/level.json", R"({
      "objects": [
        {"name": "Road", "tag": "Obstacle", "layer": "Road", "position": [1, 2, 3],
         "rotation": [0, 90, 0], "scale": [2, 2, 2],
         "children": [{"name": "Curb", "layer": 9, "active": false}]},
        {"name": "Runner",
         "components": [{
           "type": "TestWalker",
           "speed": 2.5, "laps": 3.0, "distance": 5000000000, "precise": 0.125, "loop": true,
           "label": "fast one", "gait": "Run", "fallback": 5,
           "size": [4, 5], "offset": [1, 2], "tilt": [0, 90, 0],
           "tint": [1, 0.5, 0], "accent": "#FF8000", "shade": "#00000080",
           "weights": [0.5, 1, 2], "slots": [7, 8, 9],
           "stages": [{"hp": 1}, {"hp": 2, "levels": [3, 4]}],
           "stats": {"hp": 10, "speed": 1.5, "levels": [1, 2]},
           "target": "Road/Curb", "anchor": "Road", "buddy": "Partner",
           "prefab": {"template": "Coin"}, "waypoints": ["Road", null, "Partner"],
           "notes": "texts/notes"
         }]},
        {"name": "Partner", "components": [{"type": "TestWalker", "gait": 0}]}
      ]})");

    auto roots = Resources::LoadScene(engine, "level");
    ASSERT_EQ(roots.size(), 3u);
    GameObject& road = *roots[0];
    EXPECT_EQ(road.tag, "Obstacle");
    // The file gives this layer by name, "Road", and the loader turns it into index 11. The child
    // below gives its layer directly as the number 9.
    EXPECT_EQ(road.layer, 11);
    EXPECT_EQ(road.transform().localPosition, Vector3(1, 2, 3));
    EXPECT_EQ(road.transform().localScale, Vector3(2, 2, 2));
    // A turn of 90 degrees about the y axis carries forward onto right. Converting degrees to a
    // rotation leaves small rounding errors, so the vectors are compared by distance with a
    // tolerance, not for equality.
    EXPECT_NEAR(Distance(road.transform().forward(), vec3::right), 0.f, 1e-5f);
    GameObject& curb = road.transform().GetChild(0)->gameObject();
    EXPECT_EQ(curb.name, "Curb");
    EXPECT_EQ(curb.layer, 9);
    EXPECT_FALSE(curb.activeSelf());

    auto* w = roots[1]->GetComponent<TestWalker>();
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->speed, 2.5f);
    EXPECT_EQ(w->laps, 3);
    EXPECT_EQ(w->distance, 5000000000);
    EXPECT_DOUBLE_EQ(w->precise, 0.125);
    EXPECT_TRUE(w->loop);
    EXPECT_EQ(w->label, "fast one");
    EXPECT_EQ(w->gait, TestGait::Run);
    EXPECT_EQ(w->fallback, TestGait::Crawl);
    EXPECT_EQ(w->size, Vector2(4, 5));
    // The file lists only two numbers, [1, 2], for this three-part vector; the missing z becomes
    // 0. A single number is refused, as the ShortVector case shows.
    EXPECT_EQ(w->offset, Vector3(1, 2, 0));
    EXPECT_NEAR(Distance(w->tilt * vec3::forward, vec3::right), 0.f, 1e-5f);
    // Three components mean an opaque colour: alpha is filled in as 1.
    EXPECT_EQ(w->tint, Color(1.f, 0.5f, 0.f, 1.f));
    // Hex 80 is 128, so the green channel of #FF8000 becomes 128/255, a little over one half. In
    // #00000080 the same byte sits in the alpha place.
    EXPECT_EQ(w->accent, Color(1.f, 128.f / 255.f, 0.f, 1.f));
    EXPECT_EQ(w->shade, Color(0.f, 0.f, 0.f, 128.f / 255.f));
    EXPECT_EQ(w->weights, (std::vector<float>{0.5f, 1.f, 2.f}));
    EXPECT_EQ(w->slots, (std::array<int, 3>{7, 8, 9}));
    ASSERT_EQ(w->stages.size(), 2u);
    EXPECT_EQ(w->stages[0].hp, 1);
    EXPECT_EQ(w->stages[1].levels, (std::vector<int>{3, 4}));
    EXPECT_EQ(w->stats.hp, 10);
    EXPECT_FLOAT_EQ(w->stats.speed, 1.5f);
    EXPECT_EQ(w->stats.levels, (std::vector<int>{1, 2}));

    // References are compared by address, so an object that merely has the right name wouldn't
    // pass. "Road/Curb" walks from a root to its child.
    EXPECT_EQ(w->target.get(), &curb);
    EXPECT_EQ(w->anchor.get(), &road.transform());
    // The file names only the object, "Partner"; the type of the reference field decides which
    // component is picked from it. In the same way `anchor` gets the transform of Road.
    EXPECT_EQ(w->buddy.get(), roots[2]->GetComponent<TestWalker>());
    ASSERT_EQ(w->waypoints.size(), 3u);
    EXPECT_EQ(w->waypoints[0].get(), &road);
    // A null in the list keeps its place as a reference that was never assigned, so the entries
    // after it keep their index and the list still has three.
    EXPECT_FALSE(w->waypoints[1].WasAssigned());
    EXPECT_EQ(w->waypoints[2].get(), roots[2]);
    ASSERT_NE(w->notes, nullptr);
    EXPECT_EQ(w->notes->text, "Run, jump,\nslice — café\n");

    // The template lives in the hidden store; copies of it are ordinary objects.
    ASSERT_TRUE(w->prefab);
    // The reference leads to the template itself, which is parented under the template root and is
    // therefore inactive in the hierarchy. Code that wants a live object has to make a copy with
    // `Instantiate`, as below.
    EXPECT_EQ(w->prefab->name, "Coin");
    EXPECT_EQ(w->prefab->transform().parent(), &engine.templateRoot().transform());
    EXPECT_FALSE(w->prefab->activeInHierarchy());
    GameObject& coin = engine.Instantiate(*w->prefab);
    EXPECT_EQ(coin.tag, "Pickup");
    EXPECT_EQ(coin.transform().GetChild(0)->gameObject().name, "Glow");
    EXPECT_TRUE(coin.activeInHierarchy());

    // Awake ran once the whole file was read, references included.
    EXPECT_FLOAT_EQ(w->speedAtAwake, 2.5f);
    EXPECT_TRUE(w->targetAtAwake);
    // Two walkers were loaded, on Runner and on Partner. Coin carries no walker, so making a copy
    // of it adds nothing to the count.
    EXPECT_EQ(g_awakes, 2);
}

TEST_F(ContentTest, TemplatesLoadOnceAndCanReferToOtherTemplates) {
    Write("templates/Coin.json", R"({"name": "Coin"})");
    // A path inside a template starts at the template's own root, hence "Row/Left" and not "Left".
    Write("templates/Row.json", R"({"name": "Row", "components": [
        {"type": "TestWalker", "prefab": {"template": "Coin"}, "target": "Row/Left"}],
        "children": [{"name": "Left"}]})");
    // Coin is reached by two routes, through Row and directly from B. That is how the test can
    // tell a shared template from one loaded twice.
    Write("scenes/level.json", R"({"objects": [
        {"name": "A", "components": [{"type": "TestWalker", "prefab": {"template": "Row"}}]},
        {"name": "B", "components": [{"type": "TestWalker", "prefab": {"template": "Coin"}}]}]})");
    auto roots = Resources::LoadScene(engine, "level");
    auto* a = roots[0]->GetComponent<TestWalker>();
    auto* b = roots[1]->GetComponent<TestWalker>();
    GameObject* row = a->prefab.get();
    ASSERT_NE(row, nullptr);
    auto* rowWalker = row->GetComponent<TestWalker>();
    EXPECT_EQ(rowWalker->prefab.get(), b->prefab.get()) << "the Coin template was loaded twice";
    // Asking by name from code gives the same object as the references in the files do.
    EXPECT_EQ(&Resources::LoadTemplate(engine, "Coin"), b->prefab.get());
    EXPECT_EQ(rowWalker->target.get(), &row->transform().GetChild(0)->gameObject());
    // Row and Coin make two; a second load of Coin would have made three.
    EXPECT_EQ(TemplateCount(), 2u);
    // The two wake-ups belong to A and B. The walker on the Row template was built as well but
    // stayed asleep.
    EXPECT_EQ(g_awakes, 2) << "components of templates do not wake";

    // A copy of the row points at its own child and still at the shared template.
    GameObject& copy = engine.Instantiate(*row);
    auto* cw = copy.GetComponent<TestWalker>();
    EXPECT_EQ(cw->target.get(), &copy.transform().GetChild(0)->gameObject());
    EXPECT_EQ(cw->prefab.get(), b->prefab.get());
}

TEST_F(ContentTest, DataRecordsLoadByName) {
    Write("data/stats.json", R"({"hp": 7, "speed": 0.5, "levels": [1, 2, 3]})");
    auto stats = Resources::LoadData<TestStats>("data/stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->hp, 7);
    EXPECT_EQ(stats->levels, (std::vector<int>{1, 2, 3}));
    // The same pointer comes back, so callers share one record, and a change made through one
    // would be seen by the others.
    EXPECT_EQ(Resources::LoadData<TestStats>("data/stats"), stats) << "records are cached";
    // A missing record gives null, while a file that exists but doesn't fit the record throws, as
    // the next part shows. Callers have to deal with both.
    EXPECT_EQ(Resources::LoadData<TestStats>("data/none"), nullptr);

    Write("data/broken.json", R"({"hp": 7, "mana": 3})");
    // The exception is caught by hand and not through `LoadError`, because the test also reads its
    // separate `file()` and `jsonPath()` parts. The full message is the file, the path and the
    // reason joined by ": ".
    try {
        Resources::LoadData<TestStats>("data/broken");
        FAIL() << "loaded a record with an unknown field";
    } catch (const ContentError& e) {
        EXPECT_STREQ(e.what(), "data/broken.json: /mana: unknown field 'mana' of TestStats");
        EXPECT_EQ(e.file(), "data/broken.json");
        EXPECT_EQ(e.jsonPath(), "/mana");
    }
}

// --- malformed files ---------------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    const char* scene;  // scenes/bad.json
    // Compared in full, not searched for a part, so a change of wording in the loader has to be
    // made here too.
    const char* error;  // what() of the ContentError
};

// Objects nested `depth` deep, each the only child of the one before.
std::string Nested(int depth) {
    // The first loop opens the levels and the second closes them. For a depth of 2 the result has
    // one object N in "objects" and a second N in its "children", whose own list of children is
    // empty.
    std::string s = R"({"objects": [)";
    for (int i = 0; i < depth; ++i) s += R"({"name": "N", "children": [)";
    for (int i = 0; i < depth; ++i) s += "]}";
    return s + "]}";
}
// Gives the path of the deepest object that `Nested` makes. The loop starts at 1 because
// /objects/0 is already the first level: a depth of 3 gives /objects/0/children/0/children/0.
std::string NestedPath(int depth) {
    std::string p = "/objects/0";
    for (int i = 1; i < depth; ++i) p += "/children/0";
    return p;
}
// 257 is one level past the limit of 256, so the path in the message is that of the innermost
// object. Both strings have static lifetime because the NestingTooDeep case stores only their
// `c_str()` pointers.
const std::string kTooDeep = Nested(257);
const std::string kTooDeepError =
    "scenes/bad.json: " + NestedPath(257) + ": objects are nested more than 256 deep";

// Joins the scratch folder and engine of `ContentTest` with a case as parameter, so each malformed
// file runs as a test of its own in a fresh folder.
class MalformedContentTest : public ContentTest, public ::testing::WithParamInterface<MalformedCase> {};

// Each file fails with its exact message, and the failed load leaves nothing behind: no scene
// objects, no woken components, no half-built template.
TEST_P(MalformedContentTest, FailsWithItsMessageAndLeavesNothing) {
    const auto& c = GetParam();
    // These four templates are written for each case but matter only to a scene that refers to
    // them. If they were read up front, the faulty ones would replace the messages the other cases
    // expect.
    Write("templates/Broken.json",
          R"({"name": "Broken", "components": [{"type": "TestWalker", "laps": "many"}]})");
    Write("templates/Loop.json",
          R"({"name": "Loop", "components": [{"type": "TestWalker", "prefab": {"template": "Loop"}}]})");
    Write("templates/CycleA.json",
          R"({"name": "A", "components": [{"type": "TestWalker", "prefab": {"template": "CycleB"}}]})");
    // The reference back to CycleA sits in the second component on purpose: the error must name
    // /components/1 in CycleB, the place where the circle closes, and not the scene that started
    // it.
    Write("templates/CycleB.json", R"({"name": "B", "components": [{"type": "TestWalker"},
          {"type": "TestWalker", "prefab": {"template": "CycleA"}}]})");
    Write("scenes/bad.json", c.scene);
    EXPECT_EQ(LoadError("bad"), c.error);
    // These counts are taken after the exception has passed through the loader. Cases with a good
    // object in front show that objects already built are taken away again, and the template cases
    // show the same for half-read templates.
    EXPECT_TRUE(engine.roots().empty());
    EXPECT_EQ(TemplateCount(), 0u);
    EXPECT_EQ(engine.componentCount(), 0u);
    EXPECT_EQ(g_awakes, 0);
    // A leftover could still be waiting for its first frame, and the counts above wouldn't reveal
    // a late wake-up. Running two frames gives it the chance to show itself.
    engine.RunFrames(2);  // and nothing half made runs either
    EXPECT_EQ(g_awakes, 0);
}

// Each case has a good object before the bad one, so the failure comes after building started.
#define GOOD R"({"name": "Good", "components": [{"type": "TestWalker"}], "children": [{"name": "Kid"}]}, )"

// `GOOD` puts one valid object in front, so its users report /objects/1 where the others mostly
// report /objects/0. Several numbers are picked for what cutting them to 32 bits would do:
// 4294967296 would turn into layer 0, and 4294967297 into 1, which is Run, so both must be refused
// at full width. The lambda at the end turns the case name into the test name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedContentTest,
    ::testing::Values(
        MalformedCase{"MalformedJson", "{\"objects\": [\n  {\"name\": \"A\",}\n]}",
                      "scenes/bad.json: /: malformed JSON at line 2, column 16: syntax error while "
                      "parsing object key - unexpected '}'; expected string literal"},
        MalformedCase{"TruncatedJson", "{\"objects\": [",
                      "scenes/bad.json: /: malformed JSON at line 1, column 14: syntax error while "
                      "parsing value - unexpected end of input; expected '[', '{', or a literal"},
        MalformedCase{"SceneIsAnArray", "[]",
                      "scenes/bad.json: /: expected an object with \"objects\", got an array"},
        MalformedCase{"SceneWithoutObjects", R"({"objects": {}})",
                      "scenes/bad.json: /objects: a scene needs an \"objects\" array"},
        MalformedCase{"UnknownSceneField", R"({"objects": [], "name": "x"})",
                      "scenes/bad.json: /name: unknown field 'name' of a scene"},
        MalformedCase{"UnknownObjectField", R"({"objects": [)" GOOD R"({"name": "A", "colour": 1}]})",
                      "scenes/bad.json: /objects/1/colour: unknown field 'colour' of an object"},
        MalformedCase{"WrongKind",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "speed": "fast"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/speed: expected a number, got a "
                      "string"},
        MalformedCase{"WrongKindForABool",
                      R"({"objects": [{"name": "A", "active": 1}]})",
                      "scenes/bad.json: /objects/0/active: expected a bool, got an integer"},
        MalformedCase{"FractionForAnInteger",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "laps": 1.5}]}]})",
                      "scenes/bad.json: /objects/0/components/0/laps: expected an integer, got a "
                      "number"},
        MalformedCase{"IntegerOutOfRange",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "laps": 3000000000}]}]})",
                      "scenes/bad.json: /objects/0/components/0/laps: integer out of range: "
                      "3000000000"},
        MalformedCase{"IntegerBeyondInt64",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker",
                         "distance": 18446744073709551615}]}]})",
                      "scenes/bad.json: /objects/0/components/0/distance: integer out of range: "
                      "18446744073709551615"},
        MalformedCase{"HugeFractionForAnInteger",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "laps": 1e20}]}]})",
                      "scenes/bad.json: /objects/0/components/0/laps: expected an integer, got a "
                      "number"},
        MalformedCase{"NumberOutOfRange",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "speed": 1e300}]}]})",
                      "scenes/bad.json: /objects/0/components/0/speed: number out of range: 1e+300"},
        MalformedCase{"LayerOutOfRange",
                      R"({"objects": [{"name": "A", "layer": 4294967296}]})",
                      "scenes/bad.json: /objects/0/layer: layer out of range: 4294967296"},
        MalformedCase{"UnknownField",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "sped": 1}]}]})",
                      "scenes/bad.json: /objects/1/components/0/sped: unknown field 'sped' of "
                      "TestWalker"},
        MalformedCase{"UnknownFieldInANestedRecord",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker",
                         "stages": [{"hp": 1}, {"mana": 2}]}]}]})",
                      "scenes/bad.json: /objects/0/components/0/stages/1/mana: unknown field "
                      "'mana' of TestStats"},
        MalformedCase{"WrongKindInAnArray",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker",
                         "weights": [1, "two"]}]}]})",
                      "scenes/bad.json: /objects/0/components/0/weights/1: expected a number, got a "
                      "string"},
        MalformedCase{"UnknownType",
                      R"({"objects": [)" GOOD R"({"name": "A", "components": [{"type": "Runner"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/type: unknown component type "
                      "'Runner'"},
        MalformedCase{"ComponentWithoutType",
                      R"({"objects": [{"name": "A", "components": [{"speed": 1}]}]})",
                      "scenes/bad.json: /objects/0/components/0/type: a component needs a "
                      "\"type\" name"},
        MalformedCase{"DanglingReference",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "target": "Good/Kidd"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/target: no object 'Good/Kidd' in "
                      "this file"},
        MalformedCase{"ReferenceToAnObjectWithoutTheComponent",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "buddy": "Good/Kid"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/buddy: 'Kid' has no TestWalker"},
        MalformedCase{"ReferenceOfTheWrongKind",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "target": 3}]}]})",
                      "scenes/bad.json: /objects/0/components/0/target: expected an object path or "
                      "{\"template\": name}, got an integer"},
        MalformedCase{"MissingTemplate",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "prefab": {"template": "Nope"}}]}]})",
                      "scenes/bad.json: /objects/1/components/0/prefab/template: no template named "
                      "'Nope'"},
        MalformedCase{"BrokenTemplate",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "prefab": {"template": "Broken"}}]}]})",
                      "templates/Broken.json: /components/0/laps: expected an integer, got a "
                      "string"},
        MalformedCase{"TemplateReferringToItself",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker",
                         "prefab": {"template": "Loop"}}]}]})",
                      "templates/Loop.json: /components/0/prefab/template: template 'Loop' refers "
                      "back to itself ('Loop' -> 'Loop')"},
        MalformedCase{"TemplateCycle",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker",
                         "prefab": {"template": "CycleA"}}]}]})",
                      "templates/CycleB.json: /components/1/prefab/template: template 'CycleA' "
                      "refers back to itself ('CycleA' -> 'CycleB' -> 'CycleA')"},
        MalformedCase{"ReferenceToAComponentContentCannotName",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "rider": "Good/Kid"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/rider: 'Kid' has no TestRider "
                      "component"},
        MalformedCase{"ReferenceToTwinSiblings",
                      R"({"objects": [{"name": "P", "children": [{"name": "K"}, {"name": "K"}]},
                         {"name": "A", "components": [{"type": "TestWalker", "target": "P/K"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/target: 'P/K' is ambiguous: the "
                      "objects at /objects/0/children/0 and /objects/0/children/1 are both named "
                      "'K'"},
        MalformedCase{"ReferenceToTwinRoots",
                      R"({"objects": [{"name": "K"}, {"name": "K", "children": [{"name": "C"}]},
                         {"name": "A", "components": [{"type": "TestWalker", "target": "K/C"}]}]})",
                      "scenes/bad.json: /objects/2/components/0/target: 'K/C' is ambiguous: the "
                      "objects at /objects/0 and /objects/1 are both named 'K'"},
        MalformedCase{"DuplicateKeyHidingAnError",
                      R"({"objects": [{"name": "A", "layer": 99, "layer": 0}]})",
                      "scenes/bad.json: /objects/0/layer: the key 'layer' is written twice in one "
                      "object"},
        MalformedCase{"DuplicateKeyInAComponent",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker",
                         "stages": [{"hp": 1}, {"hp": 2, "speed": 1, "hp": 3}]}]}]})",
                      "scenes/bad.json: /objects/0/components/0/stages/1/hp: the key 'hp' is "
                      "written twice in one object"},
        MalformedCase{"NumberBeyondADouble",
                      R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})",
                      "scenes/bad.json: /objects/0/position/0: malformed JSON: number overflow "
                      "parsing '1e400'"},
        MalformedCase{"EnumValueThatWouldWrap",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "gait": 4294967297}]}]})",
                      "scenes/bad.json: /objects/0/components/0/gait: no TestGait with value "
                      "4294967297"},
        MalformedCase{"NestingTooDeep", kTooDeep.c_str(), kTooDeepError.c_str()},
        MalformedCase{"BadEnumName",
                      R"({"objects": [)" GOOD
                      R"({"name": "A", "components": [{"type": "TestWalker", "gait": "Fly"}]}]})",
                      "scenes/bad.json: /objects/1/components/0/gait: unknown TestGait 'Fly' "
                      "(expected one of Walk, Run, Crawl)"},
        MalformedCase{"BadEnumValue",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "gait": 2}]}]})",
                      "scenes/bad.json: /objects/0/components/0/gait: no TestGait with value 2"},
        MalformedCase{"BadColour",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "tint": "#GG0000"}]}]})",
                      "scenes/bad.json: /objects/0/components/0/tint: bad colour '#GG0000' "
                      "(expected #RRGGBB or #RRGGBBAA)"},
        MalformedCase{"ShortVector",
                      R"({"objects": [{"name": "A", "position": [1]}]})",
                      "scenes/bad.json: /objects/0/position: expected [x, y, z], got an array"},
        MalformedCase{"RotationNotEuler",
                      R"({"objects": [{"name": "A", "rotation": [0, 0, 0, 1]}]})",
                      "scenes/bad.json: /objects/0/rotation: expected Euler angles [x, y, z], got "
                      "an array"},
        MalformedCase{"UnknownLayer",
                      R"({"objects": [{"name": "A", "layer": "Sky"}]})",
                      "scenes/bad.json: /objects/0/layer: unknown layer 'Sky'"},
        MalformedCase{"MissingAsset",
                      R"({"objects": [{"name": "A", "components": [{"type": "TestWalker", "notes": "texts/none"}]}]})",
                      "scenes/bad.json: /objects/0/components/0/notes: no text asset named "
                      "'texts/none'"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef GOOD

TEST_F(ContentTest, MissingSceneNamesTheFile) {
    // No file was opened, so the path is just "/". The message lists both folders in the order
    // they are searched, `resources/scenes` before `scenes`.
    EXPECT_EQ(LoadError("nowhere"), "scenes/nowhere.json: /: no scene named 'nowhere' (looked in " +
                                        (root / "resources/scenes").string() + " and " +
                                        (root / "scenes").string() + ")");
}

TEST_F(ContentTest, AFailedLoadLeavesEarlierScenesAlone) {
    Write("scenes/good.json", R"({"objects": [{"name": "Kept", "components": [{"type": "TestWalker"}]}]})");
    // Lost is valid and comes first; the unknown layer is met only at the second object. So there
    // is something to clean up, and the cleanup has to tell it from Kept.
    Write("scenes/bad.json", R"({"objects": [{"name": "Lost"}, {"name": "B", "layer": "Sky"}]})");
    Resources::LoadScene(engine, "good");
    EXPECT_NE(LoadError("bad"), "");
    // Only Kept and its walker may remain: one root and one component. Clearing the whole engine
    // on failure would pass the malformed-file tests but fail here.
    ASSERT_EQ(engine.roots().size(), 1u);
    EXPECT_EQ(engine.roots()[0]->name, "Kept");
    EXPECT_EQ(engine.componentCount(), 1u);
}

// --- resources ---------------------------------------------------------------------------------

TEST_F(ContentTest, LoadAllReturnsAFolderSortedByFileName) {
    Write("texts/b.txt", "b");
    Write("texts/a.txt", "a");
    Write("texts/path2.txt", "2");
    Write("texts/path10.txt", "10");
    // Files ending in .md count as text assets alongside .txt, and the asset's name drops the
    // extension.
    Write("texts/Z.md", "Z");
    Write("texts/skip.json", "{}");       // not a text asset
    Write("texts/deeper/c.txt", "deep");  // sub-folders are not part of the folder
    std::vector<std::string> names, texts;
    for (auto& t : Resources::LoadAll<TextAsset>("texts")) {
        names.push_back(t->name);
        texts.push_back(t->text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "b", "path10", "path2"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Z", "a", "b", "10", "2"}));
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(Resources::LoadAll<TextAsset>("nothing").empty());
}

TEST_F(ContentTest, TextAssetsLoadByNameFromResourcesFirst) {
    // The same name exists in both places with different text, so the loaded text shows which
    // folder won. `texts/only` exists in just one of them and covers the fallback.
    Write("texts/greeting.txt", "packaged");
    Write("resources/texts/greeting.txt", "runtime");
    Write("texts/only.txt", "only here");
    auto greeting = Resources::Load<TextAsset>("texts/greeting");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->name, "greeting");
    EXPECT_EQ(greeting->text, "runtime");
    // Equal pointers mean that the second call returned the asset already loaded.
    EXPECT_EQ(Resources::Load<TextAsset>("texts/greeting"), greeting) << "assets are cached";
    ASSERT_NE(Resources::Load<TextAsset>("texts/only"), nullptr);
    EXPECT_EQ(Resources::Load<TextAsset>("texts/only")->text, "only here");
    EXPECT_EQ(Resources::Load<TextAsset>("texts/missing"), nullptr);
    // Names never leave the assets folder.
    const std::string outside = root.filename().string() + "-outside";
    // The file really is created beside the root. Without it, a null result below would only say
    // that nothing was there, not that the name was refused.
    Write("../" + outside + ".txt", "secret");
    // Two ways out are tried: climbing with ".." and giving an absolute path. Both act as if there
    // were no such asset.
    EXPECT_EQ(Resources::Load<TextAsset>("../" + outside), nullptr);
    EXPECT_EQ(Resources::Load<TextAsset>((root.parent_path() / outside).string()), nullptr);
    // `TearDown` removes only the root, and this file lies next to it, so it has to be deleted
    // here.
    fs::remove(root.parent_path() / (outside + ".txt"));
}

// --- parsing -----------------------------------------------------------------------------------

// The loader's parse gives the document the JSON library gives, members in file order, for every
// kind of value, in objects small and large, with a deep value in an object that goes on after it.
TEST(ContentParseTest, GivesTheDocumentThePlainParseGives) {
    // Builds forty members with the keys running backwards, from k39 with value 0 down to k0 with
    // value 39. A parser that sorted its keys would give a different order and be caught by the
    // `dump()` comparison.
    std::string large = "{";
    for (int i = 0; i < 40; ++i) large += (i ? ", " : "") + ("\"k" + std::to_string(39 - i) + "\": " + std::to_string(i));
    large += "}";
    // A thousand arrays plus the enclosing object make 1001 levels, which stays under the limit of
    // 1024. The member "after" then checks that parsing picks up correctly once the deep value has
    // closed.
    const std::string deep = std::string(1000, '[') + "1" + std::string(1000, ']');
    const std::string text = R"({"z": null, "a": [true, false, -7, 18446744073709551615, 2.5e-3,
        "t\u00e9xt", {}, []], "large": )" + large + R"(, "deep": )" + deep +
                             R"(, "after": {"b": 1, "a": 2}, "": "empty key"})";
    const Json parsed = ParseJson(text, "f.json");
    EXPECT_EQ(parsed, Json::parse(text));
    EXPECT_EQ(parsed.dump(), Json::parse(text).dump()) << "members keep their file order";
    // The top of a document may also be an array or a bare number; spaces around it are allowed.
    EXPECT_EQ(ParseJson("[1, 2]", "f.json"), Json::parse("[1, 2]"));
    EXPECT_EQ(ParseJson(" 3 ", "f.json"), Json(3));
}

// A key written twice, in a small object or a large one, and values nested too deep are refused
// with the path where the text goes wrong; the depth is refused at the first level past the
// limit, however much deeper the text goes.
TEST(ContentParseTest, RefusesKeysWrittenTwiceAndValuesNestedTooDeep) {
    // The forty keys are followed by a second k17 at the very end, so the first one has to be
    // remembered across the whole object. The object is the third element of the list, hence the
    // path /list/2/k17.
    std::string large = R"({"list": [0, {"x": 1}, {)";
    for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    large += R"("k17": 0}]})";
    // Makes n nested arrays with nothing inside: for 3 the text is [[[]]].
    auto arrays = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // Makes the path that leads n steps down through first elements: for 2 it is /0/0.
    auto zeros = [](int n) {
        std::string p;
        for (int i = 0; i < n; ++i) p += "/0";
        return p;
    };
    const struct {
        const char* name;
        std::string text, error;
    } cases[] = {
        {"small object", R"({"a": 1, "b": {"c": 1, "d": 2, "c": 3}})",
         "f.json: /b/c: the key 'c' is written twice in one object"},
        {"in an array", R"([0, {"x": 1}, {"x": 1, "x": 2}])",
         "f.json: /2/x: the key 'x' is written twice in one object"},
        {"large object", large, "f.json: /list/2/k17: the key 'k17' is written twice in one object"},
        {"arrays 1,025 deep", arrays(1025), "f.json: " + zeros(1024) +
                                                ": values are nested more than 1024 deep"},
        {"arrays 100,000 deep before more members",
         R"({"type": )" + arrays(100000) + R"(, "material": "brick"})",
         "f.json: /type" + zeros(1023) + ": values are nested more than 1024 deep"},
        {"objects 1,025 deep", [] {
             // The 1,025 objects have the number 1 at the centre, and a closing brace is added for
             // each one opened.
             std::string t;
             for (int i = 0; i < 1025; ++i) t += R"({"o": )";
             return t + "1" + std::string(1025, '}');
         }(),
         [] {
             // The outermost object has no step in its path, so the one at level 1025 lies under
             // 1024 keys. The arrays under "type" follow the same count: the key takes one step,
             // which leaves 1023 zeros.
             std::string p;
             for (int i = 0; i < 1024; ++i) p += "/o";
             return "f.json: " + p + ": values are nested more than 1024 deep";
         }()},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure report, since the cases share one loop and their texts
        // can be far too long to tell apart.
        SCOPED_TRACE(c.name);
        try {
            ParseJson(c.text, "f.json");
            ADD_FAILURE() << "parsed";
        } catch (const ContentError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Together with the case of 1,025 arrays, this pins the limit from both sides.
    EXPECT_NO_THROW(ParseJson(arrays(1024), "f.json")) << "the limit itself is allowed";
}

// A component that reads a record file when it starts checks it at load: a bad one stops the
// load with that file's error, and nothing of the scene is left.
struct TestStarter : Component {
    // Names a record in the form `LoadData` takes, without the .json ending. Left empty, it means
    // there is no record to check.
    std::string settings;
};
const bool kStarter = RegisterComponent<TestStarter>("TestStarter", [](Fields<TestStarter>& f) {
    f.Field("settings", &TestStarter::settings);
    // The check runs during the load with the fields already bound, so it can read `settings`. The
    // loaded record is dropped; what counts here is the `ContentError` that a malformed file
    // raises, which passes straight through the scene load.
    f.Check([](TestStarter& s, LoadContext&) {
        if (!s.settings.empty()) Resources::LoadData<TestStats>(s.settings);
    });
});

TEST_F(ContentTest, ChecksRunAtLoadAndStopIt) {
    Write("records/good.json", R"({"hp": 3})");
    Write("records/bad.json", R"({"hp": "three"})");
    Write("scenes/good.json", R"({"objects": [{"name": "S", "components": [
        {"type": "TestStarter", "settings": "records/good"}]}]})");
    // A walker comes before the starter whose record is bad, so the failure arrives when an
    // earlier component is already built and must be discarded without waking.
    Write("scenes/bad.json", R"({"objects": [{"name": "W", "components": [{"type": "TestWalker"}]},
        {"name": "S", "components": [{"type": "TestStarter", "settings": "records/bad"}]}]})");
    EXPECT_EQ(LoadError("good"), "");
    // Clears the good scene first, so that the empty `roots()` below speaks for the failed load
    // alone.
    engine.UnloadSceneObjects();
    // The message names the record file and the path inside it, not the scene that led there, so
    // an author is sent to the file that needs changing.
    EXPECT_EQ(LoadError("bad"), "records/bad.json: /hp: expected an integer, got a string");
    EXPECT_TRUE(engine.roots().empty());
    EXPECT_EQ(g_awakes, 0);
}

TEST_F(ContentTest, FilesAreNamedByTheirPlaceInTheContentFolder) {
    Write("resources/NameAndScore.json", "{}");
    EXPECT_EQ(ContentFileName(root / "resources" / "NameAndScore.json"),
              "resources/NameAndScore.json");
    // The ".." is resolved before the name is cut down to the part below the root. The file itself
    // was never written, so the name doesn't depend on its being there.
    EXPECT_EQ(ContentFileName(root / "resources" / ".." / "scenes" / "a.json"), "scenes/a.json");
    const fs::path outside = root.parent_path() / "elsewhere.json";
    // A path outside the root has no short form and comes back in full.
    EXPECT_EQ(ContentFileName(outside), outside.string());
}

}  // namespace
