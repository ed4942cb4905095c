// A course: several path holders chained end to start (running, flight and final-flight legs),
// a finish platform at the end of the last leg and the win when the player leaves that leg.
#pragma once

#include <vector>

#include "platform/routine.h"
#include "platform/scene.h"
#include "track/notification.h"
#include "track/path_vertex.h"

namespace twinblade {

enum class PathType { runner = 0, flight = 1, finalFlight = 2 };

// One leg of a course.
struct PathsVertexFollowed {
    platform::Ref<PathVertex> pathVertex;
    PathType pathType = PathType::runner;
    float lenght = 0.f;  // wanted length of a generated leg
    float speed = 0.f;
};

class PathsVertexManager : public platform::Component {
  public:
    bool releadPathsOnAwake = false;
    float pathWidht = 5.f;  // road width given to every leg
    std::vector<PathsVertexFollowed> listPaths;
    platform::Vector3 StartPoint{0.f};  // world position of the first leg's holder
    float startDistanceTravelled = 0.f;
    Notification onEndPathsCreated;                             // the whole course is built
    platform::Ref<platform::GameObject> _generatorEndPlatform;  // finish platform template

    // Builds the course at creation when `releadPathsOnAwake` is set.
    void Awake() override;
    // Builds the course: legs prepared now, built and measured next frame, platform placed and
    // `onEndPathsCreated` raised the frame after.
    void Relead();
    // Places the finish platform at the end of the last leg (made once) and writes its label.
    void InstanteFinalPathObj();
    // The player leaves the current leg; leaving the last one wins the level.
    void PlayerChangePath();
    // Shows the finish platform's label (its first text element) over the platform on screen.
    void OnGUI() override;

    platform::GameObject* endPlatform() const { return _endPlatform.get(); }
    const PathsVertexFollowed& playerPathsVertexFollowed() const {
        return listPaths.at(static_cast<size_t>(_playerPathIndex));
    }
    int playerPathIndex() const { return _playerPathIndex; }
    float totalPathLenght() const { return _totalPathLenght; }
    float pathDepasser() const { return _pathDepasser; }
    int maxMultipleScore() const { return _maxMultipleScore; }
    // What the finish platform's label was last set to ("x" + multiplier).
    const std::string& endPlatformLabel() const { return _endPlatformLabel; }

  protected:
    platform::Ref<platform::GameObject> _endPlatform;
    int _playerPathIndex = 0;
    float _totalPathLenght = 0.f;
    float _pathDepasser = 0.f;
    int _maxMultipleScore = 0;
    int _maxObstacle = 0;
    int _maxBonus = 0;
    float _startDistanceTravelled = 0.f;
    float _startDistanceTravelledCamera = 0.f;

  private:
    platform::Routine BuildCourse();
    // The sampled path of a leg (null for a leg without a holder or a path).
    const VertexPath* LegPath(size_t i) const;
    std::string _endPlatformLabel;
};

}  // namespace twinblade
