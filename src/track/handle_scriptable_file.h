// Access to the stored roads: "PathEx/path" + index under the packaged resources.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "track/vertex_path.h"
#include "track/vertex_path_serialisable.h"

namespace twinblade {

namespace HandleScriptableFile {

// "PathEx/path" + index (no leading zeros).
std::string ResourceName(int index);

// The stored road `index`; none when it is missing. A damaged file is logged as an error naming
// the file and the field, and gives none too.
std::shared_ptr<VertexPathSerialisable> GetMyAssets(int index);
// The stored spline `index` sampled with `transform` as placement and the stored-path sampling
// settings; none (with an error logged) when that road is not stored.
std::shared_ptr<VertexPath> GetVertexPathMyAssets(int index, platform::Transform& transform);
// Every stored road of "PathEx", by index (path0, path1, ..., path10): a name that is not
// "path" + digits is not a stored road; a damaged one is logged and left out.
std::vector<std::shared_ptr<VertexPathSerialisable>> GetVertexPathsMyAssets();

// Loads every stored road; a damaged one throws platform::ContentError naming its file and field.
void CheckStoredRoads();

// The index after the highest stored one (0 when none is stored).
int NextIndex();

// Authoring: stores `bezierPath` as road `index` (under the packaged resources' PathEx folder)
// or at `file`, written whole. The running game never calls these. Returns false on failure.
bool CreateMyAsset(int index, const BezierPath& bezierPath);
bool CreateMyAsset(const std::filesystem::path& file, const BezierPath& bezierPath);

}  // namespace HandleScriptableFile

}  // namespace twinblade
