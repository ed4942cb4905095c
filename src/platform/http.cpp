// libcurl multi-interface transfers, the endpoint rule (HTTPS, or HTTP to loopback) and the
// desktop reachability probe.
#include "platform/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/log.h"

namespace platform {
namespace {

// Carries HTTP requests over libcurl without blocking, and separately answers whether the machine
// has a network. Send checks the URL, method and headers, builds an easy handle and adds it to the
// client's multi handle; Poll then lets libcurl run the callbacks that fill the request, and
// completes finished transfers. The client does not own its requests: while a transfer runs, the
// client's _active list and the request's _client point at each other, and both links must be cut
// before either object goes away. Detach does this for a single request, the client's destructor
// for all that are left.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// ParseUrl needs this as well as the client's constructor, because CheckEndpointUrl can be called
// before a client exists. The once_flag keeps the global set-up to a single run, even with several
// threads.
void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// RFC 9110 token characters: what a header name or a method may hold.
bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        // The cast matters where char is signed: bytes from 128 up would be negative there. Ruling
        // out 0 here also keeps strchr below from matching its own terminator.
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127) return false;
        if (std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
    }
    return true;
}

bool HasLineBreakOrNul(std::string_view s) {
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

// Parses with libcurl's own URL parser, so the host checked is the host libcurl connects to.
bool ParseUrl(std::string_view url, UrlParts& parts) {
    EnsureCurlGlobal();
    CURLU* u = curl_url();
    if (!u) return false;
    std::string text(url);
    // With flags 0 libcurl demands a scheme, so a bare "example.com/x" fails here instead of being
    // guessed as http.
    bool ok = curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    if (ok) ok = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        parts.host = host;
        std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(), AsciiLower);
    }
    // Both strings are allocated by libcurl and must go back through curl_free, which accepts the
    // null left by a failed step.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

}  // namespace

// Gives the C callbacks access to the request's transfer fields.
struct HttpClientAccess {
    static size_t Body(HttpRequest& r, const char* data, size_t n);
    static size_t Header(HttpRequest& r, const char* data, size_t n);
};

bool IsLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (EqualsIgnoreCase(host, "localhost")) return true;
    std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // ::ffff:127.x.y.z
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    }
    return false;
}

// An empty result means allowed. ParseUrl has already lowered the scheme, so the plain comparisons
// below also accept "HTTPS".
std::string CheckEndpointUrl(std::string_view url) {
    UrlParts parts;
    if (url.empty()) return "no URL given";
    if (!ParseUrl(url, parts)) return "not a valid URL: \"" + std::string(url) + "\"";
    if (parts.scheme == "https") return {};
    if (parts.scheme == "http") {
        if (IsLoopbackHost(parts.host)) return {};
        return "plain HTTP is allowed only to a loopback host; use https: \"" + std::string(url) +
               "\"";
    }
    return "only https (or http to a loopback host) is allowed: \"" + std::string(url) + "\"";
}

// --- HttpRequest ------------------------------------------------------------------------------

HttpRequest::HttpRequest(std::string url, std::string method)
    : _url(std::move(url)), _method(std::move(method)) {}

// _client is set only while a transfer is running. Detaching then stops libcurl from calling back
// into a destroyed request through the pointers Send gave it.
HttpRequest::~HttpRequest() {
    if (_client) _client->Detach(*this);
}

void HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    for (auto& [n, v] : _headers) {
        if (EqualsIgnoreCase(n, name)) {
            v.assign(value);
            return;
        }
    }
    _headers.emplace_back(std::string(name), std::string(value));
}

// Returns the first match when a header was repeated. The pointer leads into _responseHeaders, so
// it can dangle once further header lines arrive or the request is destroyed.
const std::string* HttpRequest::responseHeader(std::string_view name) const {
    for (const auto& [n, v] : _responseHeaders)
        if (EqualsIgnoreCase(n, name)) return &v;
    return nullptr;
}

