// The generated road of a random-pool level: a path holder that walks forward in fixed steps
// along its local +X and drifts sideways (local Z) and up or down (local Y) by running sums of
// grey deviations read from a noise image. The points become an automatic spline, the spline is
// sampled, the road mesh is rebuilt along it and only then is the new path announced.
#pragma once

#include <memory>
#include <vector>

#include "platform/image.h"
#include "platform/routine.h"
#include "track/path_noise_setting.h"
#include "track/path_vertex.h"
#include "track/road_mesh_creator_vertex_path.h"

namespace twinblade {

class PathNoise : public PathVertex {
  public:
    float pathTargetLenght = 120.f;  // wanted road length; the level generator sets it
    platform::Ref<RoadMeshCreatorVertexPath> roadMeshCreatorVertexPath;  // optional
    // The level generator overwrites its four noise values, never `distanceBetween`.
    std::shared_ptr<PathNoiseSetting> noiseSetting =
        std::make_shared<PathNoiseSetting>(10.f, 3, 5.f, 2, 50.f);
    std::shared_ptr<platform::Texture2D> textureNoise;  // required: no image, no road
    int _coutPoint = 20;                                // steps of the last generation
    Vector3 _startPoint{0.f};                           // first point, local frame

    PathNoise() = default;
    // A copy owns a copy of the setting, never the original's.
    PathNoise(const PathNoise& o);
    PathNoise& operator=(const PathNoise&) = delete;

    // Generates one frame later (the caller finishes its own set-up first).
    void PathCreated() override;
    // Generates now: path, road mesh (lowering `minYBounds` to the road's lowest point), then
    // the announcement. Without a noise image nothing changes and nothing is announced.
    void PathCreated(float& minYBounds) override;
    // Points, spline and sampled path of a new generation; sets only `_coutPoint`.
    virtual std::shared_ptr<const VertexPath> PathFromNoise();
    // The anchor points of a new generation (new random column and rows).
    std::vector<Vector3> ListOfNoisePathPoint();

    template <class T>
    static void BindFields(platform::Fields<T>& f);

  protected:
    // Grey of the image at (column, row): 0.299 red + 0.587 green + 0.114 blue.
    float Grey(int column, int row) const;
    // The random column and the rows of both channels, drawn in that order.
    struct Cursor {
        int column = 0, rowZ = 0, rowY = 0;
    };
    Cursor DrawCursor() const;
    // Moves both rows on by their steps, wrapping at the image height.
    void Advance(Cursor& c) const;
    int PointCount() const;  // ceil(pathTargetLenght / distanceBetween)
    // An automatic spline through `points`, sampled with the generated roads' settings.
    std::shared_ptr<const VertexPath> SamplePoints(const std::vector<Vector3>& points);

  private:
    platform::Routine CreateNextFrame();
};

template <class T>
void PathNoise::BindFields(platform::Fields<T>& f) {
    BindPathVertexFields(f);
    f.Custom("pathTargetLenght",
             [](T& holder, const platform::Json& j, platform::LoadContext& ctx) {
                 holder.pathTargetLenght =
                     platform::ReadNumberWithin(j, ctx, 0.f, kMaxRoadLength, "a road length");
             });
    f.template Field<platform::Ref<RoadMeshCreatorVertexPath>>("roadMeshCreatorVertexPath",
                                                               &T::roadMeshCreatorVertexPath);
    f.Custom("noiseSetting", [](T& holder, const platform::Json& j, platform::LoadContext& ctx) {
        holder.noiseSetting = ReadPathNoiseSetting(j, ctx, holder.noiseSetting.get());
    });
    f.template Field<std::shared_ptr<platform::Texture2D>>("textureNoise", &T::textureNoise);
    f.template Field<int>("_coutPoint", &T::_coutPoint);
    f.Custom("_startPoint", [](T& holder, const platform::Json& j, platform::LoadContext& ctx) {
        platform::Codec<Vector3>::Read(holder._startPoint, j, ctx);
        platform::CheckCoordinates(holder._startPoint, ctx);
    });
}

}  // namespace twinblade
