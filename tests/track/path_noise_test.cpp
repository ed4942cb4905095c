// The noise road: anchor points from the image (short roads, straight roads, uniform drifts,
// which pixels are read), the one-frame wait, the road mesh hand-over with the lowest height,
// the climbing and the profiled variants, and the setting as content.
#include "track/path_noise.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh_checks.h"
#include "noise_images.h"
#include "platform/content.h"
#include "platform/random.h"
#include "track/path_jump_noise.h"
#include "track/path_noise_curve.h"
#include "track/road_mesh_creator_vertex_path.h"
#include "track_fixture.h"
#include "support/scene_text.h"

namespace twinblade::testing {
namespace {

// Builds noise roads from small generated images and checks their anchor points, sampled path,
// road mesh and announcements. MakeNoise prepares a holder that does not build by itself, so each
// test using it chooses the moment. ListOfNoisePathPoint gives the anchors alone; PathCreated with
// a height argument builds at once and lowers that height to the road's lowest point; PathCreated
// without one leaves the build to a later engine step. Image and setting must be in place before
// any of these run. Listener components count pathUpdated.
class Listener : public platform::Component {
  public:
    int calls = 0;
};

class PathNoiseTest : public TrackTest {
  protected:
    // T lets the climbing and profiled variants share this set-up. The setting is copied into the
    // object the holder already owns. Its values are, in order, the Z normal, Z row step, Y
    // normal, Y row step and the distance between points.
    template <class T = PathNoise>
    T& MakeNoise(std::shared_ptr<platform::Texture2D> image, float length,
                 const PathNoiseSetting& setting) {
        auto& go = engine->CreateGameObject("Noise");
        auto& noise = go.AddComponent<T>();
        // Has to be off before the first engine step. Otherwise the start-up step would request a
        // road of its own and add to the announcements that tests count.
        noise.createOnStart = false;
        noise.textureNoise = std::move(image);
        noise.pathTargetLenght = length;
        *noise.noiseSetting = setting;
        return noise;
    }
    Listener& Listen(Path& holder) {
        Listener& l = engine->CreateGameObject("Listener").AddComponent<Listener>();
        // Capturing the local reference l by reference binds to the component itself, so the
        // handler stays valid after this function returns.
        holder.pathUpdated.Subscribe(l, [&l] { ++l.calls; });
        return l;
    }
    // The weights add up to 1, so white reads as 1 and black as 0. The expected drifts below are
    // computed from this value minus 0.5.
    static float GreyOf(const platform::Texture2D& image, int x, int y) {
        const platform::Color c = image.GetPixel(x, y);
        return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    }
    NoiseImages images;
};

const Vector3 X{1.f, 0.f, 0.f};

TEST_F(PathNoiseTest, ARoadOfAtMostTwoStepsIsTheStraightRunOfFourPoints) {
    auto white = images.Uniform(1.f);
    for (float length : {-5.f, 0.f, 1.f, 50.f, 100.f}) {
        SCOPED_TRACE(length);
        // White with non-zero normals would push the points off the axis if the image were used,
        // so points lying exactly on X show that short roads skip the drift.
        PathNoise& noise = MakeNoise(white, length, {10.f, 3, 5.f, 2, 50.f});
        const auto points = noise.ListOfNoisePathPoint();
        ASSERT_EQ(points.size(), 4u);
        for (size_t i = 0; i < 4; ++i) ExpectNear(points[i], X * (50.f * static_cast<float>(i)));
        // Steps are rounded up and never negative: -5 and 0 give 0, 1 and 50 give 1, and 100 gives
        // 2. The four points are the same for each of them.
        EXPECT_EQ(noise._coutPoint, std::max(0, static_cast<int>(std::ceil(length / 50.f))));

        float minY = 0.f;
        noise.PathCreated(minY);
        ASSERT_NE(noise.vertexPath, nullptr);
        // Four points 50 apart span three gaps, so the road is 150 long even when 1 was asked for.
        EXPECT_NEAR(noise.vertexPath->length, 150.f, 1e-3f);
        EXPECT_FLOAT_EQ(minY, 0.f);
    }
}

TEST_F(PathNoiseTest, WithoutDriftTheRoadIsStraightWhateverTheImage) {
    auto speckled = images.Make("speckled", 9, 13, [](int x, int y) {
        return static_cast<float>((x * 37 + y * 91) % 17) / 16.f;
    });
    PathNoise& noise = MakeNoise(speckled, 500.f, {0.f, 3, 0.f, 2, 50.f});
    const auto points = noise.ListOfNoisePathPoint();
    EXPECT_EQ(noise._coutPoint, 10);
    // Ten steps give two points more than that, and the eleven gaps between them make the 550
    // checked below.
    ASSERT_EQ(points.size(), 12u);
    for (size_t i = 0; i < points.size(); ++i)
        ExpectNear(points[i], X * (50.f * static_cast<float>(i)));

    // Placed to run along world +Z, as the level scene places it.
    noise.transform().SetEulerAngles({0.f, -90.f, 0.f});
    float minY = 0.f;
    noise.PathCreated(minY);
    const VertexPath& p = *noise.vertexPath;
    EXPECT_NEAR(p.length, 550.f, 1e-2f);
    // GetPoint answers in world space: the turn of -90 degrees about Y carries the local end (550,
    // 0, 0) to (0, 0, 550).
    ExpectNear(p.GetPoint(p.NumPoints() - 1), {0.f, 0.f, 550.f}, 1e-2f);
    for (int i = 0; i < p.NumPoints(); ++i) EXPECT_NEAR(p.GetPoint(i).x, 0.f, 1e-3f);
}

TEST_F(PathNoiseTest, AUniformImageDriftsByItsGreyDeviationAtEveryPoint) {
    struct Case {
        float grey;
    };
    // White deviates by +0.5, black by -0.5, and 128/255 by only about +0.002, which shows that
    // even a nearly neutral grey still drifts.
    for (const Case c : {Case{1.f}, Case{0.f}, Case{128.f / 255.f}}) {
        SCOPED_TRACE(c.grey);
        auto image = images.Uniform(c.grey);
        PathNoise& noise = MakeNoise(image, 250.f, {10.f, 3, 4.f, 2, 50.f});
        const auto points = noise.ListOfNoisePathPoint();
        ASSERT_EQ(points.size(), 7u);  // n = 5: start, +d, three drifting points, two straight
        const float deviation = c.grey - 0.5f;
        ExpectNear(points[0], Vector3(0.f));
        ExpectNear(points[1], X * 50.f);
        // The drift adds up from point to point. For white, k = 1 gives (100, 2, 5) and k = 3
        // gives (200, 6, 15).
        for (int k = 1; k <= 3; ++k) {
            const float kf = static_cast<float>(k);
            ExpectNear(
                points[static_cast<size_t>(k + 1)],
                X * (50.f * (kf + 1.f)) + Vector3(0.f, deviation * 4.f * kf, deviation * 10.f * kf),
                1e-3f);
        }
        // The two closing points keep the offset reached here and move on along X only.
        const Vector3 last = points[4];
        ExpectNear(points[5], last + X * 50.f);
        ExpectNear(points[6], last + X * 100.f);
    }
}

TEST_F(PathNoiseTest, ReadsTheDrawnColumnAndBothRowsAdvancingByTheirSteps) {
    // Every pixel its own grey; pixel (0, 0) is the bottom-left one.
    const int w = 5, h = 7;
    auto image = images.Make("ramp", w, h,
                             [](int x, int y) { return static_cast<float>(x * 7 + y) / 40.f; });
    PathNoise& noise = MakeNoise(image, 500.f, {10.f, 3, 6.f, 2, 50.f});

    // The test draws the column, the Z row and the Y row in the generator's own order, then resets
    // the seed so the generator draws the same three. Adding, removing or reordering a draw in the
    // generator breaks this test.
    platform::Random::InitState(99);
    const int column = platform::Random::Range(0, w);
    int rowZ = platform::Random::Range(0, h);
    int rowY = platform::Random::Range(0, h);
    platform::Random::InitState(99);
    const auto points = noise.ListOfNoisePathPoint();

    ASSERT_EQ(points.size(), 12u);
    float z = 0.f, y = 0.f;
    // Points 0 and 1 lie on the axis before any drift, and 10 and 11 run straight at the end, so
    // only 2 to 9 read the image.
    for (size_t i = 2; i < 10; ++i) {
        // Both reads use the same column but separate rows, and come before the advance, so the
        // first drifting point uses the drawn rows themselves.
        z += (GreyOf(*image, column, rowZ) - 0.5f) * 10.f;
        y += (GreyOf(*image, column, rowY) - 0.5f) * 6.f;
        // With a height of 7, row 5 moves to (5 + 3) % 7 = 1.
        rowZ = (rowZ + 3) % h;  // rows wrap at the image height
        rowY = (rowY + 2) % h;
        ExpectNear(points[i], X * (50.f * static_cast<float>(i)) + Vector3(0.f, y, z), 1e-4f);
    }
}

TEST_F(PathNoiseTest, ARowStepOfTheImageHeightKeepsReadingOneRow) {
    const int h = 8;
    // Grey depends on the row alone, so the randomly drawn column cannot affect the result.
    auto rows = images.Make("rows", 3, h, [](int, int y) { return static_cast<float>(y) / 7.f; });
    auto steps = [&](int stepZ, int stepY) {
        PathNoise& noise = MakeNoise(rows, 500.f, {10.f, stepZ, 6.f, stepY, 50.f});
        const auto points = noise.ListOfNoisePathPoint();
        std::vector<Vector3> out;
        // Subtracting the forward step leaves only the drift added at each point. Starting at 3
        // keeps both ends of every difference among the drifting points.
        for (size_t i = 3; i < 10; ++i) out.push_back(points[i] - points[i - 1] - X * 50.f);
        return out;
    };
    // Steps of 8 and 16 on an image 8 high wrap back to the same row. The starting rows are
    // random, so the drifts are compared with the first one and not with a fixed value.
    const auto constant = steps(h, 2 * h);
    for (const Vector3& d : constant) ExpectNear(d, constant.front(), 1e-4f);

    // With a step of one row the drift changes from point to point.
    const auto varying = steps(1, 1);
    bool differs = false;
    // Neighbouring rows differ by 1/7 in grey, which changes the Z drift by about 1.43, far above
    // the tolerance; the wrap from row 7 to row 0 changes it by 10.
    for (const Vector3& d : varying) differs |= std::abs(d.z - varying.front().z) > 1e-3f;
    EXPECT_TRUE(differs);
}

TEST_F(PathNoiseTest, TheRoadMeshIsRebuiltDownToTheLowestPointOfTheRoad) {
    struct Case {
        const char* what;
        float grey;
        float normalY;
        float passed;
    };
    // The first road drifts sideways only, so its height stays 0. The second sinks by 0.5 * 2 = 1
    // at each of three points, to -3. The third sinks just as far, but the caller's -10 is lower
    // and must survive.
    for (const Case c : {Case{"flat road", 1.f, 0.f, 0.f}, Case{"dipping road", 0.f, 2.f, 0.f},
                         Case{"ground already lower", 0.f, 2.f, -10.f}}) {
        SCOPED_TRACE(c.what);
        PathNoise& noise = MakeNoise(images.Uniform(c.grey), 250.f, {10.f, 3, c.normalY, 2, 50.f});
        noise.pathWidht = 6.f;
        auto& road = noise.gameObject().AddComponent<RoadMeshCreatorVertexPath>();
        // The link has to be set before PathCreated, which hands the new path, the width and the
        // lowest height to this component.
        noise.roadMeshCreatorVertexPath = platform::Ref<RoadMeshCreatorVertexPath>(&road);
        Listener& listener = Listen(noise);

        float minY = c.passed;
        noise.PathCreated(minY);
        ASSERT_NE(noise.vertexPath, nullptr);
        const float lowest = noise.vertexPath->bounds.min().y;
        // The argument works both ways: it brings in the lowest ground known so far and leaves
        // with the smaller of that and the road's own lowest point.
        EXPECT_FLOAT_EQ(minY, std::min(c.passed, lowest));
        EXPECT_FLOAT_EQ(road.planXZpositionY, minY);
        if (c.normalY == 0.f) {
            EXPECT_FLOAT_EQ(minY, 0.f);
        } else if (c.passed == 0.f) {
            // An upper limit and not an exact value, because the bounds belong to the sampled
            // curve, while -3 is the height of the anchors.
            EXPECT_LE(minY, -3.f + 1e-3f);  // dips by 1 a point, three times
        }
        EXPECT_FLOAT_EQ(road.roadWidth, 6.f);
        EXPECT_EQ(road.vertexPath, noise.vertexPath);
        ASSERT_NE(road.mesh(), nullptr);
        EXPECT_FALSE(road.mesh()->vertices.empty());
        ExpectValidMesh(*road.mesh(), "slab");
        EXPECT_EQ(listener.calls, 1);
    }
}

TEST_F(PathNoiseTest, WithoutAnImageTheOldRoadStaysAndNothingIsAnnounced) {
    PathNoise& noise = MakeNoise(images.Uniform(1.f), 300.f, {10.f, 3, 5.f, 2, 50.f});
    Listener& listener = Listen(noise);
    float minY = 0.f;
    noise.PathCreated(minY);
    // Holding a shared pointer keeps the old road alive, so a new road could not take its address
    // and pass the comparison below by chance.
    const auto first = noise.vertexPath;
    ASSERT_NE(first, nullptr);

    noise.textureNoise.reset();
    noise.PathCreated(minY);
    noise.PathCreated();
    // The request without an argument acts only on a later step, so frames must pass before its
    // lack of effect can be judged.
    engine->RunFrames(2);
    EXPECT_EQ(noise.vertexPath, first);
    // The one call is from the first build; neither attempt without an image announced anything.
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(PathNoiseTest, ARequestGeneratesOneFrameLaterAndEachRequestMakesANewRoad) {
    auto speckled = images.Make("speckled", 16, 16, [](int x, int y) {
        return static_cast<float>((x * 5 + y * 11) % 16) / 15.f;
    });
    PathNoise& noise = MakeNoise(speckled, 400.f, {10.f, 3, 5.f, 2, 50.f});
    std::vector<std::shared_ptr<const VertexPath>> announced;
    Listener& listener = engine->CreateGameObject("Listener").AddComponent<Listener>();
    // Stores the path the holder shows at the moment of the announcement, so the new road must
    // already be assigned when handlers run. The stored pointers also keep both roads alive for
    // the comparison below.
    noise.pathUpdated.Subscribe(listener, [&] { announced.push_back(noise.vertexPath); });

    noise.PathCreated();
    noise.PathCreated();
    EXPECT_EQ(noise.vertexPath, nullptr);  // the caller finishes its own set-up first
    engine->Step();
    // The two requests are not merged into one: each builds and announces its own road in the same
    // step.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_NE(announced[0], announced[1]);
    EXPECT_EQ(noise.vertexPath, announced[1]);  // the second one wins
    EXPECT_NE(announced[0]->localPoints, announced[1]->localPoints);
    // More frames show that a served request is not repeated.
    engine->RunFrames(3);
    EXPECT_EQ(announced.size(), 2u);
}

TEST_F(PathNoiseTest, AHolderBuildsAtItsStartUpStepWhenAsked) {
    auto& go = engine->CreateGameObject("Noise");
    // The object is inactive while the component is added, so the image can be set before the
    // start-up step runs.
    go.SetActive(false);
    auto& noise = go.AddComponent<PathNoise>();
    noise.textureNoise = images.Uniform(1.f);
    go.SetActive(true);
    engine->Step();  // start-up step: the request
    EXPECT_EQ(noise.vertexPath, nullptr);
    engine->Step();
    ASSERT_NE(noise.vertexPath, nullptr);
    // New holders: 120 long with 50 between points gives five points, 200 along X.
    EXPECT_EQ(noise._coutPoint, 3);
    EXPECT_NEAR(noise.vertexPath->localPoints.back().x, 200.f, 1e-3f);
}

TEST_F(PathNoiseTest, ACopiedHolderOwnsItsOwnSetting) {
    PathNoise& noise = MakeNoise(images.Uniform(1.f), 300.f, {10.f, 3, 5.f, 2, 50.f});
    auto& copyObject = engine->Instantiate(noise.gameObject());
    PathNoise& copy = *copyObject.GetComponent<PathNoise>();
    // The pointers must differ, or the write to the copy below would also change the source.
    ASSERT_NE(copy.noiseSetting, noise.noiseSetting);
    copy.noiseSetting->noiseNormalZ = 99.f;
    EXPECT_FLOAT_EQ(noise.noiseSetting->noiseNormalZ, 10.f);
    // The image, unlike the setting, is shared between the two holders.
    EXPECT_EQ(copy.textureNoise, noise.textureNoise);
}

TEST_F(PathNoiseTest, TheClimbingRoadOnlyRisesAndMayDropAtItsEnd) {
    struct Case {
        float length;
        bool curvEnd;
        std::vector<Vector3> expected;  // n + 1 points; two when n < 2
    };
    // On white each point rises by the full 1 * 2, not by the deviation from mid-grey, so a darker
    // pixel only lowers the rise. The last stretch is twice as long, from x = 200 to 300. With
    // curvEnd the final point misses its rise and ends at 8 instead of 10.
    const std::vector<Case> cases = {
        {250.f, true, {{0, 0, 0}, {50, 2, 0}, {100, 4, 0}, {150, 6, 0}, {200, 8, 0}, {300, 8, 0}}},
        {250.f,
         false,
         {{0, 0, 0}, {50, 2, 0}, {100, 4, 0}, {150, 6, 0}, {200, 8, 0}, {300, 10, 0}}},
        {100.f, true, {{0, 0, 0}, {50, 2, 0}, {150, 2, 0}}},
        {50.f, true, {{0, 0, 0}, {100, 0, 0}}},
        {50.f, false, {{0, 0, 0}, {100, 2, 0}}},
    };
    auto white = images.Uniform(1.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << (c.curvEnd ? " with drop" : " without"));
        auto& noise = MakeNoise<PathJumpNoise>(white, c.length, {0.f, 3, 2.f, 2, 50.f});
        noise.curvEnd = c.curvEnd;
        const auto points = noise.ListOfJumpPathPoint();
        ASSERT_EQ(points.size(), c.expected.size());
        for (size_t i = 0; i < points.size(); ++i) ExpectNear(points[i], c.expected[i], 1e-3f);
        float minY = 0.f;
        // This generates the points a second time; on a uniform image the random starting rows
        // make no difference, so the road must end at the same place.
        noise.PathCreated(minY);
        ASSERT_NE(noise.vertexPath, nullptr);
        ExpectNear(noise.vertexPath->localPoints.back(), c.expected.back(), 1e-3f);
    }
}

TEST_F(PathNoiseTest, TheProfiledRoadLiftsEveryPointByTheCurve) {
    auto& noise = MakeNoise<PathNoiseCurve>(images.Uniform(1.f), 250.f, {});
    auto setting = std::make_shared<PathNoiseCurveSetting>();
    setting->curve = platform::AnimationCurve::Linear(0.f, 0.f, 1.f, 1.f);
    setting->curveMagnitude = 12.f;
    // The whole object is replaced, because assigning through the base type, as MakeNoise does,
    // would copy only the plain fields and lose the curve. It must happen before PathCreated,
    // which takes the curve and its magnitude over into the holder.
    noise.noiseSetting = setting;

    float minY = 0.f;
    noise.PathCreated(minY);
    EXPECT_FLOAT_EQ(noise.curveMagnitude, 12.f);
    EXPECT_FLOAT_EQ(noise.curve.Evaluate(0.5f), 0.5f);
    ASSERT_NE(noise.vertexPath, nullptr);
    // The seven anchors rise by 2 each; the sampled road ends on the last one.
    ExpectNear(noise.vertexPath->localPoints.front(), Vector3(0.f));
    // A length of 250 gives 5 steps and 7 anchors, so the linear curve lifts anchor i by 12 * i /
    // 6, and the last, at x = 300, by 12.
    ExpectNear(noise.vertexPath->localPoints.back(), {300.f, 12.f, 0.f}, 1e-3f);
}

TEST_F(PathNoiseTest, TheSettingIsReadFromContentWithItsChecks) {
    // Returns the load error as text, or an empty string when the scene loaded.
    auto load = [&](const std::string& setting) -> std::string {
        const std::string text = R"({"objects": [{"name": "Road", "components": [
            {"type": "PathNoiseCurve", "createOnStart": false, "noiseSetting": )" +
                                 setting + "}]}]}";
        return testing_support::SceneLoadError(*engine, text);
    };
    EXPECT_EQ(
        load(R"({"noiseNormalZ": 7, "curve": {"keys": [[0, 0], [1, 1]]}, "curveMagnitude": 4})"),
        "");
    // Looked up straight after the one load that is expected to succeed.
    auto* holder = engine->FindObjectOfType<PathNoiseCurve>();
    ASSERT_NE(holder, nullptr);
    // The holder stores its setting by the base type; the cast gives null if the content had
    // filled a plain setting without the curve.
    auto* curved = dynamic_cast<PathNoiseCurveSetting*>(holder->noiseSetting.get());
    ASSERT_NE(curved, nullptr);
    EXPECT_FLOAT_EQ(curved->noiseNormalZ, 7.f);
    EXPECT_EQ(curved->noiseStepZ, 3);  // not given: the holder's own value
    EXPECT_FLOAT_EQ(curved->curveMagnitude, 4.f);

    EXPECT_EQ(load(R"({"noiseStepY": -1})"),
              "level.json: /objects/0/components/0/noiseSetting/noiseStepY: a row step cannot be "
              "negative");
    // The step count comes from dividing the length by this spacing, so zero has to be refused on
    // loading.
    EXPECT_EQ(
        load(R"({"distanceBetween": 0})"),
        "level.json: /objects/0/components/0/noiseSetting/distanceBetween: the spacing of the "
        "road points must be between 1 and 100000, got 0");
    // Only the field's path is checked here, leaving the wording of the type error open.
    EXPECT_NE(load(R"({"noiseNormalY": "high"})").find("noiseSetting/noiseNormalY"),
              std::string::npos);
}

}  // namespace
}  // namespace twinblade::testing
