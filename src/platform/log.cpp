// Log sinks: stderr plus the captures tests install.
#include "platform/log.h"

#include <cstdio>

namespace platform {
namespace {
// Sends each log line to the live captures and then, if its level passes, to stderr. A LogCapture
// registers its entry list on construction and removes it on destruction, and its queries scan
// that list. The registries are function-local statics, built on first use, so logging also works
// while other globals are still being initialised.
std::vector<LogCapture*>& Captures() {
    static std::vector<LogCapture*> captures;
    return captures;
}
std::vector<std::vector<LogEntry>*>& CaptureTargets() {
    static std::vector<std::vector<LogEntry>*> targets;
    return targets;
}
LogType g_consoleLevel = LogType::Info;
bool g_console = true;
}  // namespace

namespace Log {
void Write(LogType type, std::string_view message) {
    // Captures are fed before the console check, so muting or raising the level does not hide
    // lines from them.
    for (auto* target : CaptureTargets()) target->push_back({type, std::string(message)});
    // Relies on LogType being declared from least to most severe: at level Warning, Info is
    // dropped and Error still prints.
    if (g_console && static_cast<int>(type) >= static_cast<int>(g_consoleLevel)) {
        const char* prefix = type == LogType::Info ? "" : type == LogType::Warning ? "warning: "
                                                                                  : "error: ";
        // A string_view need not end in a null character, so the length is passed explicitly.
        std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(message.size()), message.data());
    }
}
void Info(std::string_view message) { Write(LogType::Info, message); }
void Warning(std::string_view message) { Write(LogType::Warning, message); }
void Error(std::string_view message) { Write(LogType::Error, message); }
void SetConsoleLevel(LogType lowest) { g_consoleLevel = lowest; }
void SetConsoleEnabled(bool enabled) { g_console = enabled; }
}  // namespace Log

LogCapture::LogCapture(bool quiet) : _quiet(quiet), _wasConsole(g_console) {
    // The list is registered by address, so the capture must stay where it is while it lives.
    CaptureTargets().push_back(&_entries);
    Captures().push_back(this);
    if (_quiet) g_console = false;
}

LogCapture::~LogCapture() {
    auto& t = CaptureTargets();
    std::erase(t, &_entries);
    std::erase(Captures(), this);
    // Nested quiet captures must end in reverse order: the inner one saved false and puts false
    // back, then the outer one restores the original setting.
    if (_quiet) g_console = _wasConsole;
}

std::vector<std::string> LogCapture::Messages(LogType type) const {
    std::vector<std::string> out;
    for (const auto& e : _entries)
        if (e.type == type) out.push_back(e.message);
    return out;
}

bool LogCapture::Has(LogType type, std::string_view message) const {
    for (const auto& e : _entries)
        if (e.type == type && e.message == message) return true;
    return false;
}

// An empty part matches every line of the type.
bool LogCapture::Contains(LogType type, std::string_view part) const {
    for (const auto& e : _entries)
        if (e.type == type && e.message.find(part) != std::string::npos) return true;
    return false;
}

size_t LogCapture::Count(LogType type) const {
    size_t n = 0;
    for (const auto& e : _entries) n += e.type == type;
    return n;
}

}  // namespace platform
