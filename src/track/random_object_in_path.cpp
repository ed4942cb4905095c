// Object scattering: clearing the previous generation, then scattered groups, series, the mix
// and the verge groups, in that order, each with its count, spacing and sideways rule.
#include "track/random_object_in_path.h"

#include <cmath>
#include <utility>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/noise.h"
#include "platform/random.h"
#include "track/path_follower.h"
#include "track/path_follower_obstacle.h"
#include "track/path_vertex.h"
#include "track/road_mesh_creator.h"

namespace twinblade {

using platform::GameObject;

namespace {

// Samples beyond the road's end stay at the end instead of wrapping round to the start.
constexpr EndOfPathInstruction kStop = EndOfPathInstruction::Stop;

// Objects per 100 units over `length`, rounded up.
int CountFor(float length, float densite) {
    // A length of 250 at density 3 gives 7.5, so 8 objects. Rounding up means that a short road
    // with a small positive density still gets one.
    const float c = std::ceil(length * densite / 100.f);
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(c > 0.f)) return 0;
    // Limited before the cast, because converting a float outside the range of int is undefined.
    // It also bounds the copies made by one group.
    return c >= 1e6f ? 1000000 : static_cast<int>(c);
}

void Offset(GameObject& o, float rightOffset, float upOffset) {
    platform::Transform& t = o.transform();
    // Moves along the object's own axes, so it has to run before Turn; afterwards right and up
    // would point elsewhere and the object would land on another side.
    t.SetPosition(t.position() + t.right() * rightOffset + t.up() * upOffset);
}

// Turns about the object's own forward axis; positive turns its right axis towards its up axis.
void Turn(GameObject& o, float degrees) {
    if (degrees == 0.f) return;
    platform::Transform& t = o.transform();
    // Multiplying on the right turns the object in its own frame. The other order would turn it
    // about the world's forward axis.
    t.SetRotation(t.rotation() * platform::AngleAxis(degrees, platform::vec3::forward));
}

// Sides of the square tube, in units of the road width: right offset, up offset, turn.
struct Side {
    float right, up, turn;
};
// The tube is two road widths wide and high, with the road centre in the middle of its floor. For
// a width of 5 the right wall is 5 to the right and 5 up, and the ceiling 10 up. Each turn points
// the object's up axis into the tube.
constexpr Side kTubeSides[4] = {
    {0.f, 0.f, 0.f},     // floor
    {1.f, 1.f, 90.f},    // right wall
    {0.f, 2.f, 180.f},   // ceiling
    {-1.f, 1.f, 270.f},  // left wall
};

}  // namespace

RandomObjectInPath::RandomObjectInPath(const RandomObjectInPath& o)
    : UsePath(o),
      offseP(o.offseP),
      randomObjects(o.randomObjects),
      randomObjectsSeria(o.randomObjectsSeria),
      randomObjectsSeriaMix(o.randomObjectsSeriaMix),
      startGazom(o.startGazom),
      widthGazom(o.widthGazom),
      randomGazonObjects(o.randomGazonObjects),
      allObjects(o.allObjects),
      tmpRandomModeSeriaDensites(o.tmpRandomModeSeriaDensites),
      vehicleSpeedMin(o.vehicleSpeedMin),
      vehicleSpeedMax(o.vehicleSpeedMax),
      startClearance(o.startClearance),
      _origins(o._origins) {
    // allRandomObjects holds pointers into the source's own vectors, so it is rebuilt here rather
    // than copied. The member list above is written by hand, and a new member has to be added to
    // it to be carried over.
    BuildAllRandomObjects();
}

void RandomObjectInPath::BuildAllRandomObjects() {
    // The list points straight at the elements of the group vectors. Adding or removing groups can
    // move those elements, so this has to run again after such a change. Verge groups are not part
    // of the list.
    allRandomObjects.clear();
    allRandomObjects.reserve(randomObjects.size() + randomObjectsSeria.size() +
                             randomObjectsSeriaMix.randomObjectBases.size());
    for (auto& r : randomObjects) allRandomObjects.push_back(&r);
    for (auto& s : randomObjectsSeria) allRandomObjects.push_back(&s);
    for (auto& k : randomObjectsSeriaMix.randomObjectBases) allRandomObjects.push_back(&k);
}

