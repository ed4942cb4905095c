// The on-disk queue of events produced while offline: the whole list in one MS-NRBF file of the
// persistent data folder, replaced atomically on every save.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "telemetry/event.h"

namespace Orn::GameEventProto {

class GameEventStorage {
  public:
    GameEventStorage() = default;

    // The persistent data folder followed by "/event-storage-path-3.dat" (read from the folder
    // setting on each call, so tests may move the folder).
    static std::string EventStorageFilePath();

    // The stored list, oldest first; empty when there is no file. An unreadable file also reads
    // as empty, with a warning, and is kept aside as NAME.corrupt before anything replaces it.
    std::vector<Event> GetSavedEvents() const;
    // Replaces the file with `events`, written whole and atomically. False (with a warning) when
    // it could not be written; the previous file is then left as it was.
    bool SaveEvents(std::span<const Event> events) const;
};

}  // namespace Orn::GameEventProto
