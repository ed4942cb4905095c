// The telemetry's HTTP layer: one GET or POST stamped with the five identification headers, run
// as a routine that yields each frame until the platform's transfer is done.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/http.h"
#include "platform/routine.h"

namespace Orn::GameEventProto {

// Outcome of one request; immutable once built.
class Result {
  public:
    // `resultString` is the answer body when `isSuccess`, else the error description.
    Result(bool isSuccess, std::string resultString);

    // The answer body; set only on success.
    const std::optional<std::string>& ResponseString() const { return _responseString; }
    // The platform's error description; set only on failure.
    const std::optional<std::string>& ErrorString() const { return _errorString; }
    bool IsSuccess() const { return _isSuccess; }

  private:
    std::optional<std::string> _responseString;
    std::optional<std::string> _errorString;
    bool _isSuccess;
};

class Query {
  public:
    using Callback = std::function<void(const Result&)>;
    using CustomHeadersCallback = std::function<void(platform::HttpRequest&)>;

    // Nothing is sent until the routine is started on a component. `callback` is required.
    // `customHeadersCallback` is accepted and never called.
    static platform::Routine GET(std::string uri, std::string xAppKey, Callback callback,
                                 CustomHeadersCallback customHeadersCallback);
    // Sends `parameters` as the UTF-8 body. Either callback may be empty. Only a 2xx answer is a
    // success; a 3xx (never followed) fails with its status line and Location.
    static platform::Routine POST(std::string uri, std::string parameters, std::string xAppKey,
                                  Callback callback, CustomHeadersCallback customHeadersCallback);

    // The five identification headers, in their order (also used by the collector's checks).
    static constexpr const char* HeaderNames[5] = {"Content-Type", "X-Device-Type", "X-App-Version",
                                                   "X-App-Key", "User-Agent"};

  private:
    static void AddCustomHeaders(platform::HttpRequest& request, const std::string& xAppKey);
    static std::string GetDeviceType() { return "android"; }
    static Result ResultOf(const platform::HttpRequest& request);
};

}  // namespace Orn::GameEventProto
