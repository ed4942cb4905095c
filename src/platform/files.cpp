// Data folder resolution and atomic whole-file writes.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace platform::Files {
namespace fs = std::filesystem;
namespace {
// Locates the folder for saved data, and reads, replaces or copies whole files at any path. The
// override, when set, wins over the environment. Failures are told through the return value; those
// of writing and copying are logged too.
fs::path g_override;
}

fs::path PersistentDataPath() {
    if (!g_override.empty()) return g_override;
    // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "twinblade";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "twinblade";
    // Last resort when neither variable is usable; the result then depends on the working
    // directory.
    return fs::current_path() / "twinblade-data";
}

void SetPersistentDataPath(const fs::path& dir) { g_override = dir; }

namespace {
// The bytes of a regular file. Anything else in its place (a folder, a named pipe, a device) is
// not a stored file and reads as nothing: the open never waits for a pipe's writer, and no
// exception comes out of a read that fails.
template <class Bytes>
std::optional<Bytes> ReadRegular(const fs::path& file) noexcept {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    try {
        Bytes bytes;
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            bytes.insert(bytes.end(), buf, buf + n);
        }
        return bytes;
    } catch (const std::exception&) {  // out of memory for the file
        return std::nullopt;
    }
}
}  // namespace

std::optional<std::vector<uint8_t>> ReadAll(const fs::path& file) {
    return ReadRegular<std::vector<uint8_t>>(file);
}

std::optional<std::string> ReadText(const fs::path& file) {
    return ReadRegular<std::string>(file);
}

bool WriteAtomic(const fs::path& file, const void* data, size_t size) {
    std::error_code ec;
    // The error code is not checked here: if the folder couldn't be made, the open below fails and
    // logs the reason.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    // The temporary file sits beside the target because rename can't cross file systems.
    fs::path tmp = file;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log::Warning("cannot write " + tmp.string() + ": " + std::strerror(errno));
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    // A write may take fewer bytes than asked: if 4 of 10 go out, the loop continues with the
    // other 6. An empty buffer skips the loop and yields an empty file.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Log::Warning("cannot write " + tmp.string() + ": " + std::strerror(errno));
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete contents.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Log::Warning("cannot flush " + tmp.string() + ": " + std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    // Replaces an existing target in one step, so a reader opening it finds either the old file or
    // the new one.
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        Log::Warning("cannot replace " + file.string() + ": " + std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool KeepAsideCorrupt(const fs::path& file) {
    fs::path aside = file;
    aside += ".corrupt";
    std::error_code ec;
    // A regular file is copied, so the damaged one stays where it was until a sound one replaces
    // it. Anything else (a folder, a pipe, a file that cannot be read) is moved aside, which
    // frees its place for the next write.
    if (fs::status(file, ec).type() == fs::file_type::regular) {
        fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
        if (!ec) return true;
    }
    std::error_code removeError;
    fs::remove_all(aside, removeError);
    ec.clear();
    fs::rename(file, aside, ec);
    if (ec) {
        Log::Warning("cannot keep " + file.string() + " aside: " + ec.message());
        return false;
    }
    return true;
}

}  // namespace platform::Files
