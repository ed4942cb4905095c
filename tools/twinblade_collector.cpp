// Development telemetry collector: receives event batches on a loopback port, checks them the
// way the real endpoint would, and appends every event as one JSON line to a file.
//
//   twinblade-collector [--host 127.0.0.1] [--port 8765|0] [--out events.jsonl]
//                       [--requests requests.jsonl] [--cert cert.pem --key key.pem]
//                       [--app-key KEY] [--fail-rate R --fail-mode refuse|500|503|429]
//                       [--status CODE] [--quiet]
//
// Prints the bound port on stdout once it listens (--port 0 picks a free one). A failing share
// R of the requests (spread evenly: with 0.5 every second one) is dropped without an answer
// (refuse) or answered with the status; --status answers every request with CODE. SIGINT or
// SIGTERM stops it.
#include <dirent.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/http.h"

namespace {

using Json = nlohmann::ordered_json;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string out;
    std::string requests;
    std::string cert;
    std::string key;
    std::string appKey;
    double failRate = 0.0;
    std::string failMode = "500";
    int status = 0;
    bool quiet = false;
};

[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "twinblade-collector: " << problem << "\n"
              << "usage: twinblade-collector [--host H] [--port N] [--out FILE] [--requests FILE]\n"
                 "         [--cert FILE --key FILE] [--app-key KEY] [--fail-rate R]\n"
                 "         [--fail-mode refuse|500|503|429] [--status CODE] [--quiet]\n";
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        auto number = [&](const std::string& text) -> double {
            try {
                size_t used = 0;
                double v = std::stod(text, &used);
                if (used != text.size()) throw std::invalid_argument(text);
                return v;
            } catch (const std::exception&) {
                Usage(a + ": not a number: " + text);
            }
        };
        if (a == "--host")
            o.host = value();
        else if (a == "--port")
            o.port = static_cast<int>(number(value()));
        else if (a == "--out")
            o.out = value();
        else if (a == "--requests")
            o.requests = value();
        else if (a == "--cert")
            o.cert = value();
        else if (a == "--key")
            o.key = value();
        else if (a == "--app-key")
            o.appKey = value();
        else if (a == "--fail-rate")
            o.failRate = number(value());
        else if (a == "--fail-mode")
            o.failMode = value();
        else if (a == "--status")
            o.status = static_cast<int>(number(value()));
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--help" || a == "-h")
            Usage("help");
        else
            Usage("unknown argument " + a);
    }
    if (!platform::IsLoopbackHost(o.host)) Usage("--host must be a loopback address: " + o.host);
    if (o.port < 0 || o.port > 65535) Usage("--port out of range");
    if (o.cert.empty() != o.key.empty()) Usage("--cert and --key go together");
    if (o.failRate < 0.0 || o.failRate > 1.0) Usage("--fail-rate must be between 0 and 1");
    if (o.failMode != "refuse" && o.failMode != "500" && o.failMode != "503" && o.failMode != "429")
        Usage("--fail-mode must be refuse, 500, 503 or 429");
    if (o.status != 0 && (o.status < 100 || o.status > 599)) Usage("--status must be 100..599");
    return o;
}

// Finds the socket of a plain connection by its two ends (the handler is not given it).
int FindConnectionSocket(const httplib::Request& req) {
    if (req.ssl) return SSL_get_fd(req.ssl);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        auto port = [](const sockaddr_storage& s) -> int {
            if (s.ss_family == AF_INET)
                return ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port);
            if (s.ss_family == AF_INET6)
                return ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port);
            return -1;
        };
        if (port(local) == req.local_port && port(peer) == req.remote_port) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Cuts the connection with a reset, so the client sees no answer at all.
void DropConnection(const httplib::Request& req) {
    int fd = FindConnectionSocket(req);
    if (fd < 0) return;
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    shutdown(fd, SHUT_RDWR);
}

class Collector {
  public:
    explicit Collector(Options o) : _o(std::move(o)) {
        if (!_o.out.empty()) {
            _out.open(_o.out, std::ios::app | std::ios::binary);
            if (!_out) Usage("cannot open --out " + _o.out);
        }
        if (!_o.requests.empty()) {
            _requests.open(_o.requests, std::ios::app | std::ios::binary);
            if (!_requests) Usage("cannot open --requests " + _o.requests);
        }
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(_mutex);
        uint64_t n = _count++;
        Json line = {{"n", n}, {"method", req.method}, {"path", req.path}};
        Json headers = Json::object();
        for (const auto& [name, value] : req.headers) headers[name] = value;
        line["headers"] = headers;

        std::string problem;
        size_t events = 0;
        int status = Check(req, problem, events);
        if (status == 200 && ShouldFail(n)) {
            if (_o.failMode == "refuse") {
                DropConnection(req);
                status = 0;
                problem = "dropped (fail-rate)";
            } else {
                status = std::stoi(_o.failMode);
                problem = "failed on purpose (fail-rate)";
            }
        } else if (status == 200 && _o.status != 0) {
            status = _o.status;
            if (status >= 300) problem = "forced status";
        }
        bool stored = status >= 200 && status < 300;
        if (stored) Store(req);

        line["status"] = status;
        line["events"] = stored ? events : 0;
        if (!problem.empty()) line["problem"] = problem;
        if (_requests.is_open()) {
            _requests << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
            _requests.flush();
        }
        if (!_o.quiet)
            std::cerr << "collector: " << req.method << " " << req.path << " -> " << status
                      << (stored ? " (" + std::to_string(events) + " events)" : "")
                      << (problem.empty() ? "" : ": " + problem) << std::endl;
        if (status == 0) {
            res.status = 500;  // never reaches the client: the connection is gone
            return;
        }
        res.status = status;
        if (status == 429) res.set_header("Retry-After", "1");
        if (stored)
            res.set_content(Json{{"received", events}}.dump(), "application/json");
        else
            res.set_content(problem.empty() ? "error" : problem, "text/plain");
    }

