// The platform log: info, warning and error lines with their exact text. Lines go to stderr and
// to any installed sinks; tests install a LogCapture to read them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogType { Info, Warning, Error };

struct LogEntry {
    LogType type;
    std::string message;
};

namespace Log {
void Info(std::string_view message);
void Warning(std::string_view message);
void Error(std::string_view message);
void Write(LogType type, std::string_view message);
// Lines below this level are not printed to stderr (sinks still get them). Default: Info.
void SetConsoleLevel(LogType lowest);
void SetConsoleEnabled(bool enabled);
}  // namespace Log

// Collects every line written while it lives (nests; each capture sees all lines).
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& entries() const { return _entries; }
    // Messages of one type, in order.
    std::vector<std::string> Messages(LogType type) const;
    // True when some line of that type equals `message` exactly.
    bool Has(LogType type, std::string_view message) const;
    // True when some line of that type contains `part`.
    bool Contains(LogType type, std::string_view part) const;
    size_t Count(LogType type) const;
    void Clear() { _entries.clear(); }

private:
    std::vector<LogEntry> _entries;
    bool _quiet;
    bool _wasConsole;
};

}  // namespace platform
