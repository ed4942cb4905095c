// The render model: material copies, shared and own materials, gradients, trails, particle
// effects, and their content (materials by name from files, or inline).
#include "platform/render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/content.h"
#include "platform/primitives.h"
#include "platform/resources.h"

namespace platform {
namespace {

// Checks that a material keeps its textures, colours and floats by value while the images stay
// behind shared pointers. Copying therefore duplicates the property tables but not the pixels, and
// changing a property on one side can't show on the other. The main texture and main colour are
// also reachable by name, through Material::MainTex and Material::ColorName.
TEST(Material, ACopyIsIndependentButSharesItsImages) {
    auto glow = std::make_shared<Texture2D>(2, 2, Color::White());
    auto wood = std::make_shared<Texture2D>(2, 2, Color::Black());
    Material original("crate");
    original.color = {0.5f, 0.5f, 0.5f, 1};
    original.mainTexture = wood;
    original.mainTextureScale = {1, 8};
    original.SetTexture("_EmissionMap", glow);
    original.SetColor("_EmissionColor", {1, 0.5f, 0, 1});
    original.SetFloat("_Glossiness", 0.25f);

    Material copy(original);
    EXPECT_EQ(copy.name, "crate");
    EXPECT_EQ(copy.mainTexture, wood);  // the same image, not a new one
    EXPECT_EQ(copy.GetTexture("_EmissionMap"), glow);
    EXPECT_EQ(copy.GetTexture(Material::MainTex), wood);
    EXPECT_EQ(copy.mainTextureScale, Vector2(1, 8));
    EXPECT_FLOAT_EQ(copy.GetFloat("_Glossiness"), 0.25f);

    // What a colour cut does to its copy leaves the original as it was.
    copy.mainTexture = nullptr;
    // Setting a null texture counts as having none: HasTexture turns false for that name. Reading
    // a name that was never set isn't an error either, and gives black for a colour and null for a
    // texture.
    copy.SetTexture("_EmissionMap", nullptr);
    copy.color = {0, 1, 0, 1};
    copy.SetColor("_EmissionColor", Color::Black());
    EXPECT_FALSE(copy.HasTexture("_EmissionMap"));
    EXPECT_EQ(original.mainTexture, wood);
    EXPECT_EQ(original.GetTexture("_EmissionMap"), glow);
    EXPECT_EQ(original.color, Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(original.GetColor("_EmissionColor"), Color(1, 0.5f, 0, 1));
    EXPECT_EQ(original.GetColor(Material::ColorName), original.color);
    EXPECT_EQ(original.GetColor("_Unset"), Color::Black());
    EXPECT_EQ(original.GetTexture("_Unset"), nullptr);
}

// Covers the copy-on-first-access rule. sharedMaterial() hands out what a slot holds, while
// material() and materials() first replace the slot's asset with a private copy. Code that only
// wants to read should use the shared form, or the renderer stops following the asset.
TEST(Renderer, OwnMaterialsAreCopiedOnceAndOnlyForThatRenderer) {
    Engine engine;
    auto asset = std::make_shared<Material>("paint");
    GameObject& car = engine.CreateGameObject("Car");
    car.AddComponent<MeshFilter>().sharedMesh = std::make_shared<Mesh>(Primitives::Box());
    auto& renderer = car.AddComponent<MeshRenderer>();
    renderer.sharedMaterials = {asset, asset};
    // The clone is made before material() is called on the first renderer, so both renderers still
    // point at the same asset here. That is what makes the twin checks below meaningful.
    GameObject& twin = engine.Instantiate(car);

    MaterialPtr own = renderer.material();
    ASSERT_NE(own, asset);
    EXPECT_EQ(own->name, "paint (Instance)");
    EXPECT_EQ(renderer.material(), own);  // once
    EXPECT_EQ(renderer.materials()[0], own);
    // Both slots began with the same asset, yet each gets a separate copy. materials() copies only
    // the slots that don't have one yet, so slot 0 keeps the copy that material() made.
    EXPECT_NE(renderer.materials()[1], own);  // each slot its own copy
    own->color = {1, 0, 0, 1};
    EXPECT_EQ(asset->color, Color::White());
    EXPECT_EQ(renderer.sharedMaterial(), own);  // the renderer now draws its copy

    auto* twinRenderer = twin.GetComponent<MeshRenderer>();
    EXPECT_EQ(twinRenderer->sharedMaterial(), asset);
    EXPECT_NE(twinRenderer->material(), own);
    EXPECT_NE(twinRenderer->material(), asset);

    // A new shared material replaces the copy; asking again copies the new one.
    auto other = std::make_shared<Material>("chrome");
    // Assigning a shared material makes the renderer forget its earlier copy. Otherwise the next
    // material() call would return the stale "paint (Instance)" instead of copying the chrome
    // asset.
    renderer.SetSharedMaterial(other);
    EXPECT_EQ(renderer.sharedMaterial(), other);
    EXPECT_EQ(renderer.material()->name, "chrome (Instance)");

    // The mesh slot works the same way.
    auto* filter = car.GetComponent<MeshFilter>();
    // Taken before mesh() is called, so the later comparisons have the original asset to compare
    // with, whatever the filter holds afterwards.
    const MeshPtr shared = filter->sharedMesh;
    const MeshPtr mine = filter->mesh();
    EXPECT_NE(mine, shared);
    EXPECT_EQ(filter->mesh(), mine);
    EXPECT_EQ(twin.GetComponent<MeshFilter>()->sharedMesh, shared);
    EXPECT_NEAR(renderer.bounds().size().x, 1.f, 1e-6f);
}

// One row of the gradient table. The text in `what` becomes both the test's name suffix and its
// printed value, so it must be unique and made of letters, digits and underscores, as GoogleTest
// requires of parameter names.
struct GradientCase {
    const char* what;
    std::vector<GradientColorKey> colors;
    std::vector<GradientAlphaKey> alphas;
    GradientMode mode;
    float time;
    Color expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// GradientCase. Without it a failing row would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const GradientCase& c) { return os << c.what; }

class GradientEvaluate : public ::testing::TestWithParam<GradientCase> {};

TEST_P(GradientEvaluate, BlendsOrHoldsTheKeys) {
    const GradientCase& c = GetParam();
    Gradient g;
    // The keys are assigned directly here, not through SetKeys, so nothing has sorted them.
    // Evaluate has to cope with any order by itself, which the keys_in_any_order row relies on.
    g.colorKeys = c.colors;
    g.alphaKeys = c.alphas;
    g.mode = c.mode;
    const Color v = g.Evaluate(c.time);
    EXPECT_NEAR(v.r, c.expected.r, 1e-5f);
    EXPECT_NEAR(v.g, c.expected.g, 1e-5f);
    EXPECT_NEAR(v.b, c.expected.b, 1e-5f);
    EXPECT_NEAR(v.a, c.expected.a, 1e-5f);
}

// A colour key is a colour followed by its time, and an alpha key is an alpha followed by its
// time. The result's alpha comes from the alpha keys alone: the colours here all have alpha 1, yet
// with kFadeOut the middle of the gradient has alpha 0.5.
const std::vector<GradientColorKey> kRedToBlue = {{{1, 0, 0, 1}, 0.f}, {{0, 0, 1, 1}, 1.f}};
const std::vector<GradientAlphaKey> kFadeOut = {{1.f, 0.f}, {0.f, 1.f}};
// The first key is at 0.2 and the last at 0.8, leaving a gap at each end where the nearest colour
// is held while the alpha keeps fading.
const std::vector<GradientColorKey> kThree = {{{1, 0, 0, 1}, 0.2f}, {{0, 1, 0, 1}, 0.5f}, {{0, 0, 1, 1}, 0.8f}};

// Blend mixes the two keys around the time: at 0.65 between 0.5 and 0.8 the share is 0.15 / 0.3 =
// 0.5, half green and half blue, with alpha 1 - 0.65 = 0.35. Fixed takes the first key at or after
// the time: at 0.3 that is green from 0.5, and alpha 0 from the key at 1. Colour and alpha look up
// their keys separately. A single key applies at any time, and no keys at all give opaque white.
INSTANTIATE_TEST_SUITE_P(
    Table, GradientEvaluate,
    ::testing::Values(
        GradientCase{"start", kRedToBlue, kFadeOut, GradientMode::Blend, 0.f, {1, 0, 0, 1}},
        GradientCase{"middle", kRedToBlue, kFadeOut, GradientMode::Blend, 0.5f, {0.5f, 0, 0.5f, 0.5f}},
        GradientCase{"quarter", kRedToBlue, kFadeOut, GradientMode::Blend, 0.25f, {0.75f, 0, 0.25f, 0.75f}},
        GradientCase{"past_the_end_clamps", kRedToBlue, kFadeOut, GradientMode::Blend, 3.f, {0, 0, 1, 0}},
        GradientCase{"before_the_start_clamps", kRedToBlue, kFadeOut, GradientMode::Blend, -1.f, {1, 0, 0, 1}},
        GradientCase{"before_the_first_key", kThree, kFadeOut, GradientMode::Blend, 0.1f, {1, 0, 0, 0.9f}},
        GradientCase{"between_inner_keys", kThree, kFadeOut, GradientMode::Blend, 0.65f, {0, 0.5f, 0.5f, 0.35f}},
        GradientCase{"after_the_last_key", kThree, kFadeOut, GradientMode::Blend, 0.9f, {0, 0, 1, 0.1f}},
        GradientCase{"keys_in_any_order", {kThree[2], kThree[0], kThree[1]}, kFadeOut, GradientMode::Blend, 0.65f,
                     {0, 0.5f, 0.5f, 0.35f}},
        GradientCase{"fixed_takes_the_next_key", kThree, kFadeOut, GradientMode::Fixed, 0.3f, {0, 1, 0, 0}},
        GradientCase{"fixed_on_a_key", kThree, kFadeOut, GradientMode::Fixed, 0.5f, {0, 1, 0, 0}},
        GradientCase{"one_key", {{{0.2f, 0.4f, 0.6f, 1}, 0.7f}}, {{0.5f, 0.3f}}, GradientMode::Blend, 0.1f,
                     {0.2f, 0.4f, 0.6f, 0.5f}},
        GradientCase{"no_keys", {}, {}, GradientMode::Blend, 0.5f, {1, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Gradient, ReplacingTheColourKeysKeepsTheAlphaKeys) {
    // What the plain trail look does: white keys at 0 and 1 over the authored alpha fade.
    Gradient authored;
    // Given out of order on purpose: SetKeys sorts by time, so the key at 0 comes first and
    // Evaluate(0) gives pure red.
    authored.SetKeys({{{1, 0.5f, 0, 1}, 0.6f}, {{1, 0, 0, 1}, 0.f}}, kFadeOut);
    EXPECT_EQ(authored.colorKeys[0].time, 0.f);  // sorted
    Gradient plain = authored;
    // Writing the colour keys of the copy touches neither its alpha keys nor the authored
    // gradient, since a Gradient copies by value. At 0.5 the result is white with alpha 0.5 from
    // the kept fade.
    plain.colorKeys = {{Color::White(), 0.f}, {Color::White(), 1.f}};
    EXPECT_EQ(plain.Evaluate(0.5f), Color(1, 1, 1, 0.5f));
    EXPECT_EQ(authored.Evaluate(0.f), Color(1, 0, 0, 1));
    EXPECT_FALSE(plain == authored);
}

// Checks the three limits on recorded points: a new one needs enough movement, an old one goes
// when it outlives `time`, and the total stays within maxPoints. Index 0 is the oldest point and
// the last index is the newest.
TEST(TrailRenderer, KeepsThePointsOfItsLifetime) {
    Engine engine;
    GameObject& blade = engine.CreateGameObject("Blade");
    auto& trail = blade.AddComponent<TrailRenderer>();
    trail.time = 0.5f;
    trail.minVertexDistance = 0.1f;
    trail.maxPoints = 20;
    // Each step moves one unit, well past the minimum distance of 0.1, so each frame records a
    // point. The first is recorded at the origin although the object hasn't moved yet.
    for (int i = 0; i < 10; ++i) {
        blade.transform().SetPosition({0, 0, i * 1.f});
        engine.Step();
    }
    ASSERT_EQ(trail.positionCount(), 10);
    EXPECT_EQ(trail.GetPosition(0), Vector3(0, 0, 0));
    EXPECT_EQ(trail.GetPosition(9), Vector3(0, 0, 9));
    engine.Step();  // standing still: no new point
    EXPECT_EQ(trail.positionCount(), 10);
    for (int i = 0; i < 40; ++i) {  // the old points age out; the ring never holds more than 20
        blade.transform().SetPosition({0, 0, 10.f + i});
        engine.Step();
        EXPECT_LE(trail.positionCount(), 20);
    }
    EXPECT_LE(trail.GetAge(0), 0.5f + 1e-4f);
    EXPECT_EQ(trail.GetPosition(trail.positionCount() - 1), Vector3(0, 0, 49));
    // Turning emission off stops new points but not ageing, so the trail drains by itself. Clear()
    // below empties it at once, and AddPosition works even while emission is off.
    trail.emitting = false;
    engine.RunFrames(40);
    EXPECT_EQ(trail.positionCount(), 0);
    trail.AddPosition({1, 2, 3});
    trail.Clear();
    EXPECT_EQ(trail.positionCount(), 0);
}

// The drawn ribbon of a blade's trail with the runner's authored look (0.22 wide at the blade,
// nothing at the tail, fading out), through points that turn sharply.
struct RibbonCase {
    const char* name;
    std::vector<Vector3> points;  // tail to head
    Vector3 eye;
    bool faceOn;  // the points lie across the line of sight
};

TEST(TrailRenderer, DrawsASmoothTaperedRibbonFacingTheEye) {
    // An eye 1000 units away makes the line of sight nearly parallel to z, so points in the z = 0
    // plane lie across it. The last case looks from close by at an angle and is therefore left out
    // of the face check.
    const RibbonCase cases[] = {
        {"right angle", {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {1, 1, 0}},
         {0.5f, 0.5f, -1000.f}, true},
        {"swing back", {{0, 0, 0}, {0.6f, 0.1f, 0}, {1.2f, 0, 0}, {0.7f, 0.3f, 0}, {0.2f, 0.5f, 0}},
         {0.6f, 0.25f, -1000.f}, true},
        {"zigzag", {{0, 0, 0}, {0.3f, 0.3f, 0}, {0.6f, 0, 0}, {0.9f, 0.3f, 0}, {1.2f, 0, 0}},
         {0.6f, 0.15f, -1000.f}, true},
        {"corner seen from above behind", {{0, 1, 0}, {0.4f, 1, 0.2f}, {0.8f, 1, 0}, {0.8f, 1.4f, 0.3f}},
         {0.f, 6.f, -7.f}, false},
    };
    for (const RibbonCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto& trail = engine.CreateGameObject("Tip").AddComponent<TrailRenderer>();
        trail.startWidth = 0.22f;
        trail.endWidth = 0.f;
        // Gradient time 0 is the blade and 1 is the tail, so alpha runs from 0.9 at the head to 0
        // at the end. Empty colour keys leave the ribbon white.
        trail.colorGradient.SetKeys({}, {{0.9f, 0.f}, {0.f, 1.f}});
        // While emitting, the ribbon is extended to the object's current position. With emission
        // off it ends exactly at the last added point, which the checks on its ends need.
        trail.emitting = false;
        for (const Vector3& p : c.points) trail.AddPosition(p);
        // The sections live in a buffer owned by the trail, so this reference is good only until
        // the next build. Copy the sections if two results must be compared.
        const auto& ribbon = trail.BuildRibbon(c.eye);
        ASSERT_GT(ribbon.size(), 3 * c.points.size());

        // It runs through the recorded points, from the tail to the head.
        EXPECT_LT(Distance(ribbon.front().centre, c.points.front()), 1e-5f);
        EXPECT_LT(Distance(ribbon.back().centre, c.points.back()), 1e-5f);
        // No kinks: where the points turn by up to 160 degrees the curve turns a little per piece.
        float sharpest = 0.f;
        // Compares the directions of neighbouring pieces at each interior section. A corner of 90
        // degrees taken at under 12 degrees per joint needs at least eight joints, so the
        // subdivision can't be cut down much without failing here.
        for (size_t i = 1; i + 1 < ribbon.size(); ++i)
            sharpest = std::max(sharpest, Angle(ribbon[i].centre - ribbon[i - 1].centre,
                                                ribbon[i + 1].centre - ribbon[i].centre));
        EXPECT_LT(sharpest, 12.f);

        for (size_t i = 0; i < ribbon.size(); ++i) {
            const auto& s = ribbon[i];
            const Vector3 look = Normalize(c.eye - s.centre);
            // The curve's direction at a section, taken from the section before to the one after.
            // At either end the missing neighbour is replaced by the section itself, so the
            // difference becomes one-sided instead of reading out of range.
            const Vector3 along = ribbon[std::min(i + 1, ribbon.size() - 1)].centre -
                                  ribbon[i == 0 ? 0 : i - 1].centre;
            // Its width lies across the curve and across the line of sight.
            EXPECT_NEAR(Magnitude(s.side), 1.f, 1e-4f);
            EXPECT_NEAR(Dot(s.side, look), 0.f, 1e-3f) << i;
            EXPECT_NEAR(Dot(s.side, Normalize(along)), 0.f, 1e-3f) << i;
            // Sections run from tail to head, so t falls from 1 to 0 while width and alpha grow.
            // Neighbours may be equal, hence the non-strict comparisons.
            if (i > 0) {
                // Narrowing and fading from the blade to the tail.
                EXPECT_LE(s.t, ribbon[i - 1].t);
                EXPECT_GE(s.halfWidth, ribbon[i - 1].halfWidth);
                EXPECT_GE(s.color.a, ribbon[i - 1].color.a);
            }
            if (c.faceOn && i > 0 && ribbon[i].halfWidth > 1e-3f) {
                // Each quad's face looks straight at the eye.
                const auto& a = ribbon[i - 1];
                // An angle near 180 degrees also fixes the sign of `side`: the step crossed with
                // the side points away from the eye. A side that flipped partway along the ribbon
                // would give an angle near 0 and fail, where the perpendicularity checks above
                // would still pass.
                const Vector3 normal = Cross(s.centre - a.centre, s.side);
                EXPECT_GT(Angle(normal, look), 178.f) << i;  // towards or away: the face, not an edge
            }
        }
        EXPECT_EQ(ribbon.front().t, 1.f);
        EXPECT_EQ(ribbon.front().halfWidth, 0.f);
        EXPECT_EQ(ribbon.front().color.a, 0.f);
        EXPECT_EQ(ribbon.back().t, 0.f);
        // Half of the start width: 0.22 / 2 = 0.11.
        EXPECT_NEAR(ribbon.back().halfWidth, 0.11f, 1e-6f);
        EXPECT_NEAR(ribbon.back().color.a, 0.9f, 1e-6f);

        // Built again next frame into the same buffer.
        const auto* before = ribbon.data();
        // An unchanged data pointer shows that a rebuild of the same size doesn't reallocate. It
        // also means that the earlier result is overwritten in place.
        EXPECT_EQ(trail.BuildRibbon(c.eye).data(), before);
    }
}

// A ribbon needs two points to have a direction. With fewer, BuildRibbon returns an empty list,
// not a degenerate strip, so callers must accept an empty result.
TEST(TrailRenderer, ReachesTheBladeWhileItEmitsAndNeedsTwoPoints) {
    Engine engine;
    GameObject& blade = engine.CreateGameObject("Tip");
    auto& trail = blade.AddComponent<TrailRenderer>();
    trail.emitting = false;
    EXPECT_TRUE(trail.BuildRibbon({0, 0, -5}).empty());
    trail.AddPosition({0, 0, 0});
    EXPECT_TRUE(trail.BuildRibbon({0, 0, -5}).empty());
    blade.transform().SetPosition({1, 0, 0});
    // Only one point is recorded, at the origin, and no step has run since the blade moved. The
    // second point is the live blade position, which BuildRibbon adds while the trail is emitting.
    trail.emitting = true;
    const auto& ribbon = trail.BuildRibbon({0, 0, -5});
    ASSERT_GE(ribbon.size(), 2u);
    EXPECT_EQ(ribbon.back().centre, Vector3(1, 0, 0));
    // Seen end on, it still has a width direction across the line of sight.
    trail.emitting = false;
    // The last stretch runs along z at x = 1, straight away from the eye at (1, 0, -5). There the
    // curve and the line of sight are parallel and their cross product vanishes, so a side taken
    // from that alone couldn't be normalised.
    trail.AddPosition({1, 0, 0});
    trail.AddPosition({1, 0, 1});
    for (const auto& s : trail.BuildRibbon({1, 0, -5})) {
        EXPECT_NEAR(Magnitude(s.side), 1.f, 1e-4f);
        EXPECT_NEAR(Dot(s.side, Normalize(Vector3(1, 0, -5) - s.centre)), 0.f, 1e-3f);
    }
}

TEST(ParticleEffect, PlaysBurstsWithItsChildrenAndStops) {
    Engine engine;
    // Built hidden, so the fields are set before the effects wake (as content loading does).
    GameObject& root = engine.CreateGameObject("Confetti");
    root.SetActive(false);
    GameObject& child = engine.CreateGameObject("Sparks", &root.transform());
    // The explicit return type matters: with plain deduction the lambda would return a copy of the
    // component, and the checks below would watch an object that the engine never steps.
    auto make = [](GameObject& g) -> ParticleEffect& {
        auto& e = g.AddComponent<ParticleEffect>();
        e.playOnAwake = false;
        // Twelve requested against a pool of ten shows that the excess is dropped. With a rate of
        // 0, the burst is the only source of particles.
        e.burstCount = 12;
        e.rateOverTime = 0;
        e.startLifetime = 0.5f;
        e.duration = 0.2f;
        e.gravityModifier = 1.f;
        e.maxParticles = 10;
        return e;
    };
    ParticleEffect& burst = make(root);
    ParticleEffect& sparks = make(child);
    root.SetActive(true);
    engine.Step();
    EXPECT_FALSE(burst.isPlaying());
    EXPECT_EQ(burst.particleCount(), 0);

    burst.Play();  // children too
    EXPECT_TRUE(burst.isPlaying());
    EXPECT_TRUE(sparks.isPlaying());
    engine.Step();
    EXPECT_EQ(burst.particleCount(), 10);  // the burst, held to the pool's size
    EXPECT_EQ(sparks.particleCount(), 10);
    const float y = burst.particles()[0].position.y;
    // Ten frames is short of the half-second lifetime, so index 0 still has a living particle to
    // compare with its earlier height.
    engine.RunFrames(10);
    ASSERT_GT(burst.particleCount(), 0);
    EXPECT_NE(burst.particles()[0].position.y, y);
    engine.RunFrames(40);  // past the lifetime: all gone, and a one-shot effect ends
    EXPECT_EQ(burst.particleCount(), 0);
    EXPECT_FALSE(burst.isPlaying());
    EXPECT_TRUE(burst.isStopped());

    // By now the child has run out as well, having the same settings. It stays stopped because
    // passing false keeps Play from reaching the children.
    burst.Play(false);  // this one alone
    EXPECT_TRUE(burst.isPlaying());
    EXPECT_FALSE(sparks.isPlaying());
    engine.Step();
    // With these arguments the live particles are removed at once, so the effect stops playing
    // immediately. Plain Stop() lets them live out their time.
    burst.Stop(true, true);
    EXPECT_FALSE(burst.isPlaying());
    EXPECT_EQ(burst.particleCount(), 0);
}

// Waking is what starts a playOnAwake effect, and it happens when the object is first activated.
// Adding the component to an inactive object leaves time to set its fields first.
TEST(ParticleEffect, PlaysOnAwakeWhenShown) {
    Engine engine;
    GameObject& g = engine.CreateGameObject("Collected");
    g.SetActive(false);
    auto& e = g.AddComponent<ParticleEffect>();
    e.looping = true;
    e.rateOverTime = 60;
    EXPECT_FALSE(e.isPlaying());
    g.SetActive(true);
    EXPECT_TRUE(e.isPlaying());
    engine.RunFrames(30);
    EXPECT_GT(e.particleCount(), 20);
    EXPECT_TRUE(e.isEmitting());
    // Emitting and playing are separate states. Stop() ends emission straight away, but
    // isPlaying() holds and isStopped() stays false while particles remain.
    e.Stop();
    EXPECT_FALSE(e.isEmitting());
    EXPECT_TRUE(e.isPlaying());  // until the last particle dies
    engine.RunFrames(120);
    EXPECT_TRUE(e.isStopped());
}

TEST(ParticleEffect, StartsInItsShapeWithDrawnValuesAndLooksByAge) {
    Engine engine;
    GameObject& g = engine.CreateGameObject("Cut");
    g.SetActive(false);
    // Turning 90 degrees about X carries the object's XZ plane onto the world's XY plane, so flat
    // motion shows as zero world z velocity. The radius of 0 set below makes each particle start
    // exactly at this position.
    g.transform().SetPositionAndRotation({1, 2, 3}, Euler(90, 0, 0));
    auto& e = g.AddComponent<ParticleEffect>();
    e.playOnAwake = false;
    e.shape = ParticleShape::Circle;
    e.shapeAngle = 0;  // flat: every spark in the object's XZ plane, here the world's XY plane
    e.shapeRadius = 0;
    e.startSpeed = ParticleRange(4, 6);
    e.startSize = ParticleRange(0.1f, 0.3f);
    e.startLifetime = ParticleRange(0.5f, 1.f);
    e.startColor = {1, 0.5f, 0, 1};
    e.colorOverLifetime.SetKeys({{Color::White(), 0}, {Color::White(), 1}}, {{1, 0}, {0, 1}});
    e.sizeOverLifetime = AnimationCurve::Linear(0, 0, 1, 2);
    e.drag = 2;
    e.maxParticles = 50;
    g.SetActive(true);
    // Emit creates the particles at once, with neither Play nor a step, so the drawn start values
    // can be read before any simulation has changed them.
    e.Emit(50);
    ASSERT_EQ(e.particleCount(), 50);
    bool variedSpeed = false;
    for (const Particle& p : e.particles()) {
        EXPECT_EQ(p.position, Vector3(1, 2, 3));
        EXPECT_NEAR(p.velocity.z, 0.f, 1e-4f);
        const float speed = Magnitude(p.velocity);
        EXPECT_GE(speed, 4.f - 1e-4f);
        EXPECT_LE(speed, 6.f + 1e-4f);
        // Guards against a range that keeps returning one value, which the bounds checks alone
        // would accept. The first particle compares with itself and adds nothing.
        variedSpeed |= std::abs(speed - Magnitude(e.particles()[0].velocity)) > 0.1f;
        EXPECT_GE(p.size, 0.1f);
        EXPECT_LE(p.size, 0.3f);
        EXPECT_GE(p.lifetime, 0.5f);
        EXPECT_LE(p.lifetime, 1.f);
    }
    EXPECT_TRUE(variedSpeed);

    // Copied by value because Simulate changes the stored particles. The shortest possible
    // lifetime is 0.5 and only 0.25 seconds pass, so no particle dies and index 0 is still the
    // same one.
    const Particle before = e.particles()[0];
    e.Simulate(0.25f);
    const Particle& p = e.particles()[0];
    // Drag: 2 per second for a quarter of a second.
    EXPECT_NEAR(Magnitude(p.velocity), Magnitude(before.velocity) * std::exp(-0.5f), 1e-3f);
    // Colour and size follow the particle's age through its life.
    const float t = 0.25f / p.lifetime;
    // The age share t scales the drawn start values. With a lifetime of 0.5, t is 0.5: alpha is
    // 0.5 and the size factor, on the curve from 0 to 2, is 1. Green stays 0.5 because the start
    // colour is multiplied by white.
    EXPECT_NEAR(e.ColorOf(p).a, 1.f - t, 1e-4f);
    EXPECT_NEAR(e.ColorOf(p).g, 0.5f, 1e-4f);
    EXPECT_NEAR(e.SizeOf(p), p.size * 2.f * t, 1e-4f);
}

TEST(ParticleEffect, LocalParticlesStartInTheScaledShapeButMoveUnscaled) {
    Engine engine;
    GameObject& g = engine.CreateGameObject("Blade");
    g.SetActive(false);
    g.transform().localPosition = {0, 1, 0};
    g.transform().localScale = {0.1f, 0.1f, 1.f};  // a sphere stretched along the blade
    auto& e = g.AddComponent<ParticleEffect>();
    e.playOnAwake = false;
    e.worldSpace = false;
    e.shape = ParticleShape::Sphere;
    e.shapeRadius = 1;
    e.startSpeed = 2;
    e.maxParticles = 40;
    g.SetActive(true);
    e.Emit(40);
    float reach = 0;
    for (const Particle& q : e.particles()) {
        // The object's scale is already in the stored position: a radius of 1 times 0.1 bounds x
        // and y by 0.1. The object's own height of 1 is not, so local particles are held relative
        // to the object.
        EXPECT_LE(std::abs(q.position.x), 0.1f + 1e-4f);
        EXPECT_LE(std::abs(q.position.y), 0.1f + 1e-4f);
        reach = std::max(reach, std::abs(q.position.z));
    }
    // Scale 1 along z leaves the full radius there. This fails if the sphere is squashed on all
    // axes or if everything starts at the centre.
    EXPECT_GT(reach, 0.3f);
    const Vector3 start = e.WorldPosition(e.particles()[0]);
    e.Simulate(0.5f);
    // Speed 2 for 0.5 seconds is 1 world unit in whatever direction was drawn. If the scale were
    // applied to the motion too, a particle flying sideways would cover only 0.1.
    EXPECT_NEAR(Distance(e.WorldPosition(e.particles()[0]), start), 1.f, 1e-4f);
    g.transform().localPosition = {5, 1, 0};  // the particles ride the object
    // The object moved 5 units along x and the particle had already drifted 1 unit in an unknown
    // direction, so the distance lies between 4 and 6. The tolerance of 1.1 covers both ends.
    EXPECT_NEAR(Distance(e.WorldPosition(e.particles()[0]), start), 5.f, 1.1f);
}

// Gives each test its own content directory with a few meshes, one texture and one material, and
// points Resources at it. The seed, test name and process id in the path keep parallel runs apart.
class RenderContent : public ::testing::Test {
protected:
    std::filesystem::path root;
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("twinblade-render-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(::getpid()));
        // The name of a value-parameterised test contains a slash, which makes the root more than
        // one level deep. create_directories also makes the missing parents.
        std::filesystem::create_directories(root / "materials");
        std::filesystem::create_directories(root / "textures");
        std::filesystem::create_directories(root / "meshes");
        Write("meshes/cone.json", R"({"primitive": "cone", "radius": 2, "height": 1, "segments": 8})");
        Write("meshes/ramp.json", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, 2, 1]})");
        Texture2D(4, 4, Color(1, 0, 0, 1)).WritePng(root / "textures" / "glow.png");
        Write("materials/road.json", R"({"color": "#808080", "mainTexture": "textures/glow",
            "mainTextureScale": [1, 40], "textures": {"_EmissionMap": "textures/glow"},
            "floats": {"_Glossiness": 0.1}})");
        Resources::SetRoot(root);
    }
    void TearDown() override {
        // The root is static state shared by the whole process, so it is reset before the
        // directory disappears and later tests don't resolve names against it.
        Resources::SetRoot({});
        std::filesystem::remove_all(root);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // anything loads it. The target directory must already exist, as a stream doesn't create one.
    void Write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
};

TEST_F(RenderContent, MaterialsByNameAndInline) {
    Engine engine;
    const Json doc = Json::parse(R"({"objects": [
        {"name": "Road", "components": [
            {"type": "MeshFilter", "mesh": "meshes/cone"},
            {"type": "MeshRenderer", "materials": ["materials/road", {"color": [0, 0, 1], "name": "under"}]}]},
        {"name": "Sword", "components": [
            {"type": "TrailRenderer", "time": 0.3, "material": "materials/road",
             "colorGradient": {"colorKeys": [{"color": "#FF0000", "time": 0}, {"color": "#0000FF", "time": 1}],
                               "alphaKeys": [{"alpha": 1, "time": 0}, {"alpha": 0, "time": 1}]}}]},
        {"name": "Sun", "components": [{"type": "Light", "lightType": "Directional", "intensity": 1.2}]},
        {"name": "Burst", "components": [{"type": "ParticleEffect", "playOnAwake": false, "shape": "Sphere"}]},
        {"name": "Sparks", "components": [{"type": "ParticleEffect", "startSpeed": [8, 18], "startSize": 0.1,
            "shape": "Circle", "blend": "Additive", "renderMode": "Stretched", "lengthScale": 0.05, "softness": 1,
            "drag": 3, "sizeOverLifetime": {"keys": [[0, 1], [1, 0]]}}]}]})");
    LoadSceneDocument(engine, doc, "scenes/road.json");
    auto* road = engine.Find("Road")->GetComponent<MeshRenderer>();
    ASSERT_EQ(road->sharedMaterials.size(), 2u);
    const MaterialPtr asphalt = road->sharedMaterials[0];
    EXPECT_EQ(asphalt->name, "road");
    // The hex pair 80 is 128, so the channel is 128 / 255, about 0.502.
    EXPECT_NEAR(asphalt->color.r, 128.f / 255.f, 1e-6f);
    ASSERT_NE(asphalt->mainTexture, nullptr);
    EXPECT_EQ(asphalt->mainTexture->width(), 4);
    // Both entries name textures/glow, and equal pointers show that the image was loaded once and
    // shared.
    EXPECT_EQ(asphalt->GetTexture("_EmissionMap"), asphalt->mainTexture);
    EXPECT_EQ(asphalt->mainTextureScale, Vector2(1, 40));
    EXPECT_FLOAT_EQ(asphalt->GetFloat("_Glossiness"), 0.1f);
    EXPECT_EQ(road->sharedMaterials[1]->name, "under");
    // A colour given as three numbers gets alpha 1.
    EXPECT_EQ(road->sharedMaterials[1]->color, Color(0, 0, 1, 1));

    const MeshPtr cone = engine.Find("Road")->GetComponent<MeshFilter>()->sharedMesh;
    EXPECT_EQ(cone->name, "Cone");
    // Eight segments give eight side triangles and eight for the base: 16 triangles of three
    // indices each. Radius 2 and height 1 give the 4 by 1 by 4 bounds.
    EXPECT_EQ(cone->subMeshes[0].size(), 16u * 3u);
    EXPECT_EQ(cone->bounds.size(), Vector3(4, 1, 4));
    const MeshPtr ramp = Resources::Load<Mesh>("meshes/ramp");
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->name, "ramp");
    // The file has no normals. For the order 0, 2, 1 the edges are (0, 1, 0) and (1, 0, 0), whose
    // cross product is (0, 0, -1). Swapping two indices would turn the face round.
    EXPECT_EQ(ramp->normals[0], Vector3(0, 0, -1));  // recalculated from the winding

    auto* trail = engine.Find("Sword")->GetComponent<TrailRenderer>();
    EXPECT_EQ(trail->sharedMaterial(), asphalt);  // one asset, loaded once
    EXPECT_FLOAT_EQ(trail->time, 0.3f);
    EXPECT_EQ(trail->colorGradient.Evaluate(0.5f), Color(0.5f, 0, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(engine.Find("Sun")->GetComponent<Light>()->intensity, 1.2f);
    EXPECT_EQ(engine.Find("Burst")->GetComponent<ParticleEffect>()->shape, ParticleShape::Sphere);
    const auto* sparks = engine.Find("Sparks")->GetComponent<ParticleEffect>();
    // A two-number array is read as minimum and maximum, and a single number, as for startSize,
    // sets both to the same value.
    EXPECT_EQ(sparks->startSpeed.min, 8.f);
    EXPECT_EQ(sparks->startSpeed.max, 18.f);
    EXPECT_EQ(sparks->startSize.min, sparks->startSize.max);
    EXPECT_EQ(sparks->shape, ParticleShape::Circle);
    EXPECT_EQ(sparks->blend, ParticleBlend::Additive);
    EXPECT_EQ(sparks->renderMode, ParticleRenderMode::Stretched);
    EXPECT_FLOAT_EQ(sparks->drag, 3.f);
    EXPECT_FLOAT_EQ(sparks->sizeOverLifetime.Evaluate(1.f), 0.f);
}

// Tries a reversed range, one with too many numbers and a value of the wrong type. Each must be
// refused with the path of the field itself, not of the component around it.
TEST(ParticleContent, ABadRangeNamesItsField) {
    for (const char* value : {"[18, 8]", "[1, 2, 3]", "\"fast\""}) {
        Engine engine;
        const std::string text =
            std::string(R"({"objects": [{"name": "A", "components": [{"type": "ParticleEffect", )") +
            R"("startSpeed": )" + value + "}]}]}";
        try {
            LoadSceneDocument(engine, Json::parse(text), "scenes/a.json");
            // Records the failure and goes on, so the remaining values are still tried. FAIL()
            // would leave the test at the first one.
            ADD_FAILURE() << "no error for " << value;
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "scenes/a.json");
            EXPECT_EQ(e.jsonPath(), "/objects/0/components/0/startSpeed") << value;
        }
    }
}

struct BadMaterial {
    const char* file;     // contents of materials/bad.json, or null to use `inline`
    const char* inlined;  // the MeshRenderer's materials value
    // The document that gets the blame, either the material file or the scene that refers to it.
    // errorPath is a path inside that document, and an empty one means the document as a whole.
    const char* errorFile;
    const char* errorPath;
};

// Leaves out `file`, which is null in some rows: streaming a null character pointer is undefined.
std::ostream& operator<<(std::ostream& os, const BadMaterial& c) { return os << c.inlined << " " << c.errorPath; }

// Takes WithParamInterface instead of TestWithParam because RenderContent already derives from
// ::testing::Test, and TestWithParam would bring in a second Test base.
class BadMaterialContent : public RenderContent, public ::testing::WithParamInterface<BadMaterial> {};

TEST_P(BadMaterialContent, IsAContentErrorNamingFileAndField) {
    const BadMaterial& c = GetParam();
    // Must come before the scene is loaded, since loading resolves the name. The null check is
    // needed because a std::string can't be built from a null pointer.
    if (c.file) Write("materials/bad.json", c.file);
    Engine engine;
    // The value is spliced in as raw JSON, so a row has to bring its own quotes and brackets.
    const std::string text = std::string(R"({"objects": [{"name": "A", "components": [{"type": "MeshRenderer", "materials": )") +
                             c.inlined + "}]}]}";
    try {
        LoadSceneDocument(engine, Json::parse(text), "scenes/a.json");
        FAIL() << "no error";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.file(), c.errorFile) << e.what();
        EXPECT_EQ(e.jsonPath(), c.errorPath) << e.what();
    }
}

// Faults inside a material file are reported against that file, including an unknown key and a
// texture that doesn't exist. Text that can't be parsed has no field to name, so its path is
// empty. A material name with no file behind it is the scene's error, as is a fault in an inline
// material. The last row names a material that does exist, and fails because the value must be an
// array.
INSTANTIATE_TEST_SUITE_P(
    Table, BadMaterialContent,
    ::testing::Values(
        BadMaterial{R"({"colour": [1, 0, 0]})", R"(["materials/bad"])", "materials/bad.json", "/colour"},
        BadMaterial{R"({"color": "red"})", R"(["materials/bad"])", "materials/bad.json", "/color"},
        BadMaterial{R"({"textures": {"_EmissionMap": "textures/none"}})", R"(["materials/bad"])", "materials/bad.json",
                    "/textures/_EmissionMap"},
        BadMaterial{R"({"color": [1, 0)", R"(["materials/bad"])", "materials/bad.json", ""},
        BadMaterial{nullptr, R"(["materials/missing"])", "scenes/a.json", "/objects/0/components/0/materials/0"},
        BadMaterial{nullptr, R"([{"mainTextureScale": 2}])", "scenes/a.json",
                    "/objects/0/components/0/materials/0/mainTextureScale"},
        BadMaterial{nullptr, R"("materials/road")", "scenes/a.json", "/objects/0/components/0/materials"}));

}  // namespace
}  // namespace platform
