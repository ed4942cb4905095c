// The statistics file "/proto_info_storage.data": loaded once, and rewritten one second after the
// last save request, so a burst of saves costs one write.
#pragma once

#include <filesystem>
#include <string>

#include "platform/routine.h"
#include "telemetry/coroutine_launcher.h"
#include "telemetry/proto_data_storage.h"

namespace Orn::GameEventProto {

class ProtoDataStorageFile : public ProtoDataStorage {
  public:
    // Loads the file at once. A missing file gives an empty map; an unreadable one (or one whose
    // known keys hold the wrong type) an empty map with a warning, the file kept as NAME.corrupt.
    explicit ProtoDataStorageFile(CoroutineLauncher* launcher);

    // The persistent data folder followed by "/proto_info_storage.data".
    static std::string STORAGE_FILE_PATH();

    StatisticsMap GetSavedDatas() const override { return _dataDictionary; }
    void SaveDatas(const StatisticsMap& map) override;

    // True while a write waits for its second of quiet.
    bool IsWritePending() const { return static_cast<bool>(_saveRoutine); }

  private:
    platform::Routine WriteRoutine();

    std::filesystem::path _filePath;
    CoroutineLauncher* _launcher;
    platform::RoutineHandle _saveRoutine;
    StatisticsMap _dataDictionary;
};

}  // namespace Orn::GameEventProto
