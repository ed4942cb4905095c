// Stored roads and courses: the stored form keeps every spline field, the folder is read in index
// order, the stored-road holder loads once and builds (or, without a spline to build, logs and
// builds nothing), the save action walks the indices, and a course chains, measures, places its
// finish platform and wins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "game/game_manager.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "track/handle_scriptable_file.h"
#include "track/path_follower.h"
#include "track/path_reload.h"
#include "track/paths_vertex_manager.h"
#include "track/save_path_vertex.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

namespace fs = std::filesystem;
using platform::LogType;

// A flat straight spline along +x at height y, `length` long (collinear controls: no overshoot).
BezierPath Straight(float length, float y = 0.f) {
    // Four evenly spaced points form one cubic segment, so length 30 gives x = 0, 10, 20, 30. The
    // last point's x equals the length, which lets tests recognise a road by its end point.
    BezierPath b;
    for (int i = 0; i <= 3; ++i) b.points.push_back({length * static_cast<float>(i) / 3.f, y, 0.f});
    return b;
}

// Gives each test its own resource folder on disk, so stored roads are really written and read
// back. The resource cache is cleared whenever the root changes, otherwise a road read earlier
// could be served in place of the file.
class StoredPathTest : public TrackTest {
  protected:
    void SetUp() override {
        TrackTest::SetUp();
        // Seed, test name and process id together keep test processes running side by side out of
        // each other's folder. Any leftover of the same name is removed before use.
        root = fs::temp_directory_path() /
               ("twinblade_stored_" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "resources" / "PathEx");
        platform::Resources::SetRoot(root);
        platform::Resources::ClearCache();
    }
    void TearDown() override {
        // The base teardown runs first, while the resource root and its folder still exist. The
        // root is reset before the folder it points to is deleted.
        TrackTest::TearDown();
        platform::Resources::SetRoot({});
        platform::Resources::ClearCache();
        fs::remove_all(root);
    }
    // Writes raw text past CreateMyAsset, for names and contents it would not produce. The
    // temporary stream closes at the end of its statement, so the text is on disk before the cache
    // is cleared.
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(root / "resources" / "PathEx" / name) << text;
        platform::Resources::ClearCache();
    }
    // A stored-road holder with its road builder, built on demand.
    PathReload& MakeHolder(bool withBuilder = true, const char* name = "Stored Road") {
        auto& go = engine->CreateGameObject(name);
        engine->BeginBatch();
        auto& holder = go.AddComponent<PathReload>();
        // Start-up must not build by itself: the tests set pathIndex and position first and then
        // call PathCreated. Flag and builder are both set before the batch ends.
        holder.createOnStart = false;
        if (withBuilder)
            holder.roadMeshCreatorVertexPath = &go.AddComponent<RoadMeshCreatorVertexPath>();
        engine->EndBatch();
        return holder;
    }
    fs::path root;
};

