// The installation id: a random UUID made on first run and kept in "/game_event_iid.dat" (an
// MS-NRBF stream whose root is the id text), returned unchanged on every later run.
#pragma once

#include <string>

namespace Orn::GameEventProto {

class InstallationIdProvider {
  public:
    // Reads the id file, or makes a new id and writes it. An unreadable file counts as absent (a
    // warning is logged and the file is kept aside as NAME.corrupt before it is replaced).
    InstallationIdProvider();

    // The persistent data folder followed by "/game_event_iid.dat".
    static std::string InstallationIdFilePath();

    const std::string& GetInstallationId() const { return _installationId; }

    // A random RFC 4122 version-4 UUID: 36 characters, lower-case hexadecimal.
    static std::string NewUuid();

  private:
    static std::string GetOrGenerateInstallationId();

    const std::string _installationId;
};

}  // namespace Orn::GameEventProto
