// Runs the development collector (twinblade-collector) as a child process for network tests,
// and makes a throwaway CA and server certificate for its HTTPS mode.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::filesystem::path CollectorExecutable() {
    return std::filesystem::path(TWINBLADE_BINARY_DIR) / "twinblade-collector";
}

class CollectorProcess {
  public:
    // Starts the collector on an ephemeral loopback port with `args` added.
    explicit CollectorProcess(std::vector<std::string> args) {
        const std::string exe = CollectorExecutable().string();
        if (!std::filesystem::exists(exe)) {
            _error = exe + " is missing: build the twinblade-collector target";
            return;
        }
        int out[2];
        if (::pipe(out) != 0) {
            _error = "pipe failed";
            return;
        }
        std::vector<std::string> all = {exe, "--port", "0", "--quiet"};
        all.insert(all.end(), args.begin(), args.end());
        _pid = ::fork();
        if (_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a crashed test
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char buf[64];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        try {
            _port = std::stoi(line);
        } catch (const std::exception&) {
            _error = "the collector did not report its port (got \"" + line + "\")";
        }
    }
    ~CollectorProcess() {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            int status = 0;
            ::waitpid(_pid, &status, 0);
        }
    }
    CollectorProcess(const CollectorProcess&) = delete;
    CollectorProcess& operator=(const CollectorProcess&) = delete;

    bool ok() const { return _port > 0; }
    const std::string& error() const { return _error; }
    int port() const { return _port; }
    std::string Url(const std::string& scheme = "http", const std::string& host = "127.0.0.1",
                    const std::string& path = "/ev") const {
        return scheme + "://" + host + ":" + std::to_string(_port) + path;
    }

  private:
    pid_t _pid = -1;
    int _port = 0;
    std::string _error;
};

// Lines of a text file (a collector's --out or --requests file).
inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    // A last line without its newline is still being written by the other process.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && !in.eof()) lines.push_back(line);
    return lines;
}

// A throwaway CA and a server certificate for 127.0.0.1 and localhost signed by it, made with
// the openssl command. Test-only material, deleted with the folder.
struct TestCertificates {
    std::filesystem::path dir, caFile, certFile, keyFile, otherCaFile;
    std::string error;

    explicit TestCertificates(const std::filesystem::path& folder) : dir(folder) {
        std::filesystem::create_directories(dir);
        caFile = dir / "ca.pem";
        certFile = dir / "server.pem";
        keyFile = dir / "server.key";
        otherCaFile = dir / "other-ca.pem";
        std::ofstream(dir / "server.ext")
            << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
        const std::string d = "'" + dir.string() + "'";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ostringstream cmd;
        cmd << "cd " << d << " && "
            << "openssl req -x509" << ec << " -keyout ca.key -out ca.pem -days 2"
            << " -subj '/CN=Twinblade test CA' && "
            << "openssl req -x509" << ec << " -keyout other-ca.key -out other-ca.pem -days 2"
            << " -subj '/CN=Unrelated test CA' && "
            << "openssl req" << ec
            << " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
            << "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            << " -out server.pem -days 2 -extfile server.ext";
        std::string full = "(" + cmd.str() + ") >/dev/null 2>&1";
        if (std::system(full.c_str()) != 0 || !std::filesystem::exists(certFile))
            error = "openssl could not make the test certificates";
    }
};

}  // namespace testsupport