TEST_F(StoredPathTest, TheStoredFormKeepsEverySplineField) {
    BezierPath b({{0, 0, 0}, {10, 2, 5}, {30, -1, 0}});
    b.space = PathSpace::xz;
    b.controlMode = BezierPath::ControlMode::Free;
    b.autoControlLength = 0.45f;
    b.boundsUpToDate = true;
    // These bounds do not fit the points although they are flagged as up to date, so recalculating
    // them on load instead of restoring them would show up as a difference.
    b.bounds.center = {1.5f, 2.25f, -3.f};
    b.bounds.extents = {4.f, 0.125f, 7.f};
    // One angle per anchor: three anchors, three entries.
    b.perAnchorNormalsAngle = {0.f, 12.5f, -30.f};
    b.globalNormalsAngle = 17.f;
    b.flipNormals = true;
    b.points[4] = {11.1f, 2.2f, 5.3f};  // a hand-moved control point
    ASSERT_TRUE(HandleScriptableFile::CreateMyAsset(7, b));
    ASSERT_TRUE(fs::exists(root / "resources" / "PathEx" / "path7.json"));

    const auto stored = HandleScriptableFile::GetMyAssets(7);
    ASSERT_NE(stored, nullptr);
    const BezierPath& r = stored->bezierPath;
    // Compared exactly, not within a tolerance. Values such as 11.1 and 0.45 have no exact binary
    // form, so the stored text must carry enough digits to give back the same float.
    EXPECT_EQ(r.points, b.points);
    EXPECT_EQ(r.isClosed, b.isClosed);
    EXPECT_EQ(r.space, b.space);
    EXPECT_EQ(r.controlMode, b.controlMode);
    EXPECT_EQ(r.autoControlLength, b.autoControlLength);
    EXPECT_EQ(r.boundsUpToDate, b.boundsUpToDate);
    EXPECT_EQ(r.bounds.center, b.bounds.center);
    EXPECT_EQ(r.bounds.extents, b.bounds.extents);
    EXPECT_EQ(r.perAnchorNormalsAngle, b.perAnchorNormalsAngle);
    EXPECT_EQ(r.globalNormalsAngle, b.globalNormalsAngle);
    EXPECT_EQ(r.flipNormals, b.flipNormals);

    // Sampled with the stored-road settings on the given placement.
    auto& placement = engine->CreateGameObject("Placement").transform();
    placement.SetPosition({0, 0, 100});
    const auto sampled = HandleScriptableFile::GetVertexPathMyAssets(7, placement);
    ASSERT_NE(sampled, nullptr);
    // The reference is sampled straight from the in-memory spline on the same placement. Equal
    // point counts show that the stored road was sampled with matching settings, and the first
    // point (0,0,0) must land at z = 100.
    const VertexPath expected(b, platform::Ref<platform::Transform>(&placement), 0.3f, 1.f);
    EXPECT_EQ(sampled->NumPoints(), expected.NumPoints());
    ExpectNear(sampled->GetPoint(0), {0, 0, 100});
}

TEST_F(StoredPathTest, TheFolderIsReadInIndexOrderAndBadFilesAreNamed) {
    // Written out of order, and with a two-digit index: sorting by file name as text would put
    // path10 before path2. Each length gives the index away, as 10 * (i + 1) makes road 10 end at
    // x = 110.
    for (int i : {10, 2, 0, 1}) HandleScriptableFile::CreateMyAsset(i, Straight(10.f * (i + 1)));
    WriteFile("notes.json",
              R"({"bezierPath": {"anchors": [[0,0,0],[1,0,0]]}})");  // not a road name
    WriteFile("path02.json", R"({"bezierPath": {"anchors": [[0,0,0],[1,0,0]]}})");  // leading zero
    WriteFile("path5.json", R"({"bezierPath": {"points": [[0,0,0],[1,0,0]]}})");    // damaged
    platform::LogCapture log;
    const auto all = HandleScriptableFile::GetVertexPathsMyAssets();
    // Seven files are in the folder, but only the four written by CreateMyAsset count. One damaged
    // file must not stop the others from loading.
    ASSERT_EQ(all.size(), 4u);
    const float lengths[] = {10, 20, 30, 110};  // path0, path1, path2, path10
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_FLOAT_EQ(all[i]->bezierPath.points.back().x, lengths[i]);
    // The error has to name both the file and the place inside it, so that a broken road can be
    // found by hand.
    EXPECT_TRUE(log.Contains(LogType::Error, "PathEx/path5.json"));
    EXPECT_TRUE(log.Contains(LogType::Error, "/bezierPath/points"));
    // One past the highest index, 10, and neither the count of roads (4) nor the first gap (3). A
    // new road therefore cannot overwrite path10.
    EXPECT_EQ(HandleScriptableFile::NextIndex(), 11);

    EXPECT_EQ(HandleScriptableFile::GetMyAssets(3), nullptr);  // missing
    EXPECT_EQ(HandleScriptableFile::GetMyAssets(-1), nullptr);
    auto& placement = engine->CreateGameObject("Placement").transform();
    EXPECT_EQ(HandleScriptableFile::GetVertexPathMyAssets(3, placement), nullptr);
    EXPECT_TRUE(log.Has(LogType::Error, "no stored path PathEx/path3"));
}