void RandomObjectInPath::Awake() {
    // Groups filled in after construction may have moved their vectors' storage, so the pointers
    // are taken afresh.
    BuildAllRandomObjects();
}

void RandomObjectInPath::Start() {
    // A path that was assigned beforehand wins; the search is a fallback.
    if (!pathV) pathV = platform::FindObjectOfType<Path>();
    Path* holder = pathV.get();
    if (!holder) return;
    if (auto* built = dynamic_cast<PathVertex*>(holder)) {
        // Dropping an earlier subscription first keeps it to one if Start runs again; with two,
        // each path update would do the whole scatter twice.
        built->pathUpdated.Unsubscribe(*this);
        // Nothing is scattered yet for a holder of this kind. The work waits for its next
        // pathUpdated and is repeated on each later one.
        built->pathUpdated.Subscribe(*this, [this] { OnPathCreated(); });
    } else {
        // Other holders are not subscribed to, so their path is used as it is now, once.
        OnPathCreated();
    }
}

void RandomObjectInPath::OnPathCreated() {
    // Clearing comes before the path test, so a holder that has lost its path ends up with no
    // objects rather than with those of the old road.
    Clear();
    Path* holder = pathV.get();
    const VertexPath* p = holder ? holder->path() : nullptr;
    if (!p) return;
    const Road road{p, p->length, holder->pathWidht};
    // The four steps draw from the same random source, so changing their order changes the layout
    // that a given seed produces.
    ScatterGroups(road);
    SeriesGroups(road);
    Mix(road);
    VergeGroups(road);
}

void RandomObjectInPath::Clear() {
    for (auto& o : allObjects)
        if (GameObject* g = o.get()) platform::Destroy(g);
    // Emptied together with _origins, because entry i of one describes entry i of the other.
    allObjects.clear();
    _origins.clear();
}

GameObject* RandomObjectInPath::Copy(const RandomObjectBase& group) {
    // Null here means that this one object is left out. Callers go on with the next index, so a
    // series keeps its spacing and shows a gap.
    if (group.objectTemplates.empty()) return nullptr;
    // The upper bound is excluded, so the pick is a valid index. A template listed twice is picked
    // twice as often.
    const int pick = platform::Random::Range(0, static_cast<int>(group.objectTemplates.size()));
    const GameObject* source = group.objectTemplates[static_cast<size_t>(pick)].get();
    if (!source) return nullptr;
    GameObject& copy = gameObject().engine().Instantiate(*source, &transform());
    allObjects.emplace_back(&copy);
    // Added in step with allObjects, which keeps the two lists parallel.
    _origins.push_back({group.name, source->name});
    return &copy;
}

void RandomObjectInPath::PlaceAtTime(GameObject& object, const Road& road, float t) const {
    // Sets position and rotation outright, so sideways shifts and offsets have to be added after
    // this call.
    object.transform().SetPositionAndRotation(road.path->GetPointAtTime(t, kStop),
                                              RiderRotation(road.path->GetRotation(t, kStop)));
}

void RandomObjectInPath::PlaceSeriesObject(GameObject& object, const Road& road, float start,
                                           float step, int index) const {
    object.SetActive(true);
    // Path users inside the copy get this component's path, so they work with the same road that
    // the copy was placed on.
    for (UsePath* user : object.GetComponentsInChildren<UsePath>(false)) user->pathV = pathV;
    // Worked out from the index instead of adding up steps, so rounding errors don't grow and a
    // skipped object shifts no other. A start of 20, a step of 10 and index 3 give 50.
    const float d = start + step * static_cast<float>(index);
    platform::Transform& t = object.transform();
    t.SetPositionAndRotation(road.path->GetPointAtDistance(d, kStop),
                             RiderRotation(road.path->GetRotationAtDistance(d, kStop)));
    // offseP is added along the world axes and does not turn with the road.
    t.SetPosition(t.position() + offseP);
}

