// Stored roads: lookup by index, the whole folder in index order, and the authoring writer.
#include "track/handle_scriptable_file.h"

#include <algorithm>
#include <cctype>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace twinblade::HandleScriptableFile {

namespace {
// This one name serves both the resource names and the folder on disk, so ResourceName and
// FolderOnDisk keep pointing at the same place.
constexpr const char* kFolder = "PathEx";

std::filesystem::path FolderOnDisk() {
    return platform::Resources::Root() / "resources" / kFolder;
}

// The index of a stored road's file name ("path12.json" gives 12), or -1.
int IndexOf(const std::filesystem::path& file) {
    if (file.extension() != ".json") return -1;
    const std::string stem = file.stem().string();
    // Four letters plus one to nine digits: the upper bound keeps std::stoll below within range
    // whatever the digits are.
    if (stem.size() < 5 || stem.size() > 13 || stem.compare(0, 4, "path") != 0) return -1;
    const std::string digits = stem.substr(4);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    // Were "path07" accepted, it would give 7 just like "path7", while ResourceName(7) can only
    // lead back to "path7".
    if (digits.size() > 1 && digits[0] == '0') return -1;  // written without leading zeros
    const long long v = std::stoll(digits);
    return v > 1000000 ? -1 : static_cast<int>(v);
}
}  // namespace

std::string ResourceName(int index) {
    return std::string(kFolder) + "/path" + std::to_string(index);
}

std::shared_ptr<VertexPathSerialisable> GetMyAssets(int index) {
    if (index < 0) return nullptr;
    // Only content errors become a null result; any other exception passes through to the caller.
    try {
        return platform::Resources::Load<VertexPathSerialisable>(ResourceName(index));
    } catch (const platform::ContentError& e) {
        platform::Log::Error(e.what());
        return nullptr;
    }
}

std::shared_ptr<VertexPath> GetVertexPathMyAssets(int index, platform::Transform& transform) {
    auto stored = GetMyAssets(index);
    // A damaged road also ends up here, after GetMyAssets has already logged its own error.
    if (!stored) {
        platform::Log::Error("no stored path " + ResourceName(index));
        return nullptr;
    }
    return std::make_shared<VertexPath>(
        stored->bezierPath, platform::Ref<platform::Transform>(&transform),
        VertexPathSerialisable::MAX_AngleError, VertexPathSerialisable::MIN_VertexDst);
}

namespace {
// The indices of the stored roads' files, ascending.
std::vector<int> StoredIndices() {
    std::vector<int> indices;
    // With the error code, a folder that cannot be opened, such as one not created yet, yields an
    // empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(FolderOnDisk(), ec)) {
        const int i = IndexOf(entry.path());
        if (i >= 0) indices.push_back(i);
    }
    // Directory order is unspecified. NextIndex takes the last element as the highest, and the
    // numeric sort puts path2 before path10.
    std::sort(indices.begin(), indices.end());
    return indices;
}
}  // namespace

void CheckStoredRoads() {
    // Loads directly rather than through GetMyAssets, which would swallow the error this check has
    // to let out.
    for (int i : StoredIndices()) platform::Resources::Load<VertexPathSerialisable>(ResourceName(i));
}

int NextIndex() {
    const auto indices = StoredIndices();
    // Gaps are not filled: with roads 0, 1 and 5 stored, the next index is 6.
    return indices.empty() ? 0 : indices.back() + 1;
}

std::vector<std::shared_ptr<VertexPathSerialisable>> GetVertexPathsMyAssets() {
    const std::vector<int> indices = StoredIndices();
    std::vector<std::shared_ptr<VertexPathSerialisable>> out;
    out.reserve(indices.size());
    // A road left out shifts the later ones: if path1 of 0, 1, 2 is damaged, element 1 of the
    // result is path2.
    for (int i : indices)
        if (auto stored = GetMyAssets(i)) out.push_back(std::move(stored));
    return out;
}

bool CreateMyAsset(int index, const BezierPath& bezierPath) {
    // A name such as "path-1" would never be listed, since IndexOf accepts digits only.
    if (index < 0) return false;
    return CreateMyAsset(FolderOnDisk() / ("path" + std::to_string(index) + ".json"), bezierPath);
}

bool CreateMyAsset(const std::filesystem::path& file, const BezierPath& bezierPath) {
    VertexPathSerialisable stored;
    stored.bezierPath = bezierPath;
    // The result is kept so that the cache is cleared whether or not the write succeeded.
    const bool ok = platform::Files::WriteAtomic(file, StoredPathText(stored));
    // A road stored now is read afresh by the next load.
    platform::Resources::ClearCache();
    return ok;
}

}  // namespace twinblade::HandleScriptableFile