// Only records the outcome; the libcurl handles are released elsewhere, before this call, or were
// never created. A network error drops a partly received body, while an HTTP error such as 404
// keeps its text.
void HttpRequest::Finish(bool networkError, std::string error) {
    _done = true;
    _networkError = networkError;
    _error = std::move(error);
    if (_networkError) _response.clear();
}

size_t HttpClientAccess::Body(HttpRequest& r, const char* data, size_t n) {
    // Reporting all n bytes as taken keeps the transfer going. Discarded bytes do not count
    // towards maxResponseBytes.
    if (!r._keepResponse) return n;
    // An answer of exactly the limit still passes; with the default of 16777216 bytes, one byte
    // more fails. The _tooLarge flag lets Poll replace libcurl's general write error with the real
    // cause.
    if (r._response.size() + n > r._client->options().maxResponseBytes) {
        r._tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    r._response.append(data, n);
    return n;
}

// libcurl hands over one header line per call, including status lines and the blank line that ends
// the block. The blank line is empty after trimming, has no colon and so is ignored.
size_t HttpClientAccess::Header(HttpRequest& r, const char* data, size_t n) {
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        r._statusLine.assign(line);
        // A final answer after an interim one (100 Continue) starts afresh.
        r._response.clear();
        r._responseHeaders.clear();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        // "Content-Type:  text/plain" is stored as "Content-Type" and "text/plain". Splitting at
        // the first colon leaves later colons in the value.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // Headers beyond the 64th are dropped silently; the transfer itself goes on.
        if (r._responseHeaders.size() < 64)
            r._responseHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

namespace {
// libcurl passes the length as size * count and expects that many bytes back; any other result,
// such as the 0 for a null request, aborts the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    return request ? HttpClientAccess::Body(*request, data, size * count) : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    return request ? HttpClientAccess::Header(*request, data, size * count) : 0;
}
}  // namespace

// --- HttpClient -------------------------------------------------------------------------------

HttpClient::HttpClient(HttpOptions options) : _options(std::move(options)) {
    EnsureCurlGlobal();
    _multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    // Requests outlive the client here, so each loses its handles and its _client before Finish.
    // Otherwise the request's own destructor would later call Detach on a client that is gone.
    auto active = std::move(_active);
    _active.clear();
    for (HttpRequest* r : active) {
        curl_multi_remove_handle(static_cast<CURLM*>(_multi), static_cast<CURL*>(r->_easy));
        curl_easy_cleanup(static_cast<CURL*>(r->_easy));
        curl_slist_free_all(static_cast<curl_slist*>(r->_headerList));
        delete[] r->_errorBuffer;
        r->_easy = nullptr;
        r->_headerList = nullptr;
        r->_errorBuffer = nullptr;
        r->_client = nullptr;
        r->Finish(true, "cancelled: the HTTP client was closed");
    }
    if (_multi) curl_multi_cleanup(static_cast<CURLM*>(_multi));
}

void HttpClient::Send(HttpRequest& r) {
    if (r._sent) return;
    // Set before the checks, so a refused request counts as sent too and cannot be tried again; a
    // retry needs a new HttpRequest.
    r._sent = true;

    if (std::string refused = CheckEndpointUrl(r._url); !refused.empty()) {
        Log::Warning("HTTP request refused: " + refused);
        r.Finish(true, "request refused: " + refused);
        return;
    }
    if (!IsToken(r._method)) {
        r.Finish(true, "request refused: invalid method \"" + r._method + "\"");
        return;
    }
    // A CR or LF would split the header line in two, and a NUL would cut it short in the C string
    // given to curl_slist_append.
    for (const auto& [name, value] : r._headers) {
        if (!IsToken(name) || HasLineBreakOrNul(value)) {
            r.Finish(true, "request refused: invalid header \"" + name + "\"");
            return;
        }
    }
    if (!_multi) {
        r.Finish(true, "the HTTP client could not start");
        return;
    }
    CURL* easy = curl_easy_init();
    if (!easy) {
        r.Finish(true, "the HTTP client could not create a transfer");
        return;
    }

    // Headers go out in the caller's order. libcurl's own Accept and Expect are removed so the
    // request carries only the caller's headers plus what HTTP needs (Host, Content-Length).
    curl_slist* list = nullptr;
    bool hasAccept = false, hasExpect = false;
    for (const auto& [name, value] : r._headers) {
        // libcurl reads "Name:" with nothing after it as an order to remove that header; "Name;"
        // is its form for sending one with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
        hasAccept |= EqualsIgnoreCase(name, "Accept");
        hasExpect |= EqualsIgnoreCase(name, "Expect");
    }
    if (!hasAccept) list = curl_slist_append(list, "Accept:");
    if (!hasExpect) list = curl_slist_append(list, "Expect:");

    // libcurl writes into this buffer during the transfer, so it must live as long as the easy
    // handle. The leading NUL lets Poll tell that no message was written.
    r._errorBuffer = new char[CURL_ERROR_SIZE];
    r._errorBuffer[0] = '\0';
    r._easy = easy;
    r._headerList = list;
    r._client = this;
    r._statusLine.clear();
    r._responseHeaders.clear();
    r._finalStatusLine.clear();
    r._response.clear();
    r._tooLarge = false;

    curl_easy_setopt(easy, CURLOPT_URL, r._url.c_str());
    // A proxy from the environment must not carry traffic meant for this machine.
    if (UrlParts parts; ParseUrl(r._url, parts) && IsLoopbackHost(parts.host))
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect target would not have passed CheckEndpointUrl, so a 3xx answer ends the transfer
    // and is reported as a normal result.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process and
    // is unsuitable with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl require that the certificate names the host, in addition to the
    // chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!_options.caFile.empty()) {
        // The configured bundle replaces the system store, so a private CA can be pinned.
        curl_easy_setopt(easy, CURLOPT_CAINFO, _options.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, _options.connectTimeoutMs);
    // Covers the whole transfer, connecting included, so the connect limit above only matters
    // while it is the shorter one.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, _options.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r._errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
    // Poll gets only the easy handle back from libcurl and finds the request again through this
    // pointer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);

    // The body is passed by pointer: it lives in the request, which outlives its transfer.
    const char* body = r._body.empty() ? "" : reinterpret_cast<const char*>(r._body.data());
    auto bodySize = static_cast<curl_off_t>(r._body.size());
    // Method names compare case-sensitively, so "get" takes the last branch and goes out as
    // written.
    if (r._method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (r._method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // A POST without a body still comes here: the non-null "" with size 0 sends an empty body,
        // where a null pointer would make libcurl ask a read callback for data.
        if (r._method == "POST" || !r._body.empty()) {
            // The explicit size lets bodies contain zero bytes; without it libcurl would measure
            // the body with strlen.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
        }
        // POSTFIELDS turns the transfer into a POST, and this only swaps the verb: PUT with a body
        // is sent like a POST named PUT. Without a body, DELETE is a GET named DELETE.
        if (r._method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r._method.c_str());
    }

    if (curl_multi_add_handle(static_cast<CURLM*>(_multi), easy) != CURLM_OK) {
        // The request is not in _active yet, so Detach just frees the handles and clears _client
        // before the failure is recorded.
        Detach(r);
        r.Finish(true, "the HTTP client could not start the transfer");
        return;
    }
    _active.push_back(&r);
}

// Frees the transfer without marking the request done; callers that want an outcome call Finish
// afterwards. The easy handle leaves the multi handle before its clean-up, and the header list
// goes after it, since libcurl uses the list without copying it.
void HttpClient::Detach(HttpRequest& r) {
    if (r._easy) {
        curl_multi_remove_handle(static_cast<CURLM*>(_multi), static_cast<CURL*>(r._easy));
        curl_easy_cleanup(static_cast<CURL*>(r._easy));
    }
    curl_slist_free_all(static_cast<curl_slist*>(r._headerList));
    delete[] r._errorBuffer;
    r._easy = nullptr;
    r._headerList = nullptr;
    r._errorBuffer = nullptr;
    r._client = nullptr;
    auto it = std::find(_active.begin(), _active.end(), &r);
    if (it != _active.end()) _active.erase(it);
}

void HttpClient::Poll() {
    if (_active.empty()) return;
    auto* multi = static_cast<CURLM*>(_multi);
    int running = 0;
    // The body and header callbacks run inside this call, on the calling thread.
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        // The result is copied now because msg stops being valid once Detach removes the handle
        // from the multi handle.
        CURLcode code = msg->data.result;
        HttpRequest* r = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
        if (!r) continue;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Detach frees the error buffer, so its text must be copied out first.
        std::string curlError = r->_errorBuffer ? r->_errorBuffer : "";
        bool tooLarge = r->_tooLarge;
        std::string statusLine = std::move(r->_statusLine);
        Detach(*r);
        // A status of 0 means no answer arrived, and the final status line then stays empty.
        if (status > 0) r->_finalStatusLine = statusLine;

        // A transfer can fail after its status came in: an oversized 200 answer keeps responseCode
        // 200 but ends as a network error.
        if (code != CURLE_OK) {
            std::string error;
            if (tooLarge)
                error = "the answer is larger than " + std::to_string(_options.maxResponseBytes) +
                        " bytes";
            else
                error = curlError.empty() ? curl_easy_strerror(code) : curlError;
            r->_status = status;
            r->Finish(true, std::move(error));
        } else {
            r->_status = status;
            if (status >= 400)
                r->Finish(false,
                          statusLine.empty() ? "HTTP " + std::to_string(status) : statusLine);
            else
                r->Finish(false, {});
        }
    }
}

// Polls at least once even with `seconds` at 0. On a time-out the remaining transfers stay active
// and later Poll calls can still finish them.
bool HttpClient::WaitAll(double seconds) {
    const double end = SteadySeconds() + seconds;
    while (!_active.empty()) {
        Poll();
        if (_active.empty()) break;
        if (SteadySeconds() >= end) return false;
        // Sleeps until a socket is ready or 20 ms have passed, which avoids a busy loop but can
        // overrun the deadline by about that much.
        curl_multi_poll(static_cast<CURLM*>(_multi), nullptr, 0, 20, nullptr);
    }
    return true;
}

// --- Reachability -----------------------------------------------------------------------------

bool Reachability::HasNetworkInterface() {
    ifaddrs* list = nullptr;
    // A failed query counts as having no network.
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is checked before
        // the family is read.
        if (!a->ifa_addr) continue;
        int family = a->ifa_addr->sa_family;
        // Linux also lists link-layer entries; skipping them means an interface counts only once
        // it has an IP address.
        if (family != AF_INET && family != AF_INET6) continue;
        unsigned flags = a->ifa_flags;
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

NetworkReachability Reachability::internetReachability() {
    bool online = false;
    switch (_mode) {
        case Mode::Online:
            online = true;
            break;
        case Mode::Offline:
            online = false;
            break;
        case Mode::Probe: {
            // Asked on every event; the interface list changes rarely, so look once a second.
            double now = SteadySeconds();
            // _probed forces the first look, as the steady clock may itself still be below 1.0.
            // After a probe at 10.0, a call at 10.6 reuses the answer and one at 11.0 looks again.
            if (!_probed || now - _probedAt >= 1.0) {
                _lastProbe = HasNetworkInterface();
                _probed = true;
                _probedAt = now;
            }
            online = _lastProbe;
            break;
        }
    }
    return online ? NetworkReachability::ReachableViaLocalAreaNetwork
                  : NetworkReachability::NotReachable;
}

}  // namespace platform