void RandomObjectInPath::ScatterGroups(const Road& road) {
    // The cleared start as a share of the road; a road too short for it keeps none.
    const float clear = road.length > 2.f * startClearance && startClearance > 0.f
                            ? startClearance / road.length
                            : 0.f;
    for (const RandomObject& r : randomObjects) {
        // Counted over the whole road, cleared start included, so a clearance packs the same
        // number of objects into the remaining part.
        const int count = CountFor(road.length, r.densite);
        // Remembers where this group's copies begin in allObjects, for the vehicle pass below.
        const size_t first = allObjects.size();
        // Padding widens the band here, whereas in the series modes it narrows it. A width of 5
        // with a padding of 0.5 scatters up to 2 to either side.
        const float side = 0.3f * road.width + r.padding;
        for (int i = 0; i < count; ++i) {
            GameObject* o = Copy(r);
            if (!o) continue;
            // The draw is squeezed into the part after the cleared start, so no redraw is needed.
            // A clearance of 40 on a road of 400 gives `clear` = 0.1, and a draw of 0.5 lands at
            // 0.1 + 0.5 * 0.9 = 0.55.
            PlaceAtTime(*o, road, clear + platform::Random::Range(0.f, 1.f) * (1.f - clear));
            platform::Transform& t = o->transform();
            // Drawn into locals one after the other, because C++ leaves the order of calls inside
            // one sum open, and that order decides which draw goes where.
            const float across = platform::Random::Range(-side, side);
            const float lift = platform::Random::Range(r.minY, r.maxY);
            t.SetPosition(t.position() + t.right() * across + t.up() * lift + offseP);
        }
        if (r.name != kVehicleGroup) continue;
        // Runs from the group's last copy back to its first. The test comes before the decrement,
        // so the unsigned index cannot pass below zero even when `first` is 0: with first = 3 and
        // 6 objects it visits 5, 4, 3.
        for (size_t i = allObjects.size(); i-- > first;) {
            GameObject* o = allObjects[i].get();
            auto* vehicle = o ? o->GetComponentInChildren<PathFollowerObstacle>(true) : nullptr;
            if (vehicle) vehicle->speed = platform::Random::Range(vehicleSpeedMin, vehicleSpeedMax);
        }
    }
}

void RandomObjectInPath::SeriesGroups(const Road& road) {
    for (const RandomObjectModeSeria& s : randomObjectsSeria) {
        const float free = road.length - s.paddingStart - s.paddingEnd;
        // Paddings that use up the whole road leave no room, and the series is dropped without a
        // message.
        if (!(free > 0.f)) continue;
        const int count = CountFor(free, s.densite);
        if (count <= 0) continue;
        // Divided by the count, not by count - 1, so the last object stands one step before the
        // end padding. A road of 100 with paddings of 10 and a density of 5 has 80 free, giving 4
        // objects at 10, 30, 50 and 70.
        const float step = free / static_cast<float>(count);
        // A working list reused from series to series; it must be emptied, or the mode would shift
        // the previous series again.
        _series.clear();
        for (int j = 0; j < count; ++j) {
            GameObject* o = Copy(s);
            if (!o) continue;
            PlaceSeriesObject(*o, road, s.paddingStart, step, j);
            _series.push_back(o);
        }
        // Applied after the whole series is placed, since modes work on runs of neighbours in the
        // list. Copies that were not made are not in it, so runs close up over gaps.
        ApplyMode(s.modeSeriaExtra, _series, s.padding, road);
    }
}

