// The persistent data folder and whole-file atomic writes: NAME.tmp is written, flushed and
// fsynced, then renamed over NAME, so a crash leaves the old file or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Files {

// $XDG_DATA_HOME/twinblade (when absolute), else ~/.local/share/twinblade, unless overridden.
std::filesystem::path PersistentDataPath();
// Set by --data-dir and by tests; an empty path restores the default.
void SetPersistentDataPath(const std::filesystem::path& dir);

// Whole file, or nullopt when it does not exist or cannot be read. Only regular files are read:
// a folder, a named pipe or a device in the file's place reads as nullopt at once. Never throws.
std::optional<std::vector<uint8_t>> ReadAll(const std::filesystem::path& file);
std::optional<std::string> ReadText(const std::filesystem::path& file);
// Atomic replace; creates the parent folder. Returns false (with a warning logged) on failure.
bool WriteAtomic(const std::filesystem::path& file, const void* data, size_t size);
inline bool WriteAtomic(const std::filesystem::path& file, std::string_view text) {
    return WriteAtomic(file, text.data(), text.size());
}
inline bool WriteAtomic(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    return WriteAtomic(file, bytes.data(), bytes.size());
}
// Keeps a damaged file aside as NAME.corrupt (replacing an older one) for inspection: a regular
// file is copied there; anything else, or a file that cannot be read, is moved there.
bool KeepAsideCorrupt(const std::filesystem::path& file);

}  // namespace platform::Files
