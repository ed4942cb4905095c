// Runs the built twinblade executable with arguments, the way a player or CI does, and returns
// its exit code and output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace testing_support {

struct RunResult {
    int code = -1;
    std::string output;
};

// A shell command's exit code and output.
inline RunResult RunCommand(const std::string& cmd) {
    RunResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// stderr is folded into the output unless `stdoutOnly`.
inline RunResult RunGame(const std::string& args, bool stdoutOnly = false) {
    return RunCommand(std::string(TWINBLADE_BINARY_DIR) + "/twinblade " + args +
                      (stdoutOnly ? " 2>/dev/null" : " 2>&1"));
}

}  // namespace testing_support