void RandomObjectInPath::Mix(const Road& road) {
    const RandomObjectModeSeriaMix& mix = randomObjectsSeriaMix;
    const auto& kinds = mix.randomObjectBases;
    if (kinds.empty()) return;
    float sum = 0.f;
    for (const auto& k : kinds) sum += k.densite;
    const float free = road.length - mix.paddingStart - mix.paddingEnd;
    if (!(sum > 0.f) || !(free > 0.f)) {
        // Its first object is always made, and here it would have no place.
        platform::Log::Error("RandomObjectInPath on '" + gameObject().name +
                             "': the mix needs a positive total density and free length");
        return;
    }
    std::vector<float> weight(kinds.size());
    // Each kind's share of the total density; the shares add up to 1.
    for (size_t k = 0; k < kinds.size(); ++k) weight[k] = kinds[k].densite / sum;
    // The running tallies outlive a build, so the next one continues the pattern where this one
    // stopped. They start again from the shares when the number of kinds has changed.
    if (tmpRandomModeSeriaDensites.size() != kinds.size()) tmpRandomModeSeriaDensites = weight;
    // Both factors were checked to be positive, which keeps the divisor on the next line from
    // being zero.
    const int count = CountFor(free, sum);
    const float step = free / static_cast<float>(count);

    auto largest = [](const std::vector<float>& v) {
        size_t best = 0;
        // The strict comparison lets the lowest index win a tie.
        for (size_t k = 1; k < v.size(); ++k)
            if (v[k] > v[best]) best = k;
        return best;
    };
    // Kinds with the same mode share one list, so a run or a tube side can hold a mixture of
    // kinds. A vector keeps the modes in the order they first appear, and the random draws in
    // ApplyMode follow that order.
    std::vector<std::pair<ModeSeriaExtra, std::vector<GameObject*>>> byMode;
    for (int i = 0; i < count; ++i) {
        // The first object goes to the kind with the largest share, whatever tallies were left
        // over; after that the highest tally decides.
        const size_t k = i == 0 ? largest(weight) : largest(tmpRandomModeSeriaDensites);
        if (GameObject* o = Copy(kinds[k])) {
            PlaceSeriesObject(*o, road, mix.paddingStart, step, i);
            const ModeSeriaExtra mode = kinds[k].modeSeriaExtra;
            auto list = byMode.begin();
            while (list != byMode.end() && list->first != mode) ++list;
            if (list == byMode.end()) list = byMode.insert(byMode.end(), {mode, {}});
            list->second.push_back(o);
        }
        // Each kind that was not picked gains its share while the picked one stands still, so the
        // others catch up. With fresh tallies, densities 3 and 1 give shares 0.75 and 0.25: the
        // second kind climbs to 0.5, 0.75 and 1 while the first is picked three times, the tie at
        // 0.75 included, and is then picked itself. This also runs when no copy was made, so the
        // pattern doesn't slip.
        for (size_t j = 0; j < kinds.size(); ++j)
            if (j != k) tmpRandomModeSeriaDensites[j] += weight[j];
    }
    // Passes a padding of 0, so the run and noise modes use the full road width here and the
    // kinds' own paddings play no part.
    for (const auto& [mode, objects] : byMode) ApplyMode(mode, objects, 0.f, road);
}

void RandomObjectInPath::VergeGroups(const Road& road) {
    // A road builder on the same object overrides startGazom, so the value from content counts
    // only without one.
    if (auto* builder = GetComponent<RoadMeshCreator>()) startGazom = builder->sideWalkWidht;
    // Measured from the road's centre line. A width of 5 and a startGazom of 1 put the inner edge
    // at 3.5; with a widthGazom of 4 the band reaches 7.5.
    const float inner = startGazom + road.width / 2.f;
    for (const RandomObjectBase& v : randomGazonObjects) {
        const int count = CountFor(road.length, v.densite);
        for (int i = 0; i < count; ++i) {
            GameObject* o = Copy(v);
            if (!o) continue;
            // Drawn over the whole road, as the cleared start does not apply to the verge.
            PlaceAtTime(*o, road, platform::Random::Range(0.f, 1.f));
            const float lateral = platform::Random::Range(inner, inner + widthGazom);
            // The distance is drawn first and the side separately, so both verges use the same
            // band, mirrored.
            const float side = platform::Random::Range(0.f, 1.f) > 0.5f ? -1.f : 1.f;
            platform::Transform& t = o->transform();
            t.SetPosition(t.position() + t.right() * (lateral * side) + offseP);
        }
    }
}

