// Installation id file: read it, or make and store a new id.
#include "telemetry/installation_id_provider.h"

#include <array>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/nrbf.h"

namespace Orn::GameEventProto {

namespace Nrbf = platform::Nrbf;

// Settles the id once, at construction, and hands out that stored copy from then on. The id file
// is tried first; if it is absent, or reading it throws, NewUuid makes an id that is written to
// the same path and returned. Read errors thrown as standard exceptions therefore lead to a new id
// instead of failing the constructor.
InstallationIdProvider::InstallationIdProvider() : _installationId(GetOrGenerateInstallationId()) {}

std::string InstallationIdProvider::InstallationIdFilePath() {
    return platform::Files::PersistentDataPath().string() + "/game_event_iid.dat";
}

std::string InstallationIdProvider::NewUuid() {
    std::random_device device;
    std::array<uint8_t, 16> bytes;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t r = device();
        // Splits each 32-bit draw into four bytes, lowest first: 0x11223344 is stored as 44, 33,
        // 22, 11.
        for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
    // Only the high half of the byte is replaced, so 0xAB becomes 0x4B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 15]);
    }
    return out;
}

std::string InstallationIdProvider::GetOrGenerateInstallationId() {
    const std::filesystem::path file = InstallationIdFilePath();
    std::error_code ec;
    // With an error code passed, a failed check returns false instead of throwing and counts as no
    // file.
    if (std::filesystem::exists(file, ec)) {
        try {
            const auto bytes = platform::Files::ReadAll(file);
            if (!bytes) throw std::runtime_error("the file cannot be read");
            const Nrbf::Graph graph = Nrbf::Read(*bytes);
            const Nrbf::Object& root = graph.Root();
            if (!root.AsString())
                throw Nrbf::Error("the root is " + root.Describe() + ", not a string,",
                                  root.offset);
            return root.AsString()->text;
        } catch (const std::exception& e) {
            platform::Log::Warning("[InstallationIdProvider] " + file.string() +
                                   " is unreadable (" + e.what() + "); making a new id");
            platform::Files::KeepAsideCorrupt(file);
        }
    }
    std::string id = NewUuid();
    // A failed write leaves this run with its id; the next run makes another.
    platform::Files::WriteAtomic(file, Nrbf::WriteStringRoot(id));
    return id;
}

}  // namespace Orn::GameEventProto
