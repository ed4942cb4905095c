// PerformanceIndicator: a developer overlay that measures the mean frame time over intervals of
// real time (paused or slowed game time does not matter) and draws it as a small shadowed text
// in the top-left corner, on top of everything, in the immediate-mode pass.
#pragma once

#include <string>

#include "platform/loop.h"
#include "platform/scene.h"

namespace twinblade {

class PerformanceIndicator : public platform::Component {
  public:
    float updateInterval = 1.f;  // seconds of real time per measurement
    double lastInterval = 0.0;   // real time at which the current interval began
    int frames = 0;              // frames counted in the current interval
    std::string display;         // "Perf: 16.7ms"; empty until the first interval ends

    // Adds the overlay on an object of its own that survives scene loads (the app does this in
    // development builds and with --perf-overlay).
    static PerformanceIndicator& Spawn(platform::Engine& engine);

    void Start() override;
    void Update() override;
    void OnGUI() override;

  private:
    int64_t _startFrame = -1;
};

}  // namespace twinblade