void RandomObjectInPath::ApplyMode(ModeSeriaExtra mode, const std::vector<GameObject*>& objects,
                                   float padding, const Road& road) const {
    // The objects must already stand on the road, since each mode shifts them from where they are.
    // Applying a mode twice would add the shifts up.
    const float w = road.width;
    switch (mode) {
        case ModeSeriaExtra::statics:
            return;
        case ModeSeriaExtra::random:
            // Each object gets its own draw over the full width; padding is not used in this mode.
            for (GameObject* o : objects)
                Offset(*o, platform::Random::Range(-w / 2.f, w / 2.f), 0.f);
            return;
        case ModeSeriaExtra::randomX4:
        case ModeSeriaExtra::randomX6: {
            const int f = mode == ModeSeriaExtra::randomX4 ? 4 : 6;
            // Keeps the run `padding` away from both road edges: a width of 5 and a padding of 0.5
            // allow -2 to 2.
            const float min = padding - w / 2.f, max = w / 2.f - padding;
            // Starting with a full counter and a zero offset leaves the first 4 or 6 objects on
            // the centre line.
            int counter = f;
            float offset = 0.f;
            for (GameObject* o : objects) {
                if (counter <= 0) {
                    // The upper bound is excluded, so later runs hold f - 1 or f objects: 3 or 4
                    // for randomX4, 5 or 6 for randomX6. Each run shares one offset.
                    counter = platform::Random::Range(f - 1, f + 1);
                    offset = platform::Random::Range(min, max);
                }
                Offset(*o, offset, 0.f);
                --counter;
            }
            return;
        }
        case ModeSeriaExtra::noiseX2:
        case ModeSeriaExtra::noiseX4:
        case ModeSeriaExtra::noiseX6: {
            const float s = mode == ModeSeriaExtra::noiseX2   ? 2.f
                            : mode == ModeSeriaExtra::noiseX4 ? 4.f
                                                              : 6.f;
            // `a` stays fixed while `b` advances, so the series reads the noise along one straight
            // line and neighbours get similar offsets. The random start makes each series differ.
            const float a = platform::Random::Range(0.f, 512.f);
            float b = platform::Random::Range(0.f, 512.f);
            for (GameObject* o : objects) {
                // After the division by 512 a step is 20/512, about 0.04, for noiseX2 and 60/512,
                // about 0.12, for noiseX6, so a higher number makes the line of objects swing
                // faster.
                b += 10.f * s;
                const float n = platform::PerlinNoise(a / 512.f, b / 512.f);
                // Shifts the noise to centre on zero and scales it to the padded width. With a
                // width of 5 and a padding of 0.5, n = 0.75 gives 0.25 * 4 = 1 to the right.
                Offset(*o, (n - 0.5f) * (w - 2.f * padding), 0.f);
            }
            return;
        }
        case ModeSeriaExtra::square:
        case ModeSeriaExtra::squareX2:
        case ModeSeriaExtra::squareX4:
        case ModeSeriaExtra::squareX6: {
            const size_t g = mode == ModeSeriaExtra::square     ? 1
                             : mode == ModeSeriaExtra::squareX2 ? 2
                             : mode == ModeSeriaExtra::squareX4 ? 4
                                                                : 6;
            for (size_t first = 0; first < objects.size(); first += g) {
                // One draw per group puts all its objects on the same side of the tube. Two groups
                // in a row may get the same side.
                const Side& side = kTubeSides[platform::Random::Range(0, 4)];
                // The second test ends a short last group: 10 objects in squareX4 split into 4, 4
                // and 2.
                for (size_t i = first; i < first + g && i < objects.size(); ++i) {
                    Offset(*objects[i], side.right * w, side.up * w);
                    Turn(*objects[i], side.turn);
                }
            }
            return;
        }
        // These modes give the whole list one fixed place and draw nothing at random. For a road
        // width of 5, center is 5 above the road, level with the middle of the tube, and up is 10
        // above it and upside down.
        case ModeSeriaExtra::center:
        case ModeSeriaExtra::up:
        case ModeSeriaExtra::down:
        case ModeSeriaExtra::left:
        case ModeSeriaExtra::right: {
            // The fixed left and right turns are the opposite of the tube walls' ones.
            const Side side = mode == ModeSeriaExtra::center ? Side{0.f, 1.f, 0.f}
                              : mode == ModeSeriaExtra::up   ? Side{0.f, 2.f, -180.f}
                              : mode == ModeSeriaExtra::down ? Side{0.f, 0.f, 0.f}
                              : mode == ModeSeriaExtra::left ? Side{-1.f, 1.f, -270.f}
                                                             : Side{1.f, 1.f, -90.f};
            for (GameObject* o : objects) {
                Offset(*o, side.right * w, side.up * w);
                Turn(*o, side.turn);
            }
            return;
        }
    }
}

// --- content ---------------------------------------------------------------------------------