TEST_F(StoredPathTest, ThreeStoredRoadsAreLoadedOnceAndKept) {
    // Lengths 30, 40 and 50 identify roads 0, 1 and 2, so the path length tells which one was
    // built.
    for (int i = 0; i < 3; ++i) HandleScriptableFile::CreateMyAsset(i, Straight(30.f + 10.f * i));
    PathReload& holder = MakeHolder();
    holder.pathIndex = 2;
    holder.transform().SetPosition({5, 0, 0});
    platform::LogCapture log;
    holder.PathCreated();
    ASSERT_EQ(holder.bezierPaths.size(), 3u);
    // Counts loads by their log line: rfind with position 0 matches only at the start of the
    // message, and each match adds one.
    auto reloads = [&] {
        int n = 0;
        for (const auto& m : log.Messages(LogType::Info)) n += m.rfind("Reload Path", 0) == 0;
        return n;
    };
    EXPECT_TRUE(log.Has(LogType::Info, "Reload Path3"));
    EXPECT_EQ(reloads(), 1);
    ASSERT_NE(holder.path(), nullptr);
    EXPECT_NEAR(holder.path()->length, 50.f, 1e-3f);
    ExpectNear(holder.path()->GetPoint(0), {5, 0, 0});  // placed by the holder
    auto* builder = holder.roadMeshCreatorVertexPath.get();
    // Same object, not an equal one: the builder works on the very path the holder exposes.
    EXPECT_EQ(builder->vertexPath.get(), holder.path());
    EXPECT_EQ(builder->roadWidth, holder.pathWidht);
    ASSERT_NE(builder->mesh(), nullptr);

    // Later builds sample afresh from the kept splines, even with the files gone.
    fs::remove_all(root / "resources" / "PathEx");
    // With the files deleted, the cache must go as well, or a second load could still succeed from
    // it and hide the mistake.
    platform::Resources::ClearCache();
    holder.pathIndex = 0;
    holder.PathCreated();
    EXPECT_EQ(reloads(), 1);
    EXPECT_NEAR(holder.path()->length, 30.f, 1e-3f);

    std::set<int> picked;
    holder.randomIndex = true;
    for (int i = 0; i < 30; ++i) {
        holder.PathCreated();
        // Turns a length back into an index: (50 - 30) / 10 = 2. Rounding absorbs the small error
        // of the sampled length.
        picked.insert(static_cast<int>(std::round((holder.path()->length - 30.f) / 10.f)));
    }
    // If the three roads are equally likely, 30 draws miss one of them about once in 64,000 runs.
    EXPECT_EQ(picked, (std::set<int>{0, 1, 2}));
}

TEST_F(StoredPathTest, TheLowestRoadHeightIsCarriedDownNeverUp) {
    HandleScriptableFile::CreateMyAsset(0, Straight(30.f, -1.f));
    // The result is the smaller of the given height and the road's -1: 2 becomes -1, -5 stays, 0
    // becomes -1.
    for (const auto& [given, expected] :
         {std::pair{2.f, -1.f}, std::pair{-5.f, -5.f}, std::pair{0.f, -1.f}}) {
        SCOPED_TRACE(given);
        PathReload& holder = MakeHolder();
        float minYBounds = given;
        // The argument is read and written: it brings in the lowest height so far and takes back
        // the new one, so it has to be a variable.
        holder.PathCreated(minYBounds);
        EXPECT_FLOAT_EQ(minYBounds, expected);
        EXPECT_FLOAT_EQ(holder.roadMeshCreatorVertexPath->planXZpositionY, expected);
    }
}

