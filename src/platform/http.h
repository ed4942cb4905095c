// The HTTP client: libcurl's multi interface, never blocking, driven by one Poll() per frame.
// Certificates are always verified; plain HTTP is allowed only to a loopback host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/loop.h"

namespace platform {

// "" when `url` may be used: https to any host, or http to a loopback host (127.0.0.0/8, ::1,
// "localhost"). Otherwise the reason it is refused, naming the URL.
std::string CheckEndpointUrl(std::string_view url);
// 127.0.0.0/8, ::1 (with or without brackets) or "localhost", case-insensitive.
bool IsLoopbackHost(std::string_view host);

struct HttpOptions {
    std::string caFile;             // PEM bundle to trust instead of the system store; "" = system
    long connectTimeoutMs = 10000;  // libcurl has no time-outs of its own
    long totalTimeoutMs = 60000;
    size_t maxResponseBytes = 16u << 20;  // a larger answer ends the transfer with an error
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient;
struct HttpClientAccess;

// One request: method, URL, raw body bytes and headers in the order they are sent. Filled, then
// handed to HttpClient::Send; the outcome fields are meaningful once isDone(). Destroying an
// unfinished request cancels its transfer.
class HttpRequest {
  public:
    HttpRequest(std::string url, std::string method);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& url() const { return _url; }
    const std::string& method() const { return _method; }

    // Replaces the value of a header of the same name (ASCII case-insensitive) where it stands,
    // else appends it. Names and values holding CR, LF or NUL make the request fail on Send.
    void SetRequestHeader(std::string_view name, std::string_view value);
    const HttpHeaders& headers() const { return _headers; }

    // The raw upload body, sent as is (no encoding, no chunking).
    void SetUploadBody(std::vector<uint8_t> bytes) { _body = std::move(bytes); }
    void SetUploadBody(std::string_view text) { _body.assign(text.begin(), text.end()); }
    const std::vector<uint8_t>& body() const { return _body; }

    // Whether the answer body is kept (as text); on by default.
    void SetKeepResponseText(bool keep) { _keepResponse = keep; }

    // Outcome.
    bool isSent() const { return _sent; }
    bool isDone() const { return _done; }
    // No usable answer: refused URL, DNS, connection, TLS, time-out, cancelled, oversized answer.
    bool isNetworkError() const { return _networkError; }
    // An answer whose status is 400 or above.
    bool isHttpError() const { return _done && !_networkError && _status >= 400; }
    long responseCode() const { return _status; }
    // The platform's description of a failure ("" on success), e.g. "HTTP/1.1 404 Not Found".
    const std::string& error() const { return _error; }
    const std::string& responseText() const { return _response; }
    // The final answer's status line ("HTTP/1.1 301 Moved Permanently"), "" without an answer.
    const std::string& statusLine() const { return _finalStatusLine; }
    // A header of the final answer (ASCII case-insensitive name), or null. Redirects are never
    // followed: a 3xx answer's "Location" is only reported here.
    const std::string* responseHeader(std::string_view name) const;

  private:
    friend class HttpClient;
    friend struct HttpClientAccess;
    void Finish(bool networkError, std::string error);

    std::string _url;
    std::string _method;
    HttpHeaders _headers;
    std::vector<uint8_t> _body;
    bool _keepResponse = true;

    // Transfer state, owned by the client while the transfer runs.
    HttpClient* _client = nullptr;
    void* _easy = nullptr;         // CURL*
    void* _headerList = nullptr;   // curl_slist*
    char* _errorBuffer = nullptr;  // CURL_ERROR_SIZE bytes
    std::string _statusLine;
    HttpHeaders _responseHeaders;
    bool _tooLarge = false;

    bool _sent = false;
    bool _done = false;
    bool _networkError = false;
    long _status = 0;
    std::string _error;
    std::string _response;
    std::string _finalStatusLine;
};

// One per engine (engine.Service<HttpClient>()); the engine polls it at the start of each frame.
class HttpClient : public EngineService {
  public:
    explicit HttpClient(HttpOptions options = {});
    // Ends every transfer still running; their requests report a network error.
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpOptions& options() const { return _options; }
    // Applies to requests sent afterwards.
    void SetOptions(HttpOptions options) { _options = std::move(options); }
    void SetCaFile(std::string file) { _options.caFile = std::move(file); }

    // Starts the transfer and returns at once; a refused request is done at once with a network
    // error. A request is sent once; a second Send is ignored.
    void Send(HttpRequest& request);
    // Moves every transfer on without blocking and completes the finished ones.
    void Poll();
    size_t ActiveCount() const { return _active.size(); }
    void OnFrameBegin() override { Poll(); }

    // Polls until nothing is running or `seconds` of real time have passed (tools and tests; the
    // game never blocks). Returns true when everything finished.
    bool WaitAll(double seconds);

  private:
    friend class HttpRequest;
    void Detach(HttpRequest& request);

    HttpOptions _options;
    void* _multi = nullptr;  // CURLM*
    std::vector<HttpRequest*> _active;
};

// Whether the internet can be reached, as the telemetry asks before each send. On the desktop
// the probe looks for a network interface that is up besides loopback (no traffic is sent);
// tests and --offline force the answer.
enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork
};

class Reachability : public EngineService {
  public:
    enum class Mode { Probe, Online, Offline };

    void SetMode(Mode mode) { _mode = mode; }
    Mode mode() const { return _mode; }
    NetworkReachability internetReachability();
    bool IsReachable() { return internetReachability() != NetworkReachability::NotReachable; }

    // The probe itself, uncached.
    static bool HasNetworkInterface();

  private:
    Mode _mode = Mode::Probe;
    bool _probed = false;
    bool _lastProbe = false;
    double _probedAt = 0.0;  // steady seconds of the cached probe
};

}  // namespace platform
