// Event storage over the events stream format and the platform's atomic files.
#include "telemetry/game_event_storage.h"

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "platform/log.h"
#include "telemetry/event_list_format.h"

namespace Orn::GameEventProto {

std::string GameEventStorage::EventStorageFilePath() {
    return platform::Files::PersistentDataPath().string() + "/event-storage-path-3.dat";
}

std::vector<Event> GameEventStorage::GetSavedEvents() const {
    const std::filesystem::path file = EventStorageFilePath();
    std::error_code ec;
    // With the error_code overload a failed lookup does not throw; it reads as no file, without
    // the warning below.
    if (!std::filesystem::exists(file, ec)) return {};
    try {
        const auto bytes = platform::Files::ReadAll(file);
        // Thrown so that a failed read takes the same path as malformed content: warning, file set
        // aside, empty list.
        if (!bytes) throw std::runtime_error("the file cannot be read");
        return EventListFormat::Deserialize(*bytes);
    } catch (const std::exception& e) {
        platform::Log::Warning("[GameEventStorage] " + file.string() + " is unreadable (" +
                               e.what() + "); starting with no stored events");
        platform::Files::KeepAsideCorrupt(file);
        return {};
    }
}

// The span must hold the complete queue, since events left out of it are gone from the file
// afterwards. An empty span writes an empty list; it does not delete the file.
bool GameEventStorage::SaveEvents(std::span<const Event> events) const {
    return platform::Files::WriteAtomic(EventStorageFilePath(), EventListFormat::Serialize(events));
}

}  // namespace Orn::GameEventProto
