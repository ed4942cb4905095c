// GET and POST routines over the platform HTTP client.
#include "telemetry/query.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/app_info.h"
#include "platform/loop.h"

namespace Orn::GameEventProto {
namespace {

platform::Engine& RunningEngine() {
    platform::Engine* engine = platform::Engine::Current();
    if (!engine) throw std::logic_error("Query: no engine is running");
    return *engine;
}

}  // namespace

Result::Result(bool isSuccess, std::string resultString) : _isSuccess(isSuccess) {
    if (isSuccess)
        _responseString = std::move(resultString);
    else
        _errorString = std::move(resultString);
}

void Query::AddCustomHeaders(platform::HttpRequest& request, const std::string& xAppKey) {
    const auto& app = RunningEngine().Service<platform::AppInfo>();
    request.SetRequestHeader("Content-Type", "application/json");
    request.SetRequestHeader("X-Device-Type", GetDeviceType());
    request.SetRequestHeader("X-App-Version", app.version);
    request.SetRequestHeader("X-App-Key", xAppKey);
    request.SetRequestHeader("User-Agent",
                             app.identifier + "-" + GetDeviceType() + "-" + app.version);
}

// Only a 2xx answer is a success. Redirects are not followed (a redirect must never carry the
// application key to another host), so a 3xx answer fails like an error, with its status line.
Result Query::ResultOf(const platform::HttpRequest& request) {
    if (request.isNetworkError() || request.isHttpError()) return Result(false, request.error());
    const long status = request.responseCode();
    if (status < 200 || status >= 300) {
        std::string error =
            request.statusLine().empty() ? "HTTP " + std::to_string(status) : request.statusLine();
        if (const std::string* location = request.responseHeader("Location"))
            error += " (Location: " + *location + ")";
        return Result(false, std::move(error));
    }
    return Result(true, request.responseText());
}

// The request lives in the routine's frame: stopping the routine cancels the transfer, and an
// error thrown by the callback releases it on the way out.
platform::Routine Query::GET(std::string uri, std::string xAppKey, Callback callback,
                             CustomHeadersCallback /*customHeadersCallback: never called*/) {
    auto& engine = RunningEngine();
    auto request = std::make_unique<platform::HttpRequest>(std::move(uri), "GET");
    request->SetKeepResponseText(true);
    AddCustomHeaders(*request, xAppKey);
    engine.Service<platform::HttpClient>().Send(*request);
    while (!request->isDone()) co_await platform::wait::NextFrame();
    Result result = ResultOf(*request);
    if (!callback) throw std::logic_error("Query.GET: no callback given");
    callback(result);
}

platform::Routine Query::POST(std::string uri, std::string parameters, std::string xAppKey,
                              Callback callback, CustomHeadersCallback customHeadersCallback) {
    auto& engine = RunningEngine();
    auto request = std::make_unique<platform::HttpRequest>(std::move(uri), "POST");
    // Text is held as UTF-8 already: its bytes are the body, with no byte-order mark.
    request->SetUploadBody(parameters);
    request->SetKeepResponseText(true);
    AddCustomHeaders(*request, xAppKey);
    if (customHeadersCallback) customHeadersCallback(*request);
    engine.Service<platform::HttpClient>().Send(*request);
    while (!request->isDone()) co_await platform::wait::NextFrame();
    Result result = ResultOf(*request);
    if (callback) callback(result);
}

}  // namespace Orn::GameEventProto
