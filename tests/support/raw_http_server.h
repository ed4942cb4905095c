// A tiny HTTP server on a loopback port for tests: it keeps every request byte for byte (header
// order included, which higher-level servers lose) and answers as the test tells it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Serves one connection at a time on a thread of its own: Run accepts, Serve reads and parses a
// single request, stores it, asks the responder for a Reply and then sends, delays, drops or
// resets accordingly, and Run closes the connection. The test's thread and the server's thread
// share the request list, guarded by a mutex, and a stop flag. The constructor has the port ready
// before the thread starts, so Url() can be used at once; the destructor stops and joins the
// thread.
class RawHttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
        std::string body;
        // Header names in order, leaving out the ones HTTP itself needs.
        std::vector<std::string> OwnHeaderNames() const {
            std::vector<std::string> names;
            for (auto& [n, v] : headers)
                if (n != "Host" && n != "Content-Length") names.push_back(n);
            return names;
        }
        // Matches the exact spelling, case included, and gives the first of several equal names.
        // The pointer leads into this Request, so a copy from Requests() must be kept while it is
        // used.
        const std::string* Header(const std::string& name) const {
            for (auto& [n, v] : headers)
                if (n == name) return &v;
            return nullptr;
        }
    };
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::string body;
        bool drop = false;  // close the connection without answering
        int delayMs = 0;    // wait before answering
        std::vector<std::pair<std::string, std::string>> headers{};  // added to the answer
        bool reset = false;  // cut the connection with a reset instead of answering
    };
    using Responder = std::function<Reply(const Request&)>;

    // The responder runs on the server's thread, so data it shares with the test needs its own
    // guarding. Without a responder the answer is the default 200 with an empty body.
    explicit RawHttpServer(Responder responder = {}) : _responder(std::move(responder)) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname below reads the choice back.
        a.sin_port = 0;
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(_listen, 16);
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        _thread = std::thread([this] { Run(); });
    }
    ~RawHttpServer() {
        // An idle Run sees the flag within one 20 ms poll. The listening socket is closed only
        // after the join, so the thread cannot poll a closed descriptor.
        _stop = true;
        _thread.join();
        ::close(_listen);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return _port; }
    std::string Url(const std::string& path = "/ev") const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }
    std::vector<Request> Requests() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests.size();
    }

  private:
    void Run() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(_listen, nullptr, nullptr);
            if (c < 0) continue;
            Serve(c);
            ::close(c);
        }
    }

    // Reads with a deadline so a stuck client cannot hang the test.
    bool ReadMore(int c, std::string& data) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<size_t>(n));
        return true;
    }

    void Serve(int c) {
        std::string data;
        size_t end;
        while ((end = data.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(c, data)) return;
        Request r;
        std::string head = data.substr(0, end);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // For "POST /ev HTTP/1.1" the spaces are at 4 and 8, so the target is the 3 characters
        // from 5, "/ev".
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        r.method = first.substr(0, sp1);
        r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t contentLength = 0;
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t next = head.find("\r\n", pos);
            // The last header has no line end of its own here, since head stops before the blank
            // line.
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(pos, next - pos);
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (name == "Content-Length") contentLength = std::stoul(value);
            r.headers.emplace_back(name, value);
            pos = next + 2;
        }
        std::string body = data.substr(end + 4);
        // Part of the body may have come with the head. A request whose client stops early is
        // still recorded, with the shorter body.
        while (body.size() < contentLength)
            if (!ReadMore(c, body)) break;
        r.body = body.substr(0, contentLength);
        {
            // The lock ends before the responder is called, so a responder may itself call Count()
            // or Requests(); the current request is already in them.
            std::lock_guard<std::mutex> lock(_mutex);
            _requests.push_back(r);
        }
        Reply reply = _responder ? _responder(r) : Reply{};
        // Sleeping in 10 ms steps lets the destructor cut a long delay short; 25 ms becomes three
        // steps.
        if (reply.delayMs > 0)
            for (int waited = 0; waited < reply.delayMs && !_stop; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (reply.drop) return;
        if (reply.reset) {
            // Linger switched on with zero seconds makes the close in Run send a reset instead of
            // an orderly end.
            linger l{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) +
               "\r\nConnection: close\r\n\r\n" + reply.body;
        ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }

    Responder _responder;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::vector<Request> _requests;
    std::thread _thread;
};

}  // namespace testsupport