float RandomObjectInPath::ReadDensity(const platform::Json& j, platform::LoadContext& ctx) {
    // The registration below reads densities through this one function, so a single range holds
    // for all kinds of group.
    return platform::ReadNumberWithin(j, ctx, 0.f, kMaxDensity,
                                      "a density (objects per 100 units)");
}
float RandomObjectInPath::ReadSpeed(const platform::Json& j, platform::LoadContext& ctx) {
    return platform::ReadNumberWithin(j, ctx, 0.f, kMaxVehicleSpeed, "a vehicle speed");
}
float RandomObjectInPath::ReadLength(const platform::Json& j, platform::LoadContext& ctx) {
    // The range runs below zero as well, so heights and paddings may be negative, such as a minY
    // under the road.
    const float limit = platform::ContentLimits::kCoordinate;
    return platform::ReadNumberWithin(j, ctx, -limit, limit, "a length");
}

namespace {

using platform::Codec;
using platform::Fields;
using platform::Json;
using platform::LoadContext;
using Scatter = RandomObjectInPath;

// A length or offset field (paddings, verge band, heights): within the coordinate limit.
template <class T>
void Length(Fields<T>& f, const char* name, float T::*member) {
    // The member pointer is captured by value, because the callback is kept and used after this
    // function has returned.
    f.Custom(name, [member](T& o, const Json& j, LoadContext& ctx) {
        o.*member = Scatter::ReadLength(j, ctx);
    });
}

template <class T>
void BindBase(Fields<T>& f) {
    // Members of a base read through the derived record.
    f.Field("name", static_cast<std::string T::*>(&T::name));
    f.Field("objectTemplates",
            static_cast<std::vector<platform::Ref<GameObject>> T::*>(&T::objectTemplates));
    f.Custom("densite", [](T& o, const Json& j, LoadContext& ctx) {
        o.densite = Scatter::ReadDensity(j, ctx);
    });
}
template <class T>
void BindSeriaBase(Fields<T>& f) {
    BindBase(f);
    f.Field("modeSeriaExtra", static_cast<ModeSeriaExtra T::*>(&T::modeSeriaExtra));
    // Length deduces T from both arguments. Without the cast an inherited member would name the
    // base type there, the two would disagree and the call would not compile.
    Length(f, "padding", static_cast<float T::*>(&T::padding));
}

// A vehicle group's templates must drive: each carries a PathFollowerObstacle.
template <class G>
void CheckVehicleTemplates(const G& group, LoadContext& ctx) {
    // The name alone marks a vehicle group, the same test that ScatterGroups uses before it hands
    // out speeds.
    if (group.name != Scatter::kVehicleGroup) return;
    for (size_t k = 0; k < group.objectTemplates.size(); ++k) {
        const GameObject* t = group.objectTemplates[k].get();
        // Empty slots are passed over here; Copy makes nothing when it picks one.
        if (!t || t->GetComponentInChildren<PathFollowerObstacle>(true)) continue;
        // Both results are kept in named variables so that they last until Fail has run and the
        // error can tell which slot it is about. Unnamed, they would be gone at the end of their
        // own lines.
        auto s1 = ctx.Push("objectTemplates");
        auto s2 = ctx.Push(k);
        ctx.Fail("template '" + t->name + "' of the \"Vecles\" group has no PathFollowerObstacle");
    }
}

template <class G>
void ReadGroups(std::vector<G>& out, const Json& j, LoadContext& ctx) {
    // The whole list is read first, as the check needs each group's name and templates together.
    Codec<std::vector<G>>::Read(out, j, ctx);
    for (size_t i = 0; i < out.size(); ++i) {
        auto s = ctx.Push(i);
        CheckVehicleTemplates(out[i], ctx);
    }
}

// A new mode needs an entry here with the enum's own number, and a case in ApplyMode, whose switch
// has no default and would leave the objects where they were placed.
const bool kRegistered = [] {
    platform::RegisterEnum<ModeSeriaExtra>("ModeSeriaExtra", {{"statics", 0},
                                                              {"random", 1},
                                                              {"randomX4", 2},
                                                              {"randomX6", 3},
                                                              {"noiseX2", 4},
                                                              {"noiseX4", 5},
                                                              {"noiseX6", 6},
                                                              {"square", 7},
                                                              {"squareX2", 8},
                                                              {"squareX4", 9},
                                                              {"squareX6", 10},
                                                              {"center", 11},
                                                              {"up", 12},
                                                              {"down", 13},
                                                              {"left", 14},
                                                              {"right", 15}});
    platform::RegisterRecord<Scatter::RandomObjectBase>(
        "RandomObjectBase", [](Fields<Scatter::RandomObjectBase>& f) { BindBase(f); });
    platform::RegisterRecord<Scatter::RandomObject>(
        "RandomObject", [](Fields<Scatter::RandomObject>& f) {
            BindBase(f);
            Length(f, "padding", &Scatter::RandomObject::padding);
            Length(f, "minY", &Scatter::RandomObject::minY);
            Length(f, "maxY", &Scatter::RandomObject::maxY);
        });
    platform::RegisterRecord<Scatter::RandomObjectModeSeriaBase>(
        "RandomObjectModeSeriaBase",
        [](Fields<Scatter::RandomObjectModeSeriaBase>& f) { BindSeriaBase(f); });
    platform::RegisterRecord<Scatter::RandomObjectModeSeria>(
        "RandomObjectModeSeria", [](Fields<Scatter::RandomObjectModeSeria>& f) {
            BindSeriaBase(f);
            Length(f, "paddingStart", &Scatter::RandomObjectModeSeria::paddingStart);
            Length(f, "paddingEnd", &Scatter::RandomObjectModeSeria::paddingEnd);
        });
    platform::RegisterRecord<Scatter::RandomObjectModeSeriaMix>(
        "RandomObjectModeSeriaMix", [](Fields<Scatter::RandomObjectModeSeriaMix>& f) {
            // Goes through ReadGroups instead of a plain field, so the check on vehicle templates
            // covers the mix's kinds as well.
            f.Custom("randomObjectBases",
                     [](Scatter::RandomObjectModeSeriaMix& m, const Json& j, LoadContext& ctx) {
                         ReadGroups(m.randomObjectBases, j, ctx);
                     });
            Length(f, "paddingStart", &Scatter::RandomObjectModeSeriaMix::paddingStart);
            Length(f, "paddingEnd", &Scatter::RandomObjectModeSeriaMix::paddingEnd);
        });
    platform::RegisterComponent<Scatter>("RandomObjectInPath", [](Fields<Scatter>& f) {
        BindUsePathFields(f);
        f.Custom("offseP", [](Scatter& s, const Json& j, LoadContext& ctx) {
            // Read as a plain vector first and then checked, which holds the offset to the
            // coordinate limits like the single lengths.
            Codec<Vector3>::Read(s.offseP, j, ctx);
            platform::CheckCoordinates(s.offseP, ctx);
        });
        f.Custom("randomObjects", [](Scatter& s, const Json& j, LoadContext& ctx) {
            ReadGroups(s.randomObjects, j, ctx);
        });
        f.Custom("randomObjectsSeria", [](Scatter& s, const Json& j, LoadContext& ctx) {
            ReadGroups(s.randomObjectsSeria, j, ctx);
        });
        f.Field("randomObjectsSeriaMix", &Scatter::randomObjectsSeriaMix);
        Length(f, "startGazom", &Scatter::startGazom);
        Length(f, "startClearance", &Scatter::startClearance);
        Length(f, "widthGazom", &Scatter::widthGazom);
        f.Custom("randomGazonObjects", [](Scatter& s, const Json& j, LoadContext& ctx) {
            ReadGroups(s.randomGazonObjects, j, ctx);
        });
        // Content may set the starting tallies of the mix. A list whose size differs from the
        // number of kinds is replaced by the shares in Mix.
        f.Field("tmpRandomModeSeriaDensites", &Scatter::tmpRandomModeSeriaDensites);
        f.Custom("vehicleSpeedMin", [](Scatter& s, const Json& j, LoadContext& ctx) {
            s.vehicleSpeedMin = Scatter::ReadSpeed(j, ctx);
        });
        f.Custom("vehicleSpeedMax", [](Scatter& s, const Json& j, LoadContext& ctx) {
            s.vehicleSpeedMax = Scatter::ReadSpeed(j, ctx);
        });
    });
    return true;
}();

}  // namespace

}  // namespace twinblade