    // Finishes the request being handled, then writes nothing more.
    void Close() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_out.is_open()) _out.close();
        if (_requests.is_open()) _requests.close();
    }

  private:
    // 200 when the request is a well-formed batch; else the status and what is wrong.
    int Check(const httplib::Request& req, std::string& problem, size_t& events) {
        if (req.path != "/ev") {
            problem = "unknown path " + req.path;
            return 404;
        }
        if (req.method != "POST") {
            problem = "method " + req.method + " not allowed";
            return 405;
        }
        auto header = [&](const char* name) -> std::optional<std::string> {
            if (req.get_header_value_count(name) != 1) return std::nullopt;
            return req.get_header_value(name);
        };
        auto contentType = header("Content-Type");
        auto deviceType = header("X-Device-Type");
        auto version = header("X-App-Version");
        auto appKey = header("X-App-Key");
        auto userAgent = header("User-Agent");
        if (contentType != "application/json")
            problem = "Content-Type must be application/json";
        else if (deviceType != "android")
            problem = "X-Device-Type must be android";
        else if (!version || version->empty())
            problem = "X-App-Version missing";
        else if (!appKey || appKey->empty())
            problem = "X-App-Key missing";
        else if (!_o.appKey.empty() && *appKey != _o.appKey)
            problem = "X-App-Key not accepted";
        else if (!userAgent)
            problem = "User-Agent missing";
        else {
            const std::string suffix = "-android-" + *version;
            bool ok =
                userAgent->size() > suffix.size() &&
                userAgent->compare(userAgent->size() - suffix.size(), suffix.size(), suffix) == 0;
            if (!ok) problem = "User-Agent must be <identifier>-android-<version>";
        }
        if (!problem.empty()) return 400;

        try {
            _batch = Json::parse(req.body);
        } catch (const std::exception& e) {
            problem = std::string("body is not JSON: ") + e.what();
            return 400;
        }
        if (!_batch.is_object() || _batch.size() != 1 || !_batch.contains("events") ||
            !_batch["events"].is_array()) {
            problem = "body must be {\"events\":[...]}";
            return 400;
        }
        for (const auto& e : _batch["events"]) {
            if (!e.is_object() || !e.contains("event_type") || !e["event_type"].is_string() ||
                !e.contains("value") || !e["value"].is_string()) {
                problem = "an event lacks its event_type or value text";
                return 400;
            }
            for (const auto& [name, v] : e.items()) {
                if (!v.is_string() && !v.is_boolean() && !v.is_number_integer()) {
                    problem = "field " + name + " is not text, boolean or integer";
                    return 400;
                }
            }
        }
        events = _batch["events"].size();
        return 200;
    }

    bool ShouldFail(uint64_t n) const {
        if (_o.failRate <= 0.0) return false;
        // Evenly spread: request n fails when the running share crosses a whole number.
        auto before = static_cast<uint64_t>(static_cast<double>(n) * _o.failRate);
        auto after = static_cast<uint64_t>(static_cast<double>(n + 1) * _o.failRate);
        return after > before;
    }

    void Store(const httplib::Request&) {
        if (!_out.is_open()) return;
        for (const auto& e : _batch["events"]) _out << e.dump() << "\n";
        _out.flush();
    }

    Options _o;
    std::mutex _mutex;
    uint64_t _count = 0;
    Json _batch;
    std::ofstream _out;
    std::ofstream _requests;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);

    // Signals are taken by one thread, so stopping never runs inside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<httplib::Server> server;
    if (!options.cert.empty()) {
        auto ssl = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
        if (!ssl->is_valid())
            Usage("cannot use --cert " + options.cert + " / --key " + options.key);
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }

    Collector collector(options);
    auto handler = [&collector](const httplib::Request& req, httplib::Response& res) {
        collector.Handle(req, res);
    };
    // Every method and path reaches the checks, so a wrong one gets a precise answer.
    server->Post(".*", handler)
        .Get(".*", handler)
        .Put(".*", handler)
        .Patch(".*", handler)
        .Delete(".*", handler)
        .Options(".*", handler);
    server->set_payload_max_length(8u << 20);
    // A dropped request must look like a dead server: on a kept-alive connection the client
    // would quietly send it again on a new one.
    if (options.failMode == "refuse" && options.failRate > 0.0) server->set_keep_alive_max_count(1);

    int port = options.port;
    if (port == 0) {
        port = server->bind_to_any_port(options.host);
        if (port < 0) Usage("cannot listen on " + options.host);
    } else if (!server->bind_to_port(options.host, port)) {
        Usage("cannot listen on " + options.host + ":" + std::to_string(port));
    }
    std::cout << port << std::endl;

    // Every line is flushed as it is written, so a stop only has to wait for a request being
    // handled; waiting for idle keep-alive connections would hold the caller for seconds.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        collector.Close();
        std::_Exit(0);
    });
    stopper.detach();
    bool ok = server->listen_after_bind();
    collector.Close();
    return ok ? 0 : 1;
}
