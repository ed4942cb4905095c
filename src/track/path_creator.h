// The authored path holder: a spline edited in content, sampled lazily on first use and again
// after every edit, which it announces through `pathUpdated`.
#pragma once

#include <string>

#include "track/path.h"
#include "track/path_creator_data.h"

namespace twinblade {

class PathCreator : public Path {
  public:
    PathCreatorData editorData;
    bool initialized = false;
    // Name of the authoring display settings; not used in play.
    std::string globalEditorDisplaySettings;

    // The sampled path of the spline (null while the spline has no segment).
    const VertexPath* path() override;
    const BezierPath& bezierPath();
    // Replaces the spline; the next `path()` samples the new one.
    void SetBezierPath(BezierPath path);
    // Wires the editor data to this holder (done on first use).
    void InitializeEditorData(bool in2DMode = false);

  private:
    // Not copied with the component: a copy wires its own editor data on first use.
    struct WiredFlag {
        bool value = false;
        WiredFlag() = default;
        WiredFlag(const WiredFlag&) {}
        WiredFlag& operator=(const WiredFlag&) { return *this; }
    };
    void EnsureInitialized() {
        if (!initialized || !_wired.value) InitializeEditorData(false);
    }
    WiredFlag _wired;
};

}  // namespace twinblade