// Nothing to build: no road builder, no stored road, or an index outside the stored ones. The
// holder builds nothing and announces nothing, so a follower waiting on it stays unplaced.
TEST_F(StoredPathTest, WithoutSomethingToBuildNothingIsBuiltAndFollowersWait) {
    struct Case {
        const char* name;
        int stored;  // stored roads in the folder
        bool builder;
        int pathIndex;
        const char* error;  // logged error naming the holder (empty: none)
    };
    const Case cases[] = {
        {"no road builder", 2, false, 0, ""},
        {"no stored road", 0, true, 0, "PathReload on 'Stored Road': no stored path to build"},
        {"index past the stored ones", 3, true, 3,
         "PathReload on 'Stored Road': pathIndex 3 is not one of the 3 stored paths"},
        {"negative index", 3, true, -1,
         "PathReload on 'Stored Road': pathIndex -1 is not one of the 3 stored paths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store. For the case without roads the folder itself is
        // absent, and for the others CreateMyAsset has to bring it back.
        fs::remove_all(root / "resources" / "PathEx");
        for (int i = 0; i < c.stored; ++i) HandleScriptableFile::CreateMyAsset(i, Straight(20.f));
        platform::Resources::ClearCache();
        PathReload& holder = MakeHolder(c.builder);
        holder.pathIndex = c.pathIndex;
        auto& rider = engine->CreateGameObject("Runner");
        engine->BeginBatch();
        auto& follower = rider.AddComponent<PathFollower>();
        follower.pathV = &holder;
        engine->EndBatch();
        engine->Step();  // the follower waits for the holder
        // Checked before building, because a follower that had not subscribed would stay unplaced
        // anyway and the test would prove nothing.
        ASSERT_TRUE(holder.pathUpdated.IsSubscribed(follower));
        // Capturing starts after the first frame, so the error checks cover just the build attempt
        // and the frame that follows it.
        platform::LogCapture log;
        holder.PathCreated();
        engine->Step();
        EXPECT_EQ(holder.path(), nullptr);
        EXPECT_FALSE(follower.start());
        if (*c.error) {
            EXPECT_TRUE(log.Has(LogType::Error, c.error));
        } else {
            // A holder without a road builder is a quiet case: two roads are stored, yet nothing
            // is built and no error is logged.
            EXPECT_EQ(log.Count(LogType::Error), 0u);
        }
        // The follower points at the holder, so it is destroyed first. The extra frame runs before
        // the next case creates objects with the same names.
        engine->Destroy(&rider);
        engine->Destroy(&holder.gameObject());
        engine->Step();
    }
}

TEST_F(StoredPathTest, EachSaveStoresUnderTheCurrentIndexThenMovesOn) {
    auto& go = engine->CreateGameObject("Authored Road");
    auto& authored = go.AddComponent<PathCreator>();
    // pathCreator is left unset on purpose; the first click has to find the PathCreator beside it.
    auto& saver = go.AddComponent<SavePathVertex>();
    EXPECT_EQ(saver.buttonName(), "Update Button");
    const std::vector<std::vector<Vector3>> shapes{
        {{0, 0, 0}, {50, 0, 0}}, {{0, 0, 0}, {40, 0, 5}, {80, 0, 0}}, {{0, 0, 0}, {30, 2, 0}}};
    for (size_t i = 0; i < shapes.size(); ++i) {
        authored.SetBezierPath(BezierPath(shapes[i]));
        saver.ClickButton();
        EXPECT_EQ(saver.pathIndex, static_cast<int>(i) + 1);
        EXPECT_EQ(saver.pathCreator.get(), &authored);  // taken from its own object
    }
    // Read back after the last save, so a save that overwrote an earlier index would be caught
    // here.
    for (size_t i = 0; i < shapes.size(); ++i) {
        const auto stored = HandleScriptableFile::GetMyAssets(static_cast<int>(i));
        ASSERT_NE(stored, nullptr) << i;
        EXPECT_EQ(stored->bezierPath.points, BezierPath(shapes[i]).points);
    }
    EXPECT_EQ(HandleScriptableFile::NextIndex(), 3);
}

// --- courses -----------------------------------------------------------------------------

// A course with a game controller whose level runs (the win ends it).
class CourseTest : public StoredPathTest {
  protected:
    void SetUp() override {
        StoredPathTest::SetUp();
        // Set before the GameManager exists, so that persistent data goes into the test's folder
        // and is deleted with it. The base set-up must come first, since it fills in root and the
        // engine.
        platform::Files::SetPersistentDataPath(root / "data");
        game = &engine->CreateGameObject("Game").AddComponent<GameManager>();
        game->StarLevel(0, 0);
    }
    void TearDown() override {
        StoredPathTest::TearDown();
        platform::Files::SetPersistentDataPath({});
    }
    // Builds the course together with a finish platform template: EndPlatform below it, holding
    // the confetti and the label. Legs are raw pointers, and the same road may be listed more than
    // once.
    PathsVertexManager& MakeCourse(std::vector<std::pair<TestRoad*, PathType>> legs) {
        auto& go = engine->CreateGameObject("Course");
        engine->BeginBatch();
        auto& course = go.AddComponent<PathsVertexManager>();
        for (auto [road, type] : legs) course.listPaths.push_back({road, type, 0.f, 0.f});
        course.StartPoint = {3, 0, 7};
        auto& platformTemplate = engine->CreateTemplate("FinishPlatform");
        auto& end = engine->CreateGameObject("EndPlatform", &platformTemplate.transform());
        auto& confetti = engine->CreateGameObject("Particles_Confettis", &end.transform());
        // Off at the start, so that confetti playing later can be put down to the win.
        confetti.AddComponent<platform::ParticleEffect>().playOnAwake = false;
        engine->CreateGameObject("Label", &end.transform()).AddComponent<platform::Text>().text =
            "x9";
        course._generatorEndPlatform = &platformTemplate;
        engine->EndBatch();
        return course;
    }
    GameManager* game = nullptr;
};

TEST_F(CourseTest, LegsChainEndToStartARepeatedHolderIsRebuiltInPlaceAndTheLastOneWins) {
    // Generated-style legs advance along their holder's local +x.
    TestRoad& first = MakeRoad({{0, 0, 0}, {40, 0, 0}, {80, 0, 20}});
    TestRoad& flight = MakeRoad({{0, 0, 0}, {30, 0, 0}, {60, 0, -10}});
    TestRoad& final = MakeRoad({{0, 0, 0}, {25, 0, 0}});
    first.transform().SetRotation(platform::Euler(0, -90, 0));  // the course runs along +z
    PathsVertexManager& course = MakeCourse({{&first, PathType::runner},
                                             {&flight, PathType::flight},
                                             {&flight, PathType::flight},
                                             {&final, PathType::finalFlight}});
    int built = 0;
    // Subscribed before Relead so that the first announcement is counted.
    course.onEndPathsCreated.Subscribe(course, [&] { ++built; });
    course.Relead();
    // Relead sets the holders up at once but leaves building to the next frame. With createOnStart
    // cleared, their own start-up does not add a build, which the counts below rely on.
    for (TestRoad* r : {&first, &flight, &final}) {
        EXPECT_FALSE(r->createOnStart);
        EXPECT_EQ(r->pathWidht, 5.f);
    }
    EXPECT_EQ(course.endPlatform(), nullptr);

    engine
        ->Step();  // next frame: chained and built (the holders' own start-up steps built nothing)
    EXPECT_EQ(first.builds, 1);
    EXPECT_EQ(flight.builds, 2);  // rebuilt in place for its second leg
    EXPECT_EQ(final.builds, 1);
    ExpectNear(first.transform().position(), {3, 0, 7});
    const VertexPath& a = *first.path();
    // The second flight build keeps the holder where the first one put it, so its position is
    // still the end of the first leg, not the end of its own path.
    ExpectNear(flight.transform().position(), a.GetPoint(a.NumPoints() - 1), 1e-4f);
    const float yaw = platform::EulerAngles(a.GetRotation(1.f, EndOfPathInstruction::Stop)).y;
    // Sampled rotations face along +z while roads run along local +x, hence the 90 degrees. A leg
    // ending along +z has yaw 0 and gives -90, the same turn the first holder was given.
    ExpectSameRotation(flight.transform().rotation(), platform::Euler(0, yaw - 90.f, 0));
    // +x of the chained holder carries on along the first leg's end direction.
    ExpectNear(flight.transform().right(), platform::Normalize(a.GetTangent(a.NumPoints() - 1)),
               1e-3f);
    const VertexPath& b = *flight.path();
    ExpectNear(final.transform().position(), b.GetPoint(b.NumPoints() - 1), 1e-4f);
    // finalFlight legs are built but not counted.
    EXPECT_NEAR(course.totalPathLenght(), a.length + 2.f * b.length, 1e-3f);
    // The announcement waits for the finish platform, which comes one frame after the legs.
    EXPECT_EQ(built, 0);

    EXPECT_EQ(course.endPlatform(), nullptr);
    engine->Step();  // the frame after: finish platform at the end of the last leg
    EXPECT_EQ(built, 1);
    ASSERT_NE(course.endPlatform(), nullptr);
    const VertexPath& c = *final.path();
    const int n = c.NumPoints() - 1;
    platform::Transform& finish = course.endPlatform()->transform();
    EXPECT_EQ(finish.parent(), &course.transform());
    ExpectNear(finish.position(), c.GetPoint(n), 1e-4f);
    const float finishYaw =
        platform::EulerAngles(platform::LookRotation(c.GetTangent(n), c.GetNormal(n))).y;
    // Only the yaw follows the road's end; the pitch is fixed at -90.
    ExpectSameRotation(finish.rotation(), platform::Euler(-90.f, finishYaw, 0));
    // The template's label said "x9", so "x0" shows that the course wrote its own multiplier into
    // the copy.
    EXPECT_EQ(course.endPlatformLabel(), "x0");
    EXPECT_EQ(course.endPlatform()->GetComponentInChildren<platform::Text>()->text, "x0");
    EXPECT_EQ(course.playerPathIndex(), 0);

    // Leaving legs: distance passed grows; leaving the last one wins with the multiplier.
    course.PlayerChangePath();
    course.PlayerChangePath();
    course.PlayerChangePath();
    // Three of four legs are left, so index 3 is the final one. The distance passed now equals the
    // total length, and the level still runs until that leg is left too.
    EXPECT_EQ(course.playerPathIndex(), 3);
    EXPECT_NEAR(course.pathDepasser(), a.length + 2.f * b.length, 1e-3f);
    EXPECT_TRUE(GameManager::GameStart());
    platform::LogCapture log;
    course.PlayerChangePath();
    EXPECT_TRUE(log.Has(LogType::Info, "Course won x0"));
    EXPECT_FALSE(GameManager::GameStart());  // the level is won
    // Looked up from the placed platform, not the template, by the child names given in
    // MakeCourse.
    auto* confetti = finish.Find("EndPlatform")
                         ->Find("Particles_Confettis")
                         ->gameObject()
                         .GetComponent<platform::ParticleEffect>();
    EXPECT_TRUE(confetti->isPlaying());

    // A second build reuses the platform.
    platform::GameObject* platformObject = course.endPlatform();
    course.Relead();
    // One frame builds the legs, the next handles the platform, and one more would expose a
    // repeated announcement: the count must rise by exactly one.
    engine->RunFrames(3);
    EXPECT_EQ(course.endPlatform(), platformObject);
    EXPECT_EQ(built, 2);
}

TEST_F(CourseTest, ACourseWithoutLegsBuildsNothing) {
    PathsVertexManager& course = MakeCourse({});
    platform::LogCapture log;
    // The build must end with a logged error instead of reading the end of a leg that does not
    // exist.
    course.Relead();
    engine->RunFrames(3);
    EXPECT_EQ(course.endPlatform(), nullptr);
    EXPECT_EQ(course.totalPathLenght(), 0.f);
    EXPECT_TRUE(log.Contains(LogType::Error, "no last leg"));
    course.PlayerChangePath();  // leaving the (absent) last leg still ends the level
    EXPECT_FALSE(GameManager::GameStart());
}

}  // namespace
}  // namespace twinblade::testing
