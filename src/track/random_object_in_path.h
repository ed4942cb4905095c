// Fills a generated road with things to cut and to avoid: each time its path holder announces
// a new path it removes what it made for the previous one and places new copies of its groups'
// templates, in four kinds of group: scattered at random places, evenly spaced series, a
// weighted mix of series kinds sharing one spacing, and decorations on the verges. Counts follow
// from densities (objects per 100 units of road), sideways places from each group's rule.
#pragma once

#include <string>
#include <vector>

#include "platform/scene.h"
#include "track/use_path.h"
#include "track/vertex_path.h"

namespace twinblade {

// Sideways arrangement of a series (w is the road width). Offsets are along the placed object's
// own right and up axes; to turn by an angle is to turn about the object's own forward axis,
// positive turning its right axis towards its up axis.
enum class ModeSeriaExtra {
    statics = 0,    // all on the centre line
    random = 1,     // each object: right offset in [-w/2, w/2]
    randomX4 = 2,   // runs of 3 or 4 sharing one offset; the first 4 centred
    randomX6 = 3,   // runs of 5 or 6; the first 6 centred
    noiseX2 = 4,    // offset from smooth noise, advancing 20/512 per object
    noiseX4 = 5,    // 40/512
    noiseX6 = 6,    // 60/512
    square = 7,     // each object on a random side of a square tube
    squareX2 = 8,   // groups of 2 on one side
    squareX4 = 9,   // groups of 4
    squareX6 = 10,  // groups of 6
    center = 11,    // up w
    up = 12,        // up 2w, turned -180
    down = 13,      // as placed
    left = 14,      // right -w, up w, turned -270
    right = 15,     // right w, up w, turned -90
};

class RandomObjectInPath : public UsePath {
  public:
    // A kind of object: its name (the level generator drives "Obstacle", "Enemy" and "Vecles"),
    // the templates a placement picks from, and its density.
    struct RandomObjectBase {
        std::string name;
        std::vector<platform::Ref<platform::GameObject>> objectTemplates;
        float densite = 0.f;  // objects per 100 units of road length
    };
    // Scattered at random times along the road.
    struct RandomObject : RandomObjectBase {
        float padding = 0.f;  // widens the sideways range beyond 0.3 w
        float minY = 0.f, maxY = 0.f;
    };
    struct RandomObjectModeSeriaBase : RandomObjectBase {
        ModeSeriaExtra modeSeriaExtra = ModeSeriaExtra::statics;
        float padding = 0.f;  // sideways margin of the runs modes
    };
    // Evenly spaced over the road minus the lengths kept free at both ends.
    struct RandomObjectModeSeria : RandomObjectModeSeriaBase {
        float paddingStart = 0.f, paddingEnd = 0.f;
    };
    // Several series kinds sharing one spacing; the kind of each object follows the weights.
    struct RandomObjectModeSeriaMix {
        std::vector<RandomObjectModeSeriaBase> randomObjectBases;
        float paddingStart = 0.f, paddingEnd = 0.f;
    };
    // Where a placed object came from (for summaries and tests).
    struct ObjectOrigin {
        std::string group;
        std::string templateName;
    };

    Vector3 offseP{0.f};  // world offset added to every placed object
    std::vector<RandomObject> randomObjects;
    std::vector<RandomObjectModeSeria> randomObjectsSeria;
    RandomObjectModeSeriaMix randomObjectsSeriaMix;
    float startGazom = 0.f;  // verge band's inner edge beyond the road's half width
    float widthGazom = 0.f;  // verge band's width
    std::vector<RandomObjectBase> randomGazonObjects;
    // The scattered groups, then the series, then the mix's kinds; fixed when the scatterer is
    // created (the level generator sets densities through it).
    std::vector<RandomObjectBase*> allRandomObjects;
    std::vector<platform::Ref<platform::GameObject>> allObjects;  // made by the last generation
    std::vector<float> tmpRandomModeSeriaDensites;  // mix weights carried between generations
    float vehicleSpeedMin = 5.f;
    float vehicleSpeedMax = 10.f;
    // The first units of road get no scattered object: the runner waits there (10 units in) for
    // the first touch, and nothing should stand within its blades or body before it has started.
    // Scattered objects spread evenly over the rest of the road.
    float startClearance = 20.f;

    RandomObjectInPath() = default;
    // A copy points `allRandomObjects` at its own groups.
    RandomObjectInPath(const RandomObjectInPath& o);
    RandomObjectInPath& operator=(const RandomObjectInPath&) = delete;

    void Awake() override;
    // Start-up step: finds a path holder when none is set and listens to a code-built one.
    void Start() override;
    // One full generation along the holder's current path.
    void OnPathCreated();

    // In step with `allObjects`.
    const std::vector<ObjectOrigin>& origins() const { return _origins; }

    // Built from the group lists (also done on creation).
    void BuildAllRandomObjects();

    static constexpr const char* kVehicleGroup = "Vecles";
    // What content may ask for (see the README's table of limits): densities in objects per
    // 100 units of road, vehicle speeds in units per second.
    static constexpr float kMaxDensity = 100.f;
    static constexpr float kMaxVehicleSpeed = 1000.f;
    // Content readers of those values and of lengths and offsets, failing with the field.
    static float ReadDensity(const platform::Json& j, platform::LoadContext& ctx);
    static float ReadSpeed(const platform::Json& j, platform::LoadContext& ctx);
    static float ReadLength(const platform::Json& j, platform::LoadContext& ctx);

  private:
    struct Road {
        const VertexPath* path = nullptr;
        float length = 0.f;
        float width = 0.f;
    };

    void Clear();
    // A copy of one of the group's templates under this object, recorded; null without one.
    platform::GameObject* Copy(const RandomObjectBase& group);
    void PlaceAtTime(platform::GameObject& object, const Road& road, float t) const;
    void PlaceSeriesObject(platform::GameObject& object, const Road& road, float start, float step,
                           int index) const;
    void ScatterGroups(const Road& road);
    void SeriesGroups(const Road& road);
    void Mix(const Road& road);
    void VergeGroups(const Road& road);
    void ApplyMode(ModeSeriaExtra mode, const std::vector<platform::GameObject*>& objects,
                   float padding, const Road& road) const;

    std::vector<ObjectOrigin> _origins;
    std::vector<platform::GameObject*> _series;  // scratch list of one series
};

}  // namespace twinblade
