// Statistics file storage with a debounced write.
#include "telemetry/proto_data_storage_file.h"

#include "platform/files.h"
#include "platform/log.h"
#include "telemetry/precondition.h"
#include "telemetry/proto_data_manager.h"

namespace Orn::GameEventProto {
namespace {

// The keys the store reads, with the type it reads them as.
struct KnownKey {
    const char* key;
    bool isFloat;
};
constexpr KnownKey kKnownKeys[] = {
    {ProtoDataConstants::PlayedGames, false},    {ProtoDataConstants::TotalAppTime, true},
    {ProtoDataConstants::TotalPlayedTime, true}, {ProtoDataConstants::TotalNbObstacles, false},
    {ProtoDataConstants::TotalNbBonus, false},   {ProtoDataConstants::TotalSoftCurrency, false},
};

// The first known key holding the other type, or null.
const char* MistypedKey(const StatisticsMap& map) {
    for (const KnownKey& k : kKnownKeys)
        if (const StatisticsValue* v = Statistics::Find(map, k.key))
            if (std::holds_alternative<float>(*v) != k.isFloat) return k.key;
    return nullptr;
}

}  // namespace

std::string ProtoDataStorageFile::STORAGE_FILE_PATH() {
    return platform::Files::PersistentDataPath().string() + "/proto_info_storage.data";
}

ProtoDataStorageFile::ProtoDataStorageFile(CoroutineLauncher* launcher) : _launcher(launcher) {
    Precondition::CheckNotNull(launcher);
    _filePath = STORAGE_FILE_PATH();
    _dataDictionary = StatisticsMapFormat::Load(_filePath);
    // Every event would fail on such a value; the file is as unusable as a damaged one.
    if (const char* key = MistypedKey(_dataDictionary)) {
        platform::Log::Warning(
            "[ProtoData] " + _filePath.string() + ": \"" + key +
            "\" holds a value of the wrong type; starting with empty statistics");
        platform::Files::KeepAsideCorrupt(_filePath);
        _dataDictionary.clear();
    }
}

void ProtoDataStorageFile::SaveDatas(const StatisticsMap& map) {
    _dataDictionary = map;
    if (_saveRoutine) _launcher->StopCoroutineTask(_saveRoutine);
    _saveRoutine = {};
    _saveRoutine = _launcher->StartCoroutineTask(WriteRoutine());
}

platform::Routine ProtoDataStorageFile::WriteRoutine() {
    co_await platform::wait::Seconds(1.f);
    _saveRoutine = {};
    // Save warns on its own when the disk refuses; the next save tries again.
    StatisticsMapFormat::Save(_filePath, _dataDictionary);
}

}  // namespace Orn::GameEventProto
